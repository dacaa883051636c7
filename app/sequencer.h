// The sequencer: merges the 16 tracks into one time-ordered stream, waits
// for each event by pumping the output, and hands the event to a sink. The
// output's rendered-frame count is its only clock.
//
// Time units: a tick (the unit of song deltas) is 5 units, a unit 44 frames.
#pragma once
#include <cstdint>

#include "app/player.h"
#include "app/song.h"
#include "support/floatbits.h"

constexpr uint32_t NO_TRACK = 0xFFFF;
constexpr uint32_t UNITS_PER_TICK = 5;
constexpr float UNITS_PER_FRAME = 0.022727273f;  // 1/44, held in single precision

struct DueEvent {
  uint32_t track;        // NO_TRACK when no track has an event left
  uint16_t pendingTime;  // ticks from now
};

// The track whose pending event is due first; the lowest index wins a tie.
// Empty and finished tracks are never chosen.
DueEvent nextEvent(const Player* player);
// Subtracts `amount` ticks from the pending event of every track but `track`.
void advanceOthers(Player* player, uint32_t track, uint16_t amount);
// Puts every track back to its first event and opens a new pass.
void rewind(Player* player);

// The output's frame count is an int32 that wraps after 2^31 frames (13.5
// hours of playing). The sequencer reads it as unsigned and adds the
// difference between two readings to a 64-bit count, so its time keeps
// growing across the wrap; below 2^31 frames the count is the reading itself.
struct FrameClock {
  uint32_t last;    // the last reading, modulo 2^32
  uint64_t frames;  // frames since the counter's zero

  explicit FrameClock(AudioOutput* output)
      : last(static_cast<uint32_t>(output->framePosition())), frames(last) {}
  uint64_t read(AudioOutput* output) {
    const uint32_t now = static_cast<uint32_t>(output->framePosition());
    frames += now - last;  // unsigned: correct across the wrap
    last = now;
    return frames;
  }
};

// Time reached in units: frames x 1/44, rounded to nearest, ties to even,
// modulo 2^32 (compared with `before` below).
inline uint32_t measureTime(uint64_t frames) {
  return static_cast<uint32_t>(
      roundToInt64(static_cast<double>(frames) * static_cast<double>(UNITS_PER_FRAME)));
}

// Whether `reached` is still before `target`, both modulo 2^32 and less than
// 2^31 units apart (a wait is at most 5 x 65534 units).
inline bool before(uint32_t reached, uint32_t target) { return static_cast<int32_t>(reached - target) < 0; }

// Dispatches the next event of the pass: waits until its time is reached
// (a stop request ends the wait, the event is still sent), then sends a
// note-on or note-off to the sink. `reached` is the time reached in units.
template <typename Sink>
void dispatchEvent(Player* player, Sink& sink, FrameClock& clock, uint32_t& reached) {
  const DueEvent due = nextEvent(player);
  if (due.track == NO_TRACK) {
    // No event left although songEnd was not reached: end the pass here.
    player->songEnded.store(true);
    return;
  }
  advanceOthers(player, due.track, due.pendingTime);
  SongTrack& track = player->song->tracks[due.track];
  const SongEvent event = track.events[track.position];
  track.position += 1;

  AudioOutput* output = player->output;
  const uint32_t target = reached + UNITS_PER_TICK * due.pendingTime;
  while (before(reached, target) && !player->stopRequested.load()) {
    output->pump();
    reached = measureTime(clock.read(output));
  }

  if (event.status == STATUS_NOTE_ON) {
    sink.noteOn(due.track, event.note, event.velocity);
  } else if (event.status == STATUS_NOTE_OFF) {
    sink.noteOff(due.track, event.note);
  }
  player->songPosition += SONG_EVENT_WEIGHT;
  if (player->songPosition >= player->songEnd) player->songEnded.store(true);
}

// The thread's whole life: passes until the song ends without looping or a
// stop is requested; then stops the output and clears `playing`. A looping
// pass that rendered no frame would repeat without ever pumping, so it ends
// the thread like a song without looping. Every rewind counts a finished pass.
template <typename Sink>
void runSequencer(Player* player, Sink& sink) {
  AudioOutput* output = player->output;
  FrameClock clock(output);
  // 0 as the output's start leaves the clock; measured, so a clock started
  // elsewhere (a test near the wrap) times the song from where it stands.
  uint32_t reached = measureTime(clock.frames);
  bool again = true;
  player->passesCompleted = 0;
  if (!player->stopRequested.load()) {
    while (again) {
      again = player->looping.load();
      const int32_t passStart = output->framePosition();
      while (!player->stopRequested.load() && !player->songEnded.load()) {
        dispatchEvent(player, sink, clock, reached);
      }
      if (player->stopRequested.load()) break;
      if (again) {
        if (output->framePosition() == passStart) break;
        player->passesCompleted += 1;
        rewind(player);
      }
    }
  }
  output->stop();
  player->playing.store(false);
}
