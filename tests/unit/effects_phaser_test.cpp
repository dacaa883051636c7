/*
 * Each test builds a patch from rate and feedback positions, initialises a PhaserModule and a
 * PhaserState from it, and runs 256-frame blocks in place through processPhaser. The module
 * carries the coefficient range, the LFO phase and a pointer to the coefficient in use. The state
 * carries the all-pass memories and the feedback values of each channel. The tests check the
 * values derived at rate zero, that the magnitude is kept without feedback, that the channels stay
 * independent, that the LFO phase wraps, and that subnormal memories are flushed to zero.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/phaser.h"
#include "effects_fixture.h"

namespace {

struct PhaserRig {
  Patch* patch;
  // Module and state are held by value and zero-initialised, so every rig starts from silence with
  // no shared state between tests.
  PhaserModule module{};
  PhaserState state{};
  TestBlock block;

  // rate and feedback are positions of parameters 213 (0..10 Hz) and 214.
  PhaserRig(float rate, float feedback)
      : patch(makePatch({{param::PHASER_RATE, rate}, {param::PHASER_FEEDBACK, feedback}})) {
    initPhaserModule(&module, patch);
    initPhaserState(&state);
  }
  void run() { processPhaser(block.pair(), &module, &state); }
};

TEST(Phaser, RateZeroHoldsTheCoefficientAtMidRange) {
  PhaserRig rig(0.0f, 0.5f);
  rig.block.fill(0.3f, -0.2f);
  rig.run();
  EXPECT_FLOAT_EQ(rig.module.dMin, 0.019954649f);
  EXPECT_FLOAT_EQ(rig.module.dMax, 0.072562358f);
  EXPECT_EQ(rig.module.lfoPhase, 0.0f);
  // At rate zero the module's coefficient pointer is expected to refer to the state's own a field
  // rather than to a value the LFO moves.
  EXPECT_EQ(rig.module.coefficient, &rig.state.a);
  EXPECT_NEAR(rig.state.a, 0.91157, 1e-5);
}

TEST(Phaser, WithoutFeedbackASteadySineKeepsItsMagnitude) {
  // Twelve all-passes: only the phase of a 1 kHz sine moves.
  PhaserRig rig(0.0f, 0.0f);
  const double step = 2.0 * 3.14159265358979 * 1000.0 / 44100.0;
  double peakLeft = 0.0;
  double peakRight = 0.0;
  for (int b = 0; b < 60; ++b) {
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      const double t = (b * BLOCK_SIZE + i) * step;
      rig.block.left[i] = static_cast<float>(0.5 * std::sin(t));
      rig.block.right[i] = static_cast<float>(0.25 * std::cos(t));
    }
    rig.run();
    // The first 40 blocks (10240 frames) are skipped, so the peaks come only from the last 20
    // blocks.
    if (b < 40) continue;  // settle first
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      peakLeft = std::fmax(peakLeft, std::fabs(rig.block.left[i]));
      peakRight = std::fmax(peakRight, std::fabs(rig.block.right[i]));
    }
  }
  // The tolerance is 1% of each channel's amplitude.
  EXPECT_NEAR(peakLeft, 0.5, 0.005);
  EXPECT_NEAR(peakRight, 0.25, 0.0025);
}

TEST(Phaser, ChannelsStayApart) {
  PhaserRig rig(0.5f, 0.7f);
  // A unit impulse goes into the left channel alone; with feedback 0.7 the right output must stay
  // exactly 0.0 for all 8 blocks.
  rig.block.left[0] = 1.0f;
  double energy = 0.0;
  for (int b = 0; b < 8; ++b) {
    rig.run();
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      ASSERT_EQ(rig.block.right[i], 0.0f) << b << " " << i;
      energy += rig.block.left[i] * rig.block.left[i];
    }
    // From the second block on, the input is silence, so only the tail is measured.
    rig.block.fill(0.0f, 0.0f);
  }
  EXPECT_GT(energy, 0.1);
}

TEST(Phaser, LfoPhaseWrapsWithinOneTurn) {
  PhaserRig rig(1.0f, 0.0f);  // 10 Hz: 1.4e-3 rad per frame, a turn in 4410 frames
  float previous = 0.0f;
  int wraps = 0;
  for (int b = 0; b < 100; ++b) {
    rig.run();
    ASSERT_GE(rig.module.lfoPhase, 0.0f);
    ASSERT_LT(rig.module.lfoPhase, 6.2831855f);
    if (rig.module.lfoPhase < previous) ++wraps;
    previous = rig.module.lfoPhase;
  }
  // 100 blocks of 256 frames are 25600 frames; at 4410 frames per turn that is about 5.8 turns, so
  // the phase falls back exactly 5 times.
  EXPECT_EQ(wraps, 5);  // 25600 frames
}

TEST(Phaser, SubnormalMemoriesAreFlushedAtTheBlockEnd) {
  PhaserRig rig(0.0f, 0.5f);
  // 1e-39 is below the smallest normal float, so every memory starts subnormal.
  for (auto& memory : rig.state.memory) memory[0] = memory[1] = 1e-39f;
  rig.state.feedbackLeft = -1e-39f;
  rig.run();  // silence in: every memory stays subnormal or decays
  EXPECT_EQ(rig.state.feedbackLeft, 0.0f);
  EXPECT_EQ(rig.state.feedbackRight, 0.0f);
  for (const auto& memory : rig.state.memory) {
    EXPECT_EQ(memory[0], 0.0f);
    EXPECT_EQ(memory[1], 0.0f);
  }
}

}  // namespace
