// Whole-synthesizer tests: real Instruments with a plain sine preset,
// played through the pump contract (100 frames per render call).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "instrument_fixture.h"

using Setting = std::pair<int, double>;  // parameter index, value

// Sets a parameter by its value; the position is (value - minimum) / range.
inline void setParam(Instrument* instrument, int index, double target) {
  setPositionForValue(instrument->patches[0]->params, index, target);
}

inline void setParams(Instrument* instrument, std::initializer_list<Setting> settings) {
  for (const Setting& s : settings) setParam(instrument, s.first, s.second);
}

// Oscillator 0 plays a sine at level 1 under envelope 1 (instant attack,
// one-block decay, sustain 1, linear curve, peak 1), centre pan with the
// linear law, no shift or detune; volume 0 (gain 0.1), 16 voices, one unison
// voice, no filter, no effect. Everything else stays at its minimum.
inline void applySinePreset(Instrument* instrument, double release = 0.0) {
  const int osc = param::oscBase(0);
  const int env = param::envBase(0);
  setParams(instrument, {{param::VOLUME, 0.0},
                         {param::POLYPHONY, 16.0},
                         {param::UNISON_VOICES, 1.0},
                         {osc + param::OSC_WAVEFORM, WAVE_SINE},
                         {osc + param::OSC_DRIVE, 1.0},
                         {osc + param::OSC_LEVEL, 1.0},
                         {osc + param::OSC_LEVEL_ENV, 1.0},
                         {osc + param::OSC_OCTAVE, 0.0},
                         {osc + param::OSC_SEMITONE, 0.0},
                         {osc + param::OSC_FINE_LEFT, 0.0},
                         {osc + param::OSC_FINE_RIGHT, 0.0},
                         {osc + param::OSC_PAN, 0.5},
                         {env + param::ENV_ATTACK_TIME, 0.0},
                         {env + param::ENV_DECAY_TIME, 0.0},
                         {env + param::ENV_SUSTAIN_LEVEL, 1.0},
                         {env + param::ENV_RELEASE_TIME, release},
                         {env + param::ENV_CURVE, 0.5},
                         {env + param::ENV_PEAK, 1.0}});
}

inline Instrument* sineInstrument(std::initializer_list<Setting> extra = {}) {
  Instrument* instrument = newInstrument();
  applySinePreset(instrument);
  setParams(instrument, extra);
  return instrument;
}

struct Sound {
  std::vector<float> left;
  std::vector<float> right;
  float peak(size_t from = 0) const {
    float m = 0.0f;
    for (size_t i = from; i < left.size(); ++i) {
      m = std::max(m, std::max(left[i] < 0 ? -left[i] : left[i], right[i] < 0 ? -right[i] : right[i]));
    }
    return m;
  }
  Sound part(size_t from, size_t count) const {
    Sound p;
    p.left.assign(left.begin() + from, left.begin() + from + count);
    p.right.assign(right.begin() + from, right.begin() + from + count);
    return p;
  }
  bool allZero(size_t from = 0) const {
    for (size_t i = from; i < left.size(); ++i) {
      if (left[i] != 0.0f || right[i] != 0.0f) return false;
    }
    return true;
  }
};

// Renders `calls` pump calls and appends their frames to the sound.
inline void play(Instrument* instrument, int calls, Sound* sound) {
  for (int c = 0; c < calls; ++c) {
    float left[PUMP_FRAMES] = {};
    float right[PUMP_FRAMES] = {};
    instrument->render(StereoBlock{left, right});
    sound->left.insert(sound->left.end(), left, left + PUMP_FRAMES);
    sound->right.insert(sound->right.end(), right, right + PUMP_FRAMES);
  }
}

inline Sound play(Instrument* instrument, int calls) {
  Sound sound;
  play(instrument, calls, &sound);
  return sound;
}
