// Noise: the random tables, gains and their ramp, pinking, and the shared
// read position.
#include <gtest/gtest.h>

#include <vector>

#include "sources_fixture.h"
#include "support/floatbits.h"

namespace {

struct NoiseRig : SourceRig {
  std::vector<float> left = std::vector<float>(BLOCK_SIZE, 0.0f);
  std::vector<float> right = std::vector<float>(BLOCK_SIZE, 0.0f);
  NoiseModule* noise() { return patch->noise; }
  bool renderBlock() {
    return renderNoise(patch->noise, voice, vs->noiseState, StereoBlock{left.data(), right.data()});
  }
};

}  // namespace

TEST(SourcesNoise, TablesTakeTheRandomSequenceInOrder) {
  const uint32_t saved = randomSeed;
  randomSeed = 1;
  buildPhaseTable();  // the first oscillator draws first
  buildNoiseTable();
  // The generator's sequence from seed 1, kept apart from the one under test.
  uint32_t seed = 1;
  auto next = [&seed] {
    seed = seed * 214013u + 2531011u;
    return static_cast<int32_t>((seed >> 16) & 0x7FFF);
  };
  const int32_t first[] = {41, 18467, 6334, 26500, 19169};
  for (int k = 0; k < 5; ++k) {
    const int32_t r = next();
    ASSERT_EQ(r, first[k]);
    EXPECT_EQ(phaseTable[k], static_cast<float>(r / 32768.0 * TWO_PI)) << k;
  }
  for (int k = 5; k < PHASE_TABLE_SIZE; ++k) next();
  const double c = static_cast<float>(1.0 / 32767.0);
  for (int k = 0; k < 5; ++k) {
    const int32_t r = next();
    EXPECT_EQ(noiseTable[k], static_cast<float>((65538.0 * r / 32768.0 - 32766.0) * c)) << k;
  }
  EXPECT_EQ(phaseIndex, 0);
  float low = 2.0f, high = -2.0f;
  for (int k = 0; k < NOISE_TABLE_SIZE; ++k) {
    low = noiseTable[k] < low ? noiseTable[k] : low;
    high = noiseTable[k] > high ? noiseTable[k] : high;
    ASSERT_TRUE(noiseTable[k] == 0.0f || !exponentIsZero(noiseTable[k]));
  }
  EXPECT_GE(low, -0.99998f);
  EXPECT_LE(high, 1.0001f);
  randomSeed = saved;
}

TEST(SourcesNoise, GainsPanLawsAndRamp) {
  ensureSqrtTable();
  struct Case {
    int law;
    double pan, level;
    float lfo;  // level LFO output; 2 means none
    float left, right;
  };
  const float half = sqrtTable[32768];
  for (const Case c : {Case{0, 0.5, 1.0, 2, 0.5f, 0.5f}, Case{1, 0.5, 1.0, 2, half, half},
                       Case{0, 0.25, 0.5, 2, 0.375f, 0.125f}, Case{1, 1.0, 1.0, 2, 0.0f, 1.0f},
                       Case{0, 0.5, 1.0, -0.5f, 0.0f, 0.0f}, Case{0, 0.5, 1.0, 0.5f, 0.25f, 0.25f}}) {
    NoiseRig rig;
    rig.set(param::NOISE_MODE, 1);
    rig.set(param::NOISE_PAN_LAW, c.law);
    rig.set(param::NOISE_PAN, c.pan);
    rig.set(param::NOISE_LEVEL, c.level);
    if (c.lfo != 2) {
      rig.set(param::NOISE_LEVEL_LFO, 3);
      rig.vs->lfoOut[2] = c.lfo;
    }
    const float* start = rig.noise()->readPos;
    EXPECT_TRUE(rig.renderBlock());
    EXPECT_EQ(rig.vs->noiseState->gainLeft, c.left) << c.law << " " << c.pan;
    EXPECT_EQ(rig.vs->noiseState->gainRight, c.right) << c.law << " " << c.pan;
    // First block: a ramp from 0 (left takes the even entries, right the odd).
    EXPECT_EQ(rig.left[0], 0.0f);
    EXPECT_NEAR(rig.left[255], start[510] * (c.left * 255.0f / 256.0f), 1e-6);
    // Second block: a constant gain.
    std::fill(rig.left.begin(), rig.left.end(), 0.0f);
    std::fill(rig.right.begin(), rig.right.end(), 0.0f);
    start = rig.noise()->readPos;
    rig.renderBlock();
    EXPECT_FLOAT_EQ(rig.left[0], start[0] * c.left);
    EXPECT_FLOAT_EQ(rig.right[7], start[15] * c.right);
  }
}

TEST(SourcesNoise, ModesAndFinish) {
  NoiseRig rig;
  EXPECT_FALSE(rig.renderBlock());  // mode 0: off
  for (int mode = 3; mode <= 6; ++mode) {
    rig.set(param::NOISE_MODE, mode);
    rig.set(param::NOISE_LEVEL, 1.0);
    const float* start = rig.noise()->readPos;
    EXPECT_TRUE(rig.renderBlock());
    EXPECT_EQ(rig.noise()->readPos, start);
  }
  EXPECT_EQ(rig.left, std::vector<float>(BLOCK_SIZE, 0.0f));

  EXPECT_FALSE(noiseFinished(rig.noise(), rig.voice));
  rig.voice->held = 0;
  EXPECT_TRUE(noiseFinished(rig.noise(), rig.voice));
  rig.set(param::NOISE_LEVEL_ENV, 4);
  rig.vs->envStates[3]->stage = ENV_RELEASE;
  EXPECT_FALSE(noiseFinished(rig.noise(), rig.voice));
  rig.vs->envStates[3]->stage = ENV_OFF;
  EXPECT_TRUE(noiseFinished(rig.noise(), rig.voice));
}

TEST(SourcesNoise, ReadPositionIsSharedAndWrapsAfter128Blocks) {
  NoiseRig rig;
  rig.set(param::NOISE_MODE, 2);
  EXPECT_EQ(rig.noise()->readPos, noiseTable);
  rig.renderBlock();
  EXPECT_EQ(rig.noise()->readPos, noiseTable + 512);
  NoiseState other{0.0f, 0.0f};  // a second voice continues where the first stopped
  renderNoise(rig.noise(), rig.voice, &other, StereoBlock{rig.left.data(), rig.right.data()});
  EXPECT_EQ(rig.noise()->readPos, noiseTable + 1024);
  for (int b = 2; b < 127; ++b) rig.renderBlock();
  EXPECT_EQ(rig.noise()->readPos, noiseTable + 127 * 512);
  rig.renderBlock();
  EXPECT_EQ(rig.noise()->readPos, noiseTable);
}

TEST(SourcesNoise, PinkFilterImpulseResponse) {
  NoiseRig rig;
  rig.set(param::NOISE_MODE, 2);
  rig.set(param::NOISE_LEVEL, 1.0);
  rig.set(param::NOISE_PAN, 0.5);
  *rig.vs->noiseState = NoiseState{0.5f, 0.5f};  // no ramp
  std::vector<float> saved(noiseTable, noiseTable + 512);
  std::fill(noiseTable, noiseTable + 512, 0.0f);
  noiseTable[0] = 1.0f;
  rig.renderBlock();
  std::copy(saved.begin(), saved.end(), noiseTable);

  // Reference: the six poles, the direct term 0.5362 and the one-sample
  // term 0.115926, each pole state rounded to a float.
  const double gains[6] = {0.0555179, 0.0750759, 0.153852, 0.3104856, 0.5329522, -0.016898};
  const double poles[6] = {0.99886, 0.99332, 0.969, 0.8665, 0.55, -0.7616};
  float b[6] = {};
  std::vector<double> expected;
  for (int n = 0; n < 512; ++n) {
    const double w = n == 0 ? 1.0 : 0.0;
    double p = 0.5362 * w + (n == 1 ? static_cast<float>(0.115926) : 0.0);
    for (int j = 0; j < 6; ++j) {
      b[j] = static_cast<float>(poles[j] * b[j] + gains[j] * w);
      p += b[j];
    }
    expected.push_back(p * 0.5 * 0.3);
  }
  EXPECT_NEAR(rig.left[0], 1.6471856 * 0.15, 1e-6);
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    ASSERT_NEAR(rig.left[i], expected[2 * i], 1e-7) << i;
    ASSERT_NEAR(rig.right[i], expected[2 * i + 1], 1e-7) << i;
  }
  EXPECT_GT(rig.right[255], 0.0f);  // the slowest pole still rings
}

// The first pink block of a fresh module over the program's noise table
// (seed 1), bit for bit. The expected values come from
// tools/pink_reference.py, which rounds every pinking state to a float
// explicitly: an optimiser that keeps a state unrounded in the sum (GCC 12
// vectorising the filter did) shifts samples by an ulp here.
TEST(SourcesNoise, FirstPinkBlockMatchesTheReference) {
  const uint32_t saved = randomSeed;
  randomSeed = 1;
  buildPhaseTable();
  buildNoiseTable();
  randomSeed = saved;
  NoiseRig rig;
  initNoiseModule(rig.noise(), rig.patch);
  rig.set(param::NOISE_MODE, 2);
  rig.set(param::NOISE_LEVEL, 1.0);
  rig.set(param::NOISE_PAN, 0.5);
  *rig.vs->noiseState = NoiseState{0.5f, 0.5f};  // no ramp
  rig.renderBlock();

  // Printed by tools/pink_reference.py: frames 0..7 (left, right) as float bits.
  const uint32_t firstFrames[][2] = {
      {0xbe6287b9u, 0xbe90b666u},  // -0.221220866, -0.28264159
      {0x3d543334u, 0x3c27b6bcu},  // 0.0518066436, 0.0102364384
      {0xbdc1bdedu, 0xbd99ce98u},  // -0.0946005359, -0.0751010776
      {0xbd63b077u, 0x3e334aadu},  // -0.0555882119, 0.175089553
      {0xbe0ba81eu, 0x3dafecd8u},  // -0.136383504, 0.0859009624
      {0x3d86e6b2u, 0x3e368ab3u},  // 0.0658697039, 0.178263471
      {0x3e822388u, 0x3e4147d4u},  // 0.254177332, 0.188750565
      {0x3d4d3d08u, 0x3d82f190u},  // 0.0501070321, 0.0639373064
  };
  // And the FNV-1a 64 digest of all 512 samples (left, right per frame, little-endian bits).
  const uint64_t blockDigest = 0x2a84da1637bf57e8ull;

  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(floatBits(rig.left[i]), firstFrames[i][0]) << "left " << i << ": " << rig.left[i];
    EXPECT_EQ(floatBits(rig.right[i]), firstFrames[i][1]) << "right " << i << ": " << rig.right[i];
  }
  uint64_t digest = 0xcbf29ce484222325ull;
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    for (const float sample : {rig.left[i], rig.right[i]}) {
      const uint32_t b = floatBits(sample);
      for (int k = 0; k < 4; ++k) digest = (digest ^ ((b >> (8 * k)) & 0xFFu)) * 0x100000001b3ull;
    }
  }
  EXPECT_EQ(digest, blockDigest);
}
