#include <gtest/gtest.h>

#include <cmath>

#include "dsp/distortion.h"
#include "effects_fixture.h"

namespace {

struct DistortionRig {
  Patch* patch;
  DistortionModule* module = heapCreate<DistortionModule>();
  DistortionState state{};
  TestBlock block;

  // mode, drive, bits and rate are positions of parameters 216..219.
  DistortionRig(float mode, float drive, float bits, float rate)
      : patch(makePatch({{param::DIST_MODE, mode},
                         {param::DIST_DRIVE, drive},
                         {param::DIST_BITS, bits},
                         {param::DIST_RATE, rate}})) {
    initDistortionModule(module, patch);
  }
  ~DistortionRig() { heapFree(module); }
  void run() { processDistortion(block.pair(), module, &state); }
};

constexpr float FINE = 1.0f;    // bits position 1: 2^24 levels per unit
constexpr float COARSE = 0.0f;  // bits position 0: steps of 0.5
constexpr float EVERY_FRAME = 1.0f;

TEST(Distortion, ModeBoundariesSelectTheHigherMode) {
  // Drive 17, input 0.05: g x = 0.85 lies inside every shape's distinct range.
  const double gx = 17.0 * static_cast<double>(0.05f);
  struct Case {
    float mode;
    double expected;
  };
  // Clip (no limiting at 0.85), tanh, sine, and the table, whose exponent 0 makes a step to 1.
  const Case cases[] = {
      {0.0f, gx},           {0.2499999f, gx},           {0.25f, std::tanh(gx)}, {0.4999999f, std::tanh(gx)},
      {0.5f, std::sin(gx)}, {0.7499999f, std::sin(gx)}, {0.75f, 1.0},           {1.0f, 1.0},
  };
  for (const Case& c : cases) {
    DistortionRig rig(c.mode, 1.0f, FINE, EVERY_FRAME);
    rig.block.fill(0.05f, -0.05f);
    rig.run();
    EXPECT_NEAR(rig.block.left[0], c.expected, 1e-6) << c.mode;
    EXPECT_NEAR(rig.block.right[200], -c.expected, 1e-6) << c.mode;
  }
}

TEST(Distortion, ClipLimitsDrivenInput) {
  DistortionRig rig(0.0f, 1.0f, FINE, EVERY_FRAME);
  rig.block.fill(0.5f, -0.5f);
  rig.run();
  EXPECT_EQ(rig.block.left[7], 1.0f);
  EXPECT_EQ(rig.block.right[7], -1.0f);
}

TEST(Distortion, SampleAndHoldTakesEveryCeilRPlusOneFrames) {
  struct Case {
    float rate;  // R = 39 - 39 * rate
    int period;
  };
  const Case cases[] = {{1.0f, 1}, {0.99f, 2}, {0.0f, 40}};
  for (const Case& c : cases) {
    DistortionRig rig(0.0f, 0.0f, FINE, c.rate);  // clip with drive 1: transparent below 1
    float held = 0.0f;                            // the state starts at zero
    for (int b = 0; b < 2; ++b) {                 // the hold runs on across blocks
      for (int i = 0; i < BLOCK_SIZE; ++i) rig.block.left[i] = rig.block.right[i] = (b * 256 + i) / 1024.0f;
      TestBlock input = rig.block;
      rig.run();
      for (int i = 0; i < BLOCK_SIZE; ++i) {
        if ((b * 256 + i) % c.period == c.period - 1) held = input.left[i];
        ASSERT_EQ(rig.block.left[i], held) << "period " << c.period << " frame " << b * 256 + i;
        ASSERT_EQ(rig.block.right[i], held);
      }
    }
  }
}

TEST(Distortion, HoldCarriesAcrossChangesOfRate) {
  // Hold lengths 19.5, 0 (every frame), 19.5 again and 39: the count and the
  // held value run on through the block that takes every frame.
  const float rates[] = {0.5f, 1.0f, 0.5f, 1.0f, 0.0f};
  DistortionRig rig(0.0f, 0.0f, FINE, rates[0]);
  float held = 0.0f;
  int count = 0;
  for (int b = 0; b < 5; ++b) {
    setPosition(rig.patch->params, param::DIST_RATE, rates[b]);
    const double holdLength = 39.0 - 39.0 * static_cast<double>(rates[b]);
    for (int i = 0; i < BLOCK_SIZE; ++i)
      rig.block.left[i] = rig.block.right[i] = ((b * 97 + i * 13) % 512) / 1024.0f;
    TestBlock input = rig.block;
    rig.run();
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      if (count >= holdLength) {
        count = 0;
        held = input.left[i];
      } else {
        ++count;
      }
      ASSERT_EQ(rig.block.left[i], held) << "block " << b << " frame " << i;
      ASSERT_EQ(rig.block.right[i], held);
    }
  }
}

TEST(Distortion, QuantiserExtremes) {
  struct Case {
    float bits, input, expected;
  };
  const Case cases[] = {
      {COARSE, 0.2f, 0.0f},   {COARSE, 0.3f, 0.5f},
      {COARSE, 0.25f, 0.0f},  // 0.5 rounds to even 0
      {COARSE, 0.75f, 1.0f},  {COARSE, -0.3f, -0.5f},
      {FINE, 0.375f, 0.375f}, {FINE, 1.0f / 16777216.0f, 1.0f / 16777216.0f},
  };
  for (const Case& c : cases) {
    DistortionRig rig(0.0f, 0.0f, c.bits, EVERY_FRAME);
    rig.block.fill(c.input, c.input);
    rig.run();
    EXPECT_EQ(rig.block.left[3], c.expected) << c.bits << " " << c.input;
  }
  // Fine steps of 2^-24 keep 0.3 to within half a step.
  DistortionRig rig(0.0f, 0.0f, FINE, EVERY_FRAME);
  rig.block.fill(0.3f, 0.3f);
  rig.run();
  EXPECT_NEAR(rig.block.left[0], 0.3f, 0.5 / 16777216.0);
}

TEST(Distortion, TableCurve) {
  struct Case {
    float bits, drive, input, expected;
  };
  const Case cases[] = {
      // Exponent 1: a plain gain of g on the 1/32768 grid (drive 0.5: g = 9).
      {COARSE, 0.5f, 100 / 32768.0f, 900 / 32768.0f},
      {COARSE, 0.5f, -100 / 32768.0f, -900 / 32768.0f},
      // Exponent 0: a step to 1 from an index of 1, that is above 1/65536.
      {FINE, 0.5f, 1.0f / 65536.0f, 0.0f},
      {FINE, 0.5f, 1.5f / 65536.0f, 1.0f},
      {FINE, 0.5f, -0.001f, -1.0f},
      // Magnitudes that round past the table read its last entry.
      {COARSE, 0.0f, 32767.4f / 32768.0f, 32767 / 32768.0f},
      {COARSE, 0.0f, 32767.5f / 32768.0f, 32767 / 32768.0f},
      {COARSE, 0.0f, 1.0f, 32767 / 32768.0f},
      {COARSE, 0.0f, 3.0f, 32767 / 32768.0f},
      {COARSE, 0.0f, -5.0f, -32767 / 32768.0f},
  };
  for (const Case& c : cases) {
    DistortionRig rig(1.0f, c.drive, c.bits, EVERY_FRAME);
    rig.block.fill(c.input, 0.0f);
    rig.run();
    EXPECT_EQ(rig.block.left[0], c.expected) << c.bits << " " << c.drive << " " << c.input;
  }
}

TEST(Distortion, TableRebuiltOnlyWhenExponentOrDriveChange) {
  DistortionRig rig(1.0f, 0.5f, 0.5f, EVERY_FRAME);
  rig.run();
  EXPECT_EQ(rig.module->curveDrive, 9.0f);
  EXPECT_EQ(rig.module->curveExponent, 0.5f);
  rig.module->curve[100] = 42.0f;  // a marker that only a rebuild removes
  setPosition(rig.patch->params, param::DIST_RATE, 0.3f);
  rig.run();
  EXPECT_EQ(rig.module->curve[100], 42.0f);
  setPosition(rig.patch->params, param::DIST_DRIVE, 0.25f);
  rig.run();
  EXPECT_EQ(rig.module->curveDrive, 5.0f);
  EXPECT_NEAR(rig.module->curve[100], std::sqrt(5.0 * 100 / 32768.0), 1e-6);
}

TEST(Distortion, ZeroInGivesZeroInEveryMode) {
  for (float mode : {0.0f, 0.3f, 0.6f, 0.9f}) {
    for (float bits : {COARSE, 0.4f, FINE}) {
      DistortionRig rig(mode, 1.0f, bits, 0.5f);
      for (int b = 0; b < 2; ++b) {
        rig.run();
        for (int i = 0; i < BLOCK_SIZE; ++i) {
          ASSERT_EQ(rig.block.left[i], 0.0f) << mode << " " << bits;
          ASSERT_EQ(rig.block.right[i], 0.0f) << mode << " " << bits;
        }
      }
    }
  }
}

TEST(Distortion, TableModeLeavesTheHoldUntouched) {
  DistortionRig rig(0.0f, 0.0f, FINE, 0.0f);
  rig.block.fill(0.25f, -0.25f);
  rig.run();  // clip with R = 39: takes at frames 39, 79, .., 239, then counts 16
  const DistortionState before = rig.state;
  setPosition(rig.patch->params, param::DIST_MODE, 0.8f);
  rig.block.fill(0.5f, 0.5f);
  rig.run();
  EXPECT_EQ(rig.state.heldLeft, before.heldLeft);
  EXPECT_EQ(rig.state.heldRight, before.heldRight);
  EXPECT_EQ(rig.state.holdCount, before.holdCount);
  EXPECT_EQ(before.heldLeft, 0.25f);
  EXPECT_EQ(before.holdCount, 16);
}

}  // namespace
