// An Instrument channel's activity: whether it renders, and how many silent
// 100-frame pieces it has counted. All of its transitions are here.
#pragma once
#include <cstdint>

enum Activity : int32_t {
  ACTIVITY_NOTE_OFF = 0,    // rendering, silence not yet counted
  ACTIVITY_NOTE_ON = 1,     // rendering without counting
  ACTIVITY_COUNTING = 3,    // first value of a silent run; also the value at construction
  ACTIVITY_DORMANT = 1000,  // this many and more: the channel renders nothing
};

inline void activityNoteOn(int32_t* activity) { *activity = ACTIVITY_NOTE_ON; }
inline void activityNoteOff(int32_t* activity) { *activity = ACTIVITY_NOTE_OFF; }
inline bool activityDormant(int32_t activity) { return activity >= ACTIVITY_DORMANT; }
inline bool activityCounts(int32_t activity) { return activity != ACTIVITY_NOTE_ON; }

// After a piece that was not under a held note: a sounding piece restarts a
// run being counted, a silent one starts a run or counts one more.
inline void activityAfterPiece(int32_t* activity, bool sounded) {
  if (sounded) {
    if (*activity >= ACTIVITY_COUNTING) *activity = ACTIVITY_COUNTING;
  } else {
    *activity = *activity < ACTIVITY_COUNTING ? ACTIVITY_COUNTING : *activity + 1;
  }
}
