// Chorus / flanger: a feedback comb with a cosine-swept delay.
#pragma once
#include <cstdint>

#include "records/constants.h"

struct Patch;

constexpr int CHORUS_LINE_SIZE = 4096;

struct ChorusModule {
  Patch* patch;
  float sampleRate;
};

struct ChorusState {
  int32_t writePos;
  int32_t lfoCount;
  int32_t falling;
  float sweep;
  float lineLeft[CHORUS_LINE_SIZE];
  float lineRight[CHORUS_LINE_SIZE];
  float phaseLeft;
  float lastRate;
  float phaseRight;
};

void initChorusModule(ChorusModule* module, Patch* patch);
void initChorusState(ChorusState* state);
void setChorusRate(ChorusModule* module, uint32_t sampleRate);
void processChorus(StereoBlock block, const ChorusModule* module, ChorusState* state);
