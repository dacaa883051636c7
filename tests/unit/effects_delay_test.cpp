#include <gtest/gtest.h>

#include <map>

#include "dsp/delay.h"
#include "effects_fixture.h"

namespace {

struct DelayRig {
  Patch* patch;
  DelayModule module{};
  DelayState state{};
  TestBlock input;
  TestBlock output;

  // Times in whole milliseconds (positions of the 0..1000 range), feedback position.
  DelayRig(int leftMs, int rightMs, float feedback)
      : patch(makeEffectsPatch({{param::DELAY_LEFT_MS, leftMs / 1000.0f},
                                {param::DELAY_RIGHT_MS, rightMs / 1000.0f},
                                {param::DELAY_FEEDBACK, feedback}})) {
    initDelayModule(&module, patch);
    initDelayState(&state);
  }
  ~DelayRig() {
    heapFree(state.lineLeft);
    heapFree(state.lineRight);
    freeEffectsPatch(patch);
  }
  void run() {
    prepareDelay(&module, &state, 44100);
    processDelay(output.pair(), input.pair(), &module, &state);
  }
};

TEST(Delay, PrepareMakesFourSecondLinesOnce) {
  DelayRig rig(10, 10, 0.5f);
  prepareDelay(&rig.module, &rig.state, 44100);
  EXPECT_EQ(rig.module.sampleRate, 44100);
  EXPECT_EQ(rig.state.capacity, 176400);
  ASSERT_NE(rig.state.lineLeft, nullptr);
  EXPECT_EQ(rig.state.lineLeft[176399], 0.0f);
  EXPECT_EQ(rig.state.writeLeft, 0);
  EXPECT_EQ(rig.state.readRight, 1);
  float* line = rig.state.lineLeft;
  rig.state.writeLeft = 17;
  prepareDelay(&rig.module, &rig.state, 44100);
  EXPECT_EQ(rig.state.lineLeft, line);
  EXPECT_EQ(rig.state.writeLeft, 17);
}

TEST(Delay, ImpulseEchoesAtLMinusOneThenEveryL) {
  // 10 ms at 44100 Hz: L = 441. The right channel has its own time and stays silent.
  DelayRig rig(10, 23, 0.5f);
  const std::map<int, float> echoes = {{0, 1.0f}, {440, 0.5f}, {881, 0.25f}, {1322, 0.125f}};
  rig.input.left[0] = 1.0f;
  for (int b = 0; b < 6; ++b) {
    rig.run();
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      const int frame = b * BLOCK_SIZE + i;
      const auto echo = echoes.find(frame);
      ASSERT_EQ(rig.output.left[i], echo == echoes.end() ? 0.0f : echo->second) << frame;
      ASSERT_EQ(rig.output.right[i], 0.0f) << frame;
    }
    rig.input.fill(0.0f, 0.0f);
  }
}

TEST(Delay, ZeroMillisecondsReadsTheValueJustWritten) {
  // L = 0: both indices settle at 0, so y = x + g (x + previous line[0]).
  DelayRig rig(0, 0, 0.5f);
  rig.input.fill(1.0f, 0.0f);
  rig.run();
  const float expected[] = {1.0f, 1.75f, 1.875f, 1.9375f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.output.left[i], expected[i]) << i;
  EXPECT_EQ(rig.state.writeLeft, 0);
  EXPECT_EQ(rig.state.readLeft, 0);
}

TEST(Delay, NoFeedbackPassesTheInput) {
  DelayRig rig(7, 300, 0.0f);
  TestSignal signal;
  for (int b = 0; b < 4; ++b) {
    signal.fill(rig.input, 0.9f);
    rig.run();
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      ASSERT_EQ(rig.output.left[i], rig.input.left[i]);
      ASSERT_EQ(rig.output.right[i], rig.input.right[i]);
    }
  }
}

}  // namespace
