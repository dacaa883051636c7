// The per-channel effect chain and the state it keeps between blocks.
#pragma once
#include <cstdint>

#include "dsp/chorus.h"
#include "dsp/delay.h"
#include "dsp/distortion.h"
#include "dsp/phaser.h"
#include "dsp/reverb.h"
#include "records/records.h"

struct EffectState {
  void* scratchRaw[2];
  float* scratch[2];
  int32_t scratchFrames;
  PhaserState* phaser;
  DelayState* delay;
  ReverbBuffers* reverb;
  ChorusState* chorus;
  DistortionState* distortion;
};

EffectState* createEffectState();
// Gives back the state, its stage states, lines and scratch pair; null does nothing.
void destroyEffectState(EffectState* effects);
// The chorus, phaser, distortion, delay and reverb stages behind their switches.
void runEffects(Patch* patch, EffectState* effects, StereoBlock block, int32_t sampleRate);
// Creates the chain's scratch pair (contents undefined) unless it exists.
void prepareEffectScratch(EffectState* effects);
