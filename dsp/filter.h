// Biquad filters: coefficients once per block, direct form I per frame.
#pragma once
#include <cstdint>

#include "records/constants.h"
#include "support/kept.h"

struct Patch;
struct Voice;

enum FilterType : int32_t {
  FILTER_HIGHPASS = 0,
  FILTER_LOWPASS = 1,
  FILTER_BANDPASS = 2,
  FILTER_NOTCH = 4,
};

struct FilterModule {
  Patch* patch;
  int32_t type;
};

struct FilterHistory {
  float x1, x2, y1, y2;
};

// What a filter's coefficients are a pure function of: the cutoff and slope
// after modulation and clamping (as stored, in single precision), the gain
// term, the sample rate and the response.
struct BiquadKey {
  float cutoff;  // Hz
  float slope;   // 1 - resonance
  double amplitude;
  int32_t sampleRate;
  int32_t type;
};
inline bool sameBits(const BiquadKey& x, const BiquadKey& y) {
  return sameBits(x.cutoff, y.cutoff) && sameBits(x.slope, y.slope) && sameBits(x.amplitude, y.amplitude) &&
         sameBits(x.sampleRate, y.sampleRate) && sameBits(x.type, y.type);
}

struct BiquadCoefficients {
  float b0, b1, b2, a1, a2;
};

struct FilterState {
  // Worked out once per block, and only when the key moved. Cleared state
  // (all zero bytes) keeps nothing.
  Kept<BiquadKey, BiquadCoefficients> coefficients;
  FilterHistory right;
  FilterHistory left;
};

void initFilterModule(FilterModule* module, Patch* patch, int32_t type);
// The gain in dB the module's response reads (0 for the responses without a
// gain setting), and the gain term sqrt(10^(gain / 20)) worked out from it.
// Both are the same for every voice of the Patch: the Patch keeps the term
// (PatchDerived) once per block.
double filterGainDb(const FilterModule* module);
double gainAmplitude(double gainDb);
BiquadCoefficients biquadCoefficients(const BiquadKey& key);
// The voice's modulated cutoff and resonance with the Patch's gain term
// (gainAmplitude of the module's gain) give the state's coefficients.
void updateCoefficients(const FilterModule* module, FilterState* state, const Voice* voice,
                        int32_t sampleRate, double amplitude);
void processBlock(FilterState* state, StereoBlock output, StereoBlock input, float accumulate);

// The enabled filters of a voice (count 1..FILTER_CHAIN_MAX, in slot order)
// over block in place, then the block times gain. Serial: each filter reads
// the previous one's output. Parallel: each reads the dry block and the
// outputs are summed in order from zero. The same arithmetic as processBlock
// per filter followed by scaling, in one pass per frame: the filters'
// feedback chains overlap, and the two channels share packed operations.
constexpr int FILTER_CHAIN_MAX = 4;
void processChain(FilterState* const* stages, int32_t count, StereoBlock block, bool parallel, float gain);
