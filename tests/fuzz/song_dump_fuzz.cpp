// libFuzzer target: `vornadel-songc --dump`'s reader on any bytes: the
// validator decides, and a blob it accepts is listed and its passes are
// timed on the player's sequencer without reading out of bounds, without
// undefined behaviour and within the time limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/songc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> blob(data, data + size);
  try {
    const std::string text = dumpSongBlob(blob, "f.bin");
    if (text.find("# events per track:") == std::string::npos) __builtin_trap();
  } catch (const SongError& e) {
    if (std::string(e.what()).rfind("f.bin: ", 0) != 0) __builtin_trap();
  }
  return 0;
}
