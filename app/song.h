// The song: 16 tracks of note events decoded from the blob.
//
// Blob layout (little-endian): int32 songEnd (5 x the number of events of all
// tracks), 16 int32 byte offsets of the track streams, then the streams. A
// stream is four sections without lengths or padding: times (1 or 2 bytes per
// event, then FF FF), one status byte per event, one note byte per event (bit
// 7 set: velocity 127, no velocity byte), and the velocity bytes of the events
// whose note byte has bit 7 clear. Deltas are ticks of 220 frames at 44100 Hz.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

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

constexpr uint32_t SONG_HEADER_BYTES = 68;            // songEnd and 16 stream offsets
constexpr uint32_t SONG_EVENT_WEIGHT = 5;             // songEnd counts 5 per event
constexpr uint32_t SONG_MAX_DELTA = 32766;            // 32767 would read as the terminator
constexpr uint32_t SONG_LENGTH_LIMIT = 65535;         // length + largest delta stays below
constexpr uint32_t SONG_MAX_TRACK_EVENTS = 1u << 24;  // sanity cap for untrusted blobs
constexpr uint8_t NOTE_IMPLIED_VELOCITY = 0x80;       // note byte flag: velocity 127, no byte

inline uint32_t readSongWord(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Decodes a trusted blob (the carried one). Blobs from outside go through
// validateSongBlob first.
Song* decodeSong(const uint8_t* blob);
// Releases a decoded song and its event arrays; null does nothing.
void freeSong(Song* song);

// Checks an untrusted blob of `size` bytes: offsets, section bounds,
// terminators, songEnd and the length limit, without reading past `size`.
// On failure returns false and, if `error` is not null, says what is wrong.
bool validateSongBlob(const uint8_t* blob, size_t size, std::string* error);
