// The records every layer shares: the Patch (a sound: its parameters and the
// modules that read them), the voices and their per-voice state. Modules and
// their states are only pointed to here; their units define them.
#pragma once
#include <cstdint>

#include "records/constants.h"
#include "records/params.h"

struct OscillatorModule;
struct OscillatorState;
struct NoiseModule;
struct NoiseState;
struct EnvelopeModule;
struct LfoModule;
struct FilterModule;
struct FilterState;
struct PhaserModule;
struct DistortionModule;
struct DelayModule;
struct ChorusModule;
struct ReverbModule;

constexpr int OSCILLATOR_COUNT = 3;
constexpr int UNISON_MAX = 9;
constexpr int ENVELOPE_COUNT = 4;
constexpr int LFO_COUNT = 4;
constexpr int FILTER_COUNT = 4;

enum EnvelopeStage : int32_t {
  ENV_ATTACK = 0,
  ENV_DECAY = 1,
  ENV_SUSTAIN = 4,
  ENV_RELEASE = 5,
  ENV_OFF = 6,
};

// Sources read whether an envelope has finished, so its state lives here.
struct EnvelopeState {
  float level;
  int32_t stage;
  // The output for the level and curve exponent it was last raised with.
  float outputLevel = 0.0f;
  float output = 0.0f;
  double outputExponent = 0.0;
  bool outputValid = false;
};

inline bool envelopeFinished(const EnvelopeState* state) { return state->stage == ENV_OFF; }

struct Patch {
  ParamBank* params;
  OscillatorModule* oscillators[OSCILLATOR_COUNT];
  NoiseModule* noise;
  EnvelopeModule* envelopes[ENVELOPE_COUNT];
  LfoModule* lfos[LFO_COUNT];
  FilterModule* filters[FILTER_COUNT];  // slots 1..4: low-pass, high-pass, band-pass, notch
  PhaserModule* phaser;
  DistortionModule* distortion;
  DelayModule* delay;
  ChorusModule* chorus;
  ReverbModule* reverb;
  float lastPitch[CHANNEL_COUNT];  // -1 until a note has started
  // The volume gain of the last volume setting met, kept with that setting:
  // every voice asks for it on every block, and the setting rarely moves.
  double volumeKey;
  float volumeGainKept;
  bool volumeGainKnown;
};

struct VoiceState {
  float noteTime;  // seconds rendered since the last reset
  float runTime;   // the same clock, reset only at construction
  float lfoOut[LFO_COUNT];
  float envOut[ENVELOPE_COUNT];
  OscillatorState* oscStates[OSCILLATOR_COUNT * UNISON_MAX];  // 3u + k
  EnvelopeState* envStates[ENVELOPE_COUNT];
  float* lfoTime[LFO_COUNT];
  NoiseState* noiseState;
  FilterState* filterStates[FILTER_COUNT];
};

struct Voice {
  uint8_t active;
  Patch* patch;
  VoiceState* state;
  int32_t channel;
  uint8_t held;
  uint8_t note;
  float pitch;
  float velocity;
  float targetPitch;
  float glideDistance;
  float glideStep;
};
