// libFuzzer target: the preset compiler, text in and table out. The oracle is
// the dump: any table the compiler accepts dumps to text that compiles, with
// no error, back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tools/presetc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Named as the carried presets are, so a file without an `instrument`
  // line is instrument 3.
  const presetc::SourceFile file{"03-fuzz.preset", std::string(reinterpret_cast<const char*>(data), size)};
  const presetc::CompileResult first = presetc::compile({file});
  if (!first.ok) return 0;
  for (int byte : first.table.bytes) {
    if (byte > 100) __builtin_trap();
  }
  const presetc::SourceFile dumped{"dump.preset", presetc::dumpTable(first.table)};
  const presetc::CompileResult second = presetc::compile({dumped});
  if (!second.ok) __builtin_trap();
  if (std::memcmp(first.table.bytes, second.table.bytes, sizeof first.table.bytes) != 0) __builtin_trap();
  return 0;
}
