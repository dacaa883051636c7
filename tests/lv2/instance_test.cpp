// The LV2 plugin's life in a host with real threads, loaded without lilv so
// the sanitizers see only the plugin: many instances made and removed leave
// nothing behind (LeakSanitizer in the sanitizer build), and a state restored
// while the audio thread runs and the worker builds a pad table is free of
// races (ThreadSanitizer in its build).
#include <gtest/gtest.h>

#include "tests/lv2/direct_host.h"

namespace {

using directhost::Instance;
using directhost::Worker;

constexpr int PAD_INSTRUMENT = 6;
constexpr int LEAD_INSTRUMENT = 9;

// A DAW that loads and removes the plugin again and again: with the pad
// tables, the echo's lines and a note played, every cycle gives back all it
// took (the sanitizer build's LeakSanitizer checks at exit).
TEST(Lv2Instance, HundredLoadsAndRemovalsLeaveNothing) {
  UridMap urids;
  for (int cycle = 0; cycle < 100; ++cycle) {
    Worker worker(false);
    // The pad's tables take a while to build: every tenth cycle is enough to see them go.
    Instance instance(urids, worker, cycle % 10 == 0 ? PAD_INSTRUMENT : LEAD_INSTRUMENT);
    ASSERT_TRUE(instance.ok());
    instance.run(-1);
    instance.run(69);
    for (int b = 0; b < 4; ++b) instance.run(-1);
  }
}

// The host restores saved states on its own thread while the audio thread
// plays and the worker builds the pad table a control change asked for.
TEST(Lv2Instance, StateRestoredWhileAPadBuildIsInFlight) {
  UridMap urids;
  // Two states of the pad, its table's bandwidth apart.
  Instance::Saved pad;
  Instance::Saved wide;
  {
    Worker worker(false);
    Instance source(urids, worker, PAD_INSTRUMENT);
    ASSERT_TRUE(source.ok());
    source.run(-1);
    pad = source.save();
    source.setControl("osc1_pulse_width", 0.45f);
    source.run(-1);
    wide = source.save();
  }
  ASSERT_FALSE(pad.value.empty());
  ASSERT_NE(pad.value, wide.value);

  Worker worker(true);
  Instance instance(urids, worker, PAD_INSTRUMENT);
  ASSERT_TRUE(instance.ok());
  std::atomic<bool> stop{false};
  std::atomic<bool> moving{true};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    for (int b = 0; !stop.load(); ++b) {
      // The pad's bandwidth moves every few blocks: a build is nearly always in flight.
      if (b % 8 == 0 && moving.load())
        instance.setControl("osc1_pulse_width", (b / 8) % 2 == 0 ? 0.3f : 0.6f);
      instance.run(b % 64 == 0 ? 57 + (b / 64) % 12 : -1);
      blocks += 1;
    }
  });
  for (int i = 0; i < 12; ++i) {
    // Each restore comes once the worker has started another build.
    const int blocksBefore = blocks.load();
    while (worker.started() < i + 1 && blocks.load() < blocksBefore + 4000) std::this_thread::yield();
    EXPECT_TRUE(instance.restore(i % 2 == 0 ? wide : pad));
  }
  // Once the controls rest, the last state restored is the one saved.
  moving = false;
  auto waitBlocks = [&blocks](int count) {
    const int seen = blocks.load();
    while (blocks.load() < seen + count) std::this_thread::yield();
  };
  waitBlocks(2);
  EXPECT_TRUE(instance.restore(pad));
  waitBlocks(2);
  stop = true;
  audio.join();
  worker.finish();
  EXPECT_EQ(instance.save().value, pad.value);
}

}  // namespace
