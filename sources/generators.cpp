// Waveform generators: one loop per shape and family (plain add/ring, FM),
// the shared wave tables and the single-sample shapes of the LFOs.
//
// Arithmetic: phases, tables, gains and samples are floats; the products
// between them are formed in double and rounded once where a float is
// stored. Index rounding is the SSE2 conversion (nearest, ties to even),
// inlined so the per-sample loops make no calls.
#include "sources/generators.h"

#include <emmintrin.h>

#include "records/constants.h"
#include "sources/wave_math.h"
#include "support/detmath.h"
#include "support/floatbits.h"
#include "support/runtime.h"

namespace {

// Index scales: table length in index units per radian.
const float SINE_SCALE = 4096.0f / TWO_PI;
const float PAD_SCALE = 65536.0f / TWO_PI;
const float BAND_SCALE = 2047.0f / TWO_PI;
constexpr double THREE_HALF_PI = 3.0 * static_cast<double>(HALF_PI);

inline double clampUnit(double v) {
  v = v < -1.0 ? -1.0 : v;
  return v >= 1.0 ? 1.0 : v;
}

// Raw shape values r(phase), phase in radians.
// Shapes with a packed form give the same values for two phases at once.
inline __m128d tablePair(const float* table, __m128i index) {
  const int32_t i0 = _mm_cvtsi128_si32(index);
  const int32_t i1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(index, 1));
  return _mm_set_pd(table[i1], table[i0]);
}
struct SineShape {
  static constexpr bool PACKED = true;
  const float* table;
  double operator()(double phase) const {
    return table[roundToInt(phase * SINE_SCALE) & (SINE_TABLE_SIZE - 1)];
  }
  __m128d packed(__m128d phase) const {
    const __m128i index = _mm_cvtpd_epi32(_mm_mul_pd(phase, _mm_set1_pd(SINE_SCALE)));
    return tablePair(table, _mm_and_si128(index, _mm_set1_epi32(SINE_TABLE_SIZE - 1)));
  }
};
struct SawUpShape {
  static constexpr bool PACKED = true;
  double operator()(double phase) const { return phase * INV_PI - 1.0; }
  __m128d packed(__m128d phase) const {
    return _mm_sub_pd(_mm_mul_pd(phase, _mm_set1_pd(INV_PI)), _mm_set1_pd(1.0));
  }
};
struct SawDownShape {
  static constexpr bool PACKED = true;
  double operator()(double phase) const { return 1.0 - phase * INV_PI; }
  __m128d packed(__m128d phase) const {
    return _mm_sub_pd(_mm_set1_pd(1.0), _mm_mul_pd(phase, _mm_set1_pd(INV_PI)));
  }
};
struct PulseShape {
  static constexpr bool PACKED = true;
  float width;
  double operator()(double phase) const { return width > phase ? 1.0 : -1.0; }
  __m128d packed(__m128d phase) const {
    const __m128d high = _mm_cmpgt_pd(_mm_set1_pd(width), phase);
    return _mm_or_pd(_mm_and_pd(high, _mm_set1_pd(1.0)), _mm_andnot_pd(high, _mm_set1_pd(-1.0)));
  }
};
struct TriangleShape {
  static constexpr bool PACKED = false;
  double twoOverPi;
  double operator()(double phase) const {
    if (phase < HALF_PI) return phase * twoOverPi;
    if (phase < THREE_HALF_PI) return 1.0 - twoOverPi * (phase - HALF_PI);
    return twoOverPi * (phase - THREE_HALF_PI) - 1.0;
  }
};
// Plain reading: the phase stays in [0, 2pi], so the index is 0..65536.
struct PadShape {
  static constexpr bool PACKED = true;
  const float* table;
  double operator()(double phase) const { return table[roundToInt(phase * PAD_SCALE)]; }
  __m128d packed(__m128d phase) const {
    return tablePair(table, _mm_cvtpd_epi32(_mm_mul_pd(phase, _mm_set1_pd(PAD_SCALE))));
  }
};
// FM reading: a negative index stands for the phase one period later. Only
// the FM loop reads it, which has no packed form.
struct PadFmShape {
  const float* table;
  double operator()(double phase) const {
    int32_t i = roundToInt(phase * PAD_SCALE);
    // Reduced phases give -65536..65536; only a phase carried over unreduced
    // from add or ring mode lies further out, and wraps by the period.
    if (static_cast<uint32_t>(i) > PAD_WAVE_SIZE) {
      i += PAD_WAVE_SIZE;
      if (static_cast<uint32_t>(i) > PAD_WAVE_SIZE) i &= PAD_WAVE_SIZE - 1;
    }
    return table[i];
  }
};

// A float is a whole multiple of 2^-49 when it is zero or at least 2^-26 in
// magnitude (its last mantissa bit is then worth 2^-49 or more).
inline bool onPhaseGrid(float x) { return x == 0.0f || __builtin_fabsf(x) >= 1.4901161e-8f; }

// Whether p + step, repeated count times in double, makes no rounding: the
// phase and the step lie on the 2^-49 grid and every partial sum stays below
// 15 in magnitude, so each one has at most 53 significant bits. Then the
// phase of frame k is exactly phase + k * step, for any k up to count.
inline bool phaseSumsExact(float phase, float inc, int32_t count) {
  return onPhaseGrid(phase) && onPhaseGrid(inc) &&
         __builtin_fabs(static_cast<double>(phase)) + count * __builtin_fabs(static_cast<double>(inc)) < 15.0;
}

// The plain loop for exact phase sums: two frames per step, each with the
// serial loop's arithmetic (clampUnit as max then min with the operands in
// the order that keeps NaN and the limits alike). The gain ramp remains a
// serial float sum, advanced frame by frame as before.
template <bool Ring, bool Ramp, typename Shape>
inline float plainPacked(double p, double step, int32_t count, float* out, double d, float gain,
                         float gainStep, Shape shape) {
  const __m128d start = _mm_set1_pd(p);
  const __m128d stepPair = _mm_set1_pd(step);
  const __m128d drivePair = _mm_set1_pd(d);
  const __m128d low = _mm_set1_pd(-1.0);
  const __m128d high = _mm_set1_pd(1.0);
  __m128d gainPair = _mm_set1_pd(gain);
  __m128d frame = _mm_set_pd(1.0, 0.0);
  const __m128d two = _mm_set1_pd(2.0);
  int32_t i = 0;
  for (; i + 2 <= count; i += 2) {
    if constexpr (Ramp) {
      const float first = gain;
      gain += gainStep;
      const float second = gain;
      gain += gainStep;
      gainPair = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_set_ss(first), _mm_set_ss(second)));
    }
    const __m128d phase = _mm_add_pd(start, _mm_mul_pd(frame, stepPair));
    frame = _mm_add_pd(frame, two);
    __m128d v = _mm_mul_pd(drivePair, shape.packed(phase));
    v = _mm_min_pd(high, _mm_max_pd(low, v));
    v = _mm_mul_pd(v, gainPair);
    const __m128d o = _mm_cvtps_pd(loadTwoFloats(out + i));
    v = Ring ? _mm_mul_pd(v, o) : _mm_add_pd(v, o);
    storeTwoFloats(out + i, _mm_cvtpd_ps(v));
  }
  if (i < count) {
    const double v = clampUnit(d * shape(p + static_cast<double>(i) * step)) * gain;
    out[i] = static_cast<float>(Ring ? v * out[i] : v + out[i]);
    if constexpr (Ramp) gain += gainStep;
  }
  return gain;
}

template <bool Ring, typename Shape>
inline void plainLoop(float* phase, float inc, int32_t count, float* out, float drive, GainRamp* ramp,
                      Shape shape) {
  if (count <= 0) return;
  double p = *phase;
  const double step = inc;
  const double d = drive;
  float gain = ramp->gain;
  const float gainStep = ramp->step;
  if constexpr (Shape::PACKED) {
    if (phaseSumsExact(*phase, inc, count)) {
      // A held gain stays as it is, unless it is -0.0 (which + 0 turns into +0.0).
      if (gainStep == 0.0f && !(gain == 0.0f && __builtin_signbit(gain)))
        plainPacked<Ring, false>(p, step, count, out, d, gain, gainStep, shape);
      else
        ramp->gain = plainPacked<Ring, true>(p, step, count, out, d, gain, gainStep, shape);
      *phase = static_cast<float>(p + static_cast<double>(count) * step);
      return;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    const double v = clampUnit(d * shape(p)) * gain;
    out[i] = static_cast<float>(Ring ? v * out[i] : v + out[i]);
    p += step;
    gain += gainStep;
  }
  *phase = static_cast<float>(p);
  ramp->gain = gain;
}

template <typename Shape>
inline void plain(float* phase, float inc, int32_t count, float* out, uint8_t ring, float drive,
                  GainRamp* ramp, Shape shape) {
  if (ring)
    plainLoop<true>(phase, inc, count, out, drive, ramp, shape);
  else
    plainLoop<false>(phase, inc, count, out, drive, ramp, shape);
}

template <typename Shape>
inline void fmLoop(float* phase, float inc, float depth, int32_t count, float* out, float drive,
                   GainRamp* ramp, Shape shape) {
  float p = *phase;
  const double step = inc;
  const double dep = depth;
  const double d = drive;
  float gain = ramp->gain;
  const float gainStep = ramp->step;
  for (int32_t i = 0; i < count; ++i) {
    const double o = out[i];
    const double scaledInc = (dep * o + 1.0) * step;
    out[i] = static_cast<float>(clampUnit(d * shape(p)) * gain * o);
    p = reducePhase(static_cast<float>(p + scaledInc));
    gain += gainStep;
  }
  *phase = p;
  ramp->gain = gain;
}

// Every band table reads 0: add leaves the block as it is, multiply writes
// (0 * gain) * o; the phase and the ramp advance as for any shape.
inline void zeroPlain(float* phase, float inc, int32_t count, float* out, uint8_t ring, GainRamp* ramp) {
  if (count <= 0) return;
  double p = *phase;
  float gain = ramp->gain;
  const float gainStep = ramp->step;
  if (ring) {
    for (int32_t i = 0; i < count; ++i) {
      out[i] = static_cast<float>(0.0 * gain * out[i]);
      p += inc;
      gain += gainStep;
    }
  } else {
    for (int32_t i = 0; i < count; ++i) {
      p += inc;
      gain += gainStep;
    }
  }
  *phase = static_cast<float>(p);
  ramp->gain = gain;
}

inline void zeroFm(float* phase, float inc, float depth, int32_t count, float* out, GainRamp* ramp) {
  float p = *phase;
  float gain = ramp->gain;
  const float gainStep = ramp->step;
  for (int32_t i = 0; i < count; ++i) {
    const double o = out[i];
    const double scaledInc = (static_cast<double>(depth) * o + 1.0) * inc;
    out[i] = static_cast<float>(0.0 * gain * o);
    p = reducePhase(static_cast<float>(p + scaledInc));
    gain += gainStep;
  }
  *phase = p;
  ramp->gain = gain;
}

}  // namespace

float bandTableEntry(int32_t /*band*/, int32_t /*index*/) { return 0.0f; }

void genSine(float* phase, float inc, const void*, int32_t count, float* out, uint8_t ring, float drive,
             GainRamp* ramp) {
  plain(phase, inc, count, out, ring, drive, ramp, SineShape{sineTable});
}
void genSawUp(float* phase, float inc, const void*, int32_t count, float* out, uint8_t ring, float drive,
              GainRamp* ramp) {
  plain(phase, inc, count, out, ring, drive, ramp, SawUpShape{});
}
void genSawDown(float* phase, float inc, const void*, int32_t count, float* out, uint8_t ring, float drive,
                GainRamp* ramp) {
  plain(phase, inc, count, out, ring, drive, ramp, SawDownShape{});
}
void genPulse(float* phase, float inc, const void* extra, int32_t count, float* out, uint8_t ring,
              float drive, GainRamp* ramp) {
  plain(phase, inc, count, out, ring, drive, ramp, PulseShape{*static_cast<const float*>(extra)});
}
void genTriangle(float* phase, float inc, const void*, int32_t count, float* out, uint8_t ring, float drive,
                 GainRamp* ramp) {
  plain(phase, inc, count, out, ring, drive, ramp, TriangleShape{TWO_OVER_PI});
}
// extra: the pad table; a missing table plays as zeros.
void genPad(float* phase, float inc, const void* extra, int32_t count, float* out, uint8_t ring, float drive,
            GainRamp* ramp) {
  const float* table = static_cast<const float*>(extra);
  if (!table) {
    zeroPlain(phase, inc, count, out, ring, ramp);
    return;
  }
  plain(phase, inc, count, out, ring, drive, ramp, PadShape{table});
}
void genBand(float* phase, float inc, const void*, int32_t count, float* out, uint8_t ring, float,
             GainRamp* ramp) {
  zeroPlain(phase, inc, count, out, ring, ramp);
}

void fmSine(float* phase, float inc, const void*, float depth, int32_t count, float* out, float drive,
            GainRamp* ramp) {
  fmLoop(phase, inc, depth, count, out, drive, ramp, SineShape{sineTable});
}
void fmSawUp(float* phase, float inc, const void*, float depth, int32_t count, float* out, float drive,
             GainRamp* ramp) {
  fmLoop(phase, inc, depth, count, out, drive, ramp, SawUpShape{});
}
void fmSawDown(float* phase, float inc, const void*, float depth, int32_t count, float* out, float drive,
               GainRamp* ramp) {
  fmLoop(phase, inc, depth, count, out, drive, ramp, SawDownShape{});
}
void fmPulse(float* phase, float inc, const void* extra, float depth, int32_t count, float* out, float drive,
             GainRamp* ramp) {
  fmLoop(phase, inc, depth, count, out, drive, ramp, PulseShape{*static_cast<const float*>(extra)});
}
void fmTriangle(float* phase, float inc, const void*, float depth, int32_t count, float* out, float drive,
                GainRamp* ramp) {
  fmLoop(phase, inc, depth, count, out, drive, ramp, TriangleShape{TWO_OVER_PI});
}
void fmPad(float* phase, float inc, const void* extra, float depth, int32_t count, float* out, float drive,
           GainRamp* ramp) {
  const float* table = static_cast<const float*>(extra);
  if (!table) {
    zeroFm(phase, inc, depth, count, out, ramp);
    return;
  }
  fmLoop(phase, inc, depth, count, out, drive, ramp, PadFmShape{table});
}
void fmBand(float* phase, float inc, const void*, float depth, int32_t count, float* out, float,
            GainRamp* ramp) {
  zeroFm(phase, inc, depth, count, out, ramp);
}

double sineAt(float phase) { return sinReal(phase); }
double sawUpAt(float phase) { return SawUpShape{}(phase); }
double sawDownAt(float phase) { return SawDownShape{}(phase); }
double pulseAt(float width, float phase) { return PulseShape{width}(phase); }
double triangleAt(float phase) { return TriangleShape{TWO_OVER_PI}(phase); }
double bandAt(int32_t band, float phase) {
  int32_t i = roundToInt(static_cast<double>(phase) * BAND_SCALE);
  if (i < 0) i = (i % 2047 + 2047) % 2047;
  return bandTableEntry(band, i);
}
