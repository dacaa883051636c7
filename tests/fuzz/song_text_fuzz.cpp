// libFuzzer target: the song text compiler. Whatever it accepts becomes a
// blob that the validator accepts; whatever it refuses gets a message that
// names the file. Short texts that repeat a great deal must fail quickly
// and within the memory limit the test gives (-rss_limit_mb, -timeout).
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/song.h"
#include "tools/songc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> blob;
  try {
    blob = encodeSongBlob(buildEvents(parseSongText(text, "f.txt"), "f.txt"), "f.txt");
  } catch (const SongError& e) {
    if (std::string(e.what()).rfind("f.txt", 0) != 0) __builtin_trap();
    return 0;
  }
  std::string error;
  if (!validateSongBlob(blob.data(), blob.size(), &error)) __builtin_trap();
  return 0;
}
