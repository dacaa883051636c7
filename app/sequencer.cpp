/*
 * Supplies the production side of the sequencer in app/sequencer.h: the thread entry that binds
 * tracks to instruments, and the nextEvent, advanceOthers and rewind helpers that runSequencer and
 * dispatchEvent call for each event. All three helpers walk only the first trackCount tracks,
 * clamped to 0..TRACK_COUNT. Pending times count down: sending an event subtracts its wait from
 * every other track's current event, and rewind restores every time from the decoded deltas.
 */
#include "app/sequencer.h"

namespace {

// Production sink: track i plays instrument i.
struct InstrumentSink {
  Instrument** instruments;
  void noteOn(uint32_t track, uint8_t note, uint8_t velocity) { instruments[track]->noteOn(note, velocity); }
  void noteOff(uint32_t track, uint8_t note) { instruments[track]->noteOff(note); }
};

uint32_t tracksOf(const Player* player) {
  const int32_t count = player->trackCount;
  // A negative count gives no tracks and one above TRACK_COUNT is capped, so a bad trackCount
  // never walks past the song's tracks.
  return count < 0             ? 0u
         : count > TRACK_COUNT ? static_cast<uint32_t>(TRACK_COUNT)
                               : static_cast<uint32_t>(count);
}

}  // namespace

DueEvent nextEvent(const Player* player) {
  // Starts above any decoded delta, at most 32767. Only a strictly smaller time replaces the pick,
  // so pending 3 on tracks 2 and 5 chooses track 2.
  DueEvent due{NO_TRACK, 0xFFFF};
  const uint32_t count = tracksOf(player);
  for (uint32_t i = 0; i < count; ++i) {
    const SongTrack& track = player->song->tracks[i];
    // A finished track offers only its terminator; skipping it keeps a blob
    // whose songEnd overstates its events from reading past the terminator.
    if (static_cast<uint32_t>(track.position) >= track.eventCount) continue;
    const uint16_t pending = track.events[track.position].pendingTime;
    if (pending < due.pendingTime) {
      due.pendingTime = pending;
      due.track = i;
    }
  }
  return due;
}

void advanceOthers(Player* player, uint32_t track, uint16_t amount) {
  const uint32_t count = tracksOf(player);
  for (uint32_t j = 0; j < count; ++j) {
    if (j == track) continue;
    SongTrack& other = player->song->tracks[j];
    SongEvent& event = other.events[other.position];
    // The chosen event has the smallest pending time of the unfinished tracks, so their times stay
    // non-negative; a finished track's terminator entry also changes, but nextEvent skips it and
    // rewind resets it.
    event.pendingTime = static_cast<uint16_t>(event.pendingTime - amount);
  }
}

void rewind(Player* player) {
  const uint32_t count = tracksOf(player);
  for (uint32_t t = 0; t < count; ++t) {
    SongTrack& track = player->song->tracks[t];
    // The bound includes the terminator entry, so its time lowered by advanceOthers is restored
    // too.
    for (uint32_t j = 0; j <= track.eventCount; ++j) track.events[j].pendingTime = track.events[j].delta;
    track.position = 0;
  }
  player->songPosition = 0;
  // Clearing songEnded lets runSequencer's inner loop dispatch the new pass.
  player->songEnded.store(false);
}

DWORD WINAPI sequencerThread(LPVOID parameter) {
  Player* player = static_cast<Player*>(parameter);
  InstrumentSink sink{player->instruments};
  runSequencer(player, sink);
  return 0;
}
