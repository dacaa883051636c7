// Writes one instrument's notes of the song's first S seconds as a Lua
// table, for the note-sending processor that plays them in Ardour:
//   EVENTS = { frame, status, note, velocity, ... }
// Frames count from the song's start at 44100 Hz, as the renderer's.
// Usage: song_notes INSTRUMENT SECONDS
#include <cstdio>
#include <cstdlib>

#include "tests/lv2/song_driver.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: song_notes INSTRUMENT SECONDS\n");
    return 2;
  }
  const int instrument = std::atoi(argv[1]);
  const int64_t end = static_cast<int64_t>(std::atof(argv[2]) * SAMPLE_RATE);
  if (instrument < 0 || instrument >= PRESET_INSTRUMENTS || end <= 0) {
    std::fprintf(stderr, "song_notes: instrument 0..%d and seconds > 0\n", PRESET_INSTRUMENTS - 1);
    return 2;
  }
  std::printf("EVENTS = {\n");
  for (const songdriver::MidiEvent& e : songdriver::songEvents(instrument))
    if (e.frame < end)
      std::printf("%lld,%d,%d,%d,\n", static_cast<long long>(e.frame), e.bytes[0], e.bytes[1], e.bytes[2]);
  std::printf("}\n");
  return 0;
}
