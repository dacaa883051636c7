// The Player's life cycle with its real sequencer thread: the order of the
// start-up and of start and stop as the output sees them, the stop that
// joins the thread, the loaders stopping a running player, the calls that do
// nothing, and an output pump that sleeps rather than spins.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/player.h"
#include "audio/audio_output.h"
#include "data/preset_data.h"
#include "data/song_data.h"
#include "platform/sound_devices.h"
#include "platform/threads.h"
#include "song_fixture.h"
#include "sources/oscillator.h"
#include "support/detmath.h"
#include "support/runtime.h"
#include "synth/voice.h"

namespace {

// Long enough that no sequencer ever renders its way past the first wait.
constexpr uint32_t LOOP_LIMIT = 100000;
// The sequencer thread's stop waits this long before it records itself, so
// a stop that did not wait for the thread would record first.
constexpr DWORD THREAD_STOP_DELAY_MS = 20;

bool padsBuilt(const Player& player) {
  for (const Instrument* instrument : player.instruments) {
    for (int32_t p = 0; p < instrument->patchCount; ++p) {
      for (const OscillatorModule* oscillator : instrument->patches[p]->oscillators) {
        if (oscillator && oscillator->pad.work) return true;
      }
    }
  }
  return false;
}

bool preparedForPlayback(const Player& player) {
  for (const Instrument* instrument : player.instruments) {
    if (instrument->effects[0]->scratchFrames < BLOCK_SIZE) return false;
  }
  return true;
}

// An output that records every call the Player makes, named with what the
// Player had done by then; the sequencer thread's calls are marked. Its pump
// renders nothing: it sleeps 1 ms and counts, so the sequencer waits in it
// until it is stopped.
class CallRecorder final : public AudioOutput {
 public:
  bool open(HWND, int32_t bufferMs) override {
    std::string state;
    if (player->song) state += " song";
    if (player->instruments[0]->patches[0]->params->params[0].position == presetMark) state += " presets";
    if (player->looping.load()) state += " looping";
    if (padsBuilt(*player)) state += " pads";
    record("open " + std::to_string(bufferMs) + state);
    return true;
  }
  bool clear() override {
    std::string state;
    if (preparedForPlayback(*player)) state += " prepared";
    if (padsBuilt(*player)) state += " pads";
    if (player->thread) state += " thread";
    record("clear" + state);
    return true;
  }
  bool start() override {
    record(player->thread ? "start thread" : "start");
    return true;
  }
  void stop() override {
    if (std::this_thread::get_id() != mainThread) {
      Sleep(THREAD_STOP_DELAY_MS);
      record("stop by the thread");
    } else {
      record("stop");
    }
  }
  bool pump() override {
    Sleep(1);
    pumps.fetch_add(1);
    return false;
  }

  void record(const std::string& call) { calls.push_back(call); }

  Player* player = nullptr;
  float presetMark = -1.0f;  // instrument 0's first position once the presets are in
  std::thread::id mainThread = std::this_thread::get_id();
  std::vector<std::string> calls;
  std::atomic<int> pumps{0};
};

// The program never frees its Player; these stay reachable until exit.
std::vector<const void*>& keptAlive() {
  static auto* kept = new std::vector<const void*>();
  return *kept;
}

std::vector<uint8_t>& waitingSong() {
  // The first event waits 100 ticks, which a pump that renders nothing
  // never reaches.
  static std::vector<uint8_t> blob =
      buildSongBlob({{{100, STATUS_NOTE_ON, 60, 100}, {10, STATUS_NOTE_OFF, 60, 0}}});
  return blob;
}

void waitForPumps(const CallRecorder& output) {
  for (uint32_t i = 0; i < LOOP_LIMIT && output.pumps.load() == 0; ++i) Sleep(1);
}

TEST(PlayerLifeCycle, CallsReachTheOutputInOrder) {
  setExtendedPrecision();
  // The carried presets (pad oscillators among them), with a mark the
  // output can see: instrument 0's first position.
  uint8_t presets[PRESET_TABLE_SIZE];
  for (int i = 0; i < PRESET_TABLE_SIZE; ++i) presets[i] = PRESET_TABLE[i];
  presets[0] = PRESET_TABLE[0] == 37 ? 38 : 37;
  const std::vector<std::string> started = {"clear prepared", "start"};
  const std::vector<std::string> stopped = {"clear prepared", "start", "stop by the thread", "stop"};

  struct Case {
    const char* name;
    bool withSong;  // the waiting song is loaded before the action
    std::function<void(Player&)> act;
    std::vector<std::string> calls;
    bool playing;
  };
  const Case cases[] = {
      {"start clears, starts, then runs the thread", true, [](Player& p) { p.start(); }, started, true},
      {"stop waits for the thread, then stops the output", true,
       [](Player& p) {
         p.start();
         p.stop();
       },
       stopped, false},
      {"loadSong stops a running player", true,
       [](Player& p) {
         p.start();
         p.loadSong(waitingSong().data());
       },
       stopped, false},
      {"loadPresets stops a running player", true,
       [&](Player& p) {
         p.start();
         p.loadPresets(presets);
       },
       stopped, false},
      {"start while playing does nothing", true,
       [](Player& p) {
         p.start();
         const HANDLE first = p.thread;
         p.start();
         EXPECT_EQ(p.thread, first);
       },
       started, true},
      {"start without a song does nothing", false, [](Player& p) { p.start(); }, {}, false},
      {"stop when not playing does nothing", true, [](Player& p) { p.stop(); }, {}, false},
      {"a thread that cannot be made leaves the output stopped",
       true,
       [](Player& p) {
         failThreadCreations(1);
         p.start();
         EXPECT_EQ(p.thread, nullptr);
       },
       {"clear prepared", "start", "stop"},
       false},
      {"startPlayback: song, presets, looping, output, pads, thread",
       false,
       [&](Player& p) { startPlayback(&p, SONG_BLOB, presets); },
       {"open 1000 song presets looping", "clear prepared pads", "start"},
       true},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* output = new CallRecorder();
    Player* player = heapCreate<Player>(output);
    keptAlive().push_back(output);
    keptAlive().push_back(player);
    output->player = player;
    output->presetMark = static_cast<float>(presets[0]) * 0.01f;
    if (c.withSong) player->loadSong(waitingSong().data());

    c.act(*player);
    EXPECT_EQ(player->playing.load(), c.playing);
    if (c.playing) {
      // The thread runs at time-critical priority and waits in the pump.
      EXPECT_EQ(GetThreadPriority(player->thread), THREAD_PRIORITY_TIME_CRITICAL);
      waitForPumps(*output);
      EXPECT_GT(output->pumps.load(), 0);
    } else {
      EXPECT_EQ(player->thread, nullptr);
    }
    EXPECT_EQ(output->calls, c.calls);
    player->stop();
    EXPECT_FALSE(player->playing.load());
  }
  failThreadCreations(0);
}

TEST(PlayerLifeCycle, PumpSleepsAMillisecondWhenEnoughIsQueued) {
  ScriptedSoundDevice device;
  setSoundDevice(&device);
  auto* output = heapCreate<DirectSoundOutput>();
  keptAlive().push_back(output);
  ASSERT_TRUE(output->open(nullptr, 1000));
  ASSERT_TRUE(output->clear());
  ASSERT_TRUE(output->start());
  setSoundDevice(nullptr);

  const SleepCount before = sleepsOnThisThread();
  int rendered = 0;
  while (output->pump()) ++rendered;
  // Each block rendered at once; the call that found enough queued slept 1 ms.
  const SleepCount filled = sleepsOnThisThread();
  EXPECT_GT(rendered, 0);
  EXPECT_EQ(filled.calls - before.calls, 1u);
  EXPECT_EQ(filled.milliseconds - before.milliseconds, 1u);
  const int locks = device.locks;
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(output->pump());
  const SleepCount waited = sleepsOnThisThread();
  EXPECT_EQ(waited.calls - filled.calls, 10u);
  EXPECT_EQ(waited.milliseconds - filled.milliseconds, 10u);
  EXPECT_EQ(device.locks, locks);  // nothing written while waiting
}

}  // namespace
