// libFuzzer target: the blob validator must never read out of bounds, and
// whatever it accepts must decode within bounds into consistent tracks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  if (!validateSongBlob(data, size, &error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  Song* song = decodeSong(data);
  uint64_t total = 0;
  for (const SongTrack& track : song->tracks) {
    const SongEvent& terminator = track.events[track.eventCount];
    if (terminator.delta != SONG_TERMINATOR || terminator.pendingTime != SONG_TERMINATOR) __builtin_trap();
    for (uint32_t j = 0; j < track.eventCount; ++j) {
      if (track.events[j].delta > SONG_MAX_DELTA + 1 || track.events[j].note > 127) __builtin_trap();
    }
    total += track.eventCount;
  }
  if (total * SONG_EVENT_WEIGHT != readSongWord(data)) __builtin_trap();
  freeSong(song);
  return 0;
}
