// The library's seek, side by side in one run, on one and on two threads:
//   Library/NewPlayer/B   a new player seeks to bar B and renders its first
//                         100 frames: the fast-forward from the song's start
//                         (taking the bar lines' snapshots on its way)
//   Library/AfterPass/B   a player that has rendered one whole pass (and so
//                         holds a snapshot at every bar line) does the same
//   Library/Edit/K        that player (one thread) after a parameter edit of
//                         instrument K: bar 104 and its first 100 frames
//                         (K alone renders from the song's start)
//   Library/Prepare       vornadel_player_prepare_seeks of the whole song on
//                         a new player; the snapshots' memory
// Run:  build/native/bench/vornadel_library_bench
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <vornadel.h>

#include <vector>

namespace {

constexpr size_t FIRST_FRAMES = 100;

struct Made {
  vornadel_song* song = nullptr;
  vornadel_player* player = nullptr;
};

Made makePlayer(int32_t threads) {
  Made made;
  vornadel_song_create(&made.song);
  vornadel_player_create(made.song, threads, &made.player);
  return made;
}

void destroy(Made& made) {
  vornadel_player_destroy(made.player);
  vornadel_song_destroy(made.song);
}

void seekAndListen(vornadel_player* player, int32_t bar) {
  float first[2 * FIRST_FRAMES];
  vornadel_player_seek_bar(player, bar);
  vornadel_player_render_float(player, first, FIRST_FRAMES);
  benchmark::DoNotOptimize(first[0]);
}

void newPlayer(benchmark::State& state) {
  const int32_t bar = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Made made = makePlayer(static_cast<int32_t>(state.range(1)));
    state.ResumeTiming();
    seekAndListen(made.player, bar);
    state.PauseTiming();
    destroy(made);
    state.ResumeTiming();
  }
}

// One player per thread count, that has rendered a pass, for every bar.
vornadel_player* playedPass(int32_t threads) {
  static Made made[3];
  if (!made[threads].player) {
    made[threads] = makePlayer(threads);
    int32_t left = 0;
    vornadel_player_prepare_seeks(made[threads].player, 0, &left);
    int64_t pass = 0;
    vornadel_player_pass_frames(made[threads].player, &pass);
    std::vector<float> chunk(2 * 44100);
    for (int64_t done = 0; done < pass; done += 44100) {
      const int64_t run = pass - done < 44100 ? pass - done : 44100;
      vornadel_player_render_float(made[threads].player, chunk.data(), static_cast<size_t>(run));
    }
  }
  return made[threads].player;
}

void afterPass(benchmark::State& state) {
  const int32_t bar = static_cast<int32_t>(state.range(0));
  vornadel_player* player = playedPass(static_cast<int32_t>(state.range(1)));
  int32_t left = -1;
  vornadel_player_prepare_seeks(player, 0, &left);
  for (auto _ : state) seekAndListen(player, bar);
  state.counters["bars_without_snapshot"] = left;
}

void edit(benchmark::State& state) {
  const int32_t k = static_cast<int32_t>(state.range(0));
  vornadel_player* player = playedPass(1);
  double volume = 0.5;
  for (auto _ : state) {
    vornadel_player_set_param(player, k, "volume", volume);
    seekAndListen(player, 104);
    volume = volume == 0.5 ? 0.6 : 0.5;
  }
}

// Bytes the process holds from the heap.
double heapBytes() { return static_cast<double>(mallinfo2().uordblks); }

// The heap's growth over the pre-pass is what the snapshots take (the
// player's own memory is made before it starts).
void prepare(benchmark::State& state) {
  double grown = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    Made made = makePlayer(static_cast<int32_t>(state.range(0)));
    int32_t left = 0;
    vornadel_player_prepare_seeks(made.player, 0, &left);
    const double before = heapBytes();
    state.ResumeTiming();
    vornadel_player_prepare_seeks(made.player, 1 << 30, &left);
    state.PauseTiming();
    grown = heapBytes() - before;
    destroy(made);
    state.ResumeTiming();
  }
  state.counters["snapshots_MB"] = grown / (1 << 20);
}

}  // namespace

// Wall time from the request to the first frames, and the processor time of
// every thread of the process beside it (the cores are shared).
void timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}
void barsAndThreads(benchmark::internal::Benchmark* b) {
  for (int64_t threads : {1, 2}) {
    for (int64_t bar : {2, 41, 104}) b->Args({bar, threads});
  }
  b->ArgNames({"bar", "threads"})->Apply(timed);
}

BENCHMARK(newPlayer)->Name("Library/NewPlayer")->Apply(barsAndThreads)->Iterations(2);
BENCHMARK(afterPass)->Name("Library/AfterPass")->Apply(barsAndThreads)->Iterations(20);
BENCHMARK(edit)->Name("Library/Edit")->Arg(2)->Arg(6)->ArgName("instrument")->Apply(timed)->Iterations(3);
BENCHMARK(prepare)->Name("Library/Prepare")->Arg(1)->Arg(2)->ArgName("threads")->Apply(timed)->Iterations(1);
