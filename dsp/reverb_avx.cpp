// The reverb in quads of AVX lanes, only where the processor has AVX (every function
// here is compiled for AVX; no fused multiply-add).
#include "dsp/reverb_lanes.h"

#ifdef VORNADEL_AVX_LANES

namespace {

// One frame of the comb recursion in quads of lanes: damped holds the combs' outputs
// times damp2, next gets their new contents.
__attribute__((target("avx"), always_inline)) inline void combStepAvx(const __m256d (&damped)[COMB_QUADS],
                                                                      __m128 (&next)[COMB_QUADS],
                                                                      __m256d (&store)[COMB_QUADS],
                                                                      double feed,
                                                                      const CombCoefficients& k) {
  // Feed, room size and damp1 go to all four lanes; each lane is one comb, so quad q holds combs
  // 4q..4q+3 at the same frame.
  const __m256d input = _mm256_set1_pd(feed);
  const __m256d roomSize = _mm256_set1_pd(k.roomSize);
  const __m256d damp1 = _mm256_set1_pd(k.damp1);
#pragma GCC unroll 4
  for (int q = 0; q < COMB_QUADS; ++q) {
    // The comb memory is its output times damp2 plus the old memory times damp1, in double.
    const __m256d sum = _mm256_add_pd(damped[q], _mm256_mul_pd(store[q], damp1));
    // The memory is rounded to float, flushed and widened back, so store holds exactly the float a
    // scalar comb keeps and the final narrowing is exact.
    const __m256d memory = _mm256_cvtps_pd(flushLanesAvx(_mm256_cvtpd_ps(sum)));
    store[q] = memory;
    // The new buffer content is the feed plus memory times room size, rounded once to float.
    next[q] = _mm256_cvtpd_ps(_mm256_add_pd(input, _mm256_mul_pd(memory, roomSize)));
  }
}

__attribute__((target("avx"))) void runCombsAvx(const CombRun& run, float (&stores)[COMB_LANES],
                                                const CombCoefficients& k) {
  __m256d store[COMB_QUADS];
#pragma GCC unroll 16
  // The sixteen float memories widen four to a register, combs 4q..4q+3 in quad q.
  for (int q = 0; q < COMB_QUADS; ++q) store[q] = _mm256_cvtps_pd(_mm_loadu_ps(stores + 4 * q));
  const __m256d damp2 = _mm256_set1_pd(k.damp2);
  int32_t j = 0;
  // Four frames at once: no comb wraps within a run, and each slot j+i is read before this group
  // writes it, so reading ahead sees the old contents.
  for (; j + 4 <= run.frames; j += 4) {
    __m128 rows[COMB_LANES];
#pragma GCC unroll 16
    for (int c = 0; c < COMB_LANES; ++c) rows[c] = flushLanesAvx(_mm_loadu_ps(run.at[c] + j));
    // Each comb's four outputs widen once: for the sums as they are, and times damp2
    // regrouped per frame for the recursion.
    __m256d damped[4][COMB_QUADS];
    // Each lane is one frame; combs are added in comb order from zero, the same order readFrame
    // uses.
    __m256d total = _mm256_setzero_pd();
#pragma GCC unroll 4
    for (int q = 0; q < COMB_QUADS; ++q) {
      __m256d row[4];
#pragma GCC unroll 4
      for (int m = 0; m < 4; ++m) {
        const __m256d out = _mm256_cvtps_pd(rows[4 * q + m]);
        total = _mm256_add_pd(total, out);
        row[m] = _mm256_mul_pd(out, damp2);
      }
      // After quad 1, total holds combs 0..7 (the left side); after quad 3, combs 8..15 (the right
      // side). It is cleared in between.
      if (q == 1 || q == 3) {
        _mm256_storeu_pd((q == 1 ? run.sumLeft : run.sumRight) + j, total);
        total = _mm256_setzero_pd();
      }
      // A 4x4 transpose: row[m] holds comb 4q+m over frames j..j+3. Unpacklo gives {r0[0], r1[0],
      // r0[2], r1[2]}; selector 0x20 joins the low halves into frame 0 and 0x31 the high halves
      // into frame 2.
      const __m256d low01 = _mm256_unpacklo_pd(row[0], row[1]);
      const __m256d high01 = _mm256_unpackhi_pd(row[0], row[1]);
      const __m256d low23 = _mm256_unpacklo_pd(row[2], row[3]);
      const __m256d high23 = _mm256_unpackhi_pd(row[2], row[3]);
      damped[0][q] = _mm256_permute2f128_pd(low01, low23, 0x20);
      damped[1][q] = _mm256_permute2f128_pd(high01, high23, 0x20);
      damped[2][q] = _mm256_permute2f128_pd(low01, low23, 0x31);
      damped[3][q] = _mm256_permute2f128_pd(high01, high23, 0x31);
    }
    __m128 frames[4][COMB_QUADS];
#pragma GCC unroll 4
    // Frames go in order because each step reads the memory the previous one left in store.
    for (int i = 0; i < 4; ++i) combStepAvx(damped[i], frames[i], store, run.feed[j + i], k);
    writeFourFrames(run, j, frames);
  }
  // Frames left when run.frames is not a multiple of four take the one-frame helpers.
  for (; j < run.frames; ++j) {
    __m128 frame[COMB_QUADS];
    readFrame(run, j, frame);
    __m256d damped[COMB_QUADS];
#pragma GCC unroll 4
    for (int q = 0; q < COMB_QUADS; ++q) damped[q] = _mm256_mul_pd(_mm256_cvtps_pd(frame[q]), damp2);
    combStepAvx(damped, frame, store, run.feed[j], k);
    writeFrame(run, j, frame);
  }
#pragma GCC unroll 16
  // The memories already hold float values, so this narrowing loses nothing.
  for (int q = 0; q < COMB_QUADS; ++q) _mm_storeu_ps(stores + 4 * q, _mm256_cvtpd_ps(store[q]));
}

__attribute__((target("avx"))) void runAllpassAvx(float* at, double* v, int32_t frames, double feedback) {
  const __m256d gain = _mm256_set1_pd(feedback);
  int32_t j = 0;
  // Four frames at once is safe because every all-pass is longer than four, and no slot in the
  // group is written before it is read.
  for (; j + 4 <= frames; j += 4) {
    const __m256d delayed = _mm256_cvtps_pd(flushLanesAvx(_mm_loadu_ps(at + j)));
    const __m256d input = _mm256_loadu_pd(v + j);
    _mm_storeu_ps(at + j, _mm256_cvtpd_ps(_mm256_add_pd(input, _mm256_mul_pd(delayed, gain))));
    _mm256_storeu_pd(v + j, _mm256_sub_pd(delayed, input));
  }
  // The last frames of a run go one at a time, with the same arithmetic.
  for (; j < frames; ++j) allpassFrame(at + j, v + j, feedback);
}

__attribute__((target("avx"))) void mixAvx(StereoBlock block, const double* outLeft, const double* outRight,
                                           const MixShares& shares) {
  const __m256d dry = _mm256_set1_pd(shares.dry);
  const __m256d wet1 = _mm256_set1_pd(shares.wet1);
  const __m256d wet2 = _mm256_set1_pd(shares.wet2);
  // This steps four frames at a time, so it covers the whole block only when BLOCK_SIZE is a
  // multiple of four.
  for (int i = 0; i < BLOCK_SIZE; i += 4) {
    const __m256d xLeft = _mm256_cvtps_pd(_mm_loadu_ps(block.left + i));
    const __m256d xRight = _mm256_cvtps_pd(_mm_loadu_ps(block.right + i));
    const __m256d reverbLeft = _mm256_loadu_pd(outLeft + i);
    const __m256d reverbRight = _mm256_loadu_pd(outRight + i);
    // The sum order is (dry * x + wet2 * other) + wet1 * own, rounded once to float, the order
    // every path keeps.
    const __m256d newLeft =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dry, xLeft), _mm256_mul_pd(wet2, reverbRight)),
                      _mm256_mul_pd(wet1, reverbLeft));
    const __m256d newRight =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dry, xRight), _mm256_mul_pd(wet1, reverbRight)),
                      _mm256_mul_pd(wet2, reverbLeft));
    _mm_storeu_ps(block.left + i, _mm256_cvtpd_ps(newLeft));
    _mm_storeu_ps(block.right + i, _mm256_cvtpd_ps(newRight));
  }
}

}  // namespace

// The AVX path's table, listed last in the reverb's lane paths.
const ReverbLanes REVERB_AVX_LANES = {"AVX", runCombsAvx, runAllpassAvx, mixAvx};
#endif
