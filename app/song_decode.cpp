/*
 * Decodes a song blob into 16 tracks of heap-allocated events, and frees them. Each track stream
 * is read twice: a first pass counts time values up to FF FF to size the array, and a second fills
 * the times, then reads the status, note and velocity sections that follow.
 */
#include "app/song.h"
#include "support/runtime.h"

namespace {

// One value of a time section: bit 0 of the first byte clear means one byte,
// set means a little-endian 16-bit value. 0xFFFF is the terminator.
inline uint32_t readTimeValue(const uint8_t*& cursor) {
  uint32_t raw = cursor[0];
  if (raw & 1u) {
    // Bytes 03 01 give 3 + 256 = 259, a delta of 129 after the shift; a single byte 08 gives 4.
    raw += 256u * cursor[1];
    cursor += 2;
  } else {
    cursor += 1;
  }
  return raw;
}

void decodeTrack(const uint8_t* stream, SongTrack* track) {
  const uint8_t* cursor = stream;
  uint32_t count = 0;
  while (readTimeValue(cursor) != SONG_TERMINATOR) ++count;

  SongEvent* events = heapArray<SongEvent>(static_cast<int32_t>(count + 1));
  track->eventCount = count;
  track->position = 0;
  track->events = events;

  cursor = stream;
  for (uint32_t j = 0; j <= count; ++j) {
    const uint32_t raw = readTimeValue(cursor);
    // The terminator is kept whole rather than halved, so the extra entry still reads 0xFFFF.
    const uint16_t time = raw == SONG_TERMINATOR ? SONG_TERMINATOR : static_cast<uint16_t>(raw >> 1);
    events[j].pendingTime = time;
    events[j].delta = time;
    events[j].status = 0;
    events[j].note = 0;
    events[j].velocity = 0;
  }
  for (uint32_t j = 0; j < count; ++j) events[j].status = *cursor++;
  const uint8_t* notes = cursor;
  for (uint32_t j = 0; j < count; ++j) events[j].note = static_cast<uint8_t>(*cursor++ & 0x7F);
  for (uint32_t j = 0; j < count; ++j) {
    // The flag is read from the raw note bytes, since the stored notes were masked to 7 bits.
    events[j].velocity = (notes[j] & NOTE_IMPLIED_VELOCITY) ? 127 : *cursor++;
  }
}

}  // namespace

Song* decodeSong(const uint8_t* blob) {
  Song* song = heapCreate<Song>();
  for (int32_t t = 0; t < 16; ++t) {
    decodeTrack(blob + readSongWord(blob + 4 + 4 * t), &song->tracks[t]);
  }
  return song;
}

void freeSong(Song* song) {
  if (!song) return;
  for (SongTrack& track : song->tracks) heapFree(track.events);
  heapFree(song);
}
