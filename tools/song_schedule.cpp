// The plan of a song: the program's own sequencer, run against a clock that
// only counts frames, with a sink that writes down what it is sent.
#include "tools/song_schedule.h"

#include "app/player.h"
#include "app/sequencer.h"
#include "support/runtime.h"

namespace {

// A clock of 100-frame blocks that renders nothing. It ends the run when
// the plan is long enough, as the renderer's output ends a render.
class CountingOutput final : public AudioOutput {
 public:
  CountingOutput(int64_t blockLimit_, int32_t passLimit_) : blockLimit(blockLimit_), passLimit(passLimit_) {}

  bool pump() override {
    // The sequencer counts its rewinds: a pass ended here.
    if (player->passesCompleted != passesSeen) {
      passesSeen = player->passesCompleted;
      schedule->passEnds.push_back(frames / PUMP_FRAMES);
    }
    const bool enoughPasses = passLimit > 0 && static_cast<int32_t>(schedule->passEnds.size()) >= passLimit;
    if ((blockLimit > 0 && frames / PUMP_FRAMES >= blockLimit) || enoughPasses || frames >= FRAME_LIMIT) {
      player->stopRequested.store(true);
      return false;
    }
    frames += PUMP_FRAMES;
    return true;
  }
  int32_t framePosition() override { return frames; }

  // The clock is the output's int32 frame count; it stops well before it wraps.
  static constexpr int32_t FRAME_LIMIT = INT32_MAX - 2 * PUMP_FRAMES;
  Player* player = nullptr;
  SongSchedule* schedule = nullptr;

 private:
  int64_t blockLimit;
  int32_t passLimit;
  int32_t frames = 0;
  uint32_t passesSeen = 0;
};

// Writes down every event with its block, its tick in the pass and the clock.
struct RecordingSink {
  Player* player;
  SongSchedule* schedule;
  // Per track: the tick of each event, the running sum of the deltas.
  std::vector<uint32_t> ticks[TRACK_COUNT];
  int32_t pass = 0;

  void record(uint32_t track, uint8_t status, uint8_t note, uint8_t velocity) {
    // A stop request ended the wait early: the event was not due yet.
    if (player->stopRequested.load()) return;
    pass = static_cast<int32_t>(player->passesCompleted);
    const SongTrack& songTrack = player->song->tracks[track];
    const uint32_t tick = ticks[track][static_cast<size_t>(songTrack.position - 1)];
    AudioOutput* output = player->output;
    schedule->events.push_back({output->framePosition() / PUMP_FRAMES, tick,
                                measureTime(static_cast<uint64_t>(output->framePosition())), pass,
                                static_cast<uint8_t>(track), status, note, velocity});
  }
  void noteOn(uint32_t track, uint8_t note, uint8_t velocity) {
    record(track, STATUS_NOTE_ON, note, velocity);
  }
  void noteOff(uint32_t track, uint8_t note) { record(track, STATUS_NOTE_OFF, note, 0); }
};

// One Player for every plan of the process: a Player cannot be released
// (its Instruments stay), and the plan only needs its song and flags.
Player* schedulePlayer(AudioOutput* output) {
  static Player* player = nullptr;
  if (!player) player = heapCreate<Player>(output);
  player->output = output;
  return player;
}

}  // namespace

SongSchedule scheduleSong(const uint8_t* songBlob, int64_t blocks, int32_t passes) {
  SongSchedule schedule;
  CountingOutput output(blocks, passes);
  Player* player = schedulePlayer(&output);
  player->loadSong(songBlob);
  player->stopRequested.store(false);
  player->songEnded.store(false);
  player->looping.store(true);
  output.player = player;
  output.schedule = &schedule;

  RecordingSink sink{player, &schedule, {}, 0};
  for (int32_t t = 0; t < TRACK_COUNT; ++t) {
    const SongTrack& track = player->song->tracks[t];
    uint32_t tick = 0;
    sink.ticks[t].reserve(track.eventCount);
    for (uint32_t j = 0; j < track.eventCount; ++j) {
      tick += track.events[j].delta;
      sink.ticks[t].push_back(tick);
    }
  }
  runSequencer(player, sink);
  schedule.blocks = output.framePosition() / PUMP_FRAMES;
  schedule.ended = !player->stopRequested.load();
  return schedule;
}

int64_t frameOfTick(const SongSchedule& schedule, uint32_t tick) {
  // The last event of the first pass at or before the tick; before the
  // first event the clock starts at 0 with tick 0.
  int64_t block = 0;
  uint32_t reached = 0;
  uint32_t from = 0;
  uint32_t lastTick = 0;
  for (const ScheduledEvent& event : schedule.events) {
    if (event.pass != 0) break;
    lastTick = event.tick;
    if (event.tick > tick) continue;
    block = event.block;
    reached = event.reached;
    from = event.tick;
  }
  if (tick > lastTick) return -1;
  // The sequencer waits pump by pump until its clock reaches the target.
  const uint64_t target = reached + static_cast<uint64_t>(UNITS_PER_TICK) * (tick - from);
  int64_t frame = block * PUMP_FRAMES;
  auto clockAt = [](int64_t f) {
    return static_cast<uint64_t>(roundToInt(static_cast<double>(f) * static_cast<double>(UNITS_PER_FRAME)));
  };
  while (clockAt(frame) < target) frame += PUMP_FRAMES;
  return frame;
}
