// Biquad filters after the well-known cookbook formulas. Coefficients are
// worked out in double precision once per block and stored as floats; the
// per-frame loop is direct form I with the histories held in locals.
#include "dsp/filter.h"

#include <emmintrin.h>

#include "records/params.h"
#include "records/records.h"
#include "support/detmath.h"
#include "support/floatbits.h"
#include "support/lanes.h"
#include "support/runtime.h"

namespace {

constexpr double MIN_CUTOFF_HZ = 20.0;
constexpr double MIN_RESONANCE = 0.05;
constexpr double MAX_RESONANCE = 0.95;
constexpr double HALF_LN2 = 0.34657359027997264;  // ln(2) / 2

// Where each response finds its parameters; -1 when it has none.
struct FilterParams {
  int32_t cutoff;
  int32_t resonance;
  int32_t gain;
  int32_t cutoffLfo;
  int32_t cutoffEnv;
  int32_t resonanceLfo;
  int32_t resonanceEnv;
};

const FilterParams& paramsOf(int32_t type) {
  using namespace param;
  static constexpr FilterParams LOWPASS = {FLT_LP_CUTOFF,       FLT_LP_RESONANCE,  -1,
                                           FLT_LP_CUTOFF_LFO,   FLT_LP_CUTOFF_ENV, FLT_LP_RESONANCE_LFO,
                                           FLT_LP_RESONANCE_ENV};
  static constexpr FilterParams HIGHPASS = {FLT_HP_CUTOFF,       FLT_HP_RESONANCE,  -1,
                                            FLT_HP_CUTOFF_LFO,   FLT_HP_CUTOFF_ENV, FLT_HP_RESONANCE_LFO,
                                            FLT_HP_RESONANCE_ENV};
  static constexpr FilterParams BANDPASS = {
      FLT_BP_CUTOFF, FLT_BP_RESONANCE, FLT_BP_GAIN, FLT_BP_CUTOFF_LFO, FLT_BP_CUTOFF_ENV, -1, -1};
  static constexpr FilterParams NOTCH = {
      FLT_NOTCH_CUTOFF, FLT_NOTCH_RESONANCE, -1, FLT_NOTCH_CUTOFF_LFO, FLT_NOTCH_CUTOFF_ENV, -1, -1};
  switch (type) {
    case FILTER_HIGHPASS:
      return HIGHPASS;
    case FILTER_BANDPASS:
      return BANDPASS;
    case FILTER_NOTCH:
      return NOTCH;
    default:
      return LOWPASS;
  }
}

// Envelope first (a plain factor), then the LFO in unipolar form: an LFO at
// -1 takes the value to 0, at +1 leaves it whole. Selectors 1..4, 0 = none.
double modulate(double x, const ParamBank* bank, int32_t lfoParam, int32_t envParam,
                const VoiceState* voice) {
  const int32_t env = envParam >= 0 ? intValue(bank, envParam) : 0;
  if (env >= 1 && env <= ENVELOPE_COUNT) x = x * static_cast<double>(voice->envOut[env - 1]);
  const int32_t lfo = lfoParam >= 0 ? intValue(bank, lfoParam) : 0;
  if (lfo >= 1 && lfo <= LFO_COUNT) x = (static_cast<double>(voice->lfoOut[lfo - 1]) + 1.0) * x * 0.5;
  return x;
}

}  // namespace

void initFilterModule(FilterModule* module, Patch* patch, int32_t type) {
  module->patch = patch;
  module->type = type;
}

double filterGainDb(const FilterModule* module) {
  const FilterParams& p = paramsOf(module->type);
  return p.gain >= 0 ? value(module->patch->params, p.gain) : 0.0;
}

double gainAmplitude(double gainDb) { return sqrtReal(static_cast<double>(powReal(10.0, 0.05 * gainDb))); }

BiquadCoefficients biquadCoefficients(const BiquadKey& key) {
  const double a = key.amplitude;
  const double slope = key.slope;
  const double w0 = static_cast<double>(key.cutoff) * static_cast<double>(TWO_PI) / key.sampleRate;
  const double sinW0 = sinReal(w0);
  const double cosW0 = cosReal(w0);

  double alpha;
  if (key.type == FILTER_BANDPASS || key.type == FILTER_NOTCH) {
    alpha = sinW0 / 2.0 * sqrtReal((a + 1.0 / a) * (1.0 / slope - 1.0) + 2.0);
  } else {
    alpha = sinW0 * static_cast<double>(sinhReal(static_cast<float>(HALF_LN2 * slope * w0 / sinW0)));
  }

  double b0, b1, b2;
  switch (key.type) {
    case FILTER_HIGHPASS:
      b0 = (1.0 + cosW0) / 2.0;
      b1 = -(1.0 + cosW0);
      b2 = b0;
      break;
    case FILTER_BANDPASS:
      b0 = sinW0 / 2.0;
      b1 = 0.0;
      b2 = -sinW0 / 2.0;
      break;
    case FILTER_NOTCH:
      b0 = 1.0;
      b1 = -2.0 * cosW0;
      b2 = 1.0;
      break;
    default:  // FILTER_LOWPASS
      b0 = (1.0 - cosW0) / 2.0;
      b1 = 1.0 - cosW0;
      b2 = b0;
      break;
  }
  const double inverseA0 = 1.0 / (1.0 + alpha);
  BiquadCoefficients c;
  c.b0 = static_cast<float>(b0 * inverseA0);
  c.b1 = static_cast<float>(b1 * inverseA0);
  c.b2 = static_cast<float>(b2 * inverseA0);
  c.a1 = static_cast<float>(-2.0 * cosW0 * inverseA0);
  c.a2 = static_cast<float>((1.0 - alpha) * inverseA0);
  return c;
}

void updateCoefficients(const FilterModule* module, FilterState* state, const Voice* voice,
                        int32_t sampleRate, double amplitude) {
  const ParamBank* bank = module->patch->params;
  const VoiceState* vs = voice->state;
  const FilterParams& p = paramsOf(module->type);

  const double rawCutoff = value(bank, p.cutoff);
  double cutoff = modulate(rawCutoff * rawCutoff, bank, p.cutoffLfo, p.cutoffEnv, vs);
  double resonance = modulate(value(bank, p.resonance), bank, p.resonanceLfo, p.resonanceEnv, vs);
  if (!(cutoff > MIN_CUTOFF_HZ)) cutoff = MIN_CUTOFF_HZ;
  if (resonance < MIN_RESONANCE) resonance = MIN_RESONANCE;
  if (resonance > MAX_RESONANCE) resonance = MAX_RESONANCE;
  const BiquadKey key{static_cast<float>(cutoff), static_cast<float>(1.0 - resonance), amplitude, sampleRate,
                      module->type};
  state->coefficients.update(key, biquadCoefficients);
}

void processBlock(FilterState* state, StereoBlock output, StereoBlock input, float accumulate) {
  const BiquadCoefficients& c = state->coefficients.value;
  const double b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
  const double acc = accumulate;
  // Both channels in one loop: their feedback chains are independent, so
  // the processor overlaps them.
  double lx1 = state->left.x1, lx2 = state->left.x2, ly1 = state->left.y1, ly2 = state->left.y2;
  double rx1 = state->right.x1, rx2 = state->right.x2, ry1 = state->right.y1, ry2 = state->right.y2;
  const float* inLeft = input.left;
  const float* inRight = input.right;
  float* outLeft = output.left;
  float* outRight = output.right;
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    const double lx = inLeft[i];
    const double rx = inRight[i];
    const float ly = flushDenormal(static_cast<float>(b0 * lx + b1 * lx1 + b2 * lx2 - a1 * ly1 - a2 * ly2));
    const float ry = flushDenormal(static_cast<float>(b0 * rx + b1 * rx1 + b2 * rx2 - a1 * ry1 - a2 * ry2));
    outLeft[i] = static_cast<float>(acc * static_cast<double>(outLeft[i]) + static_cast<double>(ly));
    outRight[i] = static_cast<float>(acc * static_cast<double>(outRight[i]) + static_cast<double>(ry));
    lx2 = lx1;
    lx1 = lx;
    ly2 = ly1;
    ly1 = ly;
    rx2 = rx1;
    rx1 = rx;
    ry2 = ry1;
    ry1 = ry;
  }
  state->left = {static_cast<float>(lx1), static_cast<float>(lx2), static_cast<float>(ly1),
                 static_cast<float>(ly2)};
  state->right = {static_cast<float>(rx1), static_cast<float>(rx2), static_cast<float>(ry1),
                  static_cast<float>(ry2)};
}

namespace {

inline __m128d roundToFloat(__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }

// One filter's coefficients and histories; lane 0 is the left channel.
struct ChainStage {
  __m128d b0, b1, b2, a1, a2;
  __m128d x1, x2, y1, y2;
};

// One frame (left, right) through the N filters; returns the block's new
// value before the gain.
template <int N, bool Parallel>
inline __m128d chainFrame(ChainStage* st, __m128d dry, __m128d keep) {
  __m128d v = Parallel ? _mm_setzero_pd() : dry;
  for (int s = 0; s < N; ++s) {
    ChainStage& c = st[s];
    const __m128d x = Parallel ? dry : v;
    __m128d y = _mm_add_pd(_mm_mul_pd(c.b0, x), _mm_mul_pd(c.b1, c.x1));
    y = _mm_add_pd(y, _mm_mul_pd(c.b2, c.x2));
    y = _mm_sub_pd(y, _mm_mul_pd(c.a1, c.y1));
    y = _mm_sub_pd(y, _mm_mul_pd(c.a2, c.y2));
    y = roundAndFlush(y);
    v = roundToFloat(_mm_add_pd(_mm_mul_pd(keep, v), y));
    c.x2 = c.x1;
    c.x1 = x;
    c.y2 = c.y1;
    c.y1 = y;
  }
  return v;
}

template <int N, bool Parallel>
void chainLoop(FilterState* const* states, StereoBlock block, float gain) {
  ChainStage st[N];
  for (int s = 0; s < N; ++s) {
    const FilterState* f = states[s];
    const BiquadCoefficients& c = f->coefficients.value;
    st[s].b0 = _mm_set1_pd(c.b0);
    st[s].b1 = _mm_set1_pd(c.b1);
    st[s].b2 = _mm_set1_pd(c.b2);
    st[s].a1 = _mm_set1_pd(c.a1);
    st[s].a2 = _mm_set1_pd(c.a2);
    st[s].x1 = _mm_set_pd(f->right.x1, f->left.x1);
    st[s].x2 = _mm_set_pd(f->right.x2, f->left.x2);
    st[s].y1 = _mm_set_pd(f->right.y1, f->left.y1);
    st[s].y2 = _mm_set_pd(f->right.y2, f->left.y2);
  }
  // Serial filters keep their output as 0 * (what the block held) + y, and
  // parallel ones add theirs as 1 * sum + y: processBlock's accumulate step.
  const __m128d keep = _mm_set1_pd(Parallel ? 1.0 : 0.0);
  const __m128 scale = _mm_set1_ps(gain);
  float* left = block.left;
  float* right = block.right;
  for (int32_t i = 0; i < BLOCK_SIZE; i += 2) {
    // Frames i and i + 1 as (left, right) pairs.
    const __m128 pair = _mm_unpacklo_ps(loadTwoFloats(left + i), loadTwoFloats(right + i));
    const __m128d first = chainFrame<N, Parallel>(st, widenLow(pair), keep);
    const __m128d second = chainFrame<N, Parallel>(st, widenHigh(pair), keep);
    // (l0, r0, l1, r1) times the gain, back to the two channels.
    const __m128 out = _mm_mul_ps(narrowPair(first, second), scale);
    const __m128 byChannel = _mm_shuffle_ps(out, out, _MM_SHUFFLE(3, 1, 2, 0));
    storeTwoFloats(left + i, byChannel);
    storeTwoFloats(right + i, _mm_movehl_ps(byChannel, byChannel));
  }
  for (int s = 0; s < N; ++s) {
    FilterState* f = states[s];
    const ChainStage& c = st[s];
    f->left = {static_cast<float>(_mm_cvtsd_f64(c.x1)), static_cast<float>(_mm_cvtsd_f64(c.x2)),
               static_cast<float>(_mm_cvtsd_f64(c.y1)), static_cast<float>(_mm_cvtsd_f64(c.y2))};
    f->right = {static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(c.x1, c.x1))),
                static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(c.x2, c.x2))),
                static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(c.y1, c.y1))),
                static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(c.y2, c.y2)))};
  }
}

template <bool Parallel>
void chainOf(FilterState* const* stages, int32_t count, StereoBlock block, float gain) {
  switch (count) {
    case 1:
      chainLoop<1, Parallel>(stages, block, gain);
      break;
    case 2:
      chainLoop<2, Parallel>(stages, block, gain);
      break;
    case 3:
      chainLoop<3, Parallel>(stages, block, gain);
      break;
    default:
      chainLoop<4, Parallel>(stages, block, gain);
      break;
  }
}

}  // namespace

void processChain(FilterState* const* stages, int32_t count, StereoBlock block, bool parallel, float gain) {
  if (parallel)
    chainOf<true>(stages, count, block, gain);
  else
    chainOf<false>(stages, count, block, gain);
}
