// The parameter table: name, module number and range of each of the 259
// parameters. It is the one place parameter names and ranges live.
#pragma once
#include <cstdint>

constexpr int PARAM_COUNT = 259;

struct ParamInfo {
  const char* name;  // nullptr for rows that nothing reads
  int32_t block;     // oscillator 0..2, LFO or envelope 1..4; -1 when global
  float minimum;
  float maximum;
};

extern const ParamInfo PARAM_TABLE[PARAM_COUNT];
