/*
 * Tests the biquad filter stage: how filter parameters and a voice's envelope and LFO outputs
 * become a cutoff, a slope and five coefficients, and how stereo blocks are filtered. A Rig builds
 * a Patch, a voice and one filter module of a chosen type. Tests set parameter values, write
 * modulation outputs straight into the voice state, call update, and read the cached key and
 * coefficients from the FilterState. The block tests build FilterStates by hand, run processBlock
 * or processChain, and check outputs bit for bit, including the flush of subnormal results to zero
 * and histories carried from one block to the next.
 */
#include "dsp/filter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "patch_fixture.h"
#include "support/runtime.h"

namespace {

// One filter slot with its Patch and a voice whose
// modulation outputs the test sets directly.
struct Rig {
  // Members initialise in declaration order, so patch must stay above bank, which reads
  // patch->params.
  Patch* patch = makePatch();
  ParamBank* bank = patch->params;
  VoiceState* voiceState = heapCreate<VoiceState>();
  Voice* voice = heapCreate<Voice>();
  FilterModule module{};
  // Value-initialised, so both channel histories start at zero and only the coefficients are
  // filled in by update.
  FilterState state{};

  // Links the voice to its state and to the Patch before the module is set up for the type; the
  // tests still write modulation outputs directly into voiceState.
  explicit Rig(int32_t type) {
    voice->state = voiceState;
    voice->patch = patch;
    initFilterModule(&module, patch, type);
  }
  ~Rig() {
    heapFree(voiceState);
    heapFree(voice);
  }
  // Chooses the parameter position that produces value v, so tests name values (cutoff parameter
  // 50, resonance 0.5) rather than positions.
  void set(int32_t index, double v) { setPositionForValue(bank, index, v); }
  void update() {
    // Recomputes the coefficients from the bank and the voice's modulation, with the module's gain
    // in decibels converted to an amplitude first.
    updateCoefficients(&module, &state, voice, SAMPLE_RATE, gainAmplitude(filterGainDb(&module)));
  }
};

// Parameter indices of one filter type; -1 marks a modulation input the type lacks (band-pass and
// notch have no resonance modulation), and callers skip those entries.
struct Slot {
  int32_t type, cutoff, resonance, cutoffLfo, cutoffEnv, resonanceLfo, resonanceEnv;
};
constexpr Slot LOWPASS = {FILTER_LOWPASS,
                          param::FLT_LP_CUTOFF,
                          param::FLT_LP_RESONANCE,
                          param::FLT_LP_CUTOFF_LFO,
                          param::FLT_LP_CUTOFF_ENV,
                          param::FLT_LP_RESONANCE_LFO,
                          param::FLT_LP_RESONANCE_ENV};
constexpr Slot HIGHPASS = {FILTER_HIGHPASS,
                           param::FLT_HP_CUTOFF,
                           param::FLT_HP_RESONANCE,
                           param::FLT_HP_CUTOFF_LFO,
                           param::FLT_HP_CUTOFF_ENV,
                           param::FLT_HP_RESONANCE_LFO,
                           param::FLT_HP_RESONANCE_ENV};
constexpr Slot BANDPASS = {FILTER_BANDPASS,
                           param::FLT_BP_CUTOFF,
                           param::FLT_BP_RESONANCE,
                           param::FLT_BP_CUTOFF_LFO,
                           param::FLT_BP_CUTOFF_ENV,
                           -1,
                           -1};
constexpr Slot NOTCH = {FILTER_NOTCH,
                        param::FLT_NOTCH_CUTOFF,
                        param::FLT_NOTCH_RESONANCE,
                        param::FLT_NOTCH_CUTOFF_LFO,
                        param::FLT_NOTCH_CUTOFF_ENV,
                        -1,
                        -1};

using Coefficients = BiquadCoefficients;
// Reads only the coefficient values, not the cutoff and slope key they were computed for.
Coefficients of(const FilterState& s) { return s.coefficients.value; }
// Exact float equality on all five coefficients, with no tolerance, for results expected to come
// from identical computations.
bool same(const Coefficients& x, const Coefficients& y) {
  return x.b0 == y.b0 && x.b1 == y.b1 && x.b2 == y.b2 && x.a1 == y.a1 && x.a2 == y.a2;
}

// A fresh Rig per call, so nothing from an earlier call carries over; the band-pass gain is set
// for every type and defaults to 0 dB.
Coefficients coefficientsAt(const Slot& slot, double cutoff, double resonance, double gainDb = 0.0) {
  Rig rig(slot.type);
  rig.set(slot.cutoff, cutoff);
  rig.set(slot.resonance, resonance);
  rig.set(param::FLT_BP_GAIN, gainDb);
  rig.update();
  return of(rig.state);
}

}  // namespace

TEST(Filter, CookbookCoefficientsAt2500HzResonanceHalf) {
  struct Case {
    const char* name;
    Slot slot;
    Coefficients expected;
  };
  // Low-pass and high-pass share a1 and a2, as do band-pass and notch, so within each pair only
  // the numerators differ.
  const Case cases[] = {
      {"low-pass", LOWPASS, {0.029550f, 0.059101f, 0.029550f, -1.764957f, 0.883158f}},
      {"high-pass", HIGHPASS, {0.912029f, -1.824057f, 0.912029f, -1.764957f, 0.883158f}},
      {"band-pass", BANDPASS, {0.129274f, 0.0f, -0.129274f, -1.389825f, 0.482903f}},
      {"notch", NOTCH, {0.741452f, -1.389825f, 0.741452f, -1.389825f, 0.482903f}},
  };
  for (const Case& c : cases) {
    Rig rig(c.slot.type);
    rig.set(c.slot.cutoff, 50.0);
    rig.set(c.slot.resonance, 0.5);
    rig.set(param::FLT_BP_GAIN, 0.0);
    rig.update();
    SCOPED_TRACE(c.name);
    // Cutoff parameter 50 maps to 2500 Hz and resonance 0.5 to a slope of 0.5 in the cached key.
    EXPECT_NEAR(rig.state.coefficients.key.cutoff, 2500.0f, 1e-3);
    EXPECT_NEAR(rig.state.coefficients.key.slope, 0.5f, 1e-6);
    const Coefficients actual = of(rig.state);
    EXPECT_NEAR(actual.b0, c.expected.b0, 1e-6);
    EXPECT_NEAR(actual.b1, c.expected.b1, 1e-6);
    EXPECT_NEAR(actual.b2, c.expected.b2, 1e-6);
    EXPECT_NEAR(actual.a1, c.expected.a1, 1e-6);
    EXPECT_NEAR(actual.a2, c.expected.a2, 1e-6);
  }
}

TEST(Filter, ModulationAndClamps) {
  // Cutoff parameter 50 (2500 Hz), resonance 0.5, then the modulation each
  // case applies: selector values count from 1, the outputs sit at index-1.
  struct Case {
    const char* name;
    Slot slot;
    float resonance;
    int cutoffEnv, cutoffLfo, resonanceEnv, resonanceLfo;
    float env2, lfo3;
    float cutoff, slope;
  };
  // The rows expect the envelope to multiply the cutoff (2500 x 0.25 = 625), the LFO to be mapped
  // from -1..1 to 0..1 before multiplying (0 gives 0.5, so 2500 x 0.5 x 0.5 = 625), a floor of 20
  // Hz, and a slope of one minus the resonance clamped to 0.05..0.95, with resonance modulation
  // multiplying the same way (0.8 x 0.5 x 0.5 = 0.2, slope 0.8).
  const Case cases[] = {
      {"unmodulated", LOWPASS, 0.5f, 0, 0, 0, 0, 0.25f, 0.5f, 2500.0f, 0.5f},
      {"resonance 1 acts as 0.95", LOWPASS, 1.0f, 0, 0, 0, 0, 0, 0, 2500.0f, 0.05f},
      {"resonance 0 acts as 0.05", BANDPASS, 0.0f, 0, 0, 0, 0, 0, 0, 2500.0f, 0.95f},
      {"envelope scales the cutoff", HIGHPASS, 0.5f, 2, 0, 0, 0, 0.25f, 0, 625.0f, 0.5f},
      {"envelope at 0 gives 20 Hz", LOWPASS, 0.5f, 2, 0, 0, 0, 0.0f, 0, 20.0f, 0.5f},
      {"LFO at -1 gives 20 Hz", NOTCH, 0.5f, 0, 3, 0, 0, 0, -1.0f, 20.0f, 0.5f},
      {"LFO at +1 leaves the cutoff", LOWPASS, 0.5f, 0, 3, 0, 0, 0, 1.0f, 2500.0f, 0.5f},
      {"envelope then unipolar LFO", BANDPASS, 0.5f, 2, 3, 0, 0, 0.5f, 0.0f, 625.0f, 0.5f},
      {"resonance envelope", LOWPASS, 0.5f, 0, 0, 2, 0, 0.5f, 0, 2500.0f, 0.75f},
      {"resonance envelope then LFO", HIGHPASS, 0.8f, 0, 0, 2, 3, 0.5f, 0.0f, 2500.0f, 0.8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.slot.type);
    rig.set(c.slot.cutoff, 50.0);
    rig.set(c.slot.resonance, c.resonance);
    // Selector 0 means no modulation, which is why the unmodulated row's env2 and lfo3 values
    // leave the cutoff at 2500 Hz.
    rig.set(c.slot.cutoffEnv, c.cutoffEnv);
    rig.set(c.slot.cutoffLfo, c.cutoffLfo);
    // Skips the -1 entries of types without resonance modulation, so a negative index never
    // reaches the bank.
    if (c.slot.resonanceEnv >= 0) rig.set(c.slot.resonanceEnv, c.resonanceEnv);
    if (c.slot.resonanceLfo >= 0) rig.set(c.slot.resonanceLfo, c.resonanceLfo);
    // Selector 2 reads envOut[1] and selector 3 reads lfoOut[2]; cutoff and resonance modulation
    // read the same slots.
    rig.voiceState->envOut[1] = c.env2;
    rig.voiceState->lfoOut[2] = c.lfo3;
    rig.update();
    EXPECT_NEAR(rig.state.coefficients.key.cutoff, c.cutoff, 2e-3);
    EXPECT_NEAR(rig.state.coefficients.key.slope, c.slope, 1e-6);
  }
}

TEST(Filter, CutoffBelowTwentyHertzIsAFullTwentyHertzFilter) {
  Rig modulated(FILTER_LOWPASS);
  modulated.set(param::FLT_LP_CUTOFF, 50.0);
  modulated.set(param::FLT_LP_RESONANCE, 0.5);
  // Selector 1 reads envOut[0], which at 0 pulls the 2500 Hz cutoff down to the 20 Hz floor.
  modulated.set(param::FLT_LP_CUTOFF_ENV, 1);
  modulated.voiceState->envOut[0] = 0.0f;
  modulated.update();
  // The lowest cutoff parameter, 4, is 16 Hz: below the clamp as well.
  EXPECT_TRUE(same(of(modulated.state), coefficientsAt(LOWPASS, 4.0, 0.5)));
  EXPECT_EQ(modulated.state.coefficients.key.cutoff, 20.0f);
  // A positive b0 shows the clamped filter still passes signal rather than collapsing to zero.
  EXPECT_GT(of(modulated.state).b0, 0.0f);
}

TEST(Filter, BandPassGainWidensSymmetricallyAndSharesPolesWithNotch) {
  // Positions 0.75 and 0.25 give exactly +10 and -10 dB (+-6 dB has no
  // exactly symmetric pair of positions).
  const Coefficients plus = coefficientsAt(BANDPASS, 50.0, 0.5, 10.0);
  const Coefficients minus = coefficientsAt(BANDPASS, 50.0, 0.5, -10.0);
  const Coefficients flat = coefficientsAt(BANDPASS, 50.0, 0.5, 0.0);
  const Coefficients notch = coefficientsAt(NOTCH, 50.0, 0.5);
  // Only the size of the gain widens the band: +10 and -10 dB give identical coefficients.
  EXPECT_TRUE(same(plus, minus));
  EXPECT_FALSE(same(plus, flat));
  EXPECT_LT(plus.b0, flat.b0);  // wider band, lower peak
  // At 0 dB the band-pass and notch poles match exactly, not just within a tolerance.
  EXPECT_EQ(flat.a1, notch.a1);
  EXPECT_EQ(flat.a2, notch.a2);
}

TEST(Filter, ResonanceSharpensLowAndHighPassButWidensBandAndNotch) {
  // a2 = (1 - alpha) / (1 + alpha): a larger a2 means a narrower resonance.
  for (const Slot& slot : {LOWPASS, HIGHPASS}) {
    EXPECT_GT(coefficientsAt(slot, 50.0, 0.9).a2, coefficientsAt(slot, 50.0, 0.3).a2) << slot.type;
  }
  for (const Slot& slot : {BANDPASS, NOTCH}) {
    EXPECT_LT(coefficientsAt(slot, 50.0, 0.9).a2, coefficientsAt(slot, 50.0, 0.3).a2) << slot.type;
  }
}

namespace {

// pair() points into this Block's own arrays; a copied Block has its own arrays and must call
// pair() itself.
struct Block {
  float left[BLOCK_SIZE];
  float right[BLOCK_SIZE];
  StereoBlock pair() { return {left, right}; }
};

// y = x + 0.5 y1: an impulse gives 2^-n, which turns subnormal at n = 127.
FilterState halvingFilter() {
  // Only b0 and a1 are set; a1 = -0.5 yields feedback of +0.5 y1, so the recursion subtracts a1
  // times y1.
  FilterState s{};
  s.coefficients.value.b0 = 1.0f;
  s.coefficients.value.a1 = -0.5f;
  return s;
}

}  // namespace

TEST(Filter, ImpulseResponseFlushesSubnormalOutputs) {
  FilterState s = halvingFilter();
  Block block{};
  block.left[0] = 1.0f;
  block.right[0] = 3.0f;
  // A final argument of 0 replaces the output; input and output are the same block here.
  processBlock(&s, block.pair(), block.pair(), 0.0f);
  for (int n = 0; n <= 126; ++n) {
    ASSERT_EQ(block.left[n], __builtin_ldexpf(1.0f, -n)) << n;
    ASSERT_EQ(block.right[n], 3.0f * __builtin_ldexpf(1.0f, -n)) << n;
  }
  // 2^-126 is the smallest normal float and survives; the next output, 2^-127, is subnormal and is
  // flushed.
  EXPECT_EQ(block.left[126], FLT_MIN);
  for (int n = 127; n < BLOCK_SIZE; ++n) ASSERT_EQ(block.left[n], 0.0f) << n;
  EXPECT_GT(block.right[127], 0.0f);  // 3 * 2^-127 is still normal
  // The flushed outputs and the zero last input leave every history at zero, so a later block
  // starts from rest.
  EXPECT_EQ(s.left.y1, 0.0f);
  EXPECT_EQ(s.left.y2, 0.0f);
  EXPECT_EQ(s.left.x1, 0.0f);
}

TEST(Filter, AccumulateReplacesOrAdds) {
  Block input{};
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    // Deterministic inputs in [-0.5, 0.5) that vary from sample to sample, so the filtered block
    // differs from its input.
    input.left[i] = static_cast<float>((i * 37) % 19) / 19.0f - 0.5f;
    input.right[i] = static_cast<float>((i * 11) % 7) / 7.0f - 0.5f;
  }
  Coefficients lp = coefficientsAt(LOWPASS, 50.0, 0.5);
  auto fresh = [&] {
    FilterState s{};
    s.coefficients.value = lp;
    return s;
  };

  Block filtered{};
  FilterState a = fresh();
  processBlock(&a, filtered.pair(), input.pair(), 0.0f);

  Block inPlace = input;
  FilterState b = fresh();
  // The same block as input and output: matching the separate run requires each sample to be read
  // before its output is written.
  processBlock(&b, inPlace.pair(), inPlace.pair(), 0.0f);

  Block summed{};
  for (int i = 0; i < BLOCK_SIZE; ++i) summed.left[i] = summed.right[i] = 0.25f;
  FilterState c = fresh();
  // A factor of 1 adds the filtered signal onto what the output already holds, 0.25 here.
  processBlock(&c, summed.pair(), input.pair(), 1.0f);

  for (int i = 0; i < BLOCK_SIZE; ++i) {
    ASSERT_EQ(inPlace.left[i], filtered.left[i]) << i;
    ASSERT_EQ(inPlace.right[i], filtered.right[i]) << i;
    ASSERT_EQ(summed.left[i], 0.25f + filtered.left[i]) << i;
    ASSERT_EQ(summed.right[i], 0.25f + filtered.right[i]) << i;
  }
  EXPECT_NE(filtered.left[100], input.left[100]);
  // Histories end on the last inputs and outputs of each channel.
  EXPECT_EQ(a.left.x1, input.left[BLOCK_SIZE - 1]);
  EXPECT_EQ(a.right.x2, input.right[BLOCK_SIZE - 2]);
  EXPECT_EQ(a.right.y1, filtered.right[BLOCK_SIZE - 1]);
  EXPECT_EQ(a.left.y2, filtered.left[BLOCK_SIZE - 2]);
}

TEST(Filter, HistoryCarriesAcrossBlocks) {
  // A filter run over two blocks equals the same filter run with its state
  // carried: the second block continues the first block's decay.
  FilterState s = halvingFilter();
  s.coefficients.value.a1 = -0.25f;  // y = x + 0.25 y1
  Block first{}, second{};
  // The impulse on the last sample leaves x1 = 1 and y1 = 1 behind, so the zero second block
  // decays 0.25, 0.0625, and so on.
  first.left[BLOCK_SIZE - 1] = 1.0f;
  processBlock(&s, first.pair(), first.pair(), 0.0f);
  processBlock(&s, second.pair(), second.pair(), 0.0f);
  EXPECT_EQ(first.left[BLOCK_SIZE - 1], 1.0f);
  EXPECT_EQ(second.left[0], 0.25f);
  EXPECT_EQ(second.left[1], 0.0625f);
  EXPECT_EQ(second.right[0], 0.0f);
}

TEST(Filter, ChainMatchesFilterByFilter) {
  // Stable responses with carried histories; the last decays into subnormals.
  const float coefficients[4][5] = {{0.2f, 0.4f, 0.2f, -0.5f, 0.3f},
                                    {0.9f, -1.8f, 0.9f, -1.7f, 0.75f},
                                    {0.1f, 0.0f, -0.1f, -1.2f, 0.8f},
                                    {1.0f, 0.0f, 0.0f, -0.5f, 0.0f}};
  // Every fifth left sample cycles through these signed zeros, subnormals and large values, so
  // both paths are compared on sign and flush handling.
  const float specials[] = {0.0f, -0.0f, FLT_MIN / 4, -FLT_MIN / 3, 1.0e30f, -3.0e29f, 1.0f};
  Block dry{};
  uint32_t seed = 12345;
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits of the seed, recentred by 2^23 and divided by 2^23, give noise in [-1, 1).
    const float noise = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / (1 << 23);
    dry.left[i] = i % 5 == 0 ? specials[(i / 5) % 7] : noise;
    dry.right[i] = i < 40 ? (i == 0 ? 1.0f : 0.0f) : -noise;  // an impulse that decays below FLT_MIN
  }
  for (bool parallel : {false, true}) {
    // Masks 1 to 15 pick every non-empty subset of the four stages, kept in stage order.
    for (int mask = 1; mask < 16; ++mask) {
      FilterState reference[4], fused[4];
      FilterState* stages[4];
      int count = 0;
      for (int s = 0; s < 4; ++s) {
        const float* c = coefficients[s];
        FilterState f{};
        f.coefficients.value = {c[0], c[1], c[2], c[3], c[4]};
        // Nonzero starting histories that differ per stage, so a chain that reset or swapped
        // histories would fail.
        f.left = {0.5f * s, -0.25f, 0.125f * s, -1.0f};
        f.right = {-0.5f, 0.75f * s, -0.0f, 0.25f};
        reference[s] = fused[s] = f;
        if (mask & (1 << s)) stages[count++] = &fused[s];
      }
      Block expected = dry, actual = dry;
      for (int pass = 0; pass < 2; ++pass) {  // the second block runs on the carried histories
        Block input = expected;
        // Parallel: each selected stage filters the same input and adds (factor 1) into a cleared
        // block; serial: each stage filters the block in place.
        if (parallel) expected = Block{};
        for (int s = 0; s < 4; ++s) {
          if (mask & (1 << s))
            processBlock(&reference[s], expected.pair(), parallel ? input.pair() : expected.pair(),
                         parallel ? 1.0f : 0.0f);
        }
        // The last argument of processChain acts as an output gain after the stages, reproduced
        // here as a multiply by 0.75.
        for (int i = 0; i < BLOCK_SIZE; ++i) {
          expected.left[i] *= 0.75f;
          expected.right[i] *= 0.75f;
        }
        processChain(stages, count, actual.pair(), parallel, 0.75f);
        // memcmp demands bit equality, so signed zeros and flushed subnormals must come out
        // identical.
        ASSERT_EQ(std::memcmp(&expected, &actual, sizeof(Block)), 0)
            << parallel << " " << mask << " " << pass;
      }
      // The fused stages must end with the same histories as the stage-by-stage run, which the
      // second pass relies on.
      for (int s = 0; s < 4; ++s) {
        ASSERT_EQ(std::memcmp(&reference[s].left, &fused[s].left, sizeof(FilterHistory)), 0)
            << parallel << mask;
        ASSERT_EQ(std::memcmp(&reference[s].right, &fused[s].right, sizeof(FilterHistory)), 0)
            << parallel << mask;
      }
    }
  }
  // Halved, these inputs land on either side of the midpoint below FLT_MIN
  // and on it (which rounds up to FLT_MIN), so the flush sees every case.
  const float edges[] = {0x1.fffffep-126f, 0x1.fffffcp-126f, -0x1.fffffep-126f,
                         0x1.000002p-125f, FLT_MIN,          0.0f};
  FilterState halving{}, halvingFused{};
  // Only b0 is set, so y = 0.5 x with no history terms.
  halving.coefficients.value.b0 = halvingFused.coefficients.value.b0 = 0.5f;
  Block expected{}, actual{};
  for (int i = 0; i < BLOCK_SIZE; ++i) expected.left[i] = expected.right[i] = edges[i % 6];
  actual = expected;
  processBlock(&halving, expected.pair(), expected.pair(), 0.0f);
  FilterState* single = &halvingFused;
  // A one-stage serial chain at unit gain must round and flush exactly as processBlock does.
  processChain(&single, 1, actual.pair(), false, 1.0f);
  // The first edge halves to the midpoint that rounds to FLT_MIN and is kept; the second halves to
  // an exact subnormal and becomes 0.
  EXPECT_EQ(expected.left[0], FLT_MIN);
  EXPECT_EQ(expected.left[1], 0.0f);
  EXPECT_EQ(std::memcmp(&expected, &actual, sizeof(Block)), 0);
}
