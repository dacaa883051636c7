// Cost of building one pad wavetable (spectrum, transform, normalisation).
#include <benchmark/benchmark.h>

#include "records/constants.h"
#include "sources/noise.h"
#include "sources/pad.h"
#include "support/runtime.h"

namespace {

void needPhaseTable() {
  buildTables();
  if (phaseTable) return;
  // Stand-in while the noise source is not built here: same recipe.
  phaseTable = heapArray<float>(PHASE_TABLE_SIZE);
  for (int k = 0; k < PHASE_TABLE_SIZE; ++k)
    phaseTable[k] = static_cast<float>(nextRandom() / 32768.0 * static_cast<double>(TWO_PI));
  phaseIndex = 0;
}

struct Shape {
  const char* name;
  float bandwidth, bandwidthScale, harmonics;
};
// Constant bands in cents (growth k^1), bands growing as k^4.8, and the
// widest bands with every harmonic the sample rate allows (487).
const Shape SHAPES[] = {{"k^1, 270 harmonics", 0.2f, 0.0f, 1.0f},
                        {"k^4.8, 270 harmonics", 0.2f, 0.2f, 1.0f},
                        {"k^20, 487 harmonics", 0.5f, 1.0f, 10.0f}};

// range(0): profile 0..3; range(1): entry of SHAPES.
void BM_PadBuild(benchmark::State& state) {
  needPhaseTable();
  const Shape& shape = SHAPES[state.range(1)];
  PadWavetable pad;
  initPadWavetable(&pad);
  padConfigure(&pad, static_cast<int32_t>(state.range(0)), shape.bandwidth, shape.bandwidthScale, 0.5f,
               shape.harmonics, SAMPLE_RATE);
  for (auto _ : state) {
    pad.dirty = 1;
    padRebuild(&pad);
    benchmark::DoNotOptimize(pad.table[0]);
  }
  state.SetLabel(shape.name);
}
BENCHMARK(BM_PadBuild)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

void BM_PadTransform(benchmark::State& state) {
  float* data = heapArray<float>(2 * 65536);
  for (auto _ : state) {
    inverseFft(data);
    benchmark::DoNotOptimize(data[0]);
  }
  heapFree(data);
}
BENCHMARK(BM_PadTransform)->Unit(benchmark::kMillisecond);

}  // namespace
