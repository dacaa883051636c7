// Biquad filters: coefficients once per block, direct form I per frame.
#pragma once
#include <cstdint>

#include "records/constants.h"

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
  // sqrt(10^(gain / 20)) for the gain in dB it was last worked out for;
  // shared by the voices of the Patch.
  mutable double amplitudeFor = 0.0;
  mutable double amplitude = 0.0;
  mutable bool amplitudeValid = false;
};

struct FilterHistory {
  float x1, x2, y1, y2;
};

struct FilterState {
  float cutoff;
  float slope;
  float a1, a2;
  float b0, b1, b2;
  FilterHistory right;
  FilterHistory left;
  // What the coefficients were last worked out from, besides cutoff and
  // slope: while all of it stays the same, so do they. Cleared state (all
  // zero bytes) is not valid.
  double coefficientsAmplitude = 0.0;
  int32_t coefficientsRate = 0;
  int32_t coefficientsType = 0;
  bool coefficientsValid = false;
};

void initFilterModule(FilterModule* module, Patch* patch, int32_t type);
void updateCoefficients(const FilterModule* module, FilterState* state, const Voice* voice,
                        int32_t sampleRate);
void processBlock(FilterState* state, StereoBlock output, StereoBlock input, float accumulate);

// The enabled filters of a voice (count 1..FILTER_CHAIN_MAX, in slot order)
// over block in place, then the block times gain. Serial: each filter reads
// the previous one's output. Parallel: each reads the dry block and the
// outputs are summed in order from zero. The same arithmetic as processBlock
// per filter followed by scaling, in one pass per frame: the filters'
// feedback chains overlap, and the two channels share packed operations.
constexpr int FILTER_CHAIN_MAX = 4;
void processChain(FilterState* const* stages, int32_t count, StereoBlock block, bool parallel, float gain);
