// vornadel-play: the musician's player. Plays a song from its sources from
// any bar, through the program's Player on the sound server, and with
// --watch plays each saved version from the bar it was at.
//
// Each playback runs in a child process (the engine): it brings the
// Instruments to its first bar, waits for the word to write its first
// blocks, then for the word to start, and plays until it is ended. A new
// playback (a jump, a loop, a saved change) is a new engine; the old one
// keeps playing until the new one's sound is waiting in its ring, and its
// memory goes back with its process (a Player is never freed). The engines
// play into rings the player's one stream on the sound server plays from
// (tools/play_outlet.h): the new engine's sound follows the old one's on
// the next frame.
//
// The player itself keeps the Instruments prepared once, with their
// snapshots at every bar, taken by a pre-pass on the cores nothing else
// wants. An engine is forked with a copy of them at the same addresses: it
// restores the snapshots nearest its first bar and renders only the rest,
// and a loop's rounds each start again from the snapshot at the loop's start.
#pragma once
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "records/constants.h"

class SnapshotStore;
struct OutletRing;
struct Player;

// What the parent and one engine share (an anonymous shared mapping).
struct PlayShared {
  enum State : int32_t { STARTING, READY, PLAYING, FAILED };
  std::atomic<int32_t> state{STARTING};
  std::atomic<bool> go{false};      // parent: prepare the first blocks of sound
  std::atomic<bool> primed{false};  // engine: they are written
  std::atomic<bool> play{
      false};  // parent: start sound (into the ring, which sounds once the outlet takes it)
  std::atomic<bool> paused{false};                // parent: hold the sound where it is
  std::atomic<int64_t> playedFrame{0};            // song frame at the device's play cursor
  std::atomic<uint64_t> renderNanos{0};           // time spent rendering blocks so far
  std::atomic<uint32_t> peaks[INSTRUMENT_COUNT];  // float bits; the parent takes and clears them
  std::atomic<float> shortTermLufs{-HUGE_VALF};
  std::atomic<double> fastForwardSeconds{0.0};
  std::atomic<int64_t> forwardedFrames{0};  // of the fast-forward so far
  std::atomic<bool> loopsItself{false};     // the engine plays its loop's rounds again by itself
  char message[512] = {};                   // why the engine failed
};

// Why an engine failed, as the player tells the two apart.
constexpr char PLAY_NO_SERVER[] = "no sound server is reachable";
constexpr char PLAY_SERVER_LOST[] = "the sound server has gone";

struct PlayRequest {
  std::vector<uint8_t> songBlob;
  bool sounding[INSTRUMENT_COUNT];
  int64_t startFrame = 0;  // rounded down to the pump's block
  int64_t endFrame = 0;    // > 0: the end of a loop
  int64_t loopStart = 0;   // the loop's start (with endFrame)
  // The player's prepared Instruments and their snapshots, as the fork copied them.
  Player* prepared = nullptr;
  SnapshotStore* store = nullptr;
  OutletRing* ring = nullptr;   // where the engine's sound goes (shared with the player)
  int32_t threads = 1;          // for the fast-forward
  bool yieldToPlaying = false;  // another engine plays meanwhile: the fast-forward runs at a lower priority
};

// The engine's whole life in the child; never returns.
[[noreturn]] void runPlayEngine(const PlayRequest& request, PlayShared* shared);

// The command line; returns the exit code.
int runPlay(const std::vector<std::string>& args);
