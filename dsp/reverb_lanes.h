// The reverb's lane paths: the comb runs, the all-passes and the mix, each lane doing
// exactly the operations of its filter run frame by frame (the same products and sums in
// double, the same roundings to float, the sums in comb order from zero), so every path
// gives the same bits. Each path is one table of operations in its own file
// (reverb_sse2.cpp, reverb_avx.cpp); the reverb picks the widest the processor runs once
// at start-up.
#pragma once
#include <immintrin.h>

#include <cstdint>

#include "dsp/reverb.h"
#include "support/floatbits.h"
#include "support/lanes.h"

// Both sides' combs run together in lanes: comb k of the left side is lane k, comb k of
// the right side lane 8 + k. They share the mono feed and the coefficients, so each lane
// does exactly the scalar arithmetic of its comb (products and sums in double, the
// memory rounded to float and flushed), only four or two combs at a time.
constexpr int COMB_LANES = 2 * REVERB_COMBS;
constexpr int COMB_QUADS = COMB_LANES / 4;

// Where one run of frames starts in each comb buffer, with the block's feed and comb sums
// at the same offset; no comb wraps within the run.
struct CombRun {
  float* at[COMB_LANES];
  const double* feed;
  double* sumLeft;
  double* sumRight;
  int32_t frames;
};

struct CombCoefficients {
  double roomSize;
  double damp1;
  double damp2;
};

struct MixShares {
  double dry;
  double wet1;
  double wet2;
};

// One path's operations.
//   runCombs: a run of frames of all sixteen combs, stores holding their filter memories.
//   runAllpass: a run of frames of one all-pass, in place on signal, at the all-pass
//     buffer's slot `at`; the run does not wrap. The all-passes of a side run one after
//     the other over the whole block, which gives every frame the same series of
//     operations as running them frame by frame: an all-pass shorter than the block
//     reads what it wrote earlier in this block, and that is written by then. Four
//     frames at a time (every all-pass is longer than that), the last ones by
//     allpassFrame.
//   mix: the input's dry share plus both reverb sides, each output side taking its own
//     side at wet1 and the other at wet2: dry * x + wet2 * other + wet1 * own, or for the
//     left dry * x + wet2 * right + wet1 * left, rounded once to float.
struct ReverbLanes {
  const char* name;
  void (*runCombs)(const CombRun& run, float (&stores)[COMB_LANES], const CombCoefficients& k);
  void (*runAllpass)(float* at, double* signal, int32_t frames, double feedback);
  void (*mix)(StereoBlock block, const double* outLeft, const double* outRight, const MixShares& shares);
};

// Pairs of lanes, on every processor.
extern const ReverbLanes REVERB_SSE2_LANES;
// Quads of lanes, only where the processor has AVX.
extern const ReverbLanes REVERB_AVX_LANES;

// One frame of an all-pass: the delayed sample (flushed) goes out less the input, the
// input plus the delayed sample times the feedback goes in.
__attribute__((always_inline)) inline void allpassFrame(float* at, double* signal, double feedback) {
  const float delayed = flushDenormal(*at);
  *at = static_cast<float>(*signal + delayed * feedback);
  *signal = delayed - *signal;
}

// Stores four frames of new comb contents, frames[i][q] holding combs 4q..4q+3 at
// frame j + i.
__attribute__((always_inline)) inline void writeFourFrames(const CombRun& run, int32_t j,
                                                           const __m128 (&frames)[4][COMB_QUADS]) {
#pragma GCC unroll 16
  for (int q = 0; q < COMB_QUADS; ++q) {
    __m128 rows[4] = {frames[0][q], frames[1][q], frames[2][q], frames[3][q]};
    _MM_TRANSPOSE4_PS(rows[0], rows[1], rows[2], rows[3]);
#pragma GCC unroll 16
    for (int i = 0; i < 4; ++i) _mm_storeu_ps(run.at[4 * q + i] + j, rows[i]);
  }
}

// One frame (where fewer than four are left before a wrap): the combs' outputs (their
// flushed old contents) four combs to a register, and their sums per side.
__attribute__((always_inline)) inline void readFrame(const CombRun& run, int32_t j,
                                                     __m128 (&frame)[COMB_QUADS]) {
  alignas(16) float out[COMB_LANES];
#pragma GCC unroll 16
  for (int c = 0; c < COMB_LANES; ++c) out[c] = flushDenormal(run.at[c][j]);
#pragma GCC unroll 16
  for (int side = 0; side < 2; ++side) {
    double total = 0.0;
#pragma GCC unroll 16
    for (int k = 0; k < REVERB_COMBS; ++k) total += out[side * REVERB_COMBS + k];
    (side == 0 ? run.sumLeft : run.sumRight)[j] = total;
  }
#pragma GCC unroll 16
  for (int q = 0; q < COMB_QUADS; ++q) frame[q] = _mm_load_ps(out + 4 * q);
}

// The new contents of one frame.
__attribute__((always_inline)) inline void writeFrame(const CombRun& run, int32_t j,
                                                      const __m128 (&frame)[COMB_QUADS]) {
  alignas(16) float in[COMB_LANES];
#pragma GCC unroll 16
  for (int q = 0; q < COMB_QUADS; ++q) _mm_store_ps(in + 4 * q, frame[q]);
#pragma GCC unroll 16
  for (int c = 0; c < COMB_LANES; ++c) run.at[c][j] = in[c];
}
