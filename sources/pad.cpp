// Pad wavetables: every harmonic is smeared over a band of bins with a
// profile shape, given a random phase and the whole spectrum turned into one
// 65536-sample period by an inverse transform.
#include "sources/pad.h"

#include "records/constants.h"
#include "records/tables.h"
#include "support/detmath.h"
#include "support/floatbits.h"
#include "support/runtime.h"

namespace {

constexpr int32_t WAVE_POINTS = 65536;       // transform size and samples of the wave
constexpr int32_t TABLE_FLOATS = 131072;     // floats in table and work; also the profile axis length
constexpr int32_t FFT_STAGES = 16;           // log2 of WAVE_POINTS
constexpr double BIN_STEP = 1.0 / 131072.0;  // profile axis: bin j sits at j / 131072

constexpr float CENTS_TO_OCTAVES = 0.00083333335f;
constexpr float BANDWIDTH_BASE = 93.489f;
constexpr float BANDWIDTH_SCALE = 0.000010416667f;
constexpr float HARMONIC_STEP = 0.0019476875f;  // harmonic 1 on the profile axis (bin 255.2873)
constexpr float HARMONIC_LIMIT = 0.010696446f;  // harmonics per Hz of sample rate (472 at 44100)
constexpr float HARMONICS_UNIT = 255.0f;
constexpr int32_t EXTRA_SLOTS = 16;  // slot 0 is DC, so 15 harmonics more
constexpr float GROWTH_RANGE = 19.0f;
constexpr double GAUSS_CUTOFF = 14.71280603;  // of (x/w)^2
constexpr float PEAK_FLOOR = 0.00001f;
constexpr float NORMALISE_FACTOR = 1.4142f;

enum Shape { SHAPE_NARROW, SHAPE_SPLIT, SHAPE_WIDE, SHAPE_GAUSS };

Shape shapeOf(int32_t profile) {
  switch (profile) {
    case 1:
      return SHAPE_SPLIT;
    case 2:
      return SHAPE_WIDE;
    case 3:
      return SHAPE_GAUSS;
    default:
      return SHAPE_NARROW;
  }
}

double offsetOf(int32_t j, double centre) { return static_cast<double>(j) * BIN_STEP - centre; }

// One term of the Gaussian's sum: exp(-t^2) / w times the amplitude, zero
// beyond the cut-off.
double gaussTerm(int32_t j, double centre, double width, double amplitude) {
  const double t = offsetOf(j, centre) / width;
  const double f = t * t <= GAUSS_CUTOFF ? expReal(-(t * t)) / width : 0.0;
  return f * amplitude;
}

void addTerm(float* spectrum, int32_t j, double v) {
  spectrum[j] = static_cast<float>(static_cast<double>(spectrum[j]) + v);
}

// First bin in [0, WAVE_POINTS] whose t = x / w satisfies t >= bound
// (inclusive) or t > bound (strict). t never decreases with j, since the
// offset and the division by a positive width are both monotonic.
int32_t firstBinAbove(double centre, double width, double bound, bool inclusive) {
  int32_t lo = 0, hi = WAVE_POINTS;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const double t = offsetOf(mid, centre) / width;
    if (inclusive ? t >= bound : t > bound) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

// Adds v to every bin whose t lies in [low, high], bounds inclusive: the box
// shapes are 1/w inside their bounds, so every term there is the same v.
void addBox(float* spectrum, double centre, double width, double low, double high, double v) {
  const int32_t begin = firstBinAbove(centre, width, low, true);
  const int32_t end = firstBinAbove(centre, width, high, false);
  for (int32_t j = begin; j < end; ++j) addTerm(spectrum, j, v);
}

// One harmonic's profile added into the spectrum. Only the bins where the
// profile can be non-zero are visited; the skipped terms are exact zeros, so
// every bin's sum matches the full evaluation bit for bit.
void addHarmonic(float* spectrum, Shape shape, double centre, double width, double amplitude) {
  // A zero, infinite or NaN width makes t infinite or NaN (or the value
  // 1/w zero) at every bin: the profile is zero everywhere.
  if (!(width > 0.0) || width > 3.4028234663852886e38) return;
  const double v = (1.0 / width) * amplitude;
  switch (shape) {
    case SHAPE_NARROW:
      addBox(spectrum, centre, width, -0.1, 0.1, v);
      break;
    case SHAPE_WIDE:
      addBox(spectrum, centre, width, -5.0, 5.0, v);
      break;
    case SHAPE_SPLIT:
      addBox(spectrum, centre, width, -0.5, -0.4, v);
      addBox(spectrum, centre, width, 0.4, 0.5, v);
      break;
    case SHAPE_GAUSS: {
      // |t| <= 3.8357 where the profile is defined; a generous bound keeps
      // the window safe from rounding, the exact test stays in gaussTerm().
      const int32_t begin = firstBinAbove(centre, width, -3.9, true);
      const int32_t end = firstBinAbove(centre, width, 3.9, false);
      // Every term is at most v (exp of a non-positive number is at most 1,
      // and rounding is monotonic). A bin already holding v * 2^26 or more
      // has a float ulp above 4 v: adding the term, even through a double,
      // rounds back to the same float, so the exp is not worth computing.
      // Any term below 2 v would still round back, so an exp that overshoots
      // 1 by a few ulps cannot make the skip change a bit.
      const double unchangedFrom = v * 67108864.0;
      for (int32_t j = begin; j < end; ++j) {
        if (static_cast<double>(spectrum[j]) >= unchangedFrom) continue;
        addTerm(spectrum, j, gaussTerm(j, centre, width, amplitude));
      }
      break;
    }
  }
}

uint32_t reverseBits16(uint32_t k) {
  uint32_t r = 0;
  for (int b = 0; b < FFT_STAGES; ++b) {
    r = (r << 1) | (k & 1u);
    k >>= 1;
  }
  return r;
}

}  // namespace

void initPadWavetable(PadWavetable* pad) {
  pad->table = nullptr;
  pad->work = nullptr;
  pad->bandwidth = 0.0f;
  pad->rolloff = 0.0f;
  pad->harmonics = 0.0f;
  pad->bandwidthScale = 0.0f;
  pad->profile = -1;
  pad->sampleRate = 0;
  pad->dirty = 0;
}

void releasePadWavetable(PadWavetable* pad) {
  heapFree(pad->table);
  heapFree(pad->work);
  initPadWavetable(pad);
}

void padConfigure(PadWavetable* pad, int32_t profile, float bandwidth, float bandwidthScale, float rolloff,
                  float harmonics, int32_t sampleRate) {
  if (pad->table && pad->bandwidth == bandwidth && pad->rolloff == rolloff && pad->harmonics == harmonics &&
      pad->bandwidthScale == bandwidthScale && pad->profile == profile) {
    return;
  }
  pad->profile = profile;
  pad->bandwidth = bandwidth;
  pad->bandwidthScale = bandwidthScale;
  pad->rolloff = rolloff;
  pad->harmonics = harmonics;
  pad->sampleRate = sampleRate;
  if (!pad->table) pad->table = heapArray<float>(TABLE_FLOATS);
  pad->dirty = 1;
}

void padRebuild(PadWavetable* pad) {
  if (!pad->dirty) return;
  pad->dirty = 0;
  if (!pad->work) pad->work = heapArray<float>(TABLE_FLOATS);

  int32_t count = roundToInt(static_cast<double>(pad->sampleRate) * static_cast<double>(HARMONIC_LIMIT));
  const int32_t wanted =
      roundToInt(static_cast<double>(pad->harmonics) * static_cast<double>(HARMONICS_UNIT));
  if (wanted < count) count = wanted;
  const int32_t slotCount = count + EXTRA_SLOTS;

  // Odd harmonics 1 / ((1 - rolloff) k + 1), even ones twice that. A
  // roll-off above 1 can make the denominator 0 or negative for high k;
  // those harmonics are left out rather than blowing up or turning phase.
  float* amplitudes = heapArray<float>(slotCount);
  const double fall = 1.0 - static_cast<double>(pad->rolloff);
  for (int32_t k = 1; k < slotCount; ++k) {
    const double denominator = fall * k + 1.0;
    const double numerator = (k & 1) ? 1.0 : 2.0;
    amplitudes[k] = denominator > 0.0 ? static_cast<float>(numerator / denominator) : 0.0f;
  }

  padSynthesize(pad->profile, pad->bandwidth * 256.0f, pad->bandwidthScale, slotCount, amplitudes, pad->work);
  heapFree(amplitudes);
  copyBytes(pad->table, pad->work, sizeof(float) * TABLE_FLOATS);
}

void padSynthesize(int32_t profile, float bandwidthCents, float bandwidthScale, int32_t slotCount,
                   const float* amplitudes, float* output) {
  float* spectrum = heapArray<float>(WAVE_POINTS);
  float* phases = heapArray<float>(WAVE_POINTS);

  padSpectrum(profile, bandwidthCents, bandwidthScale, slotCount, amplitudes, spectrum);

  // One whole period of the phase table, so the index ends where it began.
  int32_t index = phaseIndex;
  for (int32_t j = 0; j < WAVE_POINTS; ++j) {
    phases[j] = phaseTable[index];
    index = index == PHASE_TABLE_SIZE - 1 ? 0 : index + 1;
  }
  // A whole period brings the index back to its start: it is only written
  // if it moved, so tables can be built on several threads at once.
  if (index != phaseIndex) phaseIndex = index;

  spectrumToWave(spectrum, phases, output);

  float peak = 0.0f;
  for (int32_t j = 0; j < WAVE_POINTS; ++j) {
    const float magnitude = output[j] < 0.0f ? -output[j] : output[j];
    if (magnitude > peak) peak = magnitude;
  }
  if (peak < PEAK_FLOOR) peak = PEAK_FLOOR;
  const double scale = 1.0 / (static_cast<double>(peak) * static_cast<double>(NORMALISE_FACTOR));
  for (int32_t j = 0; j < TABLE_FLOATS; ++j) output[j] = static_cast<float>(output[j] * scale);

  heapFree(spectrum);
  heapFree(phases);
}

void padSpectrum(int32_t profile, float bandwidthCents, float bandwidthScale, int32_t slotCount,
                 const float* amplitudes, float* spectrum) {
  const double bandwidthBase =
      (static_cast<double>(powReal(2.0, static_cast<double>(bandwidthCents) * CENTS_TO_OCTAVES)) - 1.0) *
      static_cast<double>(BANDWIDTH_BASE);
  const double growth = static_cast<double>(bandwidthScale) * GROWTH_RANGE + 1.0;
  const Shape shape = shapeOf(profile);

  for (int32_t k = 1; k < slotCount; ++k) {
    const float width = static_cast<float>(bandwidthBase * static_cast<double>(powReal(k, growth)) *
                                           static_cast<double>(BANDWIDTH_SCALE));
    const double centre = k * static_cast<double>(HARMONIC_STEP);
    addHarmonic(spectrum, shape, centre, width, amplitudes[k]);
  }
}

void spectrumToWave(const float* magnitudes, const float* phases, float* output) {
  float* data = heapArray<float>(2 * WAVE_POINTS);
  for (int32_t j = 0; j < WAVE_POINTS; ++j) {
    const double magnitude = magnitudes[j];
    const double phase = phases[j];
    data[2 * j] = static_cast<float>(magnitude * cosReal(phase));
    data[2 * j + 1] = static_cast<float>(magnitude * sinReal(phase));
  }
  inverseFft(data);
  for (int32_t j = 0; j < WAVE_POINTS; ++j) output[j] = data[2 * j];
  heapFree(data);
}

void inverseFft(float* data) {
  for (uint32_t k = 1; k < WAVE_POINTS - 1; ++k) {
    const uint32_t r = reverseBits16(k);
    if (k < r) {
      const float re = data[2 * k], im = data[2 * k + 1];
      data[2 * k] = data[2 * r];
      data[2 * k + 1] = data[2 * r + 1];
      data[2 * r] = re;
      data[2 * r + 1] = im;
    }
  }

  for (int32_t stage = 1; stage <= FFT_STAGES; ++stage) {
    const int32_t half = 1 << (stage - 1);
    const double theta = static_cast<double>(PI_F) / half;
    const double cosTheta = cosReal(theta);
    const double sinTheta = sinReal(theta);
    // The twiddle runs up to 32768 recurrence steps: carried in double.
    double wRe = 1.0, wIm = 0.0;
    for (int32_t m = 0; m < half; ++m) {
      for (int32_t g = m; g < WAVE_POINTS; g += 2 * half) {
        float* top = data + 2 * g;
        float* bottom = data + 2 * (g + half);
        const double zRe = bottom[0], zIm = bottom[1];
        const double tRe = wRe * zRe - wIm * zIm;
        const double tIm = wRe * zIm + wIm * zRe;
        const double uRe = top[0], uIm = top[1];
        bottom[0] = static_cast<float>(uRe - tRe);
        bottom[1] = static_cast<float>(uIm - tIm);
        top[0] = static_cast<float>(uRe + tRe);
        top[1] = static_cast<float>(uIm + tIm);
      }
      const double nextRe = wRe * cosTheta - wIm * sinTheta;
      wIm = wRe * sinTheta + wIm * cosTheta;
      wRe = nextRe;
    }
  }
}
