// The sequencer driven by a fake output whose every pump renders 100 frames,
// with a sink that records each dispatched event and the frame it went at.
#include "app/sequencer.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "app/player.h"
#include "song_fixture.h"

namespace {

class FakeOutput : public AudioOutput {
 public:
  bool pump() override {
    frames += PUMP_FRAMES;
    framesRendered += PUMP_FRAMES;
    ++pumps;
    if (onPump) onPump(pumps);
    return true;
  }
  int32_t framePosition() override { return frames; }
  void stop() override { ++stops; }

  int32_t frames = 0;
  int32_t pumps = 0;
  int32_t stops = 0;
  std::function<void(int32_t)> onPump;
};

struct Dispatched {
  uint32_t track;
  uint8_t status;
  uint8_t note;
  uint8_t velocity;
  int32_t frame;
  bool operator==(const Dispatched&) const = default;
};

struct RecordingSink {
  FakeOutput* output;
  std::vector<Dispatched> events;
  std::function<void(size_t)> onEvent;  // called with the number dispatched so far
  void noteOn(uint32_t track, uint8_t note, uint8_t velocity) {
    record({track, STATUS_NOTE_ON, note, velocity, output->frames});
  }
  void noteOff(uint32_t track, uint8_t note) { record({track, STATUS_NOTE_OFF, note, 0, output->frames}); }
  void record(const Dispatched& d) {
    events.push_back(d);
    if (onEvent) onEvent(events.size());
  }
};

class SequencerTest : public ::testing::Test {
 protected:
  void load(const std::vector<std::vector<TestEvent>>& tracks, bool looping, int64_t songEnd = -1) {
    blob = buildSongBlob(tracks, songEnd);
    player.output = &output;
    player.playing.store(false);
    player.loadSong(blob.data());
    player.looping.store(looping);
    player.stopRequested.store(false);
    player.songEnded.store(false);
    player.playing.store(true);
  }
  // Stops the looping song once `count` events have been dispatched.
  void stopAfter(size_t count) {
    sink.onEvent = [this, count](size_t n) {
      if (n == count) player.stopRequested.store(true);
    };
  }
  void run() { runSequencer(&player, sink); }
  void expectEnded() {
    EXPECT_EQ(output.stops, 1);
    EXPECT_FALSE(player.playing.load());
  }

  FakeOutput output;
  Player& player = sharedPlayer();
  RecordingSink sink{&output, {}, {}};
  std::vector<uint8_t> blob;
};

constexpr uint8_t ON = STATUS_NOTE_ON;
constexpr uint8_t OFF = STATUS_NOTE_OFF;

TEST_F(SequencerTest, EqualTimesGoLowestTrackFirst) {
  load({{{10, ON, 40, 127}, {0, OFF, 40, 0}},
        {{0, ON, 50, 90}, {10, OFF, 50, 0}},
        {{0, ON, 60, 80}, {10, OFF, 60, 0}}},
       false);
  run();
  // 10 ticks = 50 units; frame 2200 is the first 100-frame boundary reaching 50.
  const std::vector<Dispatched> expected = {{1, ON, 50, 90, 0},     {2, ON, 60, 80, 0},
                                            {0, ON, 40, 127, 2200}, {0, OFF, 40, 0, 2200},
                                            {1, OFF, 50, 0, 2200},  {2, OFF, 60, 0, 2200}};
  EXPECT_EQ(sink.events, expected);
  EXPECT_EQ(output.pumps, 22);
  expectEnded();
}

TEST_F(SequencerTest, FirstEventGoesBeforeAnyBlock) {
  load({{{0, ON, 60, 127}, {1, OFF, 60, 0}}}, false);
  sink.onEvent = [this](size_t n) {
    if (n == 1) {
      EXPECT_EQ(output.pumps, 0);
    }
  };
  run();
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(sink.events[0].frame, 0);
}

// Dispatch frames worked out by hand from round(frames x 0.022727273) with
// 100 frames per pump; the time reached carries over between passes:
//   frames: 100 200 300 400 500 600 700 800 900 1000 1100 1200 ... 2300 2400
//   units:    2   5   7   9  11  14  16  18  20   23   25   27 ...   52   55
TEST_F(SequencerTest, LoopingPassesRepeatTheEventsAtTheirRoundedFrames) {
  struct Case {
    const char* name;
    std::vector<std::vector<TestEvent>> tracks;
    std::vector<int32_t> frames;  // dispatch frame of every sent event, three passes
  };
  const Case cases[] = {
      // Passes of 200, 300, 200 frames: each pass waits 5 units past the time
      // reached at its start, and a 100-frame boundary reaches it sooner or later.
      {"one tick",
       {{{0, ON, 60, 127}, {1, OFF, 60, 0}}, {{1, ON, 64, 100}, {0, OFF, 64, 0}}},
       {0, 200, 200, 200, 200, 500, 500, 500, 500, 700, 700, 700}},
      // Deltas 1, 1, 3 ticks: targets 5, 10, 26 units, reached at frames 200,
      // 500 and 1200 (27 units); every pass takes 1200 frames (nominal 1100).
      // The status 0x42 takes its time and sends nothing.
      {"five ticks",
       {{{0, ON, 60, 127}, {1, OFF, 60, 0}, {1, ON, 62, 50}}, {{5, OFF, 62, 0}}, {{5, 0x42, 1, 1}}},
       {0, 200, 500, 1200, 1200, 1400, 1700, 2400, 2400, 2700, 2900, 3600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    output = FakeOutput();
    sink.events.clear();
    load(c.tracks, true);
    stopAfter(c.frames.size());
    run();
    ASSERT_EQ(sink.events.size(), c.frames.size());
    const size_t perPass = c.frames.size() / 3;
    for (size_t k = 0; k < sink.events.size(); ++k) {
      Dispatched event = sink.events[k];
      EXPECT_EQ(event.frame, c.frames[k]) << "event " << k;
      event.frame = sink.events[k % perPass].frame;
      EXPECT_EQ(event, sink.events[k % perPass]) << "event " << k << " differs from the first pass";
    }
    expectEnded();
  }
}

TEST_F(SequencerTest, StopRequestEndsTheWaitAtOnce) {
  // Before the thread runs: nothing is dispatched and nothing rendered.
  load({{{0, ON, 60, 127}, {100, OFF, 60, 0}}}, true);
  player.stopRequested.store(true);
  run();
  EXPECT_TRUE(sink.events.empty());
  EXPECT_EQ(output.pumps, 0);
  expectEnded();

  // During a 500-unit wait: the third pump ends it; the event still goes.
  output = FakeOutput();
  load({{{0, ON, 60, 127}, {100, OFF, 60, 0}, {0, ON, 61, 127}}}, true);
  output.onPump = [this](int32_t pumps) {
    if (pumps == 3) player.stopRequested.store(true);
  };
  run();
  const std::vector<Dispatched> expected = {{0, ON, 60, 127, 0}, {0, OFF, 60, 0, 300}};
  EXPECT_EQ(sink.events, expected);
  EXPECT_EQ(output.pumps, 3);
  expectEnded();
}

TEST_F(SequencerTest, EmptyTracksAndOtherStatuses) {
  // Tracks 0..14 empty, the song lives in track 15; without looping the
  // thread ends after its last event. The 0xA0 event sends nothing but takes
  // its 2 ticks (10 units, frame 500 gives 11) and counts toward songEnd; the
  // note-on's target is then 11 + 5 = 16 units, frame 700.
  std::vector<std::vector<TestEvent>> tracks(16);
  tracks[15] = {{2, 0xA0, 70, 3}, {1, ON, 70, 3}, {0, OFF, 70, 0}};
  load(tracks, false);
  run();
  const std::vector<Dispatched> expected = {{15, ON, 70, 3, 700}, {15, OFF, 70, 0, 700}};
  EXPECT_EQ(sink.events, expected);
  EXPECT_TRUE(player.songEnded.load());
  EXPECT_EQ(player.songPosition, 15u);
  expectEnded();
}

TEST_F(SequencerTest, PassesThatRenderNothingEndTheThread) {
  struct Case {
    const char* name;
    std::vector<std::vector<TestEvent>> tracks;
    int64_t songEnd;
    size_t sent;
  };
  const Case cases[] = {
      {"no events", {}, -1, 0},
      {"every delta 0", {{{0, ON, 60, 127}, {0, OFF, 60, 0}}, {{0, ON, 1, 1}, {0, OFF, 1, 0}}}, -1, 4},
      // songEnd beyond the events: the pass ends when no track has one left.
      {"songEnd overstated", {{{0, ON, 60, 127}, {0, OFF, 60, 0}}}, 50, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    output = FakeOutput();
    sink.events.clear();
    load(c.tracks, true, c.songEnd);
    run();
    EXPECT_EQ(sink.events.size(), c.sent);
    EXPECT_EQ(output.pumps, 0);
    expectEnded();
  }
}

}  // namespace
