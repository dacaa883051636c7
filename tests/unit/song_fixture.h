// Small song blobs built from event lists, for the decoder and sequencer tests.
#pragma once
#include <cstdint>
#include <vector>

#include "app/player.h"
#include "app/song.h"
#include "support/runtime.h"

// The program's Player is made once and never freed; tests share one the same
// way (it stays reachable, so leak checkers leave it alone). Each test sets
// the output and loads its own song, which frees the previous one.
inline Player& sharedPlayer() {
  static AudioOutput constructionOutput;
  static Player* player = [] {
    Player* p = heapCreate<Player>(&constructionOutput);
    p->song = nullptr;
    p->playing.store(false);
    return p;
  }();
  return *player;
}

struct TestEvent {
  uint16_t delta;  // ticks
  uint8_t status;
  uint8_t note;
  uint8_t velocity;
};

// Tracks beyond the list are empty. songEnd is 5 x events unless given.
inline std::vector<uint8_t> buildSongBlob(const std::vector<std::vector<TestEvent>>& tracks,
                                          int64_t songEnd = -1) {
  std::vector<uint8_t> blob(SONG_HEADER_BYTES, 0);
  auto putWord = [&](size_t at, uint32_t value) {
    for (int b = 0; b < 4; ++b) blob[at + b] = static_cast<uint8_t>(value >> (8 * b));
  };
  uint32_t total = 0;
  for (int t = 0; t < 16; ++t) {
    putWord(4 + 4 * t, static_cast<uint32_t>(blob.size()));
    const std::vector<TestEvent> none;
    const auto& events = t < static_cast<int>(tracks.size()) ? tracks[t] : none;
    for (const TestEvent& e : events) {
      if (e.delta < 128) {
        blob.push_back(static_cast<uint8_t>(2 * e.delta));
      } else {
        const uint32_t raw = 2u * e.delta + 1;
        blob.push_back(static_cast<uint8_t>(raw));
        blob.push_back(static_cast<uint8_t>(raw >> 8));
      }
    }
    blob.push_back(0xFF);
    blob.push_back(0xFF);
    for (const TestEvent& e : events) blob.push_back(e.status);
    for (const TestEvent& e : events)
      blob.push_back(static_cast<uint8_t>(e.note | (e.velocity == 127 ? 0x80 : 0)));
    for (const TestEvent& e : events) {
      if (e.velocity != 127) blob.push_back(e.velocity);
    }
    total += static_cast<uint32_t>(events.size());
  }
  putWord(0, songEnd < 0 ? 5 * total : static_cast<uint32_t>(songEnd));
  return blob;
}
