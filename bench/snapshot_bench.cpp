// Seeking and editing with snapshots against the silent fast-forward, side
// by side in one run, on two threads:
//   Seek/FastForward/B   fresh Instruments rendered silently to bar B and
//                        the first block there (what vornadel-play does)
//   Seek/Unfilled/B      the same through a store before its pre-pass
//   Seek/Snapshot/B      a store after its pre-pass: restore, the first block
//   Edit/Preset/K        a store after its pre-pass: instrument K's preset
//                        changes, then bar 104 and its first block
//   Fill/TwoThreads      the pre-pass of the whole song; the snapshots' bytes
//   State/Instrument     an Instrument's complete state and what a pass uses
// Run:  build/native/bench/vornadel_snapshot_bench --benchmark_filter=. (Release)
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <vector>

#include "app/player.h"
#include "data/preset_data.h"
#include "records/params.h"
#include "support/detmath.h"
#include "synth/instrument.h"
#include "tools/parallel_render.h"
#include "tools/snapshots.h"
#include "tools/song_sources.h"

namespace {

constexpr int32_t THREADS = 2;
const bool ALL_SOUNDING[INSTRUMENT_COUNT] = {true, true, true, true, true, true, true, true,
                                             true, true, true, true, true, true, true, true};

struct Song {
  SongSource source;
  SongSchedule plan;
  std::vector<int64_t> bars;
};

const Song& song() {
  static const Song* loaded = [] {
    setExtendedPrecision();
    auto* s = new Song{loadSongSource(""), {}, {}};
    s->plan = scheduleSong(s->source.blob.data(), 0, 1);
    s->bars = barBlocks(s->source, s->plan, 512);
    return s;
  }();
  return *loaded;
}

// One store, filled once, for every benchmark that starts from a filled one.
SnapshotStore& filledStore() {
  static SnapshotStore* store = [] {
    Player* player = buildPreparedPlayer(PRESET_TABLE);
    auto* s = new SnapshotStore(player->instruments, ALL_SOUNDING, song().plan, song().bars);
    s->startFill(THREADS);
    s->finishFill();
    return s;
  }();
  return *store;
}

void firstBlock(Instrument* const* instruments, int64_t block) {
  ParallelRender render(instruments, ALL_SOUNDING, song().plan, THREADS, block);
  const float* left = nullptr;
  const float* right = nullptr;
  render.nextBlock(&left, &right);
  benchmark::DoNotOptimize(left[0]);
}

void seekFastForward(benchmark::State& state) {
  const int64_t block = song().bars[state.range(0) - 1];
  for (auto _ : state) {
    state.PauseTiming();
    Player* player = buildPreparedPlayer(PRESET_TABLE);
    state.ResumeTiming();
    ParallelRender render(player->instruments, ALL_SOUNDING, song().plan, THREADS);
    render.skipTo(block);
    const float* left = nullptr;
    const float* right = nullptr;
    render.nextBlock(&left, &right);
    benchmark::DoNotOptimize(left[0]);
  }
}

void seekUnfilled(benchmark::State& state) {
  const int64_t block = song().bars[state.range(0) - 1];
  for (auto _ : state) {
    state.PauseTiming();
    Player* player = buildPreparedPlayer(PRESET_TABLE);
    auto* store = new SnapshotStore(player->instruments, ALL_SOUNDING, song().plan, song().bars);
    state.ResumeTiming();
    store->seek(block, THREADS);
    firstBlock(player->instruments, block);
    state.PauseTiming();
    delete store;
    state.ResumeTiming();
  }
}

void seekSnapshot(benchmark::State& state) {
  const int64_t block = song().bars[state.range(0) - 1];
  SnapshotStore& store = filledStore();
  for (auto _ : state) {
    store.seek(block, THREADS);
    firstBlock(store.instruments(), block);
    store.instrumentsMoved();
  }
}

// The preset edited as a musician might: instrument K half as loud.
void editPreset(benchmark::State& state) {
  const int32_t slot = static_cast<int32_t>(state.range(0));
  const int64_t block = song().bars.back();
  SnapshotStore& store = filledStore();
  std::vector<uint8_t> edited(PRESET_TABLE, PRESET_TABLE + PRESET_TABLE_SIZE);
  edited[PRESET_INSTRUMENTS * param::VOLUME + slot] /= 2;
  double presetSeconds = 0.0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    store.changePreset(slot, edited.data());
    presetSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    store.seek(block, THREADS);
    firstBlock(store.instruments(), block);
    state.PauseTiming();
    store.instrumentsMoved();
    store.changePreset(slot, PRESET_TABLE);
    store.startFill(THREADS);
    store.finishFill();
    state.ResumeTiming();
  }
  // Of which the preset's own part: the Instrument back at block 0, its pad tables built.
  state.counters["preset_ms"] = 1e3 * presetSeconds / static_cast<double>(state.iterations());
}

// The snapshots' bytes, and what the store takes from the heap for them
// (with the lists of pieces and blocks of each snapshot).
void fillTwoThreads(benchmark::State& state) {
  int64_t bytes = 0;
  double heap = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    Player* player = buildPreparedPlayer(PRESET_TABLE);
    auto* store = new SnapshotStore(player->instruments, ALL_SOUNDING, song().plan, song().bars);
    const double before = static_cast<double>(mallinfo2().uordblks);
    state.ResumeTiming();
    store->startFill(THREADS);
    store->finishFill();
    state.PauseTiming();
    bytes = store->bytes();
    heap = static_cast<double>(mallinfo2().uordblks) - before;
    delete store;
    state.ResumeTiming();
  }
  state.counters["snapshot_MB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["heap_MB"] = heap / (1 << 20);
}

// The state of the 16 Instruments as built, and of the voice slots the
// carried song starts at least once (the rest never leave their first state).
void stateBytes(benchmark::State& state) {
  SnapshotStore& store = filledStore();
  int64_t total = 0;
  int64_t largest = 0;
  int64_t bigBlocks = 0;
  int64_t voicesUsed = 0;
  for (auto _ : state) {
    total = largest = bigBlocks = voicesUsed = 0;
    for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) {
      const Instrument* instrument = store.instruments()[slot];
      const int64_t bytes = SnapshotStore::stateBytes(instrument);
      total += bytes;
      if (bytes > largest) largest = bytes;
      for (int32_t i = 0; i < instrument->memory->count; ++i) {
        if (instrument->memory->blocks[i].bytes >= 65536) bigBlocks += instrument->memory->blocks[i].bytes;
      }
      voicesUsed += instrument->slotsUsed;
    }
  }
  state.counters["all16_MB"] = static_cast<double>(total) / (1 << 20);
  state.counters["largest_MB"] = static_cast<double>(largest) / (1 << 20);
  state.counters["big_blocks_MB"] = static_cast<double>(bigBlocks) / (1 << 20);
  state.counters["voice_slots_used"] = static_cast<double>(voicesUsed);
  state.counters["snapshots_MB"] = static_cast<double>(store.bytes()) / (1 << 20);
}

}  // namespace

// Wall time from the request to the first block, and the processor time of
// every thread of the process beside it (the cores are shared).
void timed(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}
void bars(benchmark::internal::Benchmark* b) { b->Arg(2)->Arg(41)->Arg(104)->Apply(timed); }

BENCHMARK(stateBytes)->Name("State/Instrument")->Iterations(1);
BENCHMARK(fillTwoThreads)->Name("Fill/TwoThreads")->Apply(timed)->Iterations(3);
BENCHMARK(seekFastForward)->Name("Seek/FastForward")->Apply(bars)->Iterations(3);
BENCHMARK(seekUnfilled)->Name("Seek/Unfilled")->Apply(bars)->Iterations(3);
BENCHMARK(seekSnapshot)->Name("Seek/Snapshot")->Apply(bars)->Iterations(10);
BENCHMARK(editPreset)->Name("Edit/Preset")->DenseRange(0, 13)->Apply(timed)->Iterations(2);
