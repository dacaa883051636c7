// Sound sources: time per sample of each generator family, and one full
// oscillator block of a voice with 9-voice unison on three oscillators.
// The "per_sample" counter is the time of one output sample.
#include <benchmark/benchmark.h>

#include <vector>

#include "sources/wave_math.h"
#include "tests/unit/sources_fixture.h"

namespace {

// Phase step in radians per sample, 2π × 440 / 44100 ≈ 0.0626894. This is the unit the wrap count
// in plainFamily measures against TWO_PI.
constexpr float BENCH_INC = 0.06268938f;  // 440 Hz at 44100 Hz

// Builds the pad table once, on the first call, and every later call shares it. The first
// PAD_WAVE_SIZE entries get a fixed scrambled pattern, and the rest of the PAD_TABLE_SIZE entries
// stay 0.
std::vector<float>& padTable() {
  static std::vector<float> table = [] {
    std::vector<float> t(PAD_TABLE_SIZE, 0.0f);
    // i * 7919 % 2001 lies in 0..2000, so after subtracting 1000 and scaling, each entry lies in
    // -0.7..0.7. For example, i = 1 gives 7919 % 2001 = 1916, and 916 × 0.0007 = 0.6412.
    for (int i = 0; i < PAD_WAVE_SIZE; ++i) t[i] = static_cast<float>((i * 7919 % 2001) - 1000) * 0.0007f;
    return t;
  }();
  return table;
}

// With the iteration-invariant-rate flag the counter becomes samplesPerIteration × iterations /
// seconds, and kInvert turns that rate into seconds per sample.
void perSample(benchmark::State& state, int64_t samplesPerIteration) {
  state.counters["per_sample"] =
      benchmark::Counter(static_cast<double>(samplesPerIteration),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One block in add or ring mode, cut at the wraps as the oscillator does.
void plainFamily(benchmark::State& state, PlainGenerator gen, uint8_t ring) {
  buildTables();
  const float width = PI_F;
  // extra is untyped, and what it points to depends on the generator: pad generators get the
  // table, the others get a width of π. width and band outlive the loop, so the pointer stays
  // valid for every call.
  const void* extra = gen == genPad ? static_cast<const void*>(padTable().data()) : &width;
  const int32_t band = 100;
  // Band generators take an int32 instead, which overrides the choice made just above.
  if (gen == genBand) extra = &band;
  // Pad runs step at 0.00390625 (1/256) of BENCH_INC; every other generator uses BENCH_INC
  // unchanged.
  const float inc = gen == genPad ? BENCH_INC * 0.00390625f : BENCH_INC;
  std::vector<float> out(BLOCK_SIZE, 0.5f);
  // The phase carries over from one iteration to the next, so each block continues the wave where
  // the previous block stopped.
  float phase = 0.3f;
  for (auto _ : state) {
    // The ramp is rebuilt on every iteration, so each block starts from the same ramp values
    // instead of continuing from the previous block.
    GainRamp ramp{0.25f, 0.0001f};
    int32_t remaining = BLOCK_SIZE;
    float* at = out.data();
    while (remaining > 0) {
      // Counts the samples left until the phase passes TWO_PI, plus one so the chunk reaches the
      // first sample past the wrap. From phase 0.3: (6.2832 − 0.3) / 0.0626894 ≈ 95.4, truncated
      // to 95, so n = 96. n is then capped by what remains of the block.
      int32_t n = static_cast<int32_t>((TWO_PI - phase) / inc) + 1;
      if (n > remaining) n = remaining;
      gen(&phase, inc, extra, n, at, ring, 1.5f, &ramp);
      at += n;
      remaining -= n;
      // The phase is brought back through reducePhase after each chunk, so the next count starts
      // from the reduced phase.
      phase = reducePhase(phase);
    }
    // Only ring runs restore the 0.5 fill, and they do it inside the timed loop, so each ring
    // iteration starts from the same buffer contents as the first.
    if (ring) out.assign(BLOCK_SIZE, 0.5f);
    benchmark::DoNotOptimize(out.data());
  }
  perSample(state, BLOCK_SIZE);
}

void fmFamily(benchmark::State& state, FmGenerator gen) {
  buildTables();
  const float width = PI_F;
  const void* extra = gen == fmPad ? static_cast<const void*>(padTable().data()) : &width;
  const int32_t band = 100;
  if (gen == fmBand) extra = &band;
  std::vector<float> out(BLOCK_SIZE);
  float phase = 0.3f;
  for (auto _ : state) {
    // Refilling the modulator block costs well under 0.1 ns per sample.
    for (int i = 0; i < BLOCK_SIZE; ++i) out[i] = 0.5f + 0.001f * (i & 7);
    GainRamp ramp{0.25f, 0.0001f};
    // Unlike plainFamily, a single call covers the whole block with no cut at the wraps. out, just
    // refilled as the modulator block, is passed in as the buffer.
    gen(&phase, BENCH_INC, extra, 0.5f, BLOCK_SIZE, out.data(), 2.25f, &ramp);
    benchmark::DoNotOptimize(out.data());
  }
  perSample(state, BLOCK_SIZE);
}

// prepareChannel/render/commitChannel over the 27 oscillator states of one
// voice, left and right, as the voice pipeline drives them.
void BM_UnisonVoiceBlock(benchmark::State& state) {
  SourceRig rig;
  const int shapes[3] = {WAVE_SAW_UP, WAVE_PULSE, WAVE_SINE};
  for (int k = 0; k < OSCILLATOR_COUNT; ++k) rig.setOsc(k, param::OSC_WAVEFORM, shapes[k]);
  // 9 is the top of the 1..9 range of unison_voices in PARAM_TABLE; with three oscillators this
  // gives 27 oscillator states.
  rig.set(param::UNISON_VOICES, 9);
  rig.set(param::UNISON_DETUNE, 0.5);
  rig.set(param::UNISON_SPREAD, 0.5);
  // Every oscillator state is started before timing begins, so note start stays outside the
  // measurement.
  for (int k = 0; k < OSCILLATOR_COUNT; ++k) startNote(rig.osc(k), rig.state(k));
  std::vector<float> left(BLOCK_SIZE), right(BLOCK_SIZE);
  const ParamBank* bank = rig.bank();
  for (auto _ : state) {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    const int32_t voices = intValue(bank, param::UNISON_VOICES);
    // Spread and detune are divided evenly by the voice count. With 0.5 and 9 voices the step is
    // about 0.0556, so voice u gets u × 0.0556, from 0 up to 0.444.
    const float stepPan = static_cast<float>(value(bank, param::UNISON_SPREAD)) * (1.0f / voices);
    const float stepDetune = static_cast<float>(value(bank, param::UNISON_DETUNE)) * (1.0f / voices);
    for (int32_t u = 0; u < voices; ++u) {
      const float a = u * stepPan, b = u * stepDetune;
      for (int32_t k = 0; k < OSCILLATOR_COUNT; ++k) {
        OscillatorModule* m = rig.osc(k);
        // States are stored three per unison voice, with the oscillator index innermost: u = 2, k
        // = 1 reads slot 7.
        OscillatorState* s = rig.vs->oscStates[3 * u + k];
        // A silent state is skipped for both channels, yet the counter still divides by the full
        // 27 × 2 × BLOCK_SIZE samples.
        if (isSilent(m, rig.voice, s)) continue;
        // Each channel is a prepare, render and commit on the same state; left gets +a and +b, and
        // right gets −a and −b.
        prepareChannel(m, rig.voice, s, CHANNEL_LEFT, a, b);
        render(m, s, left.data(), SAMPLE_RATE);
        commitChannel(s, CHANNEL_LEFT);
        prepareChannel(m, rig.voice, s, CHANNEL_RIGHT, -a, -b);
        render(m, s, right.data(), SAMPLE_RATE);
        commitChannel(s, CHANNEL_RIGHT);
      }
    }
    // Advances both clocks by one block, 256 / 44100 s, so each iteration sees later note and run
    // times.
    rig.vs->noteTime += 0.0058049886f;
    rig.vs->runTime += 0.0058049886f;
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  // Samples generated: 27 oscillator voices x 2 channels x 256 frames.
  perSample(state, 27 * 2 * BLOCK_SIZE);
}

void BM_NoiseBlock(benchmark::State& state) {
  SourceRig rig;
  // range(0) is 1 or 2, which are the white and pink entries of NOISE_MODE_NAMES.
  rig.set(param::NOISE_MODE, static_cast<double>(state.range(0)));
  rig.set(param::NOISE_LEVEL, 0.5);
  std::vector<float> left(BLOCK_SIZE), right(BLOCK_SIZE);
  for (auto _ : state) {
    renderNoise(rig.patch->noise, rig.voice, rig.vs->noiseState, StereoBlock{left.data(), right.data()});
    benchmark::DoNotOptimize(left.data());
  }
  // The count covers both channels of the block.
  perSample(state, 2 * BLOCK_SIZE);
}

}  // namespace

BENCHMARK_CAPTURE(plainFamily, add_sine, genSine, 0);
BENCHMARK_CAPTURE(plainFamily, add_saw_up, genSawUp, 0);
BENCHMARK_CAPTURE(plainFamily, add_saw_down, genSawDown, 0);
BENCHMARK_CAPTURE(plainFamily, add_pulse, genPulse, 0);
BENCHMARK_CAPTURE(plainFamily, add_triangle, genTriangle, 0);
BENCHMARK_CAPTURE(plainFamily, add_pad, genPad, 0);
BENCHMARK_CAPTURE(plainFamily, add_band, genBand, 0);
// Ring flag 1: sine and triangle are the generators measured in ring mode.
BENCHMARK_CAPTURE(plainFamily, ring_sine, genSine, 1);
BENCHMARK_CAPTURE(plainFamily, ring_triangle, genTriangle, 1);
BENCHMARK_CAPTURE(fmFamily, fm_sine, fmSine);
BENCHMARK_CAPTURE(fmFamily, fm_saw_up, fmSawUp);
BENCHMARK_CAPTURE(fmFamily, fm_pulse, fmPulse);
BENCHMARK_CAPTURE(fmFamily, fm_triangle, fmTriangle);
BENCHMARK_CAPTURE(fmFamily, fm_pad, fmPad);
BENCHMARK_CAPTURE(fmFamily, fm_band, fmBand);
BENCHMARK(BM_UnisonVoiceBlock);
// Runs the noise block once for each mode argument, 1 and 2.
BENCHMARK(BM_NoiseBlock)->Arg(1)->Arg(2);
