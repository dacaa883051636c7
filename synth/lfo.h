// LFOs: evaluated once per block from the voice's time accumulator.
#pragma once
#include <cstdint>

struct Patch;

struct LfoModule {
  Patch* patch;
  int32_t number;  // 0..3; LFO number + 1 in the selectors
};

void initLfoModule(LfoModule* module, Patch* patch, int32_t number);
// prev: the output of LFO number-1 of the same voice in this block (0 for
// LFO 1). Does not advance the time.
float lfoValue(const LfoModule* module, const float* lfoTime, float prev);
void resetLfo(float* lfoTime);
