// libFuzzer target: a blob the validator accepts, played by the player's own
// sequencer for two looping passes, with the passes counted at its rewinds.
// Every pass ends, and within the frames its ticks allow: 220 frames a tick,
// plus at most one 100-frame block of waiting per event. A pass that renders
// no frame ends the song, which only a song of length 0 may do.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/song.h"
#include "tools/songc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  if (!validateSongBlob(data, size, &error)) return 0;
  const std::vector<uint8_t> blob(data, data + size);
  Song* song = decodeSong(blob.data());
  uint64_t length = 0;
  uint64_t events = 0;
  for (const SongTrack& track : song->tracks) {
    uint64_t ticks = 0;
    for (uint32_t j = 0; j < track.eventCount; ++j) ticks += track.events[j].delta;
    if (ticks > length) length = ticks;
    events += track.eventCount;
  }
  freeSong(song);
  const std::vector<int64_t> passes = songPassFrames(blob);
  if (passes.size() != 2 && length != 0) __builtin_trap();
  const int64_t bound = static_cast<int64_t>(220 * length + 100 * (events + 1));
  for (int64_t frames : passes) {
    if (frames <= 0 || frames > bound) __builtin_trap();
  }
  return 0;
}
