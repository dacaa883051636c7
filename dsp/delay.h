// Delay: stereo echo, separate times, common feedback.
#pragma once
#include <cstdint>

#include "records/constants.h"

struct Patch;

struct DelayModule {
  Patch* patch;
  int32_t sampleRate;
};

struct DelayState {
  float* lineLeft;
  float* lineRight;
  int32_t writeLeft;
  int32_t writeRight;
  int32_t readLeft;
  int32_t readRight;
  int32_t capacity;
};

void initDelayModule(DelayModule* module, Patch* patch);
void initDelayState(DelayState* state);
// Gives back the delay lines (made on the first delay block) and empties the state.
void releaseDelayState(DelayState* state);
void prepareDelay(DelayModule* module, DelayState* state, int32_t sampleRate);
void processDelay(StereoBlock output, StereoBlock input, const DelayModule* module, DelayState* state);
