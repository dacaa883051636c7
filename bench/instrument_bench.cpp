// One Instrument rendering a held four-note chord: time per 256-frame block.
#include <benchmark/benchmark.h>

#include "support/runtime.h"
#include "synth/instrument.h"

namespace {

// A saw and a pulse with three unison voices, envelope 1 on the level, the
// low-pass filter and the reverb: a typical pad of the song's kind.
Instrument* chordInstrument() {
  Instrument* instrument = heapCreate<Instrument>();
  instrument->setSampleRate();
  ParamBank* params = instrument->patches[0]->params;
  // Every parameter starts at its minimum: octave -8 with semitone -12 gives a
  // negative frequency factor (nothing rendered) and volume -20 a gain of 0.001.
  setPositionForValue(params, param::VOLUME, 0);
  setPositionForValue(params, param::POLYPHONY, 16);
  setPositionForValue(params, param::UNISON_VOICES, 3);
  setPositionForValue(params, param::UNISON_DETUNE, 0.3);
  setPositionForValue(params, param::UNISON_SPREAD, 0.5);
  const int waveforms[2] = {WAVE_SAW_UP, WAVE_PULSE};
  for (int k = 0; k < 2; ++k) {
    const int base = param::oscBase(k);
    setPositionForValue(params, base + param::OSC_WAVEFORM, waveforms[k]);
    setPositionForValue(params, base + param::OSC_LEVEL, 0.7);
    setPositionForValue(params, base + param::OSC_LEVEL_ENV, 1);
    setPositionForValue(params, base + param::OSC_PULSE_WIDTH, 0.3);
    setPositionForValue(params, base + param::OSC_PAN, 0.5);
    setPositionForValue(params, base + param::OSC_OCTAVE, 0);
    setPositionForValue(params, base + param::OSC_SEMITONE, 0);
    setPositionForValue(params, base + param::OSC_FINE_LEFT, 0);
    setPositionForValue(params, base + param::OSC_FINE_RIGHT, 0);
  }
  const int env = param::envBase(0);
  setPositionForValue(params, env + param::ENV_ATTACK_TIME, 0.2);
  setPositionForValue(params, env + param::ENV_SUSTAIN_LEVEL, 0.8);
  setPositionForValue(params, env + param::ENV_CURVE, 0.5);
  setPositionForValue(params, env + param::ENV_PEAK, 1.0);
  setPositionForValue(params, param::FLT_LP_ENABLE, 1);
  setPositionForValue(params, param::FLT_LP_CUTOFF, 60);
  setPositionForValue(params, param::FLT_LP_RESONANCE, 0.3);
  setPositionForValue(params, param::REVERB_ENABLE, 1);
  setPositionForValue(params, param::REVERB_ROOM, 0.6);
  setPositionForValue(params, param::REVERB_WET, 0.3);
  setPositionForValue(params, param::REVERB_DRY, 0.8);
  for (uint8_t note : {48, 55, 60, 64}) instrument->noteOn(note, 100);
  return instrument;
}

void BM_InstrumentHeldChord(benchmark::State& state) {
  static Instrument* instrument = chordInstrument();
  float left[PUMP_FRAMES];
  float right[PUMP_FRAMES];
  constexpr int CALLS = 64;  // 6400 frames: exactly 25 blocks
  for (auto _ : state) {
    for (int call = 0; call < CALLS; ++call) {
      for (int i = 0; i < PUMP_FRAMES; ++i) left[i] = right[i] = 0.0f;
      instrument->render(StereoBlock{left, right});
    }
    benchmark::DoNotOptimize(left);
    benchmark::DoNotOptimize(right);
  }
  state.counters["block"] = benchmark::Counter(static_cast<double>(state.iterations()) * 25,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InstrumentHeldChord);

}  // namespace
