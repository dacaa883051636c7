// The Patch (a sound: parameters and the modules that read them), the
// voices and their per-voice DSP state.
#pragma once
#include <cstdint>

#include "dsp/filter.h"
#include "sources/noise.h"
#include "sources/oscillator.h"
#include "support/floatbits.h"
#include "synth/constants.h"
#include "synth/envelope.h"
#include "synth/params.h"

struct LfoModule;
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

// Process-wide tables built by the first Instrument.
constexpr int SQRT_TABLE_SIZE = 65536;
constexpr int PITCH_TABLE_SIZE = 120;
extern float* sqrtTable;
extern float pitchTable[PITCH_TABLE_SIZE];

// sqrt(i * k) with k = 1/65535 as a float; entry 0 is 0, entry 65535 is 1.
void buildSqrtTable();
// The square-root pan law's factor of one side u (0..1): 1 for u >= 1, else
// the entry nearest to u * 65535 (ties to even). The index is rounded from
// the double product itself: rounding it to a float first can land on a
// half (49173.4997 -> 49173.5) and then on the wrong entry.
inline double sqrtLawFactor(double u) {
  return u >= 1.0 ? 1.0 : sqrtTable[roundToInt(u * (SQRT_TABLE_SIZE - 1))];
}
// 16.35 Hz times r^n for notes 0..119, r = 2^(1/12), multiplied in double.
void fillPitchTable();
// Pitch of a note number; notes above 119 play the pitch of note 119.
inline float notePitch(uint8_t note) { return pitchTable[note < PITCH_TABLE_SIZE ? note : PITCH_TABLE_SIZE - 1]; }

Patch* createPatch();
Voice* createVoice();
VoiceState* createVoiceState();

void resetVoice(Voice* voice);
void restartVoice(Voice* voice);
void startVoice(Voice* voice);
void adoptPatch(Voice* voice, Patch* patch);
void setupGlide(Voice* voice, uint8_t note, int32_t sampleRate);
void stepGlide(Voice* voice);
void resetState(VoiceState* state, const Patch* patch, bool withOscillators);

// Renders one block of the voice into voiceBlock (zeroed by the caller);
// true when any of its sources sounded.
bool renderVoice(Patch* patch, Voice* voice, StereoBlock voiceBlock, int32_t sampleRate);
