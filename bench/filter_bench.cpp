// Per-frame cost of the biquad loop (stereo, in place) and of one
// coefficient update.
#include <benchmark/benchmark.h>

#include "dsp/filter.h"
#include "records/params.h"
#include "support/runtime.h"
#include "tests/unit/patch_fixture.h"

namespace {

// A low-pass near 1 kHz at 44.1 kHz.
void setLowPass(FilterState* filter) {
  filter->coefficients.value = {0.02955f, 0.059101f, 0.02955f, -1.764957f, 0.883158f};
}

// Repeatable noise in -1..1, the right channel the left one inverted.
void fillNoise(float* left, float* right) {
  uint32_t seed = 1;
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    seed = seed * 214013u + 2531011u;
    left[i] = static_cast<float>((seed >> 16) & 0x7FFF) / 16384.0f - 1.0f;
    right[i] = -left[i];
  }
}

void BM_FilterBlock(benchmark::State& state) {
  FilterState filter{};
  setLowPass(&filter);
  float left[BLOCK_SIZE], right[BLOCK_SIZE];
  fillNoise(left, right);
  const float accumulate = static_cast<float>(state.range(0));
  for (auto _ : state) {
    processBlock(&filter, {left, right}, {left, right}, accumulate);
    benchmark::ClobberMemory();
  }
  // Seconds per stereo frame (shown with an SI prefix, "n" for ns).
  state.counters["per_frame"] = benchmark::Counter(
      BLOCK_SIZE, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FilterBlock)->Arg(0)->Arg(1);

// The fused pass over count filters (serial or parallel) with the volume
// gain: the cost per stereo frame of a voice's whole filter stage.
void BM_FilterChain(benchmark::State& state) {
  FilterState filters[FILTER_CHAIN_MAX]{};
  FilterState* stages[FILTER_CHAIN_MAX];
  for (int s = 0; s < FILTER_CHAIN_MAX; ++s) {
    setLowPass(&filters[s]);
    stages[s] = &filters[s];
  }
  float left[BLOCK_SIZE], right[BLOCK_SIZE];
  fillNoise(left, right);
  const int32_t count = static_cast<int32_t>(state.range(0));
  const bool parallel = state.range(1) != 0;
  for (auto _ : state) {
    processChain(stages, count, {left, right}, parallel, 1.0f);
    benchmark::ClobberMemory();
  }
  state.counters["per_frame"] = benchmark::Counter(
      BLOCK_SIZE, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FilterChain)->ArgsProduct({{1, 2, 4}, {0, 1}});

void BM_FilterUpdate(benchmark::State& state) {
  Patch* patch = makePatch({{param::FLT_LP_CUTOFF, 0.5f}, {param::FLT_LP_RESONANCE, 0.5f}});
  VoiceState* voiceState = heapCreate<VoiceState>();
  Voice* voice = heapCreate<Voice>();
  voice->state = voiceState;
  FilterModule module;
  initFilterModule(&module, patch, static_cast<int32_t>(state.range(0)));
  FilterState filter{};
  const double amplitude = gainAmplitude(filterGainDb(&module));
  for (auto _ : state) {
    updateCoefficients(&module, &filter, voice, SAMPLE_RATE, amplitude);
    benchmark::DoNotOptimize(filter.coefficients.value.a1);
  }
}
BENCHMARK(BM_FilterUpdate)->Arg(FILTER_LOWPASS)->Arg(FILTER_BANDPASS);

}  // namespace
