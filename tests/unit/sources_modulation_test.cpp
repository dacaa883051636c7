// Envelopes and LFOs: step law, stages, curve, LFO shapes and combination.
#include <gtest/gtest.h>

#include <cmath>

#include "sources_fixture.h"

namespace {

// This rig runs envelope 0 of the patch on a state of its own that starts off at level 0. shape
// sets the envelope's parameters by value.
struct EnvelopeRig : SourceRig {
  EnvelopeState env{0.0f, ENV_OFF};
  // attack, decay, sustain, release, curve, peak
  void shape(double a, double d, double s, double r, double curve = 0.5, double peak = 1.0) {
    const int32_t base = param::envBase(0);
    set(base + param::ENV_ATTACK_TIME, a);
    set(base + param::ENV_DECAY_TIME, d);
    set(base + param::ENV_SUSTAIN_LEVEL, s);
    set(base + param::ENV_RELEASE_TIME, r);
    set(base + param::ENV_CURVE, curve);
    set(base + param::ENV_PEAK, peak);
  }
  float step() {
    const EnvelopeModule* module = patch->envelopes[0];
    // One call is one block. The step sizes come from envelopeSteps for this module's key, and the
    // return value is the curved output rather than env.level.
    return updateEnvelope(&env, module, envelopeSteps(envelopeStepsKey(module)));
  }
  // Blocks until the stage leaves `stage`.
  int blocksIn(int32_t stage) {
    int blocks = 0;
    while (env.stage == stage && blocks < 100000) {
      step();
      ++blocks;
    }
    return blocks;
  }
};

}  // namespace

TEST(SourcesEnvelope, StepsFollowTheLogarithmicLaw) {
  struct Case {
    double time;
    int attackBlocks;   // 0 -> 1
    int decayBlocks;    // 1 -> sustain 0
    int releaseBlocks;  // 1 -> 0
  };
  // Above time 0, decay and release take about four times the attack's blocks. At time 0 the
  // release step of 0.133 needs 8 blocks to fall from 1, and the attack step of 0.5321 needs 2 to
  // rise.
  for (const Case c : {Case{0.0, 2, 1, 8}, Case{0.25, 14, 56, 56}, Case{0.5, 27, 108, 108},
                       Case{0.75, 62, 246, 246}, Case{1.0, 632, 2526, 2526}}) {
    EnvelopeRig rig;
    rig.shape(c.time, c.time, 0.0, c.time);
    triggerEnvelope(&rig.env);
    EXPECT_EQ(rig.blocksIn(ENV_ATTACK), c.attackBlocks) << c.time;
    EXPECT_EQ(rig.env.level, 1.0f);
    EXPECT_EQ(rig.blocksIn(ENV_DECAY), c.decayBlocks) << c.time;
    EXPECT_EQ(rig.env.stage, ENV_SUSTAIN);
    // Sustain is 0 here, so the level is set back to 1 to time a full release.
    rig.env.level = 1.0f;
    releaseEnvelope(&rig.env);
    EXPECT_EQ(rig.blocksIn(ENV_RELEASE), c.releaseBlocks) << c.time;
    EXPECT_TRUE(envelopeFinished(&rig.env));
    EXPECT_EQ(rig.env.level, 0.0f);
  }
}

TEST(SourcesEnvelope, FastAttackAndOneBlockDecay) {
  EnvelopeRig rig;
  rig.shape(0.0, 0.0, 0.5, 0.0, 0.5, 0.5);
  triggerEnvelope(&rig.env);
  EXPECT_NEAR(rig.step(), 0.5, 1e-6);  // attack step 0.5321 passes the peak 0.5
  EXPECT_EQ(rig.env.stage, ENV_DECAY);
  EXPECT_NEAR(rig.step(), 0.25, 1e-6);  // one block lands on sustain x peak
  EXPECT_EQ(rig.env.stage, ENV_SUSTAIN);

  EnvelopeRig full;
  full.shape(0.0, 0.5, 0.5, 0.5);
  triggerEnvelope(&full.env);
  // At peak 1 the first 0.5321 step stays in attack, and the second clamps at 1 and switches to
  // decay.
  EXPECT_NEAR(full.step(), 0.5321, 1e-4);
  EXPECT_EQ(full.env.stage, ENV_ATTACK);
  EXPECT_EQ(full.step(), 1.0f);
  EXPECT_EQ(full.env.stage, ENV_DECAY);
}

TEST(SourcesEnvelope, SustainAimsAtTheSustainLevelItself) {
  struct Case {
    double peak, sustain;
  };
  // Decay ends at peak x sustain, and then the sustain stage moves the level toward the sustain
  // value itself. From 0.5 up to 1 at 0.009268 per block takes 54 blocks, well inside the 200 that
  // follow.
  for (const Case c : {Case{0.5, 1.0}, Case{0.0, 0.6}, Case{1.0, 0.0}}) {
    EnvelopeRig rig;
    rig.shape(0.0, 0.5, c.sustain, 0.0, 0.5, c.peak);
    triggerEnvelope(&rig.env);
    rig.blocksIn(ENV_ATTACK);
    rig.blocksIn(ENV_DECAY);
    ASSERT_EQ(rig.env.stage, ENV_SUSTAIN);
    const float start = rig.env.level;
    EXPECT_NEAR(start, c.peak * c.sustain, 1e-6);
    // The comma runs one step and then reads the level, because step returns the curved output.
    const float next = (rig.step(), rig.env.level);
    // Only the rising cases check the step size; at peak 1 and sustain 0 the level starts at 0 and
    // stays there.
    if (c.sustain > start) {
      EXPECT_NEAR(next - start, 0.009268, 1e-5) << c.peak;  // |decayStep| per block
    }
    for (int i = 0; i < 200; ++i) rig.step();
    EXPECT_EQ(rig.env.level, static_cast<float>(c.sustain)) << c.peak;
    EXPECT_EQ(rig.env.stage, ENV_SUSTAIN);
  }
  // Sustain 0: off one block after the note-off (release 0 takes 0.133 per block).
  EnvelopeRig rig;
  rig.shape(0.0, 0.0, 0.0, 0.0);
  triggerEnvelope(&rig.env);
  // An attack of 2 blocks plus a decay of 1 reaches sustain in 3. From level 0, one release block
  // then ends the envelope.
  for (int i = 0; i < 3; ++i) rig.step();
  EXPECT_EQ(rig.env.stage, ENV_SUSTAIN);
  releaseEnvelope(&rig.env);
  rig.step();
  EXPECT_TRUE(envelopeFinished(&rig.env));
}

TEST(SourcesEnvelope, CurveExponent) {
  struct Case {
    double curve, exponent;
  };
  // The exponent is linear on each half: 0.1 + 1.8 x curve up to 0.5 (0.25 gives 0.55), then 1 +
  // 20 x (curve - 0.5) (0.75 gives 6).
  for (const Case c : {Case{0.5, 1.0}, Case{1.0, 11.0}, Case{0.0, 0.1}, Case{0.25, 0.55}, Case{0.75, 6.0}}) {
    EnvelopeRig rig;
    rig.shape(0.0, 0.0, 0.0, 0.0, c.curve);
    rig.env = EnvelopeState{0.6f, ENV_OFF};  // off: the level stays
    EXPECT_NEAR(rig.step(), std::pow(0.6f, c.exponent), 1e-6) << c.curve;
  }
  EnvelopeRig rig;
  rig.shape(0.0, 0.0, 0.0, 0.0, 0.0);
  EXPECT_EQ(rig.step(), 0.0f);  // level 0 gives 0 for any exponent
}

// Trigger and release change only the stage; reset also zeroes the level.
TEST(SourcesEnvelope, ResetTriggerRelease) {
  EnvelopeState env{0.3f, ENV_SUSTAIN};
  triggerEnvelope(&env);
  EXPECT_EQ(env.stage, ENV_ATTACK);
  EXPECT_EQ(env.level, 0.3f);
  releaseEnvelope(&env);
  EXPECT_EQ(env.stage, ENV_RELEASE);
  EXPECT_EQ(env.level, 0.3f);
  resetEnvelope(&env);
  EXPECT_EQ(env.stage, ENV_OFF);
  EXPECT_EQ(env.level, 0.0f);
}

TEST(SourcesLfo, RateZeroReadsPhaseZero) {
  struct Case {
    int shape;
    float expected;
  };
  // At rate 0 every shape reads phase 0 times amount 0.5, giving -0.5 for saw up, 0.5 for saw down
  // and pulse, and 0 for sine and triangle. The stored time stays 3.7, and the third argument, the
  // previous LFO's value, is 0.
  for (const Case c :
       {Case{WAVE_OFF, 0.0f}, Case{WAVE_SINE, 0.0f}, Case{WAVE_SAW_UP, -0.5f}, Case{WAVE_SAW_DOWN, 0.5f},
        Case{WAVE_PULSE, 0.5f}, Case{WAVE_TRIANGLE, 0.0f}, Case{6, 0.0f}, Case{13, 0.0f}}) {
    SourceRig rig;
    const int32_t base = param::lfoBase(0);
    rig.set(base + param::LFO_SHAPE, c.shape);
    rig.set(base + param::LFO_AMOUNT, 0.5);
    *rig.vs->lfoTime[0] = 3.7f;
    EXPECT_EQ(lfoValue(rig.patch->lfos[0], rig.vs->lfoTime[0], 0.0f), c.expected) << c.shape;
    EXPECT_EQ(*rig.vs->lfoTime[0], 3.7f);
  }
}

TEST(SourcesLfo, PhaseFromTimeAndRate) {
  SourceRig rig;
  const int32_t base = param::lfoBase(0);
  rig.set(base + param::LFO_AMOUNT, 1.0);
  rig.set(base + param::LFO_RATE, 1.0);  // 1 Hz
  // At 1 Hz the phase is 2pi x time: 1.25 s wraps to pi/2, and 0.75 s is 3pi/2, where the triangle
  // is -1.
  struct Case {
    int shape;
    float time;
    float expected;
  };
  // At a quarter period x is exactly pi/2: the pulse is already low.
  for (const Case c :
       {Case{WAVE_PULSE, 0.25f, -1.0f}, Case{WAVE_TRIANGLE, 0.25f, 1.0f}, Case{WAVE_SINE, 0.25f, 1.0f},
        Case{WAVE_SINE, 1.25f, 1.0f}, Case{WAVE_TRIANGLE, 0.75f, -1.0f}}) {
    rig.set(base + param::LFO_SHAPE, c.shape);
    *rig.vs->lfoTime[0] = c.time;
    EXPECT_NEAR(lfoValue(rig.patch->lfos[0], rig.vs->lfoTime[0], 0.0f), c.expected, 1e-6) << c.shape;
  }
  resetLfo(rig.vs->lfoTime[0]);
  EXPECT_EQ(*rig.vs->lfoTime[0], 0.0f);
}

TEST(SourcesLfo, CombineWithThePreviousLfo) {
  // Mode 1 adds and clamps to -1..1 (0.5 + 0.8 gives 1, and 0.5 - 0.2 gives 0.3). Mode 2
  // multiplies (0.4), and mode 0 keeps the LFO's own output. Shape off gives 0 even when adding,
  // and shape 7 passes 0.8 through when adding and gives 0 when multiplying.
  struct Case {
    int shape, mode;
    float prev, expected;
  };
  // Own output 0.5: a falling saw at phase 0 with amount 0.5.
  for (const Case c : {Case{WAVE_SAW_DOWN, 1, 0.8f, 1.0f}, Case{WAVE_SAW_DOWN, 1, -0.2f, 0.3f},
                       Case{WAVE_SAW_UP, 1, -0.8f, -1.0f}, Case{WAVE_SAW_DOWN, 2, 0.8f, 0.4f},
                       Case{WAVE_SAW_DOWN, 0, 0.8f, 0.5f}, Case{WAVE_OFF, 1, 0.8f, 0.0f},
                       Case{7, 1, 0.8f, 0.8f}, Case{7, 2, 0.8f, 0.0f}}) {
    SourceRig rig;
    // LFO 1 combines with LFO 0, whose value arrives as prev, in the mode set by the lfoCombine(1)
    // parameter.
    const int32_t base = param::lfoBase(1);
    rig.set(base + param::LFO_SHAPE, c.shape);
    rig.set(base + param::LFO_AMOUNT, 0.5);
    rig.set(param::lfoCombine(1), c.mode);
    EXPECT_FLOAT_EQ(lfoValue(rig.patch->lfos[1], rig.vs->lfoTime[1], c.prev), c.expected)
        << c.shape << " " << c.mode << " " << c.prev;
  }
}
