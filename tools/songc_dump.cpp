// --dump: the decoded events of a blob and a summary, with the frames a
// pass takes on the player's own sequencer clock.
#include <algorithm>
#include <cstdio>

#include "app/player.h"
#include "app/sequencer.h"
#include "app/song.h"
#include "support/runtime.h"
#include "tools/songc.h"

namespace {

std::string format(const char* pattern, auto... values) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, pattern, values...);
  return buffer;
}

double ticksToSeconds(uint64_t ticks) { return static_cast<double>(ticks) * FRAMES_PER_TICK / SAMPLE_RATE; }

class CountingOutput : public AudioOutput {
 public:
  bool pump() override {
    frames += PUMP_FRAMES;
    return true;
  }
  int32_t framePosition() override { return frames; }
  int32_t frames = 0;
};

// Notes the frame at which each pass dispatches its last event; stops after two.
struct PassSink {
  Player* player;
  CountingOutput* output;
  std::vector<int32_t> passEnds;
  void noteOn(uint32_t, uint8_t, uint8_t) { seen(); }
  void noteOff(uint32_t, uint8_t) { seen(); }
  void seen() {
    if (player->songPosition + SONG_EVENT_WEIGHT < player->songEnd) return;
    passEnds.push_back(output->frames);
    if (passEnds.size() == 2) player->stopRequested.store(true);
  }
};

// Runs the player's own sequencer over the song for two looping passes.
std::vector<int32_t> passFrames(const std::vector<uint8_t>& blob) {
  // One Player for the tool's life, like the program's (never freed).
  static AudioOutput constructionOutput;
  static Player* shared = [] {
    Player* p = heapCreate<Player>(&constructionOutput);
    p->song = nullptr;
    p->playing.store(false);
    return p;
  }();
  Player& player = *shared;
  CountingOutput output;
  player.output = &output;
  player.loadSong(blob.data());
  player.looping.store(true);
  player.stopRequested.store(false);
  player.songEnded.store(false);
  player.playing.store(true);
  PassSink sink{&player, &output, {}};
  runSequencer(&player, sink);
  std::vector<int32_t> lengths;
  int32_t start = 0;
  for (int32_t end : sink.passEnds) {
    lengths.push_back(end - start);
    start = end;
  }
  player.output = &constructionOutput;
  return lengths;
}

}  // namespace

std::string dumpSongBlob(const std::vector<uint8_t>& blob, const std::string& name) {
  std::string error;
  if (!validateSongBlob(blob.data(), blob.size(), &error)) throw SongError(name + ": " + error);
  Song* song = decodeSong(blob.data());
  std::string text = "# track  tick  delta  event\n";
  uint32_t length = 0;
  uint32_t largestDelta = 0;
  uint32_t total = 0;
  std::string perTrack;
  for (int32_t t = 0; t < SONGC_TRACKS; ++t) {
    const SongTrack& track = song->tracks[t];
    uint32_t tick = 0;
    for (uint32_t j = 0; j < track.eventCount; ++j) {
      const SongEvent& e = track.events[j];
      tick += e.delta;
      largestDelta = std::max<uint32_t>(largestDelta, e.delta);
      std::string what;
      if (e.status == STATUS_NOTE_ON) {
        what = format("on  %-4s vel %d", noteName(e.note).c_str(), e.velocity);
      } else if (e.status == STATUS_NOTE_OFF) {
        what = format("off %-4s vel %d", noteName(e.note).c_str(), e.velocity);
      } else {
        what = format("status 0x%02X note %d vel %d (ignored)", e.status, e.note, e.velocity);
      }
      text += format("%2d %6u %5u  %s\n", t, tick, e.delta, what.c_str());
    }
    length = std::max(length, tick);
    total += track.eventCount;
    perTrack += format(" %u", track.eventCount);
  }
  freeSong(song);
  const std::vector<int32_t> passes = passFrames(blob);
  text += format("# %s: %zu bytes, %u events, songEnd %u\n", name.c_str(), blob.size(), total,
                 readSongWord(blob.data()));
  text += "# events per track:" + perTrack + "\n";
  text += format("# length %u ticks (%.3f s nominal), largest delta %u ticks\n", length,
                 ticksToSeconds(length), largestDelta);
  if (passes.size() == 2) {
    text += format("# frames per pass (sequencer clock): %d first, %d second (%.3f s)\n", passes[0],
                   passes[1], static_cast<double>(passes[0]) / SAMPLE_RATE);
  } else {
    text += "# frames per pass: the song renders no frame\n";
  }
  return text;
}
