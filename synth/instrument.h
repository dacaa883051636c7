// The Instrument: one polyphonic synthesizer, a sound source of the output.
#pragma once
#include <cstdint>

#include "records/constants.h"
#include "synth/activity.h"
#include "synth/effects_chain.h"
#include "synth/voice.h"

constexpr float SILENCE_THRESHOLD = 0.01f;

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
  int32_t activity[CHANNEL_COUNT];  // an Activity value or a count of silent pieces

  Instrument();
  void setSampleRate();
  void noteOn(uint8_t note, uint8_t velocity);
  void noteOff(uint8_t note);
  // Adds the next PUMP_FRAMES frames into both arrays of the pump's pair.
  void render(StereoBlock blockPair);
};

// Gives back everything an Instrument made on the process heap (heapCreate, or
// heapArray and placement new) allocated: the Instrument, its Patches with
// their pad tables, voices and their states, blocks, effect states with their
// lines and scratch. The process-wide tables stay. The program never calls it
// (its Instruments live until the process ends); the library and the plugin
// do. Null does nothing.
void destroyInstrument(Instrument* instrument);
