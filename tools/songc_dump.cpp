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

// A clock without sound: every pump renders 100 frames. Before each block
// it notes whether the sequencer finished a pass (it counts its rewinds) and
// stops after two.
class PassCountingOutput : public AudioOutput {
 public:
  explicit PassCountingOutput(Player* player_) : player(player_) {}
  bool pump() override {
    if (player->passesCompleted != passEnds.size()) {
      passEnds.push_back(frames);
      if (passEnds.size() == 2) {
        player->stopRequested.store(true);
        return false;
      }
    }
    frames += PUMP_FRAMES;
    return true;
  }
  // The int32 clock, wrapping as the program's does.
  int32_t framePosition() override { return static_cast<int32_t>(static_cast<uint32_t>(frames)); }

  Player* player;
  int64_t frames = 0;
  std::vector<int64_t> passEnds;
};

struct SilentSink {
  void noteOn(uint32_t, uint8_t, uint8_t) {}
  void noteOff(uint32_t, uint8_t) {}
};

}  // namespace

// Runs the player's own sequencer over the song for two looping passes.
std::vector<int64_t> songPassFrames(const std::vector<uint8_t>& blob) {
  // One Player for the tool's life, like the program's (never freed).
  static AudioOutput constructionOutput;
  static Player* shared = [] {
    Player* p = heapCreate<Player>(&constructionOutput);
    p->song = nullptr;
    p->playing.store(false);
    return p;
  }();
  Player& player = *shared;
  PassCountingOutput output(&player);
  player.output = &output;
  player.loadSong(blob.data());
  player.looping.store(true);
  player.stopRequested.store(false);
  player.songEnded.store(false);
  player.playing.store(true);
  SilentSink sink;
  runSequencer(&player, sink);
  std::vector<int64_t> lengths;
  int64_t start = 0;
  for (int64_t end : output.passEnds) {
    lengths.push_back(end - start);
    start = end;
  }
  player.output = &constructionOutput;
  return lengths;
}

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
  const std::vector<int64_t> passes = songPassFrames(blob);
  text += format("# %s: %zu bytes, %u events, songEnd %u\n", name.c_str(), blob.size(), total,
                 readSongWord(blob.data()));
  text += "# events per track:" + perTrack + "\n";
  text += format("# length %u ticks (%.3f s nominal), largest delta %u ticks\n", length,
                 ticksToSeconds(length), largestDelta);
  if (passes.size() == 2) {
    text += format("# frames per pass (sequencer clock): %lld first, %lld second (%.3f s)\n",
                   static_cast<long long>(passes[0]), static_cast<long long>(passes[1]),
                   static_cast<double>(passes[0]) / SAMPLE_RATE);
  } else {
    text += "# frames per pass: the song renders no frame\n";
  }
  return text;
}
