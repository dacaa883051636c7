// The LV2 plugin in a host's block sizes: the pad preset holding a
// four-note chord (and, Silent, playing nothing), one second of sound per
// iteration in blocks of 1 to 4096 frames. `frames` reads as seconds per frame (the cost of one frame).
// Run:  build/native/bench/vornadel_plugin_bench
#include <benchmark/benchmark.h>

#include "tests/lv2/direct_host.h"

namespace {

constexpr int PAD_INSTRUMENT = 6;
constexpr uint32_t SECOND = 44100;

// `notes` false: no note at all, so the cost is the plugin's own per call.
void playBlocks(benchmark::State& state, bool notes) {
  const auto block = static_cast<uint32_t>(state.range(0));
  UridMap urids;
  directhost::Worker worker(false);
  directhost::Instance instance(urids, worker, PAD_INSTRUMENT);
  if (!instance.ok()) {
    state.SkipWithError("no plugin");
    return;
  }
  instance.run(-1, 0);
  if (notes)
    for (int note : {57, 64, 69, 72}) instance.run(note, 1);
  const uint32_t blocks = SECOND / block;
  for (auto _ : state) {
    for (uint32_t b = 0; b < blocks; ++b) instance.run(-1, block);
    benchmark::DoNotOptimize(instance.left()[0]);
  }
  state.counters["frames"] =
      benchmark::Counter(static_cast<double>(blocks * block),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void PluginBlocks(benchmark::State& state) { playBlocks(state, true); }
void PluginBlocksSilent(benchmark::State& state) { playBlocks(state, false); }
BENCHMARK(PluginBlocksSilent)->Arg(1)->Arg(32)->Arg(64)->Arg(128)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(PluginBlocks)->Arg(1)->Arg(32)->Arg(64)->Arg(128)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
