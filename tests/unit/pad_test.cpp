/*
 * Tests the pad wavetable builder: its inverse transform against a direct sum, its windowed
 * spectrum bit for bit against a full loop over every bin and harmonic, and finished tables for
 * peak, silent tail, harmonic count, repeatability and unchanged phase index. A table is made by
 * initPadWavetable, padConfigure and padRebuild, or by buildPads for several at once. buildTables
 * runs before any build. Each table and work buffer a test builds is freed through heapFree once
 * checked.
 */
#include "sources/pad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "app/pads.h"
#include "patch_fixture.h"
#include "records/constants.h"
#include "records/params.h"
#include "sources/noise.h"
#include "sources/oscillator.h"
#include "support/detmath.h"
#include "support/runtime.h"
#include "synth/voice.h"

namespace {

// POINTS is the number of spectrum bins and wave samples examined; TABLE, twice as long, is the
// whole stored table, whose upper half the tests expect to be zero.
constexpr int POINTS = 65536;
constexpr int TABLE = 131072;

// The five settings padConfigure takes besides the sample rate, in its argument order.
struct PadParams {
  int32_t profile;
  float bandwidth, bandwidthScale, rolloff, harmonics;
};

// Returns the struct by value; the caller then owns its table and work buffers and must hand it to
// release.
PadWavetable built(const PadParams& p, int32_t sampleRate = SAMPLE_RATE) {
  buildTables();  // the phase table the pad tables draw from
  PadWavetable pad;
  initPadWavetable(&pad);
  padConfigure(&pad, p.profile, p.bandwidth, p.bandwidthScale, p.rolloff, p.harmonics, sampleRate);
  padRebuild(&pad);
  return pad;
}

// A copy of the struct holds the same two pointers, so only one copy of a built table is released.
void release(PadWavetable& pad) {
  heapFree(pad.table);
  heapFree(pad.work);
}

// Compares all TABLE floats as bytes, so tables must match to the bit; a signed zero or a
// differing NaN counts as a difference.
bool sameTable(const PadWavetable& a, const PadWavetable& b) {
  return std::memcmp(a.table, b.table, sizeof(float) * TABLE) == 0;
}

// |DFT| of the wave (entries 0..65535) at one bin, in double.
double magnitudeAt(const float* wave, int bin) {
  std::complex<double> sum = 0;
  for (int n = 0; n < POINTS; ++n) {
    // Reducing n·bin modulo POINTS in 64 bits keeps the angle below 2π, so the double angle loses
    // no precision for large products while the exponential is unchanged.
    const double angle = -2.0 * M_PI * static_cast<double>((static_cast<int64_t>(n) * bin) % POINTS) / POINTS;
    sum += static_cast<double>(wave[n]) * std::polar(1.0, angle);
  }
  return std::abs(sum);
}

}  // namespace

// Four bins are set, including bin 0 and the last, and each output sample is compared with the sum
// of e^(+2πi·bin·n/N) with no 1/N factor, so the transform must use the positive exponent and no
// scaling, within 2e-5.
TEST(PadTransform, MatchesDirectSumWithPositiveExponent) {
  struct Entry {
    int bin;
    float re, im;
  };
  const Entry entries[] = {
      {0, 0.5f, 0.0f}, {3, 1.0f, -0.25f}, {1000, -0.75f, 0.5f}, {POINTS - 1, 0.125f, 0.375f}};
  // Interleaved real and imaginary parts of POINTS complex values; inverseFft works on them in
  // place.
  std::vector<float> data(2 * POINTS, 0.0f);
  for (const Entry& e : entries) {
    data[2 * e.bin] = e.re;
    data[2 * e.bin + 1] = e.im;
  }
  inverseFft(data.data());
  double worst = 0.0;
  for (int n = 0; n < POINTS; ++n) {
    std::complex<double> expected = 0;
    for (const Entry& e : entries) {
      const double angle = 2.0 * M_PI * ((static_cast<int64_t>(e.bin) * n) % POINTS) / POINTS;
      expected += std::complex<double>(e.re, e.im) * std::polar(1.0, angle);
    }
    worst = std::max(worst, std::abs(std::complex<double>(data[2 * n], data[2 * n + 1]) - expected));
  }
  EXPECT_LT(worst, 2e-5);
}

TEST(PadSpectrum, WindowedSumMatchesFullEvaluation) {
  // The full loop over every bin and every harmonic, k ascending, as the
  // generator is defined; the fast path must agree bit for bit.
  auto reference = [](int32_t profile, float cents, float scale, int32_t slots, const float* amplitudes,
                      float* spectrum) {
    // The float literals are widened to double inside the expression, so each keeps its float
    // rounding; the fast path has to use the same widened values to agree bit for bit.
    const double base =
        (static_cast<double>(powReal(2.0, static_cast<double>(cents) * 0.00083333335f)) - 1.0) *
        static_cast<double>(93.489f);
    // The power of k by which band width grows: scale 0 gives widths proportional to k, scale 1 to
    // k^20.
    const double growth = static_cast<double>(scale) * 19.0f + 1.0;
    // Harmonics run from 1 to slots − 1, so amplitudes[0] is never read.
    for (int32_t k = 1; k < slots; ++k) {
      const float w = static_cast<float>(base * static_cast<double>(powReal(k, growth)) *
                                         static_cast<double>(0.000010416667f));
      const double centre = k * static_cast<double>(0.0019476875f);
      for (int32_t j = 0; j < POINTS; ++j) {
        // t is the distance of bin j from harmonic k's centre, measured in band widths w.
        const double t = (j * (1.0 / 131072.0) - centre) / w;
        double f = 0.0;
        // Each shape is divided by w, so a wider band is proportionally lower; any profile outside
        // 1 to 3 falls to the narrow default band.
        switch (profile) {
          case 1:
            f = ((0.4 <= t && t <= 0.5) || (-0.5 <= t && t <= -0.4)) ? 1.0 / w : 0.0;
            break;
          case 2:
            f = (-5.0 <= t && t <= 5.0) ? 1.0 / w : 0.0;
            break;
          case 3:
            f = t * t <= 14.71280603 ? expReal(-(t * t)) / w : 0.0;
            break;
          default:
            f = (-0.1 <= t && t <= 0.1) ? 1.0 / w : 0.0;
            break;
        }
        // The sum is formed in double and rounded back to float after each harmonic, k ascending,
        // so the order of harmonics is part of the bit-exact result.
        spectrum[j] = static_cast<float>(static_cast<double>(spectrum[j]) + f * amplitudes[k]);
      }
    }
  };
  struct Case {
    int32_t profile;
    float cents, scale;
    int32_t slots;
  };
  const Case cases[] = {
      {0, 128.0f, 0.2f, 40},  {1, 64.0f, 0.1f, 40},  {2, 40.0f, 0.0f, 40},
      {3, 100.0f, 0.15f, 40}, {7, 128.0f, 0.2f, 30},  // out-of-range profile: narrow band
      {2, 128.0f, 1.0f, 24},                          // bands far wider than the axis
      {3, 2.56f, 0.0f, 300},                          // harmonics beyond the last bin
  };
  // Odd harmonics weigh 1 and even ones 2, over 0.3k + 1: k = 1 gives 1/1.3 ≈ 0.769, k = 2 gives
  // 2/1.6 = 1.25; slot 0 stays zero.
  std::vector<float> amplitudes(300);
  for (int k = 1; k < 300; ++k) amplitudes[k] = (k & 1 ? 1.0f : 2.0f) / (0.3f * k + 1.0f);
  for (const Case& c : cases) {
    std::vector<float> fast(POINTS, 0.0f), full(POINTS, 0.0f);
    padSpectrum(c.profile, c.cents, c.scale, c.slots, amplitudes.data(), fast.data());
    reference(c.profile, c.cents, c.scale, c.slots, amplitudes.data(), full.data());
    EXPECT_EQ(std::memcmp(fast.data(), full.data(), sizeof(float) * POINTS), 0)
        << "profile " << c.profile << " cents " << c.cents << " scale " << c.scale;
    // Without this, a case where both paths produced silence would pass the byte comparison.
    int nonZero = 0;
    for (float v : full) nonZero += v != 0.0f;
    EXPECT_GT(nonZero, 0) << c.profile;
  }
}

// For each profile 0 to 3, the first POINTS entries must peak at 1/1.4142 within 1e-6, the rest
// must be zero, and the rebuild must clear dirty.
TEST(PadWavetable, NormalisedPeakAndZeroTail) {
  for (int32_t profile : {0, 1, 2, 3}) {
    PadWavetable pad = built({profile, 0.2f, 0.1f, 0.5f, 0.3f});
    float peak = 0.0f;
    for (int j = 0; j < POINTS; ++j) peak = std::max(peak, std::fabs(pad.table[j]));
    EXPECT_NEAR(peak, 1.0f / 1.4142f, 1e-6) << profile;
    for (int j = POINTS; j < TABLE; ++j) ASSERT_EQ(pad.table[j], 0.0f) << j;
    EXPECT_EQ(pad.dirty, 0);
    release(pad);
  }
}

TEST(PadWavetable, RollOffAboveOneDropsHarmonicsInsteadOfFailing) {
  // (1 - 2) k + 1 <= 0 for every harmonic: nothing is left, the table is silent.
  PadWavetable pad = built({0, 0.2f, 0.1f, 2.0f, 0.3f});
  // The whole table is checked, the upper half included, not just the first POINTS entries.
  for (int j = 0; j < TABLE; ++j) ASSERT_EQ(pad.table[j], 0.0f) << j;
  release(pad);
}

// phaseIndex is read before and after three builds and must not move, which is also what lets a
// and b come out identical; c differs from them only in harmonics.
TEST(PadWavetable, EqualParametersGiveEqualTablesAndKeepThePhaseIndex) {
  buildTables();  // the phase table the pad tables draw from
  const int32_t before = phaseIndex;
  PadWavetable a = built({3, 0.1f, 0.2f, 0.4f, 0.5f});
  PadWavetable b = built({3, 0.1f, 0.2f, 0.4f, 0.5f});
  PadWavetable c = built({3, 0.1f, 0.2f, 0.4f, 0.6f});
  EXPECT_TRUE(sameTable(a, b));
  EXPECT_FALSE(sameTable(a, c));
  EXPECT_EQ(phaseIndex, before);
  release(a);
  release(b);
  release(c);
}

TEST(PadWavetable, HarmonicsZeroStillGivesFifteen) {
  // Wide bands of 0.9 k bins around 255.2873 k: the harmonics are well apart.
  PadWavetable pad = built({2, 0.01f, 0.0f, 1.0f, 0.0f});
  double smallest = 1e300;
  for (int k = 1; k <= 15; ++k)
    smallest = std::min(smallest, magnitudeAt(pad.table, static_cast<int>(std::lround(255.2873 * k))));
  // The bins are 255.2873·k rounded: 255 for k = 1 and lround(4084.5968) = 4085 for k = 16; the
  // sixteenth must be over 10^4 times weaker than the weakest of the first fifteen.
  const double sixteenth = magnitudeAt(pad.table, static_cast<int>(std::lround(255.2873 * 16)));
  EXPECT_GT(smallest, 1e4 * sixteenth);
  release(pad);
}

TEST(PadWavetable, HarmonicCountCappedBySampleRate) {
  // Bands growing with k^2 make the highest harmonics cover the whole axis,
  // so the count shows in the table even beyond the last bin. At 44100 the
  // cap is 472 (+15): asking for 473 or 2550 gives the table of 472.
  const PadParams below{2, 0.5f, 1.0f / 19.0f, 1.0f, 471.0f / 255.0f};
  // The four settings differ only in harmonics, whose position times 255 asks for 471, 472, 473
  // and 2550 harmonics.
  PadParams at = below, above = below, most = below;
  at.harmonics = 472.0f / 255.0f;
  above.harmonics = 473.0f / 255.0f;
  most.harmonics = 10.0f;
  PadWavetable t471 = built(below), t472 = built(at), t473 = built(above), t2550 = built(most);
  EXPECT_FALSE(sameTable(t471, t472));
  EXPECT_TRUE(sameTable(t472, t473));
  EXPECT_TRUE(sameTable(t472, t2550));
  for (PadWavetable* p : {&t471, &t472, &t473, &t2550}) release(*p);
}

TEST(PadWavetable, ConfigureMarksDirtyOnlyOnChange) {
  buildTables();  // the phase table the pad tables draw from
  struct Case {
    const char* name;
    PadParams params;
    int32_t sampleRate;
    bool dirty;
  };
  const PadParams base{1, 0.1f, 0.2f, 0.4f, 0.5f};
  const Case cases[] = {
      {"same values", base, SAMPLE_RATE, false},
      {"sample rate alone", base, 48000, false},
      {"profile", {2, 0.1f, 0.2f, 0.4f, 0.5f}, SAMPLE_RATE, true},
      {"bandwidth", {1, 0.11f, 0.2f, 0.4f, 0.5f}, SAMPLE_RATE, true},
      {"bandwidth scale", {1, 0.1f, 0.21f, 0.4f, 0.5f}, SAMPLE_RATE, true},
      {"roll-off", {1, 0.1f, 0.2f, 0.41f, 0.5f}, SAMPLE_RATE, true},
      {"harmonics", {1, 0.1f, 0.2f, 0.4f, 0.51f}, SAMPLE_RATE, true},
  };
  // A fresh pad has no table; the first padConfigure allocates TABLE zeroed floats and marks the
  // pad dirty.
  PadWavetable pad;
  initPadWavetable(&pad);
  EXPECT_EQ(pad.table, nullptr);
  padConfigure(&pad, base.profile, base.bandwidth, base.bandwidthScale, base.rolloff, base.harmonics,
               SAMPLE_RATE);
  ASSERT_NE(pad.table, nullptr);
  EXPECT_EQ(pad.dirty, 1);
  for (int j = 0; j < TABLE; ++j) ASSERT_EQ(pad.table[j], 0.0f);
  pad.dirty = 0;  // as if built, without the cost of a build
  float* table = pad.table;
  for (const Case& c : cases) {
    // Each probe starts as a copy of the clean pad, sharing its table pointer, so every case
    // compares against base alone rather than the previous case.
    PadWavetable probe = pad;
    padConfigure(&probe, c.params.profile, c.params.bandwidth, c.params.bandwidthScale, c.params.rolloff,
                 c.params.harmonics, c.sampleRate);
    EXPECT_EQ(probe.dirty != 0, c.dirty) << c.name;
    // The pointer must not change: configuring again reuses the buffer instead of allocating
    // another.
    EXPECT_EQ(probe.table, table) << c.name;
  }
  // Only pad's table is freed here because every probe shares that one buffer.
  heapFree(pad.table);
}

TEST(PadStartup, BuildsExactlyThePadOscillatorsFromTheirParameters) {
  Patch* patch = makePatch();
  ParamBank* bank = patch->params;
  // Oscillators 0 and 2 play the pad table (6 of 0..13), oscillator 1 a triangle.
  const float waveforms[3] = {6.0f / 13.0f, 5.0f / 13.0f, 6.0f / 13.0f};
  for (int k = 0; k < 3; ++k) {
    const int base = param::oscBase(k);
    setPosition(bank, base + param::OSC_WAVEFORM, waveforms[k]);
    setPosition(bank, base + param::OSC_PULSE_WIDTH, 0.25f + 0.25f * k);  // 0.1325, 0.255, 0.3775
    setPosition(bank, base + param::OSC_PWM_RATE, 0.25f);                 // roll-off 0.5
    setPosition(bank, base + param::OSC_PAD_HARMONICS, 0.05f * (k + 1));  // 0.5, .., 1.5
    // The profile position maps to profile 3 for oscillator 0 and to 2 for the others, as the
    // checks below expect.
    setPosition(bank, param::oscPadProfile(k), k == 0 ? 1.0f : 2.0f / 3.0f);
    setPosition(bank, param::oscPadBwScale(k), 0.125f);
  }
  // Only oscillators whose waveform is the pad get a table; oscillator 1 keeps a null table.
  precomputePatchPads(patch);

  EXPECT_EQ(patch->oscillators[1]->pad.table, nullptr);
  for (int k : {0, 2}) {
    const PadWavetable& pad = patch->oscillators[k]->pad;
    const int base = param::oscBase(k);
    ASSERT_NE(pad.table, nullptr) << k;
    EXPECT_EQ(pad.dirty, 0) << k;
    EXPECT_EQ(pad.profile, k == 0 ? 3 : 2);
    // Bandwidth is read from the pulse-width parameter's value and harmonics from
    // OSC_PAD_HARMONICS, both narrowed to float.
    EXPECT_EQ(pad.bandwidth, static_cast<float>(value(bank, base + param::OSC_PULSE_WIDTH)));
    EXPECT_EQ(pad.rolloff, 0.5f);
    EXPECT_EQ(pad.harmonics, static_cast<float>(value(bank, base + param::OSC_PAD_HARMONICS)));
    EXPECT_EQ(pad.bandwidthScale, 0.125f);
    EXPECT_EQ(pad.sampleRate, SAMPLE_RATE);
    // A direct build from the stored settings must give the same bytes, so startup produces
    // nothing beyond what padConfigure and padRebuild give.
    PadWavetable direct = built({pad.profile, pad.bandwidth, pad.bandwidthScale, pad.rolloff, pad.harmonics});
    EXPECT_TRUE(sameTable(pad, direct)) << k;
    release(direct);
  }
  for (OscillatorModule* o : patch->oscillators) release(o->pad);
}

TEST(PadStartup, ParallelBuildGivesTheSerialTables) {
  buildTables();  // the phase table the pad tables draw from
  // Four different tables, more than one per thread for two of the threads.
  const PadParams cases[] = {{3, 0.1325f, 0.125f, 0.5f, 0.5f},
                             {2, 0.255f, 0.0f, 0.25f, 1.0f},
                             {0, 0.5f, 0.5f, 0.75f, 0.2f},
                             {1, 0.3775f, 0.25f, 0.0f, 1.5f}};
  constexpr int N = 4;
  PadWavetable serial[N];
  PadWavetable parallel[N];
  PadWavetable* serialList[N];
  PadWavetable* parallelList[N];
  // Each table is configured twice from the same settings, once for the serial list and once for
  // the parallel one.
  for (int i = 0; i < N; ++i) {
    const PadParams& p = cases[i];
    for (PadWavetable* pad : {&serial[i], &parallel[i]}) {
      initPadWavetable(pad);
      padConfigure(pad, p.profile, p.bandwidth, p.bandwidthScale, p.rolloff, p.harmonics, SAMPLE_RATE);
    }
    serialList[i] = &serial[i];
    parallelList[i] = &parallel[i];
  }
  const int32_t indexBefore = phaseIndex;
  // The third argument is the thread count: one thread, then three for four tables.
  buildPads(serialList, N, 1);
  buildPads(parallelList, N, 3);
  // Neither build may move the shared phase index, whether run on one thread or three.
  EXPECT_EQ(phaseIndex, indexBefore);
  for (int i = 0; i < N; ++i) {
    // buildPads clears dirty on each table it builds.
    EXPECT_EQ(parallel[i].dirty, 0) << i;
    EXPECT_TRUE(sameTable(serial[i], parallel[i])) << i;
    release(serial[i]);
    release(parallel[i]);
  }
}
