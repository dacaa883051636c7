// Snapshots of the Instruments: restoring one and rendering on gives the
// uninterrupted render bit for bit at every bar of the song, on one and two
// threads; after an edit of a preset or of the song, what the store renders is
// what a fresh render of the new sources gives. Blocks are compared by their
// digests, so no PCM is kept.
#include <gtest/gtest.h>

#include <vector>

#include "app/player.h"
#include "data/preset_data.h"
#include "records/params.h"
#include "support/detmath.h"
#include "synth/instrument.h"
#include "tools/parallel_render.h"
#include "tools/render.h"
#include "tools/snapshots.h"
#include "tools/song_sources.h"

namespace {

const bool ALL_SOUNDING[INSTRUMENT_COUNT] = {true, true, true, true, true, true, true, true,
                                             true, true, true, true, true, true, true, true};

// The digests of the next `count` mixed blocks.
std::vector<uint64_t> nextDigests(ParallelRender& render, int64_t count) {
  std::vector<uint64_t> digests;
  for (int64_t b = 0; b < count; ++b) {
    const float* left = nullptr;
    const float* right = nullptr;
    render.nextBlock(&left, &right);
    const uint64_t hash = fnv1a64(FNV_OFFSET_BASIS, left, PUMP_FRAMES * sizeof(float));
    digests.push_back(fnv1a64(hash, right, PUMP_FRAMES * sizeof(float)));
  }
  return digests;
}

// The Instruments at block `first` rendered on.
std::vector<uint64_t> blockDigests(Instrument* const* instruments, const SongSchedule& plan, int64_t first,
                                   int64_t count, int32_t threads) {
  ParallelRender render(instruments, ALL_SOUNDING, plan, threads, first);
  return nextDigests(render, count);
}

// A fresh render of the plan with `presets`, from block `first` on.
std::vector<uint64_t> freshDigests(const SongSchedule& plan, const uint8_t* presets, int64_t first,
                                   int64_t count) {
  Player* player = buildPreparedPlayer(presets);
  ParallelRender render(player->instruments, ALL_SOUNDING, plan, 2);
  render.skipTo(first);
  return nextDigests(render, count);
}

class SnapshotTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setExtendedPrecision();
    song = new SongSource(loadSongSource(""));
    plan = new SongSchedule(scheduleSong(song->blob.data(), 0, 1));
    bars = new std::vector<int64_t>(barBlocks(*song, *plan, 512));
    passBlocks = plan->passEnds[0];
    whole = new std::vector<uint64_t>(freshDigests(*plan, PRESET_TABLE, 0, passBlocks));
  }
  static SongSource* song;
  static SongSchedule* plan;
  static std::vector<int64_t>* bars;
  static int64_t passBlocks;
  static std::vector<uint64_t>* whole;  // the uninterrupted render's blocks
};
SongSource* SnapshotTest::song = nullptr;
SongSchedule* SnapshotTest::plan = nullptr;
std::vector<int64_t>* SnapshotTest::bars = nullptr;
int64_t SnapshotTest::passBlocks = 0;
std::vector<uint64_t>* SnapshotTest::whole = nullptr;

// Every bar restored from the pre-pass's snapshot and rendered up to the
// next bar, on one and on two threads; and seeks between bars, which
// restore and fast-forward, in either direction.
TEST_F(SnapshotTest, RestoringAtEveryBarRendersAsTheUninterruptedRender) {
  ASSERT_EQ(bars->size(), 104u);
  Player* player = buildPreparedPlayer(PRESET_TABLE);
  SnapshotStore store(player->instruments, ALL_SOUNDING, *plan, *bars);
  store.startFill(2);
  store.finishFill();
  for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) {
    EXPECT_EQ(store.snapshotBlocks(slot), *bars) << "instrument " << slot;
  }
  for (int32_t threads : {1, 2}) {
    for (size_t bar = 0; bar < bars->size(); ++bar) {
      const int64_t first = (*bars)[bar];
      const int64_t end = bar + 1 < bars->size() ? (*bars)[bar + 1] : passBlocks;
      store.seek(first, threads);
      const std::vector<uint64_t> got = blockDigests(player->instruments, *plan, first, end - first, threads);
      store.instrumentsMoved();
      const std::vector<uint64_t> want(whole->begin() + first, whole->begin() + end);
      ASSERT_EQ(got, want) << "bar " << bar + 1 << " on " << threads << " thread(s)";
    }
  }
  for (int64_t block : {int64_t{8000}, int64_t{37}, (*bars)[40] + 300, (*bars)[40] + 299}) {
    store.seek(block, 2);
    const std::vector<uint64_t> got = blockDigests(player->instruments, *plan, block, 64, 2);
    store.instrumentsMoved();
    EXPECT_EQ(got, std::vector<uint64_t>(whole->begin() + block, whole->begin() + block + 64))
        << "block " << block;
  }
}

// The pre-pass beside a playing engine runs in a process of its own and
// sends its snapshots back (stopped once and started again on the way): each
// arrives whole, so a seek from it renders as the uninterrupted render.
TEST_F(SnapshotTest, SnapshotsSentBackByAFillAsideRestoreAsTheirOwn) {
  Player* player = buildPreparedPlayer(PRESET_TABLE);
  SnapshotStore store(player->instruments, ALL_SOUNDING, *plan, *bars);
  // At the usual priority: at the lowest, a busy machine would hold it up.
  store.startFillAside(1, false);
  store.stopFill();
  store.startFillAside(2, false);
  store.finishFill();
  for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) {
    EXPECT_EQ(store.snapshotBlocks(slot), *bars) << "instrument " << slot;
  }
  for (size_t bar : {size_t{1}, size_t{40}, size_t{103}}) {
    const int64_t first = (*bars)[bar];
    EXPECT_EQ(store.heldBefore(first), first);
    store.seek(first, 2);
    const std::vector<uint64_t> got = blockDigests(player->instruments, *plan, first, 32, 2);
    store.instrumentsMoved();
    EXPECT_EQ(got, std::vector<uint64_t>(whole->begin() + first, whole->begin() + first + 32))
        << "bar " << bar + 1;
  }
}

// A loop's rounds as the player's engine plays them: each round puts every
// Instrument back to the snapshot at the loop's start and renders block by
// block, mixed in slot order as the pump mixes; every round is the
// uninterrupted render's stretch, however far the round before went.
TEST_F(SnapshotTest, RoundsFromTheSnapshotAtTheLoopsStartRenderAsTheUninterruptedRender) {
  const int64_t start = (*bars)[40];
  const int64_t end = (*bars)[42];
  Player* player = buildPreparedPlayer(PRESET_TABLE);
  SnapshotStore store(player->instruments, ALL_SOUNDING, *plan, *bars);
  // As in an engine, whose snapshots would go with its process.
  store.takeNoMore();
  store.seek(start, 2);
  EXPECT_FALSE(store.holdsAll(start));
  store.takeHere();
  ASSERT_TRUE(store.holdsAll(start));
  std::vector<float> left(PUMP_FRAMES), right(PUMP_FRAMES), ownLeft(PUMP_FRAMES), ownRight(PUMP_FRAMES);
  const std::vector<uint64_t> want(whole->begin() + start, whole->begin() + end);
  for (int32_t round = 0; round < 2; ++round) {
    store.restoreAll(start);
    std::vector<uint64_t> got;
    for (int64_t block = start; block < end; ++block) {
      store.playBlock(block);
      std::fill(left.begin(), left.end(), 0.0f);
      std::fill(right.begin(), right.end(), 0.0f);
      for (Instrument* instrument : player->instruments) {
        std::fill(ownLeft.begin(), ownLeft.end(), 0.0f);
        std::fill(ownRight.begin(), ownRight.end(), 0.0f);
        instrument->render({ownLeft.data(), ownRight.data()});
        for (int32_t i = 0; i < PUMP_FRAMES; ++i) {
          left[i] += ownLeft[i];
          right[i] += ownRight[i];
        }
      }
      const uint64_t hash = fnv1a64(FNV_OFFSET_BASIS, left.data(), PUMP_FRAMES * sizeof(float));
      got.push_back(fnv1a64(hash, right.data(), PUMP_FRAMES * sizeof(float)));
    }
    ASSERT_EQ(got, want) << "round " << round + 1;
  }
}

// A preset edit to one Instrument drops only its snapshots and renders it
// again; a song edit drops only the snapshots after the first changed event
// of the changed track. Either way the store then renders what a fresh
// render of the new sources gives.
TEST_F(SnapshotTest, AnEditRendersAsAFreshRenderOfTheNewSources) {
  const int64_t bar60 = (*bars)[59];
  const int64_t bar30 = (*bars)[29];
  Player* player = buildPreparedPlayer(PRESET_TABLE);
  SnapshotStore store(player->instruments, ALL_SOUNDING, *plan, *bars);
  store.seek(bar60, 2);

  constexpr int32_t EDITED = 2;
  std::vector<uint8_t> presets(PRESET_TABLE, PRESET_TABLE + PRESET_TABLE_SIZE);
  uint8_t& volume = presets[PRESET_INSTRUMENTS * param::VOLUME + EDITED];
  volume = static_cast<uint8_t>(volume / 2);
  store.changePreset(EDITED, presets.data());
  for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) {
    EXPECT_EQ(store.snapshotBlocks(slot).size(), slot == EDITED ? 1u : 60u) << "instrument " << slot;
  }
  store.seek(bar60, 2);
  std::vector<uint64_t> got = blockDigests(player->instruments, *plan, bar60, 400, 2);
  store.instrumentsMoved();
  const std::vector<uint64_t> withPreset = freshDigests(*plan, presets.data(), bar60, 400);
  EXPECT_EQ(got, withPreset);
  EXPECT_NE(got, std::vector<uint64_t>(whole->begin() + bar60, whole->begin() + bar60 + 400));

  // The track that plays first at bar 60, softer and two semitones higher
  // from bar 30 on (a drum may ignore the pitch, not the velocity).
  uint8_t track = 0;
  for (const ScheduledEvent& event : plan->events) {
    if (event.block >= bar60 && event.status == STATUS_NOTE_ON) {
      track = event.track;
      break;
    }
  }
  SongSchedule edited = *plan;
  for (ScheduledEvent& event : edited.events) {
    if (event.track != track || event.block < bar30) continue;
    event.note = static_cast<uint8_t>(event.note + 2);
    event.velocity = static_cast<uint8_t>(event.velocity / 2);
  }
  store.changeSong(edited, *bars);
  for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) {
    const std::vector<int64_t> kept = store.snapshotBlocks(slot);
    if (slot == track) {
      EXPECT_GE(kept.size(), 30u);
      EXPECT_LT(kept.size(), 60u);
    } else {
      EXPECT_EQ(kept.size(), 60u) << "instrument " << slot;
    }
  }
  store.seek(bar60, 2);
  got = blockDigests(player->instruments, edited, bar60, 400, 2);
  EXPECT_EQ(got, freshDigests(edited, presets.data(), bar60, 400));
  EXPECT_NE(got, withPreset);
}

}  // namespace
