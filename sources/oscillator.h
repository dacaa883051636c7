// Oscillators: three per Patch; their per-voice state is OscillatorState.
#pragma once
#include <cstdint>

#include "sources/pad.h"

struct ParamBank;
struct Patch;
struct Voice;

enum OscMode : int32_t {
  OSC_ADD = 0,
  OSC_RING = 1,
  OSC_FM = 2,
};

enum Channel : int32_t {
  CHANNEL_LEFT = 0,
  CHANNEL_RIGHT = 1,
};

struct OscillatorModule {
  Patch* patch;
  int32_t index;        // oscillator number k, 0..2
  int32_t paramOffset;  // 23 * k
  PadWavetable pad;
};

struct OscillatorState {
  float gainTarget;
  float frequency;
  float pulseWidth;
  float phase;
  float phaseLeft;
  float phaseRight;
  float gainStart;
  float gainEndLeft;
  float gainEndRight;
};

void initOscillatorModule(OscillatorModule* module, int32_t k, Patch* patch);
void startNote(const OscillatorModule* module, OscillatorState* state);
bool isSilent(const OscillatorModule* module, const Voice* voice, const OscillatorState* state);
// Pan, level and frequency after their envelope and LFO. They depend on the
// voice and the block only, so one result serves both channels of every
// unison voice.
struct OscTargets {
  float pan;
  float level;
  float frequency;
};
OscTargets modulationTargets(const OscillatorModule* module, const Voice* voice);

void prepareChannel(const OscillatorModule* module, const Voice* voice, OscillatorState* state,
                    Channel channel, float panSpread, float detuneSpread);
// The same with the block's targets already worked out.
void prepareChannel(const OscillatorModule* module, const Voice* voice, OscillatorState* state,
                    Channel channel, float panSpread, float detuneSpread, const OscTargets& targets);
// The depth FM mode hands its generator: the square of the osc_fm_depth value, rounded once.
float fmDepth(const OscillatorModule* module);
// Hands the pad wavetable its settings from the bank: profile, bandwidth
// (the pulse width parameter), bandwidth scale, rolloff (the PWM rate
// parameter) and harmonics. The table is marked dirty when any changed.
void configurePad(OscillatorModule* module, const ParamBank* bank, int32_t sampleRate);
bool render(OscillatorModule* module, OscillatorState* state, float* block, int32_t sampleRate);
void commitChannel(OscillatorState* state, Channel channel);
