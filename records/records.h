// The records every layer shares: the Patch (a sound: its parameters and the
// modules that read them), the voices and their per-voice state. Modules and
// their states are only pointed to here; their units define them.
#pragma once
#include <cstdint>

#include "records/constants.h"
#include "records/params.h"
#include "support/kept.h"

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

// An envelope's output is its level raised to the curve exponent: held,
// finished and unused envelopes raise the same level block after block.
struct EnvelopeOutputKey {
  float level;
  double exponent;
};
inline bool sameBits(const EnvelopeOutputKey& x, const EnvelopeOutputKey& y) {
  return sameBits(x.level, y.level) && sameBits(x.exponent, y.exponent);
}

// Sources read whether an envelope has finished, so its state lives here.
struct EnvelopeState {
  float level;
  int32_t stage;
  Kept<EnvelopeOutputKey, float> output = {};
};

inline bool envelopeFinished(const EnvelopeState* state) { return state->stage == ENV_OFF; }

// The level steps of an envelope per block (three logarithms), from its
// attack, decay and release times (parameter values, 0..1) and rate scale.
struct EnvelopeStepsKey {
  double attackTime;
  double decayTime;
  double releaseTime;
  float rateScale;
};
inline bool sameBits(const EnvelopeStepsKey& x, const EnvelopeStepsKey& y) {
  return sameBits(x.attackTime, y.attackTime) && sameBits(x.decayTime, y.decayTime) &&
         sameBits(x.releaseTime, y.releaseTime) && sameBits(x.rateScale, y.rateScale);
}
struct EnvelopeSteps {
  double attack;
  double decay;  // -1 with a decay time of 0
  double release;
};

// What every voice of a Patch needs from the Patch's parameters alone:
// worked out once per block before any voice renders (updatePatchDerived),
// then only read by the voices. The settings rarely move, so each result is
// kept with the inputs it came from and worked out again only when they do.
struct PatchDerived {
  Kept<double, float> volumeGain;  // from the volume value
  Kept<EnvelopeStepsKey, EnvelopeSteps> envelopeSteps[ENVELOPE_COUNT];
  Kept<double, double> filterAmplitude[FILTER_COUNT];  // from the filter slot's gain in dB
};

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
  PatchDerived derived;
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
