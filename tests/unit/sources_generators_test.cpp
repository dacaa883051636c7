// Waveform generators, the sine table and the single-sample shapes.
#include <gtest/gtest.h>

#include <vector>

#include "records/constants.h"
#include "sources/generators.h"
#include "sources/wave_math.h"

namespace {

struct Tables : ::testing::Test {
  void SetUp() override { buildTables(); }
};

// One sample of a plain generator at phase, added to 0 with gain 1.
float plainSample(PlainGenerator gen, float phase, float drive, const void* extra = nullptr) {
  float out = 0.0f;
  // With increment 0, one frame and ring off, the sample is added to out's 0, and gain 1 with step
  // 0 leaves the clamped shape value as it is.
  GainRamp ramp{1.0f, 0.0f};
  gen(&phase, 0.0f, extra, 1, &out, 0, drive, &ramp);
  return out;
}

}  // namespace

// A second buildTables must keep both table pointers and the noise contents, so pointers taken
// earlier still see the same data.
TEST_F(Tables, BuiltOnce) {
  const float* table = sineTable;
  const float* noise = noiseTable;
  const float firstNoise = noise[0];
  buildTables();
  EXPECT_EQ(sineTable, table);
  EXPECT_EQ(noiseTable, noise);
  EXPECT_EQ(noiseTable[0], firstNoise);
  EXPECT_EQ(TWO_OVER_PI, 0.63661975f);
  EXPECT_EQ(sineTable[0], 0.0f);
  EXPECT_EQ(sineTable[1024], 1.0f);
  EXPECT_EQ(sineTable[3072], -1.0f);
  EXPECT_EQ(bandTableEntry(511, 2047), 0.0f);
}

TEST_F(Tables, ShapesAtKeyPhases) {
  const float width = PI_F;
  struct Case {
    PlainGenerator gen;
    float phase;
    float drive;
    float expected;
  };
  // Sine reads entry round(phase x 4096 / 2pi) & 4095: 6.283 gives 4095.9, which rounds to 4096
  // and wraps to entry 0. Drive scales the shape before the clamp to -1..1, so sin 3.4 x 5.5,
  // about -1.4, becomes -1. Pulse is high only while the width exceeds the phase.
  const Case cases[] = {
      {genSine, HALF_PI, 1.0f, 1.0f},  {genSine, 6.283f, 1.0f, 0.0f},  // index rounds to 4096: entry 0
      {genSine, 0.2f, 5.5f, 1.0f},                                     // sin 0.2 > 1/5.5: saturated
      {genSine, 3.4f, 5.5f, -1.0f},    {genSawUp, 0.0f, 1.0f, -1.0f},
      {genSawUp, PI_F, 1.0f, 0.0f},    {genSawDown, 0.0f, 1.0f, 1.0f},
      {genSawDown, PI_F, 1.0f, 0.0f},  {genPulse, 3.0f, 1.0f, 1.0f},
      {genPulse, PI_F, 1.0f, -1.0f},  // phase equal to the width: low
      {genTriangle, 0.0f, 1.0f, 0.0f}, {genTriangle, HALF_PI, 1.0f, 1.0f},
      {genTriangle, PI_F, 1.0f, 0.0f}, {genTriangle, 3.0f * HALF_PI, 1.0f, -1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(plainSample(c.gen, c.phase, c.drive, &width), c.expected, 1e-6) << c.phase;
  }
  // sin 0.1 x 5.5 is about 0.55, so the driven sine stays below the clamp here.
  const float small = plainSample(genSine, 0.1f, 5.5f);
  EXPECT_GT(small, 0.5f);
  EXPECT_LT(small, 1.0f);
}

TEST_F(Tables, GainRampAndPhaseAcrossARun) {
  std::vector<float> out(BLOCK_SIZE, 0.0f);
  const float width = 7.0f;  // always high: the samples show the gain
  // Steps of 1/256 are exact in float, so frame i gets exactly i/256 and the gain ends at exactly
  // 1 after the block. The phase reaches only 0.02 x 256 = 5.12, below the width of 7.
  GainRamp ramp{0.0f, 1.0f / 256.0f};
  float phase = 0.0f;
  genPulse(&phase, 0.02f, &width, BLOCK_SIZE, out.data(), 0, 1.0f, &ramp);
  for (int i = 0; i < BLOCK_SIZE; ++i) ASSERT_EQ(out[i], i / 256.0f);
  EXPECT_EQ(ramp.gain, 1.0f);
  EXPECT_FLOAT_EQ(phase, 0.02f * BLOCK_SIZE);

  // count 0 writes nothing and moves nothing.
  genPulse(&phase, 0.02f, &width, 0, out.data(), 1, 1.0f, &ramp);
  EXPECT_EQ(ramp.gain, 1.0f);
  EXPECT_FLOAT_EQ(phase, 0.02f * BLOCK_SIZE);
  EXPECT_EQ(out[0], 0.0f);

  // Ring multiplies the block.
  std::vector<float> ring(4, 0.5f);
  GainRamp flat{2.0f, 0.0f};
  phase = 0.0f;
  // Ring 1 multiplies: each 0.5 becomes 0.5 x (1 x gain 2) = 1. The gain applies after the clamp,
  // so the 2 is not clipped.
  genPulse(&phase, 0.0f, &width, 4, ring.data(), 1, 1.0f, &flat);
  EXPECT_EQ(ring, std::vector<float>(4, 1.0f));
}

TEST_F(Tables, FmScalesTheIncrementByTheBlock) {
  // depth 0: plain increments, still multiplying the block.
  std::vector<float> out(8, 0.5f);
  GainRamp ramp{1.0f, 0.0f};
  float phase = 0.0f;
  // FM generators take a depth, have no ring flag, and always multiply the block. At depth 0 the
  // phase moves 0.25 per frame, reaching 2 after 8 frames, and frame i reads 0.5 x (i x 0.25 / pi
  // - 1).
  fmSawUp(&phase, 0.25f, nullptr, 0.0f, 8, out.data(), 1.0f, &ramp);
  EXPECT_FLOAT_EQ(phase, 2.0f);
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(out[i], 0.5f * (i * 0.25f / PI_F - 1.0f)) << i;

  // depth 1 over samples of -2: the phase runs backward and turns negative,
  // where the rising saw clamps to -1.
  out.assign(8, -2.0f);
  phase = 0.5f;
  // At depth 1, samples of -2 send the phase back by 0.25 per frame, ending at -1.5. From frame 3
  // onward it is negative whether a frame reads before or after its step, and the saw's -1 times
  // the sample -2 gives 2.
  fmSawUp(&phase, 0.25f, nullptr, 1.0f, 8, out.data(), 1.0f, &ramp);
  EXPECT_FLOAT_EQ(phase, 0.5f - 8 * 0.25f);
  for (int i = 3; i < 8; ++i) EXPECT_EQ(out[i], 2.0f) << i;  // -1 x 1 x -2

  // The phase is reduced modulo 2pi every sample, keeping its sign.
  out.assign(4, 1.0f);
  phase = 6.0f;
  // 6 + 0.5 passes 2pi on the first frame, and the reduction keeps the excess, so four frames end
  // at 8 - 2pi.
  fmSine(&phase, 0.5f, nullptr, 0.0f, 4, out.data(), 1.0f, &ramp);
  EXPECT_NEAR(phase, 8.0f - TWO_PI, 1e-6);
}

TEST_F(Tables, FmPadReadsNegativePhasesOnePeriodLater) {
  std::vector<float> pad(PAD_TABLE_SIZE, 0.0f);
  pad[PAD_WAVE_SIZE - 1024] = 0.5f;  // phase 2pi - 1024 steps, or -1024 steps
  // This is -1024 steps of 2pi / 65536, the pad phase scale. The read lands on the one nonzero
  // entry and multiplies the block's 1.0 by 0.5.
  const float before = -1024.0f * TWO_PI / 65536.0f;
  float phase = before;
  float out = 1.0f;
  GainRamp ramp{1.0f, 0.0f};
  fmPad(&phase, 0.0f, pad.data(), 0.0f, 1, &out, 1.0f, &ramp);
  EXPECT_EQ(out, 0.5f);
}

TEST_F(Tables, SingleSampleShapes) {
  // The single-sample shapes return double. sineAt matches sin 1 to within 1e-15, finer than any
  // entry of a 4096-entry table would.
  EXPECT_NEAR(sineAt(1.0f), 0.8414709848078965, 1e-15);
  EXPECT_EQ(pulseAt(HALF_PI, HALF_PI), -1.0);
  EXPECT_EQ(pulseAt(HALF_PI, 1.0f), 1.0);
  EXPECT_EQ(triangleAt(HALF_PI), 1.0);
  EXPECT_NEAR(sawUpAt(0.0f), -1.0, 1e-12);
  EXPECT_NEAR(sawDownAt(0.0f), 1.0, 1e-12);
  EXPECT_EQ(bandAt(64, 6.28f), 0.0);
}

// reducePhase keeps its argument's sign like a truncated remainder: -7 gives -(7 - 2pi), and 100
// drops 15 periods (94.25) to leave about 5.75. roundToInt sends halves to even.
TEST(SourcesPhase, TruncatedRemainderIsExact) {
  struct Case {
    float x, expected;
  };
  for (const Case c :
       {Case{7.0f, 7.0f - TWO_PI}, Case{-7.0f, -(7.0f - TWO_PI)}, Case{TWO_PI, 0.0f}, Case{3.0f, 3.0f},
        Case{-3.0f, -3.0f}, Case{100.0f, static_cast<float>(100.0 - 15.0 * TWO_PI)}}) {
    EXPECT_FLOAT_EQ(reducePhase(c.x), c.expected) << c.x;
  }
  EXPECT_EQ(roundToInt(2.5), 2);
  EXPECT_EQ(roundToInt(3.5), 4);
  EXPECT_EQ(roundToInt(-0.5), 0);
}

// The plain generators against the loop they are defined by, frame by
// frame in double with a serial phase and a serial float gain ramp.
TEST_F(Tables, PlainGeneratorsMatchSerialLoop) {
  // These scales map a phase to a table index: 4096 sine entries and 65536 pad steps per 2pi.
  const float sineScale = 4096.0f / TWO_PI;
  const float padScale = 65536.0f / TWO_PI;
  static float padTable[PAD_TABLE_SIZE];
  uint32_t seed = 99;
  for (float& x : padTable) {
    // A fixed linear congruential sequence gives the same pad table on every run. Its values reach
    // past -1 and 1, so the clamp is exercised even at drive 1.
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / (1 << 22);  // -2..2
  }
  const float width = 2.5f;
  struct Shape {
    PlainGenerator gen;
    const void* extra;
    double (*at)(double phase, const float* table, float width, float scale);
    const float* table;
    float scale;
  };
  // The reference shapes are computed in double. Sine wraps its index with & 4095, while the pad
  // reference does not wrap, so every phase a run reaches must round to an index inside padTable.
  const Shape shapes[] = {
      {genSine, nullptr,
       [](double p, const float* t, float, float s) -> double { return t[roundToInt(p * s) & 4095]; },
       sineTable, sineScale},
      {genSawUp, nullptr, [](double p, const float*, float, float) { return p * INV_PI - 1.0; }, nullptr,
       0.0f},
      {genSawDown, nullptr, [](double p, const float*, float, float) { return 1.0 - p * INV_PI; }, nullptr,
       0.0f},
      {genPulse, &width, [](double p, const float*, float w, float) { return w > p ? 1.0 : -1.0; }, nullptr,
       0.0f},
      {genPad, padTable,
       [](double p, const float* t, float, float s) -> double { return t[roundToInt(p * s)]; }, padTable,
       padScale},
  };
  struct Run {
    float phase, inc;
    int32_t count;
    float drive, gain, step;
  };
  // The runs vary the count from 1 to 256 and use negative-zero and subnormal gains. Some steps
  // sit near half an ulp: in [0.5, 1) an ulp is 2^-24, so 2^-25 and 3 x 2^-25 are ties, and 2^-30
  // is lost on each add.
  const Run runs[] = {
      {0.0f, 0.05f, 126, 1.0f, 0.5f, 0.0f},
      {6.2f, 0.0004f, 201, 3.0f, 0.25f, 0.001f},
      {1.0f, 0.02f, 255, 1.5f, 0.0f, 0.0f},
      {2.0f, 0.0031f, 256, 10.0f, -0.0f, 0.0f},
      {3.0f, 0.011f, 1, 1.0f, 0.7f, -0.0027f},
      {0.3f, 1.0e-9f, 77, 1.0f, 0.9f, 0.0f},  // off the exact grid
      {1.0e-30f, 0.01f, 64, 2.0f, 1.0f, 0.0f},
      {4.5f, 0.007f, 255, 1.0f, 1.0e-40f, 1.0e-39f},
      // Ramps across binades, down to zero and below, and steps of half a unit (ties).
      {0.1f, 0.02f, 256, 1.0f, 0.01f, 0.0039f},
      {0.2f, 0.02f, 256, 1.0f, 0.9f, -0.0035156f},
      {0.2f, 0.02f, 256, 1.0f, 0.5f, 0x1p-25f},
      {0.2f, 0.02f, 255, 1.0f, 0.75f, -0x3p-25f},
      {0.2f, 0.02f, 256, 1.0f, 0.5f, 0x1p-30f},
      {0.2f, 0.02f, 256, 1.0f, 0.3f, -0.0011719f},
      {0.2f, 0.02f, 256, 1.0f, -0.0f, -0.0f},
      {0.2f, 0.02f, 256, 1.0f, 0.0f, 1.0e-7f},
  };
  for (const Shape& shape : shapes) {
    for (const Run& run : runs) {
      for (uint8_t ring : {0, 1}) {
        float expected[BLOCK_SIZE], actual[BLOCK_SIZE];
        // Frames past count keep these values in both arrays, so the generator must leave them
        // untouched. Every third frame is -0.0, so signed zeros show in the bit compare.
        for (int i = 0; i < BLOCK_SIZE; ++i)
          expected[i] = actual[i] = (i % 3 == 0) ? -0.0f : 0.37f * (i % 7) - 1.0f;
        // The reference keeps the phase in double and the gain in float, and rounds each frame's
        // value to float once.
        double p = run.phase;
        float gain = run.gain;
        for (int32_t i = 0; i < run.count; ++i) {
          double v = run.drive * shape.at(p, shape.table, width, shape.scale);
          v = v < -1.0 ? -1.0 : v;
          v = (v >= 1.0 ? 1.0 : v) * gain;
          expected[i] = static_cast<float>(ring ? v * expected[i] : v + expected[i]);
          p += run.inc;
          gain += run.step;
        }
        float phase = run.phase;
        GainRamp ramp{run.gain, run.step};
        shape.gen(&phase, run.inc, shape.extra, run.count, actual, ring, run.drive, &ramp);
        const auto bits = [](float x) { return __builtin_bit_cast(uint32_t, x); };
        for (int i = 0; i < BLOCK_SIZE; ++i) {
          ASSERT_EQ(bits(actual[i]), bits(expected[i]))
              << i << " count " << run.count << " ring " << int(ring);
        }
        // The final phase must equal the double sum rounded once to float, and the final gain must
        // equal the serial float sum.
        EXPECT_EQ(bits(phase), bits(static_cast<float>(p)));
        EXPECT_EQ(bits(ramp.gain), bits(gain));
      }
    }
  }
}

// Gain ramps as the oscillator makes them: from one level to another over
// a block, each step rounded as the serial float sum rounds it.
TEST_F(Tables, GainRampsMatchSerialSum) {
  uint32_t seed = 7;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / (1 << 24);
  };
  for (int trial = 0; trial < 400; ++trial) {
    // Every fifth trial starts at 0 and the other multiples of 3 start below 0.01. Every fourth
    // trial aims at 0, so the ramps cross binades and end at zero. 0.00390625 is 1/256.
    const float start = trial % 5 == 0 ? 0.0f : next() * (trial % 3 == 0 ? 0.01f : 1.0f);
    const float target = trial % 4 == 0 ? 0.0f : next();
    const float step = (target - start) * 0.00390625f;
    float out[BLOCK_SIZE] = {}, expected[BLOCK_SIZE] = {};
    float gain = start;
    // A pulse that stays high writes every frame's gain as it is.
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      expected[i] = gain;
      gain += step;
    }
    float phase = 0.5f;
    // A width of 100 keeps the pulse high, since the phase runs only from 0.5 to 5.62. Each frame
    // therefore adds 1 x gain to 0, which is exactly the gain.
    const float width = 100.0f;
    GainRamp ramp{start, step};
    genPulse(&phase, 0.02f, &width, BLOCK_SIZE, out, 0, 1.0f, &ramp);
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      ASSERT_EQ(__builtin_bit_cast(uint32_t, out[i]), __builtin_bit_cast(uint32_t, expected[i]))
          << trial << " frame " << i << " from " << start << " by " << step;
    }
    ASSERT_EQ(__builtin_bit_cast(uint32_t, ramp.gain), __builtin_bit_cast(uint32_t, gain)) << trial;
  }
}
