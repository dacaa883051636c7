// Filters and effects on real sound: a sine voice through the filter
// routings of the voice pipeline and through the Instrument's effect chain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "synth_fixture.h"

namespace {

double rms(const std::vector<float>& x, size_t from) {
  double sum = 0.0;
  for (size_t i = from; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(x.size() - from));
}

float maxDifference(const Sound& a, const Sound& b) {
  float m = 0.0f;
  for (size_t i = 0; i < a.left.size(); ++i) {
    m = std::max(m, std::max(std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])));
  }
  return m;
}

bool identical(const Sound& a, const Sound& b) {
  return a.left.size() == b.left.size() &&
         std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(float)) == 0 &&
         std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(float)) == 0;
}

Sound held(int note, std::initializer_list<Setting> settings, int calls) {
  Instrument* instrument = sineInstrument(settings);
  instrument->noteOn(static_cast<uint8_t>(note), 128);
  return play(instrument, calls);
}

constexpr int CALLS = 200;  // 20000 frames
constexpr size_t SETTLED = 4410;

}  // namespace

// Serial low-pass at 400 Hz (cutoff parameter 20, squared): a 3520 Hz tone
// (note 105) loses more than 30 dB, a 110 Hz tone (note 45) passes.
TEST(SynthFilters, SerialLowPassAttenuatesHighTones) {
  struct Case {
    int note;
    double lowRatio, highRatio;
  };
  for (const Case& c : {Case{105, 0.0, 0.03}, Case{45, 0.9, 1.2}}) {
    const Sound dry = held(c.note, {}, CALLS);
    const Sound wet = held(
        c.note, {{param::FLT_LP_ENABLE, 1.0}, {param::FLT_LP_CUTOFF, 20.0}, {param::FLT_LP_RESONANCE, 0.55}},
        CALLS);
    const double ratio = rms(wet.left, SETTLED) / rms(dry.left, SETTLED);
    EXPECT_GE(ratio, c.lowRatio) << c.note;
    EXPECT_LE(ratio, c.highRatio) << c.note;
  }
}

// Parallel routing feeds every enabled filter the same dry block and sums
// their outputs; with no filter enabled nothing is added back.
TEST(SynthFilters, ParallelRoutingSumsTheEnabledFilters) {
  const std::initializer_list<Setting> lowPass = {{param::FLT_LP_CUTOFF, 21.0},
                                                  {param::FLT_LP_RESONANCE, 0.55}};
  const std::initializer_list<Setting> highPass = {{param::FLT_HP_CUTOFF, 21.0},
                                                   {param::FLT_HP_RESONANCE, 0.55}};
  auto render = [&](bool lp, bool hp) {
    Instrument* instrument = sineInstrument(lowPass);
    setParams(instrument, highPass);
    setParams(instrument, {{param::FLT_ROUTING, 1.0},
                           {param::FLT_LP_ENABLE, lp ? 1.0 : 0.0},
                           {param::FLT_HP_ENABLE, hp ? 1.0 : 0.0}});
    instrument->noteOn(69, 128);
    Sound sound = play(instrument, CALLS);
    EXPECT_EQ(instrument->voices[0]->active, 1);  // the voice still sounds
    return sound;
  };
  const Sound lp = render(true, false);
  const Sound hp = render(false, true);
  const Sound both = render(true, true);
  const Sound none = render(false, false);

  EXPECT_GT(rms(lp.left, SETTLED), 0.005);
  EXPECT_GT(rms(hp.left, SETTLED), 0.005);
  EXPECT_GT(maxDifference(both, lp), 0.005f);
  for (size_t i = 0; i < both.left.size(); ++i) {
    ASSERT_NEAR(both.left[i], lp.left[i] + hp.left[i], 1e-6f) << i;
    ASSERT_NEAR(both.right[i], lp.right[i] + hp.right[i], 1e-6f) << i;
  }
  EXPECT_TRUE(none.allZero());
}

// Each stage reached through the Instrument's effect chain: with its switch
// on it changes the sound, with the same settings and the switch off the
// sound is bit for bit the dry one.
TEST(SynthEffects, EachStageChangesTheBlockOnlyWhenEnabled) {
  struct Stage {
    const char* name;
    int enable;
    std::initializer_list<Setting> settings;
  };
  const Stage stages[] = {
      {"chorus",
       param::CHORUS_ENABLE,
       {{param::CHORUS_SWEEP, 0.01},
        {param::CHORUS_RATE, 0.5},
        {param::CHORUS_DEPTH, 1.0},
        {param::CHORUS_FEEDBACK, 0.8}}},
      {"phaser", param::PHASER_ENABLE, {{param::PHASER_RATE, 1.0}, {param::PHASER_FEEDBACK, 0.5}}},
      {"distortion",
       param::DIST_ENABLE,
       {{param::DIST_MODE, 0.0}, {param::DIST_DRIVE, 1.0}, {param::DIST_BITS, 1.0}, {param::DIST_RATE, 1.0}}},
      {"delay",
       param::DELAY_ENABLE,
       {{param::DELAY_LEFT_MS, 10.0}, {param::DELAY_RIGHT_MS, 20.0}, {param::DELAY_FEEDBACK, 0.5}}},
      {"reverb",
       param::REVERB_ENABLE,
       {{param::REVERB_ROOM, 0.5},
        {param::REVERB_DAMP, 0.5},
        {param::REVERB_WET, 1.0},
        {param::REVERB_DRY, 0.5},
        {param::REVERB_WIDTH, 1.0}}},
  };
  const int calls = 40;  // 4000 frames: past the first echo and the shortest comb
  const Sound dry = held(69, {}, calls);
  for (const Stage& stage : stages) {
    for (const bool on : {false, true}) {
      Instrument* instrument = sineInstrument(stage.settings);
      setParam(instrument, stage.enable, on ? 1.0 : 0.0);
      instrument->noteOn(69, 128);
      const Sound wet = play(instrument, calls);
      if (on) {
        EXPECT_GT(maxDifference(wet, dry), 0.005f) << stage.name;
      } else {
        EXPECT_TRUE(identical(wet, dry)) << stage.name;
      }
    }
  }
}
