// Checks a blob that did not come with the program before it is decoded:
// every read is bounded by the blob's size.
#include <string>

#include "app/song.h"

namespace {

// Writes the message only when the caller asked for one and always returns false.
bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

std::string trackName(int32_t t) { return "track " + std::to_string(t) + ": "; }

}  // namespace

bool validateSongBlob(const uint8_t* blob, size_t size, std::string* error) {
  // A null blob is reported as 0 bytes.
  if (!blob || size < SONG_HEADER_BYTES) {
    return fail(error,
                "blob is " + std::to_string(blob ? size : 0) + " bytes, shorter than its 68-byte header");
  }
  uint64_t totalEvents = 0;
  uint64_t songLength = 0;  // ticks, the longest track
  uint32_t largestDelta = 0;
  for (int32_t t = 0; t < 16; ++t) {
    const uint32_t offset = readSongWord(blob + 4 + 4 * t);
    // The offset must fall past the header and inside the blob; the stream's own extent is checked
    // byte by byte below.
    if (offset < SONG_HEADER_BYTES || offset >= size) {
      return fail(error, trackName(t) + "stream offset " + std::to_string(offset) +
                             " lies outside the track area (68.." + std::to_string(size - 1) + ")");
    }
    size_t cursor = offset;
    uint32_t count = 0;
    uint64_t trackLength = 0;
    for (;;) {
      if (cursor >= size) return fail(error, trackName(t) + "time section has no FF FF terminator");
      uint32_t raw = blob[cursor];
      if (raw & 1u) {
        // A two-byte value whose first byte is the blob's last byte fails here.
        if (cursor + 1 >= size)
          return fail(error, trackName(t) + "time value cut off at the end of the blob");
        raw += 256u * blob[cursor + 1];
        cursor += 2;
      } else {
        cursor += 1;
      }
      if (raw == SONG_TERMINATOR) break;
      const uint32_t delta = raw >> 1;
      // The cap keeps count, and the 2 x count below, far from overflow.
      if (++count > SONG_MAX_TRACK_EVENTS) return fail(error, trackName(t) + "more than 2^24 events");
      trackLength += delta;
      if (delta > largestDelta) largestDelta = delta;
    }
    // The loop leaves cursor at most size, so the subtraction cannot wrap; the status and note
    // sections need count bytes each.
    if (size - cursor < 2ull * count) {
      return fail(error, trackName(t) + std::to_string(count) +
                             " events but the status and note sections run past the end of the blob");
    }
    const size_t notes = cursor + count;
    uint32_t velocityBytes = 0;
    for (uint32_t j = 0; j < count; ++j) {
      if (!(blob[notes + j] & NOTE_IMPLIED_VELOCITY)) ++velocityBytes;
    }
    // Only notes with bit 7 clear carry a velocity byte.
    if (size - (notes + count) < velocityBytes) {
      return fail(error, trackName(t) + "velocity section runs past the end of the blob");
    }
    totalEvents += count;
    if (trackLength > songLength) songLength = trackLength;
  }
  const uint32_t songEnd = readSongWord(blob);
  // songEnd must be exactly 5 per event, so dispatchEvent's songPosition reaches it just as the
  // last event is sent; tracks of 10, 4 and 0 events require 70.
  if (static_cast<uint64_t>(songEnd) != SONG_EVENT_WEIGHT * totalEvents) {
    return fail(error, "songEnd is " + std::to_string(songEnd) + " but the tracks hold " +
                           std::to_string(totalEvents) +
                           " events (5 x events = " + std::to_string(SONG_EVENT_WEIGHT * totalEvents) + ")");
  }
  // The longest track's ticks plus the largest delta must stay below 65535: 60000 plus 5535 fails.
  if (songLength + largestDelta >= SONG_LENGTH_LIMIT) {
    return fail(error, "length " + std::to_string(songLength) + " ticks plus largest delta " +
                           std::to_string(largestDelta) + " reaches 65535");
  }
  return true;
}
