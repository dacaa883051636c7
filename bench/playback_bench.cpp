// The whole program's playback, measured through the Player, the sequencer
// thread and the output pump with the capture device behind DirectSound (it
// plays every block the moment it is written, so nothing waits):
//   Playback/SongPass    one pass of the carried song; real-time factor and
//                        the longest pump call
//   Playback/WorstBlock  the longest single 256-frame block of any Instrument
//   Playback/Startup     construction, pad tables, and start to first block
// Run:  build/bench/vornadel_bench --benchmark_filter=Playback
// (Startup first in its own process for the one-time tables:
//  build/bench/vornadel_bench --benchmark_filter=Playback/Startup)
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "app/player.h"
#include "data/preset_data.h"
#include "data/song_data.h"
#include "platform/sound_devices.h"
#include "support/detmath.h"
#include "support/runtime.h"

namespace {

constexpr double SECONDS_PER_FRAME = 1.0 / 44100.0;

double clockSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}
// Wall time, and the calling thread's processor time: on a shared machine
// the wall-clock maxima include time the thread was not running at all.
double now() { return clockSeconds(CLOCK_MONOTONIC); }
double cpuNow() { return clockSeconds(CLOCK_THREAD_CPUTIME_ID); }

// The program's output with a stopwatch around each pump call. With
// `perSource` it does the pump's own steps itself so that each Instrument's
// render can be timed on its own; the steps and their order are the pump's.
class TimedOutput final : public DirectSoundOutput {
 public:
  bool pump() override {
    const double begin = now();
    const double cpuBegin = cpuNow();
    if (firstPumpCpu < 0.0) firstPumpCpu = cpuBegin;
    bool rendered;
    if (perSource) {
      rendered = pumpTimingSources();
    } else {
      rendered = DirectSoundOutput::pump();
    }
    lastPumpCpu = cpuNow();
    const double cpuSpent = lastPumpCpu - cpuBegin;
    const double spent = now() - begin;
    if (rendered && spent > longestPump) longestPump = spent;
    if (rendered && cpuSpent > longestPumpCpu) longestPumpCpu = cpuSpent;
    if (rendered && pumpTimes.size() < pumpTimes.capacity()) pumpTimes.push_back(cpuSpent);
    if (rendered && !firstWritten.load()) {
      firstBlockAt = begin + spent;
      firstWritten.store(true);
    }
    capture->written.clear();  // keeps its capacity
    return rendered;
  }

  CaptureSoundDevice* capture = nullptr;
  bool perSource = false;
  double longestPump = 0.0;
  double firstPumpCpu = -1.0;  // the sequencer thread's processor clock
  double lastPumpCpu = 0.0;
  double longestPumpCpu = 0.0;
  double longestBlock = 0.0;
  double longestBlockCpu = 0.0;
  int longestBlockSource = -1;
  // Processor time of every pump call that rendered and of every block;
  // reserved before playback, so the measurement does not allocate.
  std::vector<double> pumpTimes;
  std::vector<double> blockTimes;
  double firstBlockAt = 0.0;  // when the first block had been written
  std::atomic<bool> firstWritten{false};

 private:
  bool pumpTimingSources() {
    if (hasEnoughQueued()) {
      Sleep(1);
      return false;
    }
    clearMix();
    const StereoBlock pair{left, right};
    for (int s = 0; s < MAX_SOURCES; ++s) {
      Instrument* source = sources[s];
      if (!source) continue;
      // 100 frames from a 256-frame block: a call renders a new block when
      // it starts at 0 or runs past the end of the current one.
      const int32_t at = source->blockPos[0];
      const bool newBlock = at == 0 || at + PUMP_FRAMES > BLOCK_SIZE;
      const double begin = now();
      const double cpuBegin = cpuNow();
      source->render(pair);
      const double cpuSpent = cpuNow() - cpuBegin;
      const double spent = now() - begin;
      if (newBlock && spent > longestBlock) longestBlock = spent;
      if (newBlock && blockTimes.size() < blockTimes.capacity()) blockTimes.push_back(cpuSpent);
      if (newBlock && cpuSpent > longestBlockCpu) {
        longestBlockCpu = cpuSpent;
        longestBlockSource = s;
      }
    }
    deliverBlock();
    return true;
  }
};

struct Run {
  TimedOutput* output;
  Player* player;
  double constructSeconds;
  double padSeconds;
  double startSeconds;  // start() until the first block was written
  double playSeconds;
};

// The program's start-up order, one pass without looping. Players are never
// freed, as in the program.
Run playOnePass(bool perSource, bool untilFirstBlock) {
  setExtendedPrecision();
  auto* capture = new CaptureSoundDevice();
  capture->written.reserve(1u << 16);
  const double t0 = now();
  auto* output = heapCreate<TimedOutput>();
  output->capture = capture;
  output->perSource = perSource;
  output->pumpTimes.reserve(1u << 18);
  output->blockTimes.reserve(perSource ? 1u << 20 : 0u);
  Player* player = heapCreate<Player>(output);
  player->loadSong(SONG_BLOB);
  player->loadPresets(PRESET_TABLE);
  setSoundDevice(capture);
  player->openOutput();
  setSoundDevice(nullptr);
  const double t1 = now();
  player->precomputePads();
  const double t2 = now();
  player->start();
  if (untilFirstBlock) {
    while (!output->firstWritten.load() && player->playing.load()) {
    }
    const double t3 = output->firstBlockAt;
    player->stop();
    return {output, player, t1 - t0, t2 - t1, t3 - t2, 0.0};
  }
  WaitForSingleObject(player->thread, INFINITE);
  const double t3 = now();
  player->stop();
  return {output, player, t1 - t0, t2 - t1, 0.0, t3 - t2};
}

// The value below which the given share of the times lies.
double quantile(std::vector<double> times, double share) {
  if (times.empty()) return 0.0;
  std::sort(times.begin(), times.end());
  const size_t at = static_cast<size_t>(share * static_cast<double>(times.size() - 1));
  return times[at];
}

void SongPass(benchmark::State& state) {
  for (auto _ : state) {
    const Run run = playOnePass(false, false);
    const double songSeconds = run.output->framePosition() * SECONDS_PER_FRAME;
    state.SetIterationTime(run.playSeconds);
    state.counters["song_s"] = songSeconds;
    state.counters["realtime_x"] = songSeconds / run.playSeconds;
    state.counters["realtime_cpu_x"] = songSeconds / (run.output->lastPumpCpu - run.output->firstPumpCpu);
    state.counters["longest_pump_us"] = run.output->longestPump * 1e6;
    state.counters["longest_pump_cpu_us"] = run.output->longestPumpCpu * 1e6;
    state.counters["pump_cpu_p9999_us"] = quantile(run.output->pumpTimes, 0.9999) * 1e6;
    state.counters["pump_cpu_p999_us"] = quantile(run.output->pumpTimes, 0.999) * 1e6;
    state.counters["pump_budget_us"] = PUMP_FRAMES * SECONDS_PER_FRAME * 1e6 / 10.0;
    // Where in the song the longest pump falls (each rendering pump writes
    // PUMP_FRAMES frames), and how many pumps are over the budget.
    const std::vector<double>& times = run.output->pumpTimes;
    const auto longest = std::max_element(times.begin(), times.end());
    state.counters["longest_pump_at_s"] =
        longest == times.end()
            ? 0.0
            : static_cast<double>(longest - times.begin()) * PUMP_FRAMES * SECONDS_PER_FRAME;
    const double budget = PUMP_FRAMES * SECONDS_PER_FRAME / 10.0;
    state.counters["pumps_over_budget"] = static_cast<double>(
        std::count_if(times.begin(), times.end(), [budget](double t) { return t > budget; }));
  }
}
BENCHMARK(SongPass)->Name("Playback/SongPass")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void WorstBlock(benchmark::State& state) {
  for (auto _ : state) {
    const Run run = playOnePass(true, false);
    state.SetIterationTime(run.playSeconds);
    state.counters["longest_block_us"] = run.output->longestBlock * 1e6;
    state.counters["longest_block_cpu_us"] = run.output->longestBlockCpu * 1e6;
    state.counters["block_cpu_p9999_us"] = quantile(run.output->blockTimes, 0.9999) * 1e6;
    state.counters["block_cpu_p999_us"] = quantile(run.output->blockTimes, 0.999) * 1e6;
    state.counters["block_length_us"] = BLOCK_SIZE * SECONDS_PER_FRAME * 1e6;
    state.counters["instrument"] = run.output->longestBlockSource;
  }
}
BENCHMARK(WorstBlock)->Name("Playback/WorstBlock")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void Startup(benchmark::State& state) {
  for (auto _ : state) {
    const Run run = playOnePass(false, true);
    const double total = run.constructSeconds + run.padSeconds + run.startSeconds;
    state.SetIterationTime(total);
    state.counters["construct_ms"] = run.constructSeconds * 1e3;
    state.counters["pads_ms"] = run.padSeconds * 1e3;
    state.counters["start_to_block_ms"] = run.startSeconds * 1e3;
    state.counters["total_ms"] = total * 1e3;
  }
}
BENCHMARK(Startup)->Name("Playback/Startup")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
