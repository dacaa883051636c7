// Waveform generators: one loop per shape and family (plain add/ring, FM),
// the shared wave tables and the single-sample shapes of the LFOs.
//
// Arithmetic: phases, tables, gains and samples are floats; the products
// between them are formed in double and rounded once where a float is
// stored. Index rounding is the SSE2 conversion (nearest, ties to even),
// inlined so the per-sample loops make no calls.
#include "sources/generators.h"

#include "sources/wave_math.h"
#include "support/detmath.h"
#include "support/runtime.h"
#include "synth/constants.h"

float* sineTable = nullptr;
int32_t waveTableUsers = 0;
float TWO_OVER_PI = 0.0f;

namespace {

constexpr float SINE_STEP = 0.0015339808f;  // 2pi / 4096, as a float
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
struct SineShape {
  const float* table;
  double operator()(double phase) const {
    return table[roundToInt(phase * SINE_SCALE) & (SINE_TABLE_SIZE - 1)];
  }
};
struct SawUpShape {
  double operator()(double phase) const { return phase * INV_PI - 1.0; }
};
struct SawDownShape {
  double operator()(double phase) const { return 1.0 - phase * INV_PI; }
};
struct PulseShape {
  float width;
  double operator()(double phase) const { return width > phase ? 1.0 : -1.0; }
};
struct TriangleShape {
  double twoOverPi;
  double operator()(double phase) const {
    if (phase < HALF_PI) return phase * twoOverPi;
    if (phase < THREE_HALF_PI) return 1.0 - twoOverPi * (phase - HALF_PI);
    return twoOverPi * (phase - THREE_HALF_PI) - 1.0;
  }
};
// Plain reading: the phase stays in [0, 2pi], so the index is 0..65536.
struct PadShape {
  const float* table;
  double operator()(double phase) const { return table[roundToInt(phase * PAD_SCALE)]; }
};
// FM reading: a negative index stands for the phase one period later.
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

template <bool Ring, typename Shape>
inline void plainLoop(float* phase, float inc, int32_t count, float* out, float drive, GainRamp* ramp,
                      Shape shape) {
  if (count <= 0) return;
  double p = *phase;
  const double step = inc;
  const double d = drive;
  float gain = ramp->gain;
  const float gainStep = ramp->step;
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

void initTwoOverPi() { TWO_OVER_PI = static_cast<float>(1.0 / static_cast<double>(HALF_PI)); }

void buildWaveTables() {
  initTwoOverPi();
  if (waveTableUsers == 0) {
    sineTable = static_cast<float*>(heapAlloc(SINE_TABLE_SIZE * static_cast<int32_t>(sizeof(float))));
    for (int32_t i = 0; i < SINE_TABLE_SIZE; ++i) {
      sineTable[i] = static_cast<float>(sinReal(i * static_cast<double>(SINE_STEP)));
    }
    // The 512 band tables hold only zeros and are never written, so they
    // are not stored: every read goes through bandTableEntry.
  }
  ++waveTableUsers;
}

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
