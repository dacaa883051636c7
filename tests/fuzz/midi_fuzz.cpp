// libFuzzer target: the MIDI reader and the encoder behind it either accept
// a file or throw SongError; they never read out of bounds or crash, and an
// accepted song always encodes to a blob that validates.
#include <cstddef>
#include <cstdint>

#include "app/song.h"
#include "tools/songc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (MidiMapping mapping : {MidiMapping::Channels, MidiMapping::Tracks}) {
    try {
      const SongEvents events = buildEvents(readMidiSong(data, size, "fuzz.mid", mapping), "fuzz.mid");
      const std::vector<uint8_t> blob = encodeSongBlob(events, "fuzz.mid");
      if (!validateSongBlob(blob.data(), blob.size(), nullptr)) __builtin_trap();
    } catch (const SongError&) {
    }
  }
  return 0;
}
