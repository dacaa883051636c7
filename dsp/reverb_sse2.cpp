// The reverb in pairs of SSE2 lanes, on every processor.
#include "dsp/reverb_lanes.h"

namespace {

// One frame of the comb recursion in pairs of lanes: damped holds the combs' outputs
// times damp2, next gets their new contents (four combs to a register); store holds the
// filter memories, floats widened to double.
__attribute__((always_inline)) inline void combStepSse2(const __m128d (&damped)[2 * COMB_QUADS],
                                                        __m128 (&next)[COMB_QUADS],
                                                        __m128d (&store)[2 * COMB_QUADS], double feed,
                                                        const CombCoefficients& k) {
  const __m128d input = _mm_set1_pd(feed);
  const __m128d roomSize = _mm_set1_pd(k.roomSize);
  const __m128d damp1 = _mm_set1_pd(k.damp1);
#pragma GCC unroll 4
  // Quad q covers combs 4q..4q+3: store[2q] holds combs 4q and 4q+1, store[2q+1] combs 4q+2 and
  // 4q+3, the same pairing damped uses.
  for (int q = 0; q < COMB_QUADS; ++q) {
    const __m128d sumLow = _mm_add_pd(damped[2 * q], _mm_mul_pd(store[2 * q], damp1));
    const __m128d sumHigh = _mm_add_pd(damped[2 * q + 1], _mm_mul_pd(store[2 * q + 1], damp1));
    // The sum is rounded to float and passed through flushLanes before it is widened back, so
    // store carries float values from frame to frame.
    const __m128 memory = flushLanes(narrowPair(sumLow, sumHigh));
    store[2 * q] = widenLow(memory);
    store[2 * q + 1] = widenHigh(memory);
    // The comb's new content is feed plus roomSize times the new memory, rounded to four floats
    // for one register of next.
    next[q] = narrowPair(_mm_add_pd(input, _mm_mul_pd(store[2 * q], roomSize)),
                         _mm_add_pd(input, _mm_mul_pd(store[2 * q + 1], roomSize)));
  }
}

void runCombsSse2(const CombRun& run, float (&stores)[COMB_LANES], const CombCoefficients& k) {
  __m128d store[2 * COMB_QUADS];
#pragma GCC unroll 16
  for (int p = 0; p < 2 * COMB_QUADS; ++p)
    store[p] = _mm_cvtps_pd(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(stores + 2 * p)));
  const __m128d damp2 = _mm_set1_pd(k.damp2);
  int32_t j = 0;
  // Groups of four frames take the vector path; the frames left over, at most three, go through
  // the one-frame loop below.
  for (; j + 4 <= run.frames; j += 4) {
    __m128 rows[COMB_LANES];
#pragma GCC unroll 16
    // rows[c] holds frames j..j+3 of comb c's output, all read before any of the four steps runs.
    for (int c = 0; c < COMB_LANES; ++c) rows[c] = flushLanes(_mm_loadu_ps(run.at[c] + j));
    // Each comb's outputs widen once, two frames to a register: for the sums as they are,
    // and times damp2 regrouped per frame for the recursion.
    __m128d damped[4][2 * COMB_QUADS];
    __m128d totalLow = _mm_setzero_pd();
    __m128d totalHigh = _mm_setzero_pd();
#pragma GCC unroll 4
    for (int q = 0; q < COMB_QUADS; ++q) {
      __m128d low[4];
      __m128d high[4];
#pragma GCC unroll 4
      for (int m = 0; m < 4; ++m) {
        const __m128 row = rows[4 * q + m];
        // outLow carries frames j and j+1 of comb 4q+m, outHigh frames j+2 and j+3.
        const __m128d outLow = widenLow(row);
        const __m128d outHigh = widenHigh(row);
        totalLow = _mm_add_pd(totalLow, outLow);
        totalHigh = _mm_add_pd(totalHigh, outHigh);
        // Filter memory for each comb is its output times damp2, from damped, plus damp1 times the
        // old memory, a one-pole recursion computed in double.
        low[m] = _mm_mul_pd(outLow, damp2);
        high[m] = _mm_mul_pd(outHigh, damp2);
      }
      // After quads 0 and 1 the totals hold combs 0..7 for frames j..j+3 and go to sumLeft; after
      // quads 2 and 3 they hold combs 8..15 and go to sumRight; each time they restart at zero.
      if (q == 1 || q == 3) {
        double* sum = (q == 1 ? run.sumLeft : run.sumRight) + j;
        _mm_storeu_pd(sum, totalLow);
        _mm_storeu_pd(sum + 2, totalHigh);
        totalLow = _mm_setzero_pd();
        totalHigh = _mm_setzero_pd();
      }
#pragma GCC unroll 2
      for (int h = 0; h < 2; ++h) {
        // Transposes the damped outputs from per comb to per frame: for q = 0 and h = 1,
        // damped[1][1] gets combs 2 and 3 at frame j+1, the pair store[1] holds.
        damped[0][2 * q + h] = _mm_unpacklo_pd(low[2 * h], low[2 * h + 1]);
        damped[1][2 * q + h] = _mm_unpackhi_pd(low[2 * h], low[2 * h + 1]);
        damped[2][2 * q + h] = _mm_unpacklo_pd(high[2 * h], high[2 * h + 1]);
        damped[3][2 * q + h] = _mm_unpackhi_pd(high[2 * h], high[2 * h + 1]);
      }
    }
    __m128 frames[4][COMB_QUADS];
#pragma GCC unroll 4
    // The four steps run in frame order because each one updates store for the next.
    for (int i = 0; i < 4; ++i) combStepSse2(damped[i], frames[i], store, run.feed[j + i], k);
    writeFourFrames(run, j, frames);
  }
  for (; j < run.frames; ++j) {
    __m128 frame[COMB_QUADS];
    readFrame(run, j, frame);
    __m128d damped[2 * COMB_QUADS];
#pragma GCC unroll 4
    for (int q = 0; q < COMB_QUADS; ++q) {
      // The tail widens one frame of each quad's four combs and scales it by damp2, in the layout
      // combStepSse2 expects.
      damped[2 * q] = _mm_mul_pd(widenLow(frame[q]), damp2);
      damped[2 * q + 1] = _mm_mul_pd(widenHigh(frame[q]), damp2);
    }
    // frame is reused to receive the new contents that writeFrame stores.
    combStepSse2(damped, frame, store, run.feed[j], k);
    writeFrame(run, j, frame);
  }
#pragma GCC unroll 16
  for (int q = 0; q < COMB_QUADS; ++q) {
    // The memories go back to stores as floats, so the next call continues from them.
    _mm_storeu_ps(stores + 4 * q, narrowPair(store[2 * q], store[2 * q + 1]));
  }
}

void runAllpassSse2(float* at, double* v, int32_t frames, double feedback) {
  const __m128d gain = _mm_set1_pd(feedback);
  int32_t j = 0;
  for (; j + 4 <= frames; j += 4) {
    const __m128 delayed = flushLanes(_mm_loadu_ps(at + j));
    const __m128d delayedLow = widenLow(delayed);
    const __m128d delayedHigh = widenHigh(delayed);
    const __m128d low = _mm_loadu_pd(v + j);
    const __m128d high = _mm_loadu_pd(v + j + 2);
    // The delay line gets v plus feedback times the delayed sample, and v becomes delayed minus v:
    // with feedback 0.5, v 1.0 and delayed 0.2, at gets 1.1 and v becomes -0.8.
    const __m128 written = narrowPair(_mm_add_pd(low, _mm_mul_pd(delayedLow, gain)),
                                      _mm_add_pd(high, _mm_mul_pd(delayedHigh, gain)));
    _mm_storeu_ps(at + j, written);
    _mm_storeu_pd(v + j, _mm_sub_pd(delayedLow, low));
    _mm_storeu_pd(v + j + 2, _mm_sub_pd(delayedHigh, high));
  }
  // The frames left over, fewer than four, go one at a time through allpassFrame.
  for (; j < frames; ++j) allpassFrame(at + j, v + j, feedback);
}

void mixSse2(StereoBlock block, const double* outLeft, const double* outRight, const MixShares& shares) {
  const __m128d dry = _mm_set1_pd(shares.dry);
  const __m128d wet1 = _mm_set1_pd(shares.wet1);
  const __m128d wet2 = _mm_set1_pd(shares.wet2);
  // Two frames per pass, so BLOCK_SIZE must be even.
  for (int i = 0; i < BLOCK_SIZE; i += 2) {
    const __m128d xLeft = _mm_cvtps_pd(loadTwoFloats(block.left + i));
    const __m128d xRight = _mm_cvtps_pd(loadTwoFloats(block.right + i));
    const __m128d reverbLeft = _mm_loadu_pd(outLeft + i);
    const __m128d reverbRight = _mm_loadu_pd(outRight + i);
    // Each side is its dry input plus wet1 of its own reverb and wet2 of the other side's: with
    // dry 0, wet1 1 and wet2 0, left gets reverbLeft alone.
    const __m128d newLeft = _mm_add_pd(_mm_add_pd(_mm_mul_pd(dry, xLeft), _mm_mul_pd(wet2, reverbRight)),
                                       _mm_mul_pd(wet1, reverbLeft));
    const __m128d newRight = _mm_add_pd(_mm_add_pd(_mm_mul_pd(dry, xRight), _mm_mul_pd(wet1, reverbRight)),
                                        _mm_mul_pd(wet2, reverbLeft));
    // The mix is computed in double and rounded to float only when written back over the input
    // block.
    storeTwoFloats(block.left + i, _mm_cvtpd_ps(newLeft));
    storeTwoFloats(block.right + i, _mm_cvtpd_ps(newRight));
  }
}

}  // namespace

// The SSE2 entry of the lane table: its name and its three functions.
const ReverbLanes REVERB_SSE2_LANES = {"SSE2", runCombsSse2, runAllpassSse2, mixSse2};
