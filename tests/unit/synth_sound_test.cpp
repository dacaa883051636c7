// The merged synthesizer as a whole: notes played through real Instruments,
// measured on the sound they produce.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sources/oscillator.h"
#include "sources/pad.h"
#include "synth/envelope.h"
#include "synth_fixture.h"

namespace {

constexpr double PI = 3.141592653589793;

// Fundamental from the rising zero crossings (linearly interpolated) of the
// frames from `from` on.
double zeroCrossingFrequency(const std::vector<float>& x, size_t from) {
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (size_t i = from + 1; i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / (static_cast<double>(x[i - 1]) - x[i]);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  return (crossings - 1) * static_cast<double>(SAMPLE_RATE) / (last - first);
}

// The detune offset d of a frequency value: f = pitch * (1 + 16 d / 768).
double detuneOffset(double frequency, double pitch) { return (frequency / pitch - 1.0) * 48.0; }

// A phase increment per sample back to the frequency value: inc = f * pi / rate.
double frequencyOfPhase(float phaseAfterOneBlock) {
  return phaseAfterOneBlock / static_cast<double>(BLOCK_SIZE) * SAMPLE_RATE / PI;
}

}  // namespace

TEST(SynthSound, HeldA4SoundsAt439_96Hz) {
  Instrument* instrument = sineInstrument();
  instrument->noteOn(69, 128);  // velocity factor 1
  const Sound sound = play(instrument, 3 * SAMPLE_RATE / PUMP_FRAMES);
  const size_t settled = SAMPLE_RATE / 10;
  // pitchTable[69] = 879.914 and the oscillator sounds at half its value.
  EXPECT_NEAR(zeroCrossingFrequency(sound.left, settled), 439.957, 0.002);
  EXPECT_NEAR(zeroCrossingFrequency(sound.right, settled), 439.957, 0.002);
  // Level 1 x linear pan 0.5 x velocity 1 x volume gain 0.1.
  EXPECT_NEAR(sound.peak(settled), 0.05f, 1e-4f);
}

TEST(SynthSound, UnisonDetuneOffsetsPerVoiceAndChannel) {
  Instrument* instrument = sineInstrument({{param::UNISON_VOICES, 4.0}, {param::UNISON_DETUNE, 1.0}});
  instrument->noteOn(69, 128);
  play(instrument, 1);
  const Voice* voice = instrument->voices[0];
  ASSERT_EQ(voice->active, 1);
  for (int u = 0; u < 4; ++u) {
    const OscillatorState* s = voice->state->oscStates[3 * u];
    // Every unison voice starts from phase 0, so one block's phase is 256 increments.
    EXPECT_NEAR(detuneOffset(frequencyOfPhase(s->phaseLeft), voice->pitch), 0.25 * u, 1e-4) << u;
    EXPECT_NEAR(detuneOffset(frequencyOfPhase(s->phaseRight), voice->pitch), -0.25 * u, 1e-4) << u;
    // The state keeps the frequency of the channel rendered last: the right.
    EXPECT_NEAR(detuneOffset(s->frequency, voice->pitch), -0.25 * u, 1e-6) << u;
    EXPECT_GT(s->gainEndLeft, 0.0f) << u;
    EXPECT_GT(s->gainEndRight, 0.0f) << u;
  }
  // Oscillators 1 and 2 are off and never leave their zero state.
  EXPECT_EQ(voice->state->oscStates[1]->phaseLeft, 0.0f);
}

// A pad oscillator built the way start-up builds it, without a Player.
TEST(SynthSound, PrecomputedPadOscillatorSounds) {
  Instrument* instrument = sineInstrument();
  const int osc = param::oscBase(0);
  setParams(instrument, {{osc + param::OSC_WAVEFORM, WAVE_PAD},
                         {osc + param::OSC_PULSE_WIDTH, 0.26},  // bandwidth
                         {osc + param::OSC_PWM_RATE, 0.5},      // roll-off
                         {osc + param::OSC_PAD_HARMONICS, 0.2},
                         {param::oscPadProfile(0), 3.0},
                         {param::oscPadBwScale(0), 0.25}});
  const ParamBank* bank = instrument->patches[0]->params;
  PadWavetable* pad = &instrument->patches[0]->oscillators[0]->pad;
  padConfigure(pad, intValue(bank, param::oscPadProfile(0)),
               static_cast<float>(value(bank, osc + param::OSC_PULSE_WIDTH)),
               static_cast<float>(value(bank, param::oscPadBwScale(0))),
               static_cast<float>(value(bank, osc + param::OSC_PWM_RATE)),
               static_cast<float>(value(bank, osc + param::OSC_PAD_HARMONICS)), SAMPLE_RATE);
  padRebuild(pad);
  ASSERT_NE(pad->table, nullptr);
  float peak = 0.0f;
  for (int j = 0; j < 65536; ++j) peak = std::max(peak, std::fabs(pad->table[j]));
  EXPECT_NEAR(peak, 1.0 / 1.4142, 1e-6);

  const float* built = pad->table;
  instrument->noteOn(69, 128);
  const Sound sound = play(instrument, 40);
  EXPECT_GT(sound.peak(), 0.01f);
  EXPECT_LE(sound.peak(), 0.05f / 1.4142f + 1e-6f);
  // The oscillator's own configure sees the start-up values: no rebuild pending.
  EXPECT_EQ(pad->dirty, 0);
  EXPECT_EQ(pad->table, built);
}

TEST(SynthSound, NoiseSoundsUntilNoteOffWithoutLevelEnvelope) {
  for (const double mode : {1.0, 2.0}) {  // white, pink
    Instrument* instrument = sineInstrument({{param::oscBase(0) + param::OSC_WAVEFORM, WAVE_OFF},
                                             {param::NOISE_MODE, mode},
                                             {param::NOISE_LEVEL, 1.0},
                                             {param::NOISE_PAN, 0.5}});
    instrument->noteOn(60, 128);
    Sound held = play(instrument, 20);
    EXPECT_GT(held.peak(), 0.01f) << mode;
    // Both channels carry noise of their own.
    EXPECT_NE(std::memcmp(held.left.data(), held.right.data(), held.left.size() * sizeof(float)), 0) << mode;

    instrument->noteOff(60);
    // At most the rest of the current block still plays; the next block finds
    // the noise finished, frees the voice and is silent.
    Sound after = play(instrument, 3);
    EXPECT_EQ(instrument->voices[0]->active, 0) << mode;
    play(instrument, 20, &after);
    EXPECT_TRUE(after.allZero(BLOCK_SIZE)) << mode;
  }
}

TEST(SynthSound, ReleaseFadesFreesTheVoiceAndTheInstrumentSleeps) {
  Instrument* instrument = sineInstrument();
  setParam(instrument, param::envBase(0) + param::ENV_RELEASE_TIME, 0.25);  // 56 blocks from 1 to 0
  instrument->noteOn(69, 128);
  play(instrument, 50);
  instrument->noteOff(69);
  const Voice* voice = instrument->voices[0];

  Sound fade;
  int freedAfter = 0;
  while (voice->active == 1 && freedAfter < 1000) {
    play(instrument, 1, &fade);
    ++freedAfter;
  }
  // 56 release blocks and one fading block, 100 frames per call.
  EXPECT_GE(freedAfter, 55 * BLOCK_SIZE / PUMP_FRAMES);
  EXPECT_LE(freedAfter, 59 * BLOCK_SIZE / PUMP_FRAMES);
  // The level falls block by block: every stretch of 4 blocks is quieter.
  const size_t stretch = 4 * BLOCK_SIZE;
  for (size_t from = 0; from + 2 * stretch < fade.left.size(); from += stretch) {
    EXPECT_LT(fade.part(from + stretch, stretch).peak(), fade.part(from, stretch).peak()) << from;
  }

  Sound silence;
  int calls = 0;
  // A call of two pieces can step the counter from 999 to 1001: dormant is 1000 or more.
  while (instrument->activity[0] < ACTIVITY_DORMANT && calls < 2000) {
    play(instrument, 1, &silence);
    ++calls;
  }
  EXPECT_GE(instrument->activity[0], ACTIVITY_DORMANT);
  EXPECT_LE(calls, 726);
  EXPECT_TRUE(silence.allZero(BLOCK_SIZE));
  // Dormant: a render adds nothing and keeps the block position.
  const int32_t position = instrument->blockPos[0];
  float left[PUMP_FRAMES], right[PUMP_FRAMES];
  for (int i = 0; i < PUMP_FRAMES; ++i) left[i] = right[i] = 0.25f;
  instrument->render(StereoBlock{left, right});
  for (int i = 0; i < PUMP_FRAMES; ++i) ASSERT_TRUE(left[i] == 0.25f && right[i] == 0.25f) << i;
  EXPECT_EQ(instrument->blockPos[0], position);
}

// Fresh Instruments playing the same notes give the same samples, bit for bit.
TEST(SynthSound, SameNotesRenderIdentically) {
  const int osc1 = param::oscBase(1);
  auto perform = [&]() {
    Instrument* instrument = sineInstrument({{param::UNISON_VOICES, 3.0},
                                             {param::UNISON_DETUNE, 0.6},
                                             {param::UNISON_SPREAD, 0.5},
                                             {osc1 + param::OSC_WAVEFORM, WAVE_SAW_UP},
                                             {osc1 + param::OSC_LEVEL, 0.5},
                                             {osc1 + param::OSC_PAN, 0.3},
                                             {osc1 + param::OSC_DRIVE, 1.0},
                                             {osc1 + param::OSC_OCTAVE, -1.0},
                                             {osc1 + param::OSC_SEMITONE, 0.0},
                                             {osc1 + param::OSC_FINE_LEFT, 0.1},
                                             {osc1 + param::OSC_FINE_RIGHT, -0.1},
                                             {param::NOISE_MODE, 2.0},
                                             {param::NOISE_LEVEL, 0.2},
                                             {param::NOISE_LEVEL_ENV, 1.0},
                                             {param::NOISE_PAN, 0.5},
                                             {param::FLT_LP_ENABLE, 1.0},
                                             {param::FLT_LP_CUTOFF, 40.0},
                                             {param::FLT_LP_RESONANCE, 0.55},
                                             {param::lfoBase(0) + param::LFO_SHAPE, WAVE_SINE},
                                             {param::lfoBase(0) + param::LFO_RATE, 2.0},
                                             {param::lfoBase(0) + param::LFO_AMOUNT, 1.0},
                                             {param::FLT_LP_CUTOFF_LFO, 1.0},
                                             {param::CHORUS_ENABLE, 1.0},
                                             {param::CHORUS_SWEEP, 0.01},
                                             {param::CHORUS_RATE, 0.5},
                                             {param::CHORUS_DEPTH, 0.5},
                                             {param::CHORUS_FEEDBACK, 0.3},
                                             {param::DELAY_ENABLE, 1.0},
                                             {param::DELAY_LEFT_MS, 30.0},
                                             {param::DELAY_RIGHT_MS, 45.0},
                                             {param::DELAY_FEEDBACK, 0.4},
                                             {param::REVERB_ENABLE, 1.0},
                                             {param::REVERB_ROOM, 0.5},
                                             {param::REVERB_WET, 0.3},
                                             {param::REVERB_DRY, 0.5}});
    setParam(instrument, param::envBase(0) + param::ENV_RELEASE_TIME, 0.3);
    Sound sound;
    instrument->noteOn(57, 100);
    instrument->noteOn(64, 90);
    play(instrument, 120, &sound);
    instrument->noteOn(69, 110);
    play(instrument, 60, &sound);
    instrument->noteOff(57);
    instrument->noteOff(64);
    instrument->noteOff(69);
    play(instrument, 200, &sound);
    return sound;
  };
  const Sound first = perform();
  const Sound second = perform();
  ASSERT_EQ(first.left.size(), second.left.size());
  EXPECT_GT(first.peak(), 0.01f);
  EXPECT_EQ(std::memcmp(first.left.data(), second.left.data(), first.left.size() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(first.right.data(), second.right.data(), first.right.size() * sizeof(float)), 0);
}
