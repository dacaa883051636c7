// Oscillator: frequency, pan and gain per channel, the gain ramp, the
// sub-runs at the phase wraps, and the ring and FM modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sources_fixture.h"

namespace {

std::vector<float> block(float fill = 0.0f) { return std::vector<float>(BLOCK_SIZE, fill); }

// Prepares and renders one channel of oscillator 0 into out; returns render's result.
bool renderChannel(SourceRig& rig, Channel channel, float* out) {
  prepareChannel(rig.osc(), rig.voice, rig.state(), channel, 0.0f, 0.0f);
  const bool sounded = render(rig.osc(), rig.state(), out, SAMPLE_RATE);
  commitChannel(rig.state(), channel);
  return sounded;
}

}  // namespace

TEST(SourcesOscillator, PhaseWrapsCutTheBlockAt880) {
  // inc = 0.06268938 rad: a period of about 100.2 samples. A rising saw
  // drops once per wrap; every sample's phase must lie in [0, 2pi).
  struct Case {
    float startPhase;
    int wraps;  // sub-runs - 1
  };
  for (const Case c : {Case{0.0f, 2}, Case{6.0f, 3}, Case{1.0f, 2}, Case{12.0f, 3}}) {
    SourceRig rig;
    rig.setOsc(0, param::OSC_WAVEFORM, WAVE_SAW_UP);
    rig.state()->phaseLeft = c.startPhase;
    rig.state()->gainEndLeft = 1.0f;  // a flat ramp at 1 (pan law side 0.5, so target 0.5)
    auto out = block();
    prepareChannel(rig.osc(), rig.voice, rig.state(), CHANNEL_LEFT, 0.0f, 0.0f);
    rig.state()->gainTarget = 1.0f;
    ASSERT_TRUE(render(rig.osc(), rig.state(), out.data(), SAMPLE_RATE));

    const float inc = 0.06268938f;
    int drops = 0;
    double phase = c.startPhase >= TWO_PI ? c.startPhase - TWO_PI : c.startPhase;
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      if (i > 0 && out[i] < out[i - 1]) ++drops;
      EXPECT_NEAR(out[i], phase / PI_F - 1.0, 2e-5) << "start " << c.startPhase << " sample " << i;
      phase += inc;
      if (phase >= TWO_PI) phase -= TWO_PI;
    }
    EXPECT_EQ(drops, c.wraps) << "start " << c.startPhase;
    // The stored phase is the reduced start plus 256 increments.
    const float reducedStart = c.startPhase >= TWO_PI ? c.startPhase - TWO_PI : c.startPhase;
    EXPECT_FLOAT_EQ(rig.state()->phase, reducedStart + 256.0f * inc);
  }
}

// A note held for minutes keeps its phase within one block's travel of 2pi,
// so its pitch does not drift as float resolution would otherwise fade.
TEST(SourcesOscillator, HeldNotePhaseStaysBounded) {
  SourceRig rig;
  rig.setOsc(0, param::OSC_WAVEFORM, WAVE_SINE);
  auto out = block();
  const float inc = 0.06268938f;
  for (int b = 0; b < 20000; ++b) {  // about two minutes at 44100 Hz
    prepareChannel(rig.osc(), rig.voice, rig.state(), CHANNEL_LEFT, 0.0f, 0.0f);
    ASSERT_TRUE(render(rig.osc(), rig.state(), out.data(), SAMPLE_RATE));
    commitChannel(rig.state(), CHANNEL_LEFT);
  }
  EXPECT_LT(rig.state()->phaseLeft, TWO_PI + 256.0f * inc);
}

TEST(SourcesOscillator, FadesInAfterStartNoteAndOutInOneBlockAfterRelease) {
  SourceRig rig;  // no level envelope: the key decides
  rig.setOsc(0, param::OSC_WAVEFORM, WAVE_PULSE);
  rig.setOsc(0, param::OSC_PULSE_WIDTH, 0.5);  // pi: +1 for the first 50 samples of a period
  rig.state()->gainEndLeft = rig.state()->gainEndRight = 0.7f;
  startNote(rig.osc(), rig.state());
  EXPECT_FALSE(isSilent(rig.osc(), rig.voice, rig.state()));

  auto left = block(), right = block();
  renderChannel(rig, CHANNEL_LEFT, left.data());
  renderChannel(rig, CHANNEL_RIGHT, right.data());
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(left[i], i * (0.5f / 256.0f)) << i;  // linear pan 0.5: target 0.5
    ASSERT_EQ(right[i], left[i]) << i;
  }
  EXPECT_EQ(rig.state()->gainEndLeft, 0.5f);

  rig.voice->held = 0;
  EXPECT_FALSE(isSilent(rig.osc(), rig.voice, rig.state()));
  left = block();
  right = block();
  renderChannel(rig, CHANNEL_LEFT, left.data());
  renderChannel(rig, CHANNEL_RIGHT, right.data());
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    ASSERT_NEAR(std::abs(left[i]), 0.5f - i * (0.5f / 256.0f), 1e-6) << i;
  }
  EXPECT_TRUE(isSilent(rig.osc(), rig.voice, rig.state()));
}

TEST(SourcesOscillator, PanLawsAndPanModulation) {
  struct Case {
    int law;
    double pan;
    float lfo;  // pan LFO output; 2 means no LFO
    float left, right;
  };
  ensureSqrtTable();
  const float half = sqrtTable[32768];
  EXPECT_FLOAT_EQ(half, 0.7071122f);
  for (const Case c :
       {Case{0, 0.5, 2, 0.5f, 0.5f}, Case{1, 0.5, 2, half, half}, Case{0, 0.25, 2, 0.75f, 0.25f},
        Case{1, 0.0, 2, 1.0f, 0.0f}, Case{1, 1.0, 2, 0.0f, 1.0f}, Case{0, 0.75, -0.5f, 1.0f, 0.0f}}) {
    SourceRig rig;
    rig.setOsc(0, param::OSC_PAN_LAW, c.law);
    rig.setOsc(0, param::OSC_PAN, c.pan);
    if (c.lfo != 2) {
      rig.setOsc(0, param::OSC_PAN_LFO, 2);
      rig.vs->lfoOut[1] = c.lfo;
    }
    prepareChannel(rig.osc(), rig.voice, rig.state(), CHANNEL_LEFT, 0.0f, 0.0f);
    EXPECT_EQ(rig.state()->gainTarget, c.left) << c.law << " " << c.pan;
    prepareChannel(rig.osc(), rig.voice, rig.state(), CHANNEL_RIGHT, 0.0f, 0.0f);
    EXPECT_EQ(rig.state()->gainTarget, c.right) << c.law << " " << c.pan;
  }
}

TEST(SourcesOscillator, FrequencyFactors) {
  struct Case {
    int octave, semitone;
    double fine, fixedPitch;
    float frequency;
  };
  for (const Case c :
       {Case{1, 0, 0, 0, 1760.0f}, Case{0, 7, 0, 0, 880.0f * 1.5833334f}, Case{-1, 12, 0, 0, 880.0f * 1.5f},
        Case{0, 0, 1, 0, 880.0f * 1.0833334f}, Case{0, 0, -1, 0, 880.0f * 0.9166667f},
        Case{0, 0, 0, 25, 625.0f}, Case{0, -12, 0, 0, 0.0f}}) {
    SourceRig rig;
    rig.setOsc(0, param::OSC_OCTAVE, c.octave);
    rig.setOsc(0, param::OSC_SEMITONE, c.semitone);
    rig.setOsc(0, param::OSC_FINE_LEFT, c.fine);
    rig.setOsc(0, param::OSC_FIXED_PITCH, c.fixedPitch);
    prepareChannel(rig.osc(), rig.voice, rig.state(), CHANNEL_LEFT, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(rig.state()->frequency, c.frequency) << c.octave << " " << c.semitone << " " << c.fine;
  }
  // A frequency below 1 renders nothing but still sounds.
  SourceRig rig;
  rig.setOsc(0, param::OSC_SEMITONE, -12);
  auto out = block(0.25f);
  rig.state()->phaseLeft = 1.0f;
  EXPECT_TRUE(renderChannel(rig, CHANNEL_LEFT, out.data()));
  EXPECT_EQ(out, block(0.25f));
  EXPECT_EQ(rig.state()->phaseLeft, 1.0f);
}

TEST(SourcesOscillator, DetuneSpreadIsClampedAndPulseWidthFollowsTheParameter) {
  SourceRig rig;
  rig.setOsc(0, param::OSC_FINE_LEFT, 1.0);
  prepareChannel(rig.osc(), rig.voice, rig.state(), CHANNEL_LEFT, 0.0f, 1.0f);  // 64 + 16 -> 64
  EXPECT_FLOAT_EQ(rig.state()->frequency, 880.0f * 1.0833334f);
  rig.setOsc(0, param::OSC_PULSE_WIDTH, 0.5);
  prepareChannel(rig.osc(), rig.voice, rig.state(), CHANNEL_LEFT, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(rig.state()->pulseWidth, PI_F);
  // Under modulation the left channel runs on runTime, the right on noteTime.
  rig.setOsc(0, param::OSC_PWM_RATE, 1.0);
  rig.vs->runTime = 0.25f;
  rig.vs->noteTime = 0.0f;
  prepareChannel(rig.osc(), rig.voice, rig.state(), CHANNEL_LEFT, 0.0f, 0.0f);
  EXPECT_NEAR(rig.state()->pulseWidth, PI_F + 2.984513f, 1e-5);
  prepareChannel(rig.osc(), rig.voice, rig.state(), CHANNEL_RIGHT, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(rig.state()->pulseWidth, PI_F);
}

TEST(SourcesOscillator, RingAndFmOnAnEmptyBlockStayZero) {
  for (int mode : {OSC_RING, OSC_FM}) {
    for (int wave = WAVE_SINE; wave <= WAVE_TABLE7; ++wave) {
      SourceRig rig;
      rig.setOsc(0, param::OSC_MODE, mode);
      rig.setOsc(0, param::OSC_WAVEFORM, wave);
      rig.setOsc(0, param::OSC_DRIVE, 10.0);
      rig.state()->gainEndLeft = 1.0f;
      auto out = block();
      EXPECT_TRUE(renderChannel(rig, CHANNEL_LEFT, out.data()));
      for (float s : out) ASSERT_EQ(s, 0.0f) << "mode " << mode << " wave " << wave;
    }
  }
}

TEST(SourcesOscillator, BandTablesReadZeros) {
  struct Case {
    int mode;
    float expected;  // every sample of a block of ones afterwards
  };
  for (const Case c : {Case{OSC_ADD, 1.0f}, Case{OSC_RING, 0.0f}, Case{OSC_FM, 0.0f}}) {
    for (int wave = WAVE_TABLE1; wave <= WAVE_TABLE7; ++wave) {
      SourceRig rig;
      rig.setOsc(0, param::OSC_MODE, c.mode);
      rig.setOsc(0, param::OSC_WAVEFORM, wave);
      rig.state()->gainEndLeft = 1.0f;
      auto out = block(1.0f);
      EXPECT_TRUE(renderChannel(rig, CHANNEL_LEFT, out.data()));
      for (float s : out) ASSERT_EQ(s, c.expected) << "mode " << c.mode << " wave " << wave;
    }
  }
}

TEST(SourcesOscillator, WaveformOffIsSilentAndRendersNothing) {
  SourceRig rig;
  rig.setOsc(0, param::OSC_WAVEFORM, WAVE_OFF);
  EXPECT_TRUE(isSilent(rig.osc(), rig.voice, rig.state()));
  auto out = block(0.5f);
  EXPECT_FALSE(renderChannel(rig, CHANNEL_LEFT, out.data()));
  EXPECT_EQ(out, block(0.5f));
}

TEST(SourcesOscillator, LevelEnvelopeDecidesSilenceAndGain) {
  SourceRig rig;
  rig.setOsc(0, param::OSC_LEVEL_ENV, 2);
  rig.vs->envOut[1] = 0.5f;
  rig.vs->envStates[1]->stage = ENV_SUSTAIN;
  rig.voice->held = 0;  // the envelope, not the key, keeps it sounding
  EXPECT_FALSE(isSilent(rig.osc(), rig.voice, rig.state()));
  prepareChannel(rig.osc(), rig.voice, rig.state(), CHANNEL_LEFT, 0.0f, 0.0f);
  EXPECT_EQ(rig.state()->gainTarget, 0.25f);  // pan 0.5 x level 1 x envelope 0.5
  rig.vs->envStates[1]->stage = ENV_OFF;
  prepareChannel(rig.osc(), rig.voice, rig.state(), CHANNEL_LEFT, 0.0f, 0.0f);
  EXPECT_EQ(rig.state()->gainTarget, 0.0f);
  EXPECT_TRUE(isSilent(rig.osc(), rig.voice, rig.state()));  // both gain ends are 0
}

TEST(SourcesOscillator, PadBeforeItsTableIsBuiltPlaysSilence) {
  // Before the start-up build the table is missing or all zeros.
  SourceRig rig;
  rig.setOsc(0, param::OSC_WAVEFORM, WAVE_PAD);
  rig.state()->gainEndLeft = 1.0f;
  auto out = block(0.5f);
  EXPECT_TRUE(renderChannel(rig, CHANNEL_LEFT, out.data()));
  EXPECT_EQ(out, block(0.5f));
  EXPECT_GT(rig.state()->phaseLeft, 0.0f);  // the phase still runs
}

TEST(SourcesOscillator, FmModeRunsTheWholeBlockWithAReducedPhase) {
  // Depth 0: the block only multiplies; drive is squared (1.5 -> 2.25).
  SourceRig rig;
  rig.setOsc(0, param::OSC_MODE, OSC_FM);
  rig.setOsc(0, param::OSC_WAVEFORM, WAVE_SAW_DOWN);
  rig.setOsc(0, param::OSC_DRIVE, 1.5);
  rig.state()->gainEndLeft = 1.0f;
  rig.state()->phaseLeft = 6.0f;
  auto out = block(0.5f);
  prepareChannel(rig.osc(), rig.voice, rig.state(), CHANNEL_LEFT, 0.0f, 0.0f);
  rig.state()->gainTarget = 1.0f;
  ASSERT_TRUE(render(rig.osc(), rig.state(), out.data(), SAMPLE_RATE));
  double phase = 6.0;
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    const double v = std::min(1.0, std::max(-1.0, 2.25 * (1.0 - phase / PI_F)));
    ASSERT_NEAR(out[i], 0.5 * v, 2e-5) << i;
    phase += 0.06268938;
    if (phase >= TWO_PI) phase -= TWO_PI;
  }
  EXPECT_NEAR(rig.state()->phase, phase, 1e-4);  // stored reduced, unlike add mode
}

// Each stored field is one rounding of a double intermediate. Every row is
// a case where rounding in between (float fine, float detune factor, float
// pan index, a two-step gain product) gives the neighbouring float.
TEST(SourcesOscillator, PrepareChannelRoundsEachFieldOnce) {
  struct Row {
    const char* what;
    uint32_t pitch;      // Voice pitch, float bits
    float finePosition;  // osc_fine_left/right position (0.5 = no detune)
    float detuneSpread;
    float panPosition;  // osc_pan, range 0..1: value = position
    int law;
    uint32_t level;  // osc_level, float bits of the value
    float velocity;
    Channel channel;
    uint32_t gainTarget;  // float bits
    uint32_t frequency;   // float bits
  };
  const uint32_t ONE = 0x3f800000u;
  const Row rows[] = {
      // sqrtTable[32768] = 0.70711219 x 0x3e95d6d9 x 46/128: 0x3d984ec4 in two float steps.
      {"gain", 0x445c0000u, 0.5f, 0.0f, 0.5f, 1, 0x3e95d6d9u, 46.0f / 128.0f, CHANNEL_LEFT, 0x3d984ec3u,
       0x445c0000u},
      // x = 16 x 4/7 = 9.142857551574707: 0x4426c271 with a float factor.
      {"detune factor", 0x4424cc34u, 0.5f, 4.0f / 7.0f, 0.5f, 0, ONE, 1.0f, CHANNEL_LEFT, 0x3f000000u,
       0x4426c272u},
      // fine = 0.29999995 (byte 65): x = 1.7279991760255216; from a float fine
      // x = 1.727999210357666 and the frequency ends on 0x445c7f0f.
      {"fine", 0x445c0056u, 65 * 0.01f, 0.0f, 0.5f, 0, ONE, 1.0f, CHANNEL_LEFT, 0x3f000000u, 0x445c7f0eu},
      // side 0.7503395080566406: 65535 x side = 49173.4997 -> entry 49173
      // (rounded to a float first it is 49173.5 -> entry 49174, 0x3f5dc0f9).
      {"pan index", 0x445c0000u, 0.5f, 0.0f, 0.7503395080566406f, 1, ONE, 1.0f, CHANNEL_RIGHT, 0x3f5dc066u,
       0x445c0000u},
  };
  for (const Row& r : rows) {
    SourceRig rig;
    const int32_t base = param::oscBase(0);
    setPosition(rig.patch->params, base + param::OSC_FINE_LEFT, r.finePosition);
    setPosition(rig.patch->params, base + param::OSC_FINE_RIGHT, r.finePosition);
    setPosition(rig.patch->params, base + param::OSC_PAN, r.panPosition);
    setPosition(rig.patch->params, base + param::OSC_LEVEL, floatFromBits(r.level));
    rig.setOsc(0, param::OSC_PAN_LAW, r.law);
    rig.voice->pitch = floatFromBits(r.pitch);
    rig.voice->velocity = r.velocity;
    prepareChannel(rig.osc(), rig.voice, rig.state(), r.channel, 0.0f, r.detuneSpread);
    EXPECT_EQ(floatBits(rig.state()->gainTarget), r.gainTarget) << r.what << ": " << rig.state()->gainTarget;
    EXPECT_EQ(floatBits(rig.state()->frequency), r.frequency) << r.what << ": " << rig.state()->frequency;
  }
}

// The FM depth is the square of the value, rounded once: preset byte 30 on
// the range 0..3 is 0.89999994, whose float square would be 0x3f4f5c28.
TEST(SourcesOscillator, FmDepthIsTheValueSquaredRoundedOnce) {
  SourceRig rig;
  setPosition(rig.patch->params, param::oscBase(0) + param::OSC_FM_DEPTH, 30 * 0.01f);
  EXPECT_EQ(floatBits(fmDepth(rig.osc())), 0x3f4f5c27u);
}
