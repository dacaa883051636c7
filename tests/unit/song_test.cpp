// Song blob decoding, re-decoding and validation of untrusted blobs.
#include "app/song.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/player.h"
#include "data/song_data.h"
#include "song_fixture.h"

namespace {

// Track 0 holds the encoding edge cases; tracks 1..15 share one FF FF stream.
std::vector<uint8_t> edgeCaseBlob() {
  // The first little-endian word is songEnd: 15 is 5 per event for the three events of track 0,
  // the rule buildSongBlob applies by default.
  std::vector<uint8_t> blob = {15, 0, 0, 0};
  // Bytes 4 to 67 hold sixteen stream offsets. Track 0 starts right after the 68-byte header, and
  // tracks 1 to 15 all point 14 bytes further on, at the final FF FF, so each of them decodes as
  // an empty track.
  for (int t = 0; t < 16; ++t) {
    const uint8_t offset = t == 0 ? 68 : 68 + 14;
    blob.insert(blob.end(), {offset, 0, 0, 0});
  }
  // A time byte with bit 0 clear is a one-byte delta of half its value. Bit 0 set starts a
  // two-byte little-endian raw value with delta (raw - 1) / 2. A note byte with bit 7 set implies
  // velocity 127 and takes no velocity byte.
  const uint8_t track0[] = {0x00, 0xFE, 0x01, 0x01, 0xFF, 0xFF,  // deltas 0, 127, 128, terminator
                            0x90, 0x90, 0x80,                    // statuses
                            0xBC, 0x3C, 0x3C,                    // note 60 (velocity 127), note 60, note 60
                            0x64, 0x00,                          // velocities of events 1 and 2
                            0xFF, 0xFF};                         // the empty tracks' stream
  blob.insert(blob.end(), std::begin(track0), std::end(track0));
  return blob;
}

// A freshly decoded event starts with its pending time equal to its delta, so both fields are
// checked against the same value.
void expectEvent(const SongEvent& e, uint16_t time, uint8_t status, uint8_t note, uint8_t velocity) {
  EXPECT_EQ(e.pendingTime, time);
  EXPECT_EQ(e.delta, time);
  EXPECT_EQ(e.status, status);
  EXPECT_EQ(e.note, note);
  EXPECT_EQ(e.velocity, velocity);
}

TEST(SongDecode, EncodingEdgeCases) {
  const std::vector<uint8_t> blob = edgeCaseBlob();
  ASSERT_TRUE(validateSongBlob(blob.data(), blob.size(), nullptr));
  Song* song = decodeSong(blob.data());
  const SongTrack& track = song->tracks[0];
  ASSERT_EQ(track.eventCount, 3u);
  EXPECT_EQ(track.position, 0);
  expectEvent(track.events[0], 0, 0x90, 60, 127);    // 0x00: delta 0; 0xBC: implied velocity
  expectEvent(track.events[1], 127, 0x90, 60, 100);  // 0xFE: delta 127; 0x3C takes a byte
  expectEvent(track.events[2], 128, 0x80, 60, 0);    // 0x01 0x01: raw 257, delta 128
  // Index eventCount holds a terminator entry with pending time 0xFFFF and zeroed fields; an empty
  // track consists of that entry alone.
  expectEvent(track.events[3], 0xFFFF, 0, 0, 0);     // terminator entry
  for (int t = 1; t < 16; ++t) {
    ASSERT_EQ(song->tracks[t].eventCount, 0u) << t;
    expectEvent(song->tracks[t].events[0], 0xFFFF, 0, 0, 0);
  }
  freeSong(song);
}

TEST(SongDecode, SecondLoadGivesIdenticalTracks) {
  const std::vector<uint8_t> blob =
      buildSongBlob({{{0, 0x90, 60, 127}, {300, 0x80, 60, 0}}, {}, {{5, 0x90, 1, 9}, {0, 0x80, 1, 0}}});
  Player& player = sharedPlayer();
  player.playing.store(false);  // loadSong's stop then has nothing to do
  player.loadSong(blob.data());
  // The event arrays are copied into vectors, terminators included, before the second load
  // replaces the song that first's pointers refer to.
  const Song first = *player.song;
  std::vector<std::vector<SongEvent>> before;
  for (const SongTrack& t : first.tracks) before.emplace_back(t.events, t.events + t.eventCount + 1);
  // Play some of it: positions and pending times move.
  player.song->tracks[0].position = 2;
  player.song->tracks[2].events[0].pendingTime = 1;
  player.songPosition = 15;

  player.loadSong(blob.data());
  EXPECT_EQ(player.trackCount, 16);
  // Four events at 5 units each give songEnd 20.
  EXPECT_EQ(player.songEnd, 20u);
  EXPECT_EQ(player.songPosition, 0u);
  for (int t = 0; t < 16; ++t) {
    const SongTrack& track = player.song->tracks[t];
    ASSERT_EQ(track.eventCount + 1, before[t].size());
    EXPECT_EQ(track.position, 0);
    for (uint32_t j = 0; j <= track.eventCount; ++j) {
      const SongEvent& a = track.events[j];
      const SongEvent& b = before[t][j];
      EXPECT_TRUE(a.pendingTime == b.pendingTime && a.delta == b.delta && a.status == b.status &&
                  a.note == b.note && a.velocity == b.velocity)
          << "track " << t << " event " << j;
    }
  }
}

TEST(SongValidate, CarriedSongIsValid) {
  std::string error;
  EXPECT_TRUE(validateSongBlob(SONG_BLOB, SONG_BLOB_SIZE, &error)) << error;
}

TEST(SongValidate, RejectsBrokenBlobs) {
  const std::vector<uint8_t> good = edgeCaseBlob();
  // with overwrites bytes of a copy of good at an offset, and cut truncates it. good is 84 bytes:
  // 68 of header and 16 of track data.
  auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> blob = good;
    size_t i = at;
    for (uint8_t b : bytes) blob[i++] = b;
    return blob;
  };
  auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + size); };
  // Length plus largest delta: 43689 + 21845 = 65534 is kept, 43690 + 21845 = 65535 is not.
  const std::vector<uint8_t> longestKept =
      buildSongBlob({{{21845, 0x90, 60, 1}, {21844, 0x80, 60, 0}}, {{3, 0x90, 1, 1}}});
  // 21845 needs the two-byte form (raw 43691). Two such deltas total 43690, which plus the largest
  // delta 21845 reaches 65535; one tick less is kept.
  const std::vector<uint8_t> tooLong = buildSongBlob({{{21845, 0x90, 60, 1}, {21845, 0x80, 60, 0}}});
  std::vector<uint8_t> lastVelocityMissing =
      buildSongBlob({{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {{0, 0x90, 60, 5}}});
  lastVelocityMissing.pop_back();

  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
    const char* message;  // expected part of the error; null: valid
  };
  // Offset 82 is track 1's shared stream. 00 00 leaves two zero deltas and no terminator before
  // the end, while 00 01 starts a two-byte value whose second byte would lie at 84, past the end.
  // Moving track 0 to 80 reads 64 00 FF FF, which is two events whose statuses and notes would
  // start at 84.
  const Case cases[] = {
      {"header cut short", cut(67), "shorter than its 68-byte header"},
      {"offset past the end", with(8, {0xFF, 0, 0, 0}), "track 1: stream offset 255 lies outside"},
      {"offset into the header", with(4, {8, 0, 0, 0}), "track 0: stream offset 8 lies outside"},
      {"terminator missing", with(82, {0x00, 0x00}), "track 1: time section has no FF FF terminator"},
      {"two-byte value cut off", with(82, {0x00, 0x01}), "track 1: time value cut off"},
      {"notes past the end", with(4, {80, 0, 0, 0}), "track 0: 2 events but the status and note"},
      {"velocities past the end", lastVelocityMissing, "track 15: velocity section runs past"},
      {"songEnd off by one event", with(0, {20}), "songEnd is 20 but the tracks hold 3 events"},
      {"length limit reached", tooLong, "length 43690 ticks plus largest delta 21845 reaches 65535"},
      {"length limit just kept", longestKept, nullptr},
      {"every track empty", buildSongBlob({}), nullptr},
  };
  for (const Case& c : cases) {
    std::string error;
    const bool valid = validateSongBlob(c.blob.data(), c.blob.size(), &error);
    if (!c.message) {
      EXPECT_TRUE(valid) << c.name << ": " << error;
    } else {
      EXPECT_FALSE(valid) << c.name;
      EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
  }
}

}  // namespace
