// Cost of each effect stage per stereo frame, one 256-frame block per iteration. The
// input block is copied in afresh every iteration (a few ns per block) so that the
// signal stays a steady noise at -6 dB instead of running away or decaying to zero.
#include <benchmark/benchmark.h>

#include <cstring>

#include "dsp/chorus.h"
#include "dsp/delay.h"
#include "dsp/distortion.h"
#include "dsp/phaser.h"
#include "dsp/reverb.h"
#include "dsp/reverb_lanes.h"
#include "records/params.h"
#include "support/runtime.h"
#include "tests/unit/patch_fixture.h"

namespace {

// Holds a fixed noise source and the working copy each effect processes in place, built once per
// benchmark outside the timed loop.
struct Blocks {
  float sourceLeft[BLOCK_SIZE];
  float sourceRight[BLOCK_SIZE];
  float left[BLOCK_SIZE];
  float right[BLOCK_SIZE];
  Blocks() {
    uint32_t seed = 7;
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      // A fixed seed makes every run and every benchmark see the same noise. The top 24 bits of
      // each step, over 2^24, give 0 up to just under 1, less 0.5 gives -0.5..0.5, and left and
      // right take alternate steps so they differ.
      seed = seed * 1664525u + 1013904223u;
      sourceLeft[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
      seed = seed * 1664525u + 1013904223u;
      sourceRight[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
  }
  // Restores the working copy from the source and returns it as the block to process, so each
  // iteration starts from the same input rather than from the previous iteration's output.
  StereoBlock fresh() {
    std::memcpy(left, sourceLeft, sizeof left);
    std::memcpy(right, sourceRight, sizeof right);
    return {left, right};
  }
};

void reportPerFrame(benchmark::State& state) {
  // The counter's value of BLOCK_SIZE frames per iteration, taken as a rate and inverted, reports
  // seconds per stereo frame.
  state.counters["per_frame"] = benchmark::Counter(
      BLOCK_SIZE, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Distortion(benchmark::State& state) {
  // DenseRange(0, 3) below maps the argument 0, 1, 2, 3 to modes 0.1, 0.35, 0.6 and 0.85.
  const float mode = static_cast<float>(state.range(0)) / 4.0f + 0.1f;  // 0.1 clip .. 0.85 table
  Patch* patch = makePatch({{param::DIST_MODE, mode},
                            {param::DIST_DRIVE, 0.4f},
                            {param::DIST_BITS, 0.7f},
                            {param::DIST_RATE, 0.8f}});
  DistortionModule* module = heapCreate<DistortionModule>();
  initDistortionModule(module, patch);
  DistortionState distortion{};
  Blocks blocks;
  for (auto _ : state) {
    processDistortion(blocks.fresh(), module, &distortion);
    benchmark::DoNotOptimize(blocks.left[0]);
  }
  reportPerFrame(state);
}
BENCHMARK(BM_Distortion)->ArgName("mode")->DenseRange(0, 3);

void BM_Chorus(benchmark::State& state) {
  // The argument, 0 or 1, is passed straight through as the stereo parameter's value.
  Patch* patch = makePatch({{param::CHORUS_SWEEP, 0.002f},
                            {param::CHORUS_RATE, 0.6f},
                            {param::CHORUS_DEPTH, 0.8f},
                            {param::CHORUS_FEEDBACK, 0.5f},
                            {param::CHORUS_STEREO, static_cast<float>(state.range(0))}});
  ChorusModule module;
  initChorusModule(&module, patch);
  ChorusState* chorus = heapCreate<ChorusState>();
  initChorusState(chorus);
  Blocks blocks;
  for (auto _ : state) {
    // The rate is set again every iteration, so its cost is counted within each block's time.
    setChorusRate(&module, 44100u);
    processChorus(blocks.fresh(), &module, chorus);
    benchmark::DoNotOptimize(blocks.left[0]);
  }
  reportPerFrame(state);
}
BENCHMARK(BM_Chorus)->ArgName("stereo")->DenseRange(0, 1);

void BM_Phaser(benchmark::State& state) {
  Patch* patch = makePatch({{param::PHASER_RATE, 0.05f}, {param::PHASER_FEEDBACK, 0.6f}});
  PhaserModule module;
  initPhaserModule(&module, patch);
  PhaserState phaser;
  initPhaserState(&phaser);
  Blocks blocks;
  for (auto _ : state) {
    processPhaser(blocks.fresh(), &module, &phaser);
    benchmark::DoNotOptimize(blocks.left[0]);
  }
  reportPerFrame(state);
}
BENCHMARK(BM_Phaser);

void BM_Delay(benchmark::State& state) {
  Patch* patch = makePatch(
      {{param::DELAY_LEFT_MS, 0.3f}, {param::DELAY_RIGHT_MS, 0.45f}, {param::DELAY_FEEDBACK, 0.5f}});
  DelayModule module;
  initDelayModule(&module, patch);
  DelayState delay;
  initDelayState(&delay);
  Blocks blocks;
  float outLeft[BLOCK_SIZE];
  float outRight[BLOCK_SIZE];
  for (auto _ : state) {
    // Preparing runs inside the timed loop as well, so its cost is part of the per-frame figure.
    prepareDelay(&module, &delay, 44100);
    // Output goes to separate buffers while the input is copied in fresh, so the delay reads an
    // unchanged block each iteration.
    processDelay({outLeft, outRight}, blocks.fresh(), &module, &delay);
    benchmark::DoNotOptimize(outLeft[0]);
  }
  reportPerFrame(state);
}
BENCHMARK(BM_Delay);

// The argument indexes the reverb's lane paths: 0 SSE2, 1 AVX (skipped where the
// processor lacks it).
void BM_Reverb(benchmark::State& state) {
  const int32_t path = static_cast<int32_t>(state.range(0));
  // A path the processor cannot run is reported as skipped rather than timed on another path.
  if (path >= reverbLanePathCount()) {
    state.SkipWithError("this processor does not run that lane path");
    return;
  }
  const ReverbLanes& lanes = reverbLanePath(path);
  // The label names the lane path in the report.
  state.SetLabel(lanes.name);
  Patch* patch = makePatch({{param::REVERB_ROOM, 0.8f},
                            {param::REVERB_DAMP, 0.4f},
                            {param::REVERB_WET, 0.3f},
                            {param::REVERB_DRY, 0.5f},
                            {param::REVERB_WIDTH, 0.8f}});
  ReverbModule* module = heapCreate<ReverbModule>();
  initReverbModule(module, patch);
  ReverbBuffers buffers;
  initReverbBuffers(&buffers);
  Blocks blocks;
  for (auto _ : state) {
    // The update runs inside the timed loop together with the processing, so both are in the
    // per-frame figure.
    updateReverb(module, &buffers);
    processReverbWith(blocks.fresh(), module, lanes);
    benchmark::DoNotOptimize(blocks.left[0]);
  }
  reportPerFrame(state);
}
// Argument 1 is registered on every processor and skips itself where there is no second path.
BENCHMARK(BM_Reverb)->ArgName("path")->Arg(0)->Arg(1);

}  // namespace
