// The song's events as the program's sequencer dispatches them, each with
// the pump block it precedes: the plan by which the Instruments can be
// rendered apart from the sequencer (on several threads, or silently up to a
// starting bar) and still hear every note exactly when the program does.
#pragma once
#include <cstdint>
#include <vector>

// One dispatched event. It reaches its Instrument after `block` pump blocks
// of 100 frames have been rendered and before the next one.
struct ScheduledEvent {
  int64_t block;
  uint32_t tick;     // the event's time in its pass, in song ticks
  uint32_t reached;  // the sequencer's clock when it was sent, in units of 44 frames
  int32_t pass;      // 0 for the first pass of the song
  uint8_t track;
  uint8_t status;  // 0x90 note-on, 0x80 note-off
  uint8_t note;
  uint8_t velocity;
};

struct SongSchedule {
  std::vector<ScheduledEvent> events;  // in dispatch order
  int64_t blocks = 0;                  // the sequencer pumped this many blocks
  std::vector<int64_t> passEnds;       // block at which each completed pass ended
  bool ended = false;                  // the song ended by itself (a looping pass that rendered nothing)
};

// Runs the program's sequencer over `songBlob` (a checked blob) with a clock
// that renders nothing, until `blocks` blocks have been pumped or `passes`
// passes have been completed (0: no limit of that kind), and records every
// event it sends. Deterministic: the same blob always gives the same plan.
SongSchedule scheduleSong(const uint8_t* songBlob, int64_t blocks, int32_t passes);

// The frame at which song tick `tick` of the first pass sounds in a full
// render: the first block boundary at which the sequencer's clock has gone
// `tick` ticks past the song's start, counted as the sequencer counts (from
// the last event at or before it). -1 when the first pass ends before it.
// The plan must cover the first pass.
int64_t frameOfTick(const SongSchedule& schedule, uint32_t tick);
