/*
 * These tests drive the reverb in place, one 256-frame block at a time, and check the coefficients
 * it derives from the patch. ReverbRig allocates the module on the heap and sets up its buffers;
 * each run calls updateReverb and then processReverb, or processReverbWith for a lane path the
 * test chose. ReferenceReverb computes the same combs and all-passes one frame at a time. The
 * tests compare its output with the production code's through memcmp, so every bit must agree, for
 * the default path and for every lane path, including on subnormal, signed-zero and huge inputs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dsp/reverb.h"
#include "dsp/reverb_lanes.h"
#include "effects_fixture.h"
#include "support/floatbits.h"

namespace {

struct ReverbRig {
  Patch* patch;
  // The module comes from heapCreate and is released by heapFree in the destructor, together with
  // every buffer in buffers.buffers.
  ReverbModule* module = heapCreate<ReverbModule>();
  ReverbBuffers buffers{};
  TestBlock block;
  const ReverbLanes* lanes = nullptr;  // null: the path processReverb chose

  explicit ReverbRig(std::initializer_list<Position> positions) : patch(makePatch(positions)) {
    initReverbModule(module, patch);
    initReverbBuffers(&buffers);
  }
  ~ReverbRig() {
    for (float* buffer : buffers.buffers) heapFree(buffer);
    heapFree(module);
  }
  void run() {
    // Coefficients are recomputed from the patch on every run, so a setPosition between runs takes
    // effect in the next block.
    updateReverb(module, &buffers);
    if (lanes)
      processReverbWith(block.pair(), module, *lanes);
    else
      processReverb(block.pair(), module);
  }
};

TEST(Reverb, CoefficientsFromParameters) {
  struct Case {
    float room, damp, wet, dry, width;
    float roomSize, damp1, damp2, wet1, wet2, dryShare;
  };
  // The expected values follow roomSize = 0.7 + 0.28 room, damp1 = 0.4 damp, damp2 = 1 - damp1 and
  // dry share = 2 dry. The wet gains scale 3 wet by (1 + width) / 2 and (1 - width) / 2; for wet
  // 0.5 and width 0 that is 1.5 split into 0.75 and 0.75.
  const Case cases[] = {
      {0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.7f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f},
      {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.98f, 0.4f, 0.6f, 3.0f, 0.0f, 2.0f},
      {0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.84f, 0.2f, 0.8f, 0.75f, 0.75f, 0.0f},
  };
  for (const Case& c : cases) {
    ReverbRig rig({{param::REVERB_ROOM, c.room},
                   {param::REVERB_DAMP, c.damp},
                   {param::REVERB_WET, c.wet},
                   {param::REVERB_DRY, c.dry},
                   {param::REVERB_WIDTH, c.width}});
    updateReverb(rig.module, &rig.buffers);
    EXPECT_FLOAT_EQ(rig.module->roomSize, c.roomSize);
    EXPECT_FLOAT_EQ(rig.module->damp1, c.damp1);
    EXPECT_FLOAT_EQ(rig.module->damp2, c.damp2);
    EXPECT_FLOAT_EQ(rig.module->wet1, c.wet1);
    EXPECT_FLOAT_EQ(rig.module->wet2, c.wet2);
    EXPECT_FLOAT_EQ(rig.module->dry, c.dryShare);
    // The input gain and the all-pass feedback are the same for every case, whatever the
    // parameters.
    EXPECT_EQ(rig.module->gain, 0.015f);
    EXPECT_EQ(rig.module->allpassFeedback, 0.5f);
  }
}

// A dry share of 1 and wet gains of 0 must give back every input bit unchanged, while the combs
// keep filling behind the output.
TEST(Reverb, NoWetAndHalfDryPassesTheInput) {
  ReverbRig rig({{param::REVERB_ROOM, 0.9f}, {param::REVERB_DRY, 0.5f}, {param::REVERB_WIDTH, 0.3f}});
  TestSignal signal;
  for (int b = 0; b < 10; ++b) {  // the combs fill meanwhile; none of it reaches the output
    signal.fill(rig.block, 0.8f);
    const TestBlock input = rig.block;
    rig.run();
    ASSERT_EQ(std::memcmp(rig.block.left, input.left, sizeof input.left), 0) << b;
    ASSERT_EQ(std::memcmp(rig.block.right, input.right, sizeof input.right), 0) << b;
  }
}

TEST(Reverb, LeftImpulseExcitesBothSides) {
  // Width 1: no cross-feed of the reverb outputs, so the right output is the right reverb.
  ReverbRig rig({{param::REVERB_WET, 1.0f}, {param::REVERB_WIDTH, 1.0f}});
  // The comb feed is (left + right) times the gain, so this left-only impulse reaches the combs of
  // both sides.
  rig.block.left[0] = 1.0f;
  int firstLeft = -1;
  int firstRight = -1;
  for (int b = 0; b < 8; ++b) {
    rig.run();
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      if (firstLeft < 0 && rig.block.left[i] != 0.0f) firstLeft = b * BLOCK_SIZE + i;
      if (firstRight < 0 && rig.block.right[i] != 0.0f) firstRight = b * BLOCK_SIZE + i;
    }
    rig.block.fill(0.0f, 0.0f);
  }
  // The all-passes pass their input at once (b - v with b = 0), so the first sound is
  // the shortest comb's first echo: 1116 frames left, 1139 right.
  EXPECT_EQ(firstLeft, 1116);
  // The right lines are each 23 frames longer than the left ones, so 1116 + 23.
  EXPECT_EQ(firstRight, 1139);
}

// The filters frame by frame, exactly as described, for comparison with the block-wise
// grouping of the production code.
struct ReferenceReverb {
  struct Line {
    std::vector<float> buffer;
    int position = 0;
    float store = 0.0f;
  };
  Line combs[2][REVERB_COMBS];
  Line allpasses[2][REVERB_ALLPASSES];

  ReferenceReverb() {
    const int combLengths[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    const int allpassLengths[] = {556, 441, 341, 225};
    for (int side = 0; side < 2; ++side) {
      for (int k = 0; k < REVERB_COMBS; ++k) combs[side][k].buffer.assign(combLengths[k] + 23 * side, 0.0f);
      for (int k = 0; k < 4; ++k) allpasses[side][k].buffer.assign(allpassLengths[k] + 23 * side, 0.0f);
    }
  }
  static void step(Line& line) {
    if (++line.position == static_cast<int>(line.buffer.size())) line.position = 0;
  }
  void process(TestBlock& block, const ReverbModule& m) {
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      // The feed is formed in double from the sum of both channels and is shared by every comb of
      // both sides.
      const double feed = (static_cast<double>(block.left[i]) + block.right[i]) * m.gain;
      double out[2] = {0.0, 0.0};
      for (int k = 0; k < REVERB_COMBS; ++k) {
        for (int side = 0; side < 2; ++side) {
          Line& c = combs[side][k];
          // The oldest sample is read before the slot is overwritten. The store is a one-pole
          // low-pass (o damp2 + store damp1), flushed of subnormals. The slot then receives feed +
          // store roomSize.
          const float o = flushDenormal(c.buffer[c.position]);
          c.store = flushDenormal(
              static_cast<float>(o * static_cast<double>(m.damp2) + c.store * static_cast<double>(m.damp1)));
          c.buffer[c.position] = static_cast<float>(feed + c.store * static_cast<double>(m.roomSize));
          step(c);
          out[side] += o;
        }
      }
      for (int k = 0; k < REVERB_ALLPASSES; ++k) {
        for (int side = 0; side < 2; ++side) {
          Line& a = allpasses[side][k];
          // Each all-pass writes input + b feedback into its slot and passes b - input on, so a
          // still empty line outputs the negated input at once.
          const float b = flushDenormal(a.buffer[a.position]);
          a.buffer[a.position] = static_cast<float>(out[side] + b * static_cast<double>(m.allpassFeedback));
          out[side] = b - out[side];
          step(a);
        }
      }
      // The dry input is saved before the block is overwritten in place.
      const double xl = block.left[i];
      const double xr = block.right[i];
      // Each output takes its own reverb with wet1 and the other side's with wet2.
      block.left[i] = static_cast<float>(m.dry * xl + m.wet2 * out[1] + m.wet1 * out[0]);
      block.right[i] = static_cast<float>(m.dry * xr + m.wet1 * out[1] + m.wet2 * out[0]);
    }
  }
};

TEST(Reverb, BlockwiseGroupingMatchesFrameByFrameBitForBit) {
  ReverbRig rig({{param::REVERB_ROOM, 0.8f},
                 {param::REVERB_DAMP, 0.3f},
                 {param::REVERB_WET, 0.6f},
                 {param::REVERB_DRY, 0.4f},
                 {param::REVERB_WIDTH, 0.7f}});
  ReferenceReverb reference;
  TestSignal signal;
  for (int b = 0; b < 40; ++b) {  // 10240 frames: every filter wraps several times
    if (b < 20)
      signal.fill(rig.block, 0.9f);
    else
      rig.block.fill(0.0f, 0.0f);  // the tail
    // The copy is taken before run, because run overwrites the block in place.
    TestBlock expected = rig.block;
    rig.run();
    // The reference reads the coefficients that updateReverb has just set in the rig's module, so
    // both sides use the same values.
    reference.process(expected, *rig.module);
    ASSERT_EQ(std::memcmp(rig.block.left, expected.left, sizeof expected.left), 0) << b;
    ASSERT_EQ(std::memcmp(rig.block.right, expected.right, sizeof expected.right), 0) << b;
  }
}

// Inputs that reach every branch of the flushing: subnormals of both signs, zeros of both
// signs and values that take the comb memories to around the smallest normal float (alone
// while tiny is set, so that the memories stay that small), then ordinary audio and large
// values as well.
float awkwardSample(uint32_t& seed, bool tiny) {
  seed = seed * 1664525u + 1013904223u;
  // The top three bits choose the kind; with tiny set the mask keeps picks 0 to 3 only. Otherwise
  // picks 5 to 7 all fall to the default, so ordinary audio takes three picks in eight.
  const uint32_t pick = (seed >> 29) & (tiny ? 3u : 7u);
  seed = seed * 1664525u + 1013904223u;
  const uint32_t bits = seed;
  const float unit = static_cast<float>(bits >> 8) / 8388608.0f - 1.0f;  // -1 .. 1
  switch (pick) {
    case 0: {
      // The sign and the mantissa are kept and the exponent is cleared; setting the lowest bit
      // makes the result a nonzero subnormal.
      const uint32_t subnormal = (bits & 0x807FFFFFu) | 1u;
      float x;
      std::memcpy(&x, &subnormal, sizeof x);
      return x;
    }
    case 1:
      return (bits & 1u) ? -0.0f : 0.0f;
    case 2:
      return unit * 2e-36f;  // times the input gain: around 2^-126
    case 3:
      return unit * 2e-37f;
    case 4:
      // Huge inputs push the comb memories far from the tiny range.
      return unit * 3e18f;
    default:
      return unit * 0.9f;
  }
}

TEST(Reverb, EveryLanePathMatchesFrameByFrameOnAwkwardInput) {
  // At least one lane path must exist.
  ASSERT_GE(reverbLanePathCount(), 1);
  for (int32_t p = 0; p < reverbLanePathCount(); ++p) {
    const ReverbLanes& lanes = reverbLanePath(p);
    ReverbRig rig({{param::REVERB_ROOM, 0.95f},
                   {param::REVERB_DAMP, 0.9f},
                   {param::REVERB_WET, 0.8f},
                   {param::REVERB_DRY, 0.2f},
                   {param::REVERB_WIDTH, 0.4f}});
    rig.lanes = &lanes;
    ReferenceReverb reference;
    uint32_t seed = 99;
    for (int b = 0; b < 60; ++b) {  // 15360 frames: every comb wraps at least nine times
      if (b == 40) {                // new coefficients with the buffers full
        setPosition(rig.patch->params, param::REVERB_ROOM, 0.3f);
        setPosition(rig.patch->params, param::REVERB_DAMP, 0.1f);
      }
      for (int i = 0; i < BLOCK_SIZE; ++i) {
        // Blocks 0 to 24 are tiny-only input, blocks 25 to 49 the full mix, and blocks 50 to 59
        // silence for the tail.
        rig.block.left[i] = b < 50 ? awkwardSample(seed, b < 25) : 0.0f;
        rig.block.right[i] = b < 50 ? awkwardSample(seed, b < 25) : 0.0f;
      }
      TestBlock expected = rig.block;
      rig.run();
      reference.process(expected, *rig.module);
      ASSERT_EQ(std::memcmp(rig.block.left, expected.left, sizeof expected.left), 0)
          << lanes.name << " " << b;
      ASSERT_EQ(std::memcmp(rig.block.right, expected.right, sizeof expected.right), 0)
          << lanes.name << " " << b;
    }
  }
}

}  // namespace
