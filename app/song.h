// The song: 16 tracks of note events decoded from the blob.
#pragma once
#include <cstdint>

struct SongEvent {
  uint16_t pendingTime;  // counts down during playback
  uint16_t delta;        // as decoded, kept for rewinding
  uint8_t status;        // 0x90 note-on, 0x80 note-off
  uint8_t note;
  uint8_t velocity;
};

struct SongTrack {
  uint32_t eventCount;
  int32_t position;
  SongEvent* events;  // eventCount + 1; the last stands for the terminator
};

struct Song {
  SongTrack tracks[16];
};

constexpr uint16_t SONG_TERMINATOR = 0xFFFF;
constexpr uint8_t STATUS_NOTE_ON = 0x90;
constexpr uint8_t STATUS_NOTE_OFF = 0x80;

// Decodes a trusted blob (the carried one). Blobs from outside go through
// validateSongBlob first.
Song* decodeSong(const uint8_t* blob);
