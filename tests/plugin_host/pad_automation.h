// Automation that moves a pad table's settings while a chord sounds, in a
// plugin whose host lends no worker: the table is built off the audio
// thread (a build in process allocates there, which the callers' sessions
// count) and sounds a little later. Two sessions of the same preset play
// the same chord; one gets the change, and a later block of it differs.
// Sessions give `ok()`, `load(preset text)`, `start()`, `size_t run(count,
// events, next)`, `left()` and `right()`; `changedBlock(session, count)` runs
// one block that carries the change.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugin_host/library.h"

namespace pluginhost {

template <class Session>
bool sameBlock(const Session& a, const Session& b, uint32_t count) {
  return std::memcmp(a.left(), b.left(), count * sizeof(float)) == 0 &&
         std::memcmp(a.right(), b.right(), count * sizeof(float)) == 0;
}

template <class Session, class ChangedBlock>
void expectPadBuiltOffTheAudioThread(Session& moved, Session& kept, const std::string& preset,
                                     ChangedBlock changedBlock) {
  for (Session* s : {&moved, &kept}) {
    ASSERT_TRUE(s->ok() && s->load(preset));
    ASSERT_TRUE(s->start());
  }
  constexpr uint32_t BLOCK = 256;
  // Far beyond any build's time, even on a starved machine: only a build
  // that never arrives runs out.
  constexpr int WAITS = 60000;
  const std::vector<MidiEvent> chord = {
      {0, {MIDI_NOTE_ON, 57, 100}}, {0, {MIDI_NOTE_ON, 60, 100}}, {0, {MIDI_NOTE_ON, 64, 100}}};
  for (int i = 0; i < 8; ++i) {
    moved.run(BLOCK, chord, i == 0 ? 0 : chord.size());
    kept.run(BLOCK, chord, i == 0 ? 0 : chord.size());
  }
  ASSERT_TRUE(sameBlock(moved, kept, BLOCK));
  changedBlock(moved, BLOCK);
  kept.run(BLOCK, chord, chord.size());
  int waits = 0;
  for (; waits < WAITS && sameBlock(moved, kept, BLOCK); ++waits) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    moved.run(BLOCK, chord, chord.size());
    kept.run(BLOCK, chord, chord.size());
  }
  EXPECT_LT(waits, WAITS) << "the new table never sounds";
}

}  // namespace pluginhost
