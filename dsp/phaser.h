// Phaser: twelve swept all-pass stages per channel with feedback.
#pragma once
#include <cstdint>

#include "records/constants.h"

struct Patch;

constexpr int PHASER_STAGES = 12;

struct PhaserState {
  float feedbackRight;
  float feedbackLeft;
  float a;
  float memory[PHASER_STAGES][2];  // (left, right) per stage
};

struct PhaserModule {
  Patch* patch;
  float minFreq;
  float maxFreq;
  float sampleRate;
  float* coefficient;
  float dMin;
  float dMax;
  float feedback;
  float lfoPhase;
  float lfoIncrement;
};

void initPhaserModule(PhaserModule* module, Patch* patch);
void initPhaserState(PhaserState* state);
void processPhaser(StereoBlock block, PhaserModule* module, PhaserState* state);
