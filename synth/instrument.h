// The Instrument: one polyphonic synthesizer, a sound source of the output.
#pragma once
#include <cstdint>

#include "dsp/chorus.h"
#include "dsp/delay.h"
#include "dsp/distortion.h"
#include "dsp/phaser.h"
#include "dsp/reverb.h"
#include "records/constants.h"
#include "synth/voice.h"

constexpr int32_t ACTIVITY_DORMANT = 1000;
constexpr float SILENCE_THRESHOLD = 0.01f;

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
// The chorus, phaser, distortion, delay and reverb stages behind their switches.
void runEffects(Patch* patch, EffectState* effects, StereoBlock block, int32_t sampleRate);
// Creates the chain's scratch pair (contents undefined) unless it exists.
void prepareEffectScratch(EffectState* effects);

struct Instrument {
  int32_t patchCount;
  Patch** patches;
  Voice* voices[VOICE_COUNT];
  // Slots from here on have never been started: a note takes the lowest free
  // slot, so this stays at the most voices ever sounding at once, and the
  // per-block scans stop here instead of visiting every slot.
  int32_t slotsUsed;
  StereoBlock voiceBlock;
  StereoBlock channelBlock[CHANNEL_COUNT];
  int32_t blockPos[CHANNEL_COUNT];
  int32_t sampleRate;
  EffectState* effects[CHANNEL_COUNT];
  Patch* lastPatch[CHANNEL_COUNT];
  int32_t activity[CHANNEL_COUNT];

  Instrument();
  void setSampleRate();
  void noteOn(uint8_t note, uint8_t velocity);
  void noteOff(uint8_t note);
  // Adds the next PUMP_FRAMES frames into both arrays of the pump's pair.
  void render(StereoBlock blockPair);
};
