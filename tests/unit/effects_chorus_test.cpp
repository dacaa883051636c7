#include <gtest/gtest.h>

#include <cmath>

#include "dsp/chorus.h"
#include "effects_fixture.h"
#include "support/floatbits.h"

namespace {

struct ChorusRig {
  Patch* patch;
  ChorusModule module{};
  ChorusState* state = heapCreate<ChorusState>();
  TestBlock block;

  explicit ChorusRig(std::initializer_list<Position> positions) : patch(makePatch(positions)) {
    initChorusModule(&module, patch);
    initChorusState(state);
    setChorusRate(&module, 44100u);
  }
  ~ChorusRig() { heapFree(state); }
  void run() { processChorus(block.pair(), &module, state); }
};

// 120 / (R * K): the phase advance per counted frame at rate 1 (R = 44100, K = 240 / pi).
const double REBASE_STEP = 120.0 / (44100.0 * static_cast<double>(76.39437f));

TEST(Chorus, WithoutFeedbackPassesItsInputClamped) {
  struct Case {
    float input, expected;
  };
  const Case cases[] = {{0.25f, 0.25f}, {-0.7f, -0.7f}, {1.5f, 1.0f}, {-3.0f, -1.0f}, {1e-40f, 0.0f}};
  for (float stereo : {0.0f, 1.0f}) {
    for (const Case& c : cases) {
      ChorusRig rig(
          {{param::CHORUS_STEREO, stereo}, {param::CHORUS_DEPTH, 1.0f}, {param::CHORUS_SWEEP, 0.3f}});
      rig.block.fill(c.input, -c.input);
      rig.run();
      for (int i = 0; i < BLOCK_SIZE; i += 51) {
        EXPECT_EQ(rig.block.left[i], c.expected) << c.input << " stereo " << stereo;
        EXPECT_EQ(rig.block.right[i], -c.expected) << c.input << " stereo " << stereo;
        EXPECT_EQ(rig.state->lineLeft[i], c.expected);  // the line keeps the output
      }
    }
  }
}

TEST(Chorus, NegativeFeedbackCombAtTheMinimumDelay) {
  // Depth 0: the delay stays at round(4.41) = 4 samples.
  ChorusRig rig({{param::CHORUS_FEEDBACK, 0.5f}});
  rig.block.left[0] = 1.0f;
  rig.run();
  for (int i = 0; i < 20; ++i) {
    const float expected =
        i % 4 == 0 ? 1.0f / static_cast<float>(1 << (i / 4)) * ((i / 4) % 2 ? -1.0f : 1.0f) : 0.0f;
    EXPECT_EQ(rig.block.left[i], expected) << i;
    EXPECT_EQ(rig.block.right[i], 0.0f) << i;
  }
}

TEST(Chorus, FastRampAlternatesAndRebasesEveryFrame) {
  // Sweep 0.5 gives a step of 12.8: every frame overshoots, so the ramp alternates
  // 1.0 (frames 0, 2, ..) and 0.01 (frames 1, 3, ..) and re-bases with a count of 1.
  for (float stereo : {0.0f, 1.0f}) {
    ChorusRig rig({{param::CHORUS_SWEEP, 0.5f}, {param::CHORUS_RATE, 0.6f}, {param::CHORUS_STEREO, stereo}});
    rig.run();
    EXPECT_EQ(rig.state->sweep, 0.01f);
    EXPECT_EQ(rig.state->falling, 0);
    EXPECT_EQ(rig.state->lfoCount, 1);
    EXPECT_EQ(rig.state->lastRate, 0.01f);
    // Frames 1..255 re-base: 128 at rate 0.01, 127 at rate 1.0.
    EXPECT_NEAR(rig.state->phaseLeft, (128 * 0.01 + 127 * 1.0) * REBASE_STEP, 1e-8);
    EXPECT_NEAR(rig.state->phaseRight, stereo != 0.0f ? 128 * 0.99 * REBASE_STEP : 0.0, 1e-8);
  }
}

TEST(Chorus, SlowRampRisesToItsCeilingThenFalls) {
  // Sweep 0.001: step 0.0256. Ceiling 0.5 is passed on frame 19 (0.512), the ramp
  // jumps to 1.0 and falls to 0.0016 on frame 58, restarts at 0.01 on frame 59 (without
  // also rising on that frame), and so on with a period of 60 frames: the last restart is
  // on frame 239, followed by 16 rising frames.
  ChorusRig rig({{param::CHORUS_SWEEP, 0.001f}, {param::CHORUS_RATE, 0.5f}});
  rig.run();
  EXPECT_EQ(rig.state->falling, 0);
  EXPECT_NEAR(rig.state->sweep, 0.01 + 16 * 0.0256, 1e-5);
}

TEST(Chorus, PhasesStayWithinOneTurnAndKeepMoving) {
  // 4.6e-3 rad per block: the unreduced phase would pass 2 pi after about 1400 blocks.
  ChorusRig rig({{param::CHORUS_SWEEP, 0.5f}, {param::CHORUS_STEREO, 1.0f}, {param::CHORUS_DEPTH, 1.0f}});
  float wrapsLeft = 0;
  float previous = 0.0f;
  for (int b = 0; b < 3000; ++b) {
    rig.run();
    const float phase = rig.state->phaseLeft;
    ASSERT_GE(phase, 0.0f);
    ASSERT_LT(phase, 6.2831855f);
    ASSERT_LT(rig.state->phaseRight, 6.2831855f);
    ASSERT_NE(phase, previous) << b;
    if (phase < previous) ++wrapsLeft;
    previous = phase;
  }
  EXPECT_EQ(wrapsLeft, 2);
}

TEST(Chorus, MonoPhaseReadsBothChannelsAtTheSameDelay) {
  ChorusRig rig({{param::CHORUS_SWEEP, 0.002f},
                 {param::CHORUS_RATE, 0.7f},
                 {param::CHORUS_DEPTH, 1.0f},
                 {param::CHORUS_FEEDBACK, 0.8f}});
  TestSignal signal;
  for (int b = 0; b < 40; ++b) {
    for (int i = 0; i < BLOCK_SIZE; ++i) rig.block.left[i] = rig.block.right[i] = signal.next(0.6f);
    rig.run();
    for (int i = 0; i < BLOCK_SIZE; ++i) ASSERT_EQ(rig.block.left[i], rig.block.right[i]) << b << " " << i;
  }
}

}  // namespace

namespace {

TEST(EffectMath, ExactRemainderEqualsTheIeeeRemainder) {
  const float values[] = {0.0f,       1.0f,   6.2831850f, 6.2831855f, 6.2831860f, 12.566371f,
                          12.566372f, 100.0f, 1234.5678f, 3.0e7f,     1.0e30f,    3.4e38f};
  for (float x : values) EXPECT_EQ(truncatedRemainder(x, 6.2831855f), std::fmod(x, 6.2831855f)) << x;
  TestSignal signal;
  for (int i = 0; i < 2000; ++i) {
    const float x = std::ldexp(signal.next(1.0f) + 1.0f, i % 40);
    ASSERT_EQ(truncatedRemainder(x, 6.2831855f), std::fmod(x, 6.2831855f)) << x;
  }
}

}  // namespace
