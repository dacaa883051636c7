// libFuzzer target: the LV2 preset reader of vornadel-presetc, any bytes as
// the preset file. The reader gives positions 0..100 or errors, never a
// crash; a column it accepts, written as an LV2 preset again, reads back to
// the same positions.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/presetc_lv2.h"

namespace {

void writeFile(const std::string& path, const void* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) __builtin_trap();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) __builtin_trap();
  std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // lilv reads files by name: one per fuzzing process, gone at its exit.
  static const std::string path = "/tmp/vornadel-lv2-fuzz-" + std::to_string(getpid()) + ".ttl";
  static const bool removedAtExit = std::atexit([] { std::remove(path.c_str()); }) == 0;
  (void)removedAtExit;
  writeFile(path, data, size);
  const presetc::Lv2ReadResult first = presetc::readLv2Preset(path);
  if (!first.ok) return 0;
  presetc::Table table{};
  for (int param = 0; param < PARAM_COUNT; ++param) {
    if (first.column.bytes[param] > 100) __builtin_trap();
    table.bytes[PRESET_INSTRUMENTS * param] = first.column.bytes[param];
  }
  const std::string again = presetc::lv2PresetText(table, 0, "fuzz");
  writeFile(path, again.data(), again.size());
  const presetc::Lv2ReadResult second = presetc::readLv2Preset(path);
  if (!second.ok) __builtin_trap();
  if (std::memcmp(first.column.bytes, second.column.bytes, sizeof first.column.bytes) != 0) __builtin_trap();
  return 0;
}
