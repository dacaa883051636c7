// The one check of preset bytes from outside (a table file, a plugin state).
#pragma once
#include <cstddef>
#include <cstdint>

// What is wrong with them: the size differs from `expected` (PRESET_TABLE_SIZE
// for a table, PARAM_COUNT for one instrument), or `badByte` is the first
// byte above PRESET_BYTE_MAX.
struct PresetBytesFault {
  bool wrongSize = false;
  int64_t badByte = -1;
  bool any() const { return wrongSize || badByte >= 0; }
};
PresetBytesFault presetBytesFault(const uint8_t* bytes, size_t size, size_t expected);
