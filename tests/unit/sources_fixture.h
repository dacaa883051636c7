// A Patch (makePatch) with one hand-built voice for the sound-source tests:
// parameters at neutral values (sine, level 1, centre pan, no detune), pitch 880
// (sounding 440 Hz), velocity 1, key held.
#pragma once
#include <cstring>

#include "patch_fixture.h"
#include "records/params.h"
#include "sources/generators.h"
#include "sources/noise.h"
#include "sources/oscillator.h"
#include "support/detmath.h"
#include "support/runtime.h"
#include "synth/envelope.h"
#include "synth/lfo.h"
#include "synth/voice.h"

// A float's bit pattern and back, for expectations that must hold bit for bit.
inline uint32_t floatBits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
inline float floatFromBits(uint32_t b) {
  float x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// Built by the Instrument in the program; the tests without one build the
// tables through the same function, which builds them once.
inline void ensureSqrtTable() { buildTables(); }

struct SourceRig {
  Patch* patch;
  Voice* voice;
  VoiceState* vs;

  SourceRig() {
    patch = makePatch();
    for (int32_t k = 0; k < OSCILLATOR_COUNT; ++k) {
      setOsc(k, param::OSC_WAVEFORM, WAVE_SINE);
      setOsc(k, param::OSC_LEVEL, 1.0);
      setOsc(k, param::OSC_OCTAVE, 0.0);
      setOsc(k, param::OSC_SEMITONE, 0.0);
      setOsc(k, param::OSC_FINE_LEFT, 0.0);
      setOsc(k, param::OSC_FINE_RIGHT, 0.0);
      setOsc(k, param::OSC_PAN, 0.5);
    }
    for (int32_t k = 0; k < ENVELOPE_COUNT; ++k) set(param::envBase(k) + param::ENV_CURVE, 0.5);

    vs = heapCreate<VoiceState>();
    for (auto& s : vs->oscStates) s = heapCreate<OscillatorState>();
    for (auto& s : vs->envStates) {
      s = heapCreate<EnvelopeState>();
      resetEnvelope(s);
    }
    for (auto& t : vs->lfoTime) t = heapCreate<float>(0.0f);
    vs->noiseState = heapCreate<NoiseState>();
    voice = heapCreate<Voice>();
    voice->active = 1;
    voice->patch = patch;
    voice->state = vs;
    voice->held = 1;
    voice->pitch = 880.0f;
    voice->velocity = 1.0f;
  }

  // The program keeps its objects until it exits; a fixture gives back the
  // voice and the pad tables a test made (the Patch stays, see makePatch).
  ~SourceRig() {
    for (auto* s : vs->oscStates) heapFree(s);
    for (auto* s : vs->envStates) heapFree(s);
    for (auto* t : vs->lfoTime) heapFree(t);
    heapFree(vs->noiseState);
    heapFree(vs);
    heapFree(voice);
    for (auto* m : patch->oscillators) {
      heapFree(m->pad.table);
      heapFree(m->pad.work);
      initPadWavetable(&m->pad);
    }
  }
  SourceRig(const SourceRig&) = delete;
  SourceRig& operator=(const SourceRig&) = delete;

  // Sets a parameter by its value; choose values whose position is exact.
  void set(int32_t index, double v) { setPositionForValue(patch->params, index, v); }
  void setOsc(int32_t k, int32_t n, double v) { set(param::oscBase(k) + n, v); }

  OscillatorModule* osc(int32_t k = 0) { return patch->oscillators[k]; }
  OscillatorState* state(int32_t k = 0) { return vs->oscStates[k]; }
  const ParamBank* bank() const { return patch->params; }
};
