// Reverb: per side eight parallel damped feedback combs and four series all-passes, both
// sides fed the mono sum, the right side's lengths 23 samples longer than the left's.
// Positions and filter memories belong to the Patch; the buffers belong to the channel
// and are bound to the filters at the start of every block.
//
// The sixteen combs of both sides run together over the block, then the all-passes. Every
// comb is longer than the block, so all of a block's comb reads see contents written at
// least a block earlier: four frames of each comb are read at once, and the comb sums,
// the damped memories and the new contents are computed in SIMD lanes, each lane doing
// exactly the operations of its filter run frame by frame (the same products and sums in
// double, the same roundings to float, the sums in comb order from zero), so the output
// is the same to the bit. The lanes are SSE2 pairs on every processor, AVX quads where
// the processor has AVX (found once at start-up); no fused multiply-add anywhere.
#include "dsp/reverb.h"

#include <immintrin.h>

#include "support/floatbits.h"
#include "support/runtime.h"
#include "records/params.h"
#include "records/records.h"

namespace {

constexpr float INPUT_GAIN = 0.015f;
constexpr float ALLPASS_FEEDBACK = 0.5f;
constexpr double ROOM_SCALE = 0.28;  // comb feedback 0.7 .. 0.98
constexpr double ROOM_OFFSET = 0.7;
constexpr double DAMP_SCALE = 0.4;
constexpr double WET_SCALE = 3.0;
constexpr double DRY_SCALE = 2.0;
constexpr int32_t BUFFER_SLACK = 3;  // floats allocated beyond each buffer's length

// Samples at 44100 Hz, in buffer slot order: comb k left, comb k right, then all-pass k
// left, all-pass k right. The right lengths are the left ones plus a spread of 23.
constexpr int32_t BUFFER_LENGTHS[REVERB_BUFFER_COUNT] = {
    1116, 1139, 1188, 1211, 1277, 1300, 1356, 1379, 1422, 1445, 1491, 1514,
    1557, 1580, 1617, 1640, 556,  579,  441,  464,  341,  364,  225,  248,
};
constexpr int32_t FIRST_ALLPASS_SLOT = 2 * REVERB_COMBS;

// Both sides' combs run together in lanes: comb k of the left side is lane k, comb k of
// the right side lane 8 + k. They share the mono feed and the coefficients, so each lane
// does exactly the scalar arithmetic of its comb (products and sums in double, the
// memory rounded to float and flushed), only four or two combs at a time.
constexpr int COMB_LANES = 2 * REVERB_COMBS;
constexpr int COMB_QUADS = COMB_LANES / 4;

bool detectAvx() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
}

const bool avxAvailable = detectAvx();
bool avxEnabled = avxAvailable;

// flushDenormal on four floats.
inline __m128 flushLanes(__m128 x) {
  const __m128i bits = _mm_castps_si128(x);
  const __m128i exponent = _mm_and_si128(bits, _mm_set1_epi32(0x7F800000));
  const __m128i zero = _mm_cmpeq_epi32(exponent, _mm_setzero_si128());
  return _mm_castsi128_ps(_mm_andnot_si128(zero, bits));
}

// The same in two operations: sign_epi32 keeps x where the masked exponent is positive
// and gives zero where it is zero.
__attribute__((target("avx"), always_inline)) inline __m128 flushLanesAvx(__m128 x) {
  const __m128i bits = _mm_castps_si128(x);
  return _mm_castsi128_ps(_mm_sign_epi32(bits, _mm_and_si128(bits, _mm_set1_epi32(0x7F800000))));
}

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
  for (int q = 0; q < COMB_QUADS; ++q) {
    const __m128d sumLow = _mm_add_pd(damped[2 * q], _mm_mul_pd(store[2 * q], damp1));
    const __m128d sumHigh = _mm_add_pd(damped[2 * q + 1], _mm_mul_pd(store[2 * q + 1], damp1));
    const __m128 memory = flushLanes(_mm_movelh_ps(_mm_cvtpd_ps(sumLow), _mm_cvtpd_ps(sumHigh)));
    store[2 * q] = _mm_cvtps_pd(memory);
    store[2 * q + 1] = _mm_cvtps_pd(_mm_movehl_ps(memory, memory));
    next[q] = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(input, _mm_mul_pd(store[2 * q], roomSize))),
                            _mm_cvtpd_ps(_mm_add_pd(input, _mm_mul_pd(store[2 * q + 1], roomSize))));
  }
}

// One frame of the comb recursion in quads of lanes: damped holds the combs' outputs
// times damp2, next gets their new contents.
__attribute__((target("avx"), always_inline)) inline void combStepAvx(const __m256d (&damped)[COMB_QUADS],
                                                                      __m128 (&next)[COMB_QUADS],
                                                                      __m256d (&store)[COMB_QUADS],
                                                                      double feed,
                                                                      const CombCoefficients& k) {
  const __m256d input = _mm256_set1_pd(feed);
  const __m256d roomSize = _mm256_set1_pd(k.roomSize);
  const __m256d damp1 = _mm256_set1_pd(k.damp1);
#pragma GCC unroll 4
  for (int q = 0; q < COMB_QUADS; ++q) {
    const __m256d sum = _mm256_add_pd(damped[q], _mm256_mul_pd(store[q], damp1));
    const __m256d memory = _mm256_cvtps_pd(flushLanesAvx(_mm256_cvtpd_ps(sum)));
    store[q] = memory;
    next[q] = _mm256_cvtpd_ps(_mm256_add_pd(input, _mm256_mul_pd(memory, roomSize)));
  }
}

void runCombsSse2(const CombRun& run, float (&stores)[COMB_LANES], const CombCoefficients& k) {
  __m128d store[2 * COMB_QUADS];
#pragma GCC unroll 16
  for (int p = 0; p < 2 * COMB_QUADS; ++p)
    store[p] = _mm_cvtps_pd(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(stores + 2 * p)));
  const __m128d damp2 = _mm_set1_pd(k.damp2);
  int32_t j = 0;
  for (; j + 4 <= run.frames; j += 4) {
    __m128 rows[COMB_LANES];
#pragma GCC unroll 16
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
        const __m128d outLow = _mm_cvtps_pd(row);
        const __m128d outHigh = _mm_cvtps_pd(_mm_movehl_ps(row, row));
        totalLow = _mm_add_pd(totalLow, outLow);
        totalHigh = _mm_add_pd(totalHigh, outHigh);
        low[m] = _mm_mul_pd(outLow, damp2);
        high[m] = _mm_mul_pd(outHigh, damp2);
      }
      if (q == 1 || q == 3) {
        double* sum = (q == 1 ? run.sumLeft : run.sumRight) + j;
        _mm_storeu_pd(sum, totalLow);
        _mm_storeu_pd(sum + 2, totalHigh);
        totalLow = _mm_setzero_pd();
        totalHigh = _mm_setzero_pd();
      }
#pragma GCC unroll 2
      for (int h = 0; h < 2; ++h) {
        damped[0][2 * q + h] = _mm_unpacklo_pd(low[2 * h], low[2 * h + 1]);
        damped[1][2 * q + h] = _mm_unpackhi_pd(low[2 * h], low[2 * h + 1]);
        damped[2][2 * q + h] = _mm_unpacklo_pd(high[2 * h], high[2 * h + 1]);
        damped[3][2 * q + h] = _mm_unpackhi_pd(high[2 * h], high[2 * h + 1]);
      }
    }
    __m128 frames[4][COMB_QUADS];
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) combStepSse2(damped[i], frames[i], store, run.feed[j + i], k);
    writeFourFrames(run, j, frames);
  }
  for (; j < run.frames; ++j) {
    __m128 frame[COMB_QUADS];
    readFrame(run, j, frame);
    __m128d damped[2 * COMB_QUADS];
#pragma GCC unroll 4
    for (int q = 0; q < COMB_QUADS; ++q) {
      damped[2 * q] = _mm_mul_pd(_mm_cvtps_pd(frame[q]), damp2);
      damped[2 * q + 1] = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(frame[q], frame[q])), damp2);
    }
    combStepSse2(damped, frame, store, run.feed[j], k);
    writeFrame(run, j, frame);
  }
#pragma GCC unroll 16
  for (int q = 0; q < COMB_QUADS; ++q) {
    _mm_storeu_ps(stores + 4 * q, _mm_movelh_ps(_mm_cvtpd_ps(store[2 * q]), _mm_cvtpd_ps(store[2 * q + 1])));
  }
}

__attribute__((target("avx"))) void runCombsAvx(const CombRun& run, float (&stores)[COMB_LANES],
                                                const CombCoefficients& k) {
  __m256d store[COMB_QUADS];
#pragma GCC unroll 16
  for (int q = 0; q < COMB_QUADS; ++q) store[q] = _mm256_cvtps_pd(_mm_loadu_ps(stores + 4 * q));
  const __m256d damp2 = _mm256_set1_pd(k.damp2);
  int32_t j = 0;
  for (; j + 4 <= run.frames; j += 4) {
    __m128 rows[COMB_LANES];
#pragma GCC unroll 16
    for (int c = 0; c < COMB_LANES; ++c) rows[c] = flushLanesAvx(_mm_loadu_ps(run.at[c] + j));
    // Each comb's four outputs widen once: for the sums as they are, and times damp2
    // regrouped per frame for the recursion.
    __m256d damped[4][COMB_QUADS];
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
      if (q == 1 || q == 3) {
        _mm256_storeu_pd((q == 1 ? run.sumLeft : run.sumRight) + j, total);
        total = _mm256_setzero_pd();
      }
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
    for (int i = 0; i < 4; ++i) combStepAvx(damped[i], frames[i], store, run.feed[j + i], k);
    writeFourFrames(run, j, frames);
  }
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
  for (int q = 0; q < COMB_QUADS; ++q) _mm_storeu_ps(stores + 4 * q, _mm256_cvtpd_ps(store[q]));
}

// Both sides' combs over the block: the comb sums per side go to sumLeft and sumRight.
void runCombs(ReverbModule* module, const double* feed, double* sumLeft, double* sumRight) {
  CombFilter* combs[COMB_LANES];
  float stores[COMB_LANES];
  for (int k = 0; k < REVERB_COMBS; ++k) {
    combs[k] = &module->combsLeft[k];
    combs[REVERB_COMBS + k] = &module->combsRight[k];
  }
  for (int c = 0; c < COMB_LANES; ++c) stores[c] = combs[c]->filterStore;
  const CombCoefficients k = {module->roomSize, module->damp1, module->damp2};
  const bool avx = avxEnabled;

  int32_t done = 0;
  while (done < BLOCK_SIZE) {
    CombRun run;
    run.frames = BLOCK_SIZE - done;
    for (const CombFilter* comb : combs) {
      if (comb->length - comb->position < run.frames) run.frames = comb->length - comb->position;
    }
    for (int c = 0; c < COMB_LANES; ++c) run.at[c] = combs[c]->buffer + combs[c]->position;
    run.feed = feed + done;
    run.sumLeft = sumLeft + done;
    run.sumRight = sumRight + done;
    if (avx)
      runCombsAvx(run, stores, k);
    else
      runCombsSse2(run, stores, k);
    for (CombFilter* comb : combs) {
      comb->position += run.frames;
      if (comb->position >= comb->length) comb->position = 0;
    }
    done += run.frames;
  }
  for (int c = 0; c < COMB_LANES; ++c) combs[c]->filterStore = stores[c];
}

// One all-pass over the block, in place on signal. The all-passes of a side run one after
// the other over the whole block, which gives every frame the same series of operations
// as running them frame by frame: an all-pass shorter than the block reads what it wrote
// earlier in this block, and that is written by then. Four frames at a time (every
// all-pass is longer than that).
void runAllpassSse2(AllpassFilter* allpass, double* signal, double feedback) {
  const __m128d gain = _mm_set1_pd(feedback);
  int32_t done = 0;
  while (done < BLOCK_SIZE) {
    int32_t frames = allpass->length - allpass->position;
    if (frames > BLOCK_SIZE - done) frames = BLOCK_SIZE - done;
    float* at = allpass->buffer + allpass->position;
    double* v = signal + done;
    int32_t j = 0;
    for (; j + 4 <= frames; j += 4) {
      const __m128 delayed = flushLanes(_mm_loadu_ps(at + j));
      const __m128d delayedLow = _mm_cvtps_pd(delayed);
      const __m128d delayedHigh = _mm_cvtps_pd(_mm_movehl_ps(delayed, delayed));
      const __m128d low = _mm_loadu_pd(v + j);
      const __m128d high = _mm_loadu_pd(v + j + 2);
      const __m128 written = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(low, _mm_mul_pd(delayedLow, gain))),
                                           _mm_cvtpd_ps(_mm_add_pd(high, _mm_mul_pd(delayedHigh, gain))));
      _mm_storeu_ps(at + j, written);
      _mm_storeu_pd(v + j, _mm_sub_pd(delayedLow, low));
      _mm_storeu_pd(v + j + 2, _mm_sub_pd(delayedHigh, high));
    }
    for (; j < frames; ++j) {
      const float delayed = flushDenormal(at[j]);
      at[j] = static_cast<float>(v[j] + delayed * feedback);
      v[j] = delayed - v[j];
    }
    allpass->position += frames;
    if (allpass->position >= allpass->length) allpass->position = 0;
    done += frames;
  }
}

__attribute__((target("avx"))) void runAllpassAvx(AllpassFilter* allpass, double* signal, double feedback) {
  const __m256d gain = _mm256_set1_pd(feedback);
  int32_t done = 0;
  while (done < BLOCK_SIZE) {
    int32_t frames = allpass->length - allpass->position;
    if (frames > BLOCK_SIZE - done) frames = BLOCK_SIZE - done;
    float* at = allpass->buffer + allpass->position;
    double* v = signal + done;
    int32_t j = 0;
    for (; j + 4 <= frames; j += 4) {
      const __m256d delayed = _mm256_cvtps_pd(flushLanesAvx(_mm_loadu_ps(at + j)));
      const __m256d input = _mm256_loadu_pd(v + j);
      _mm_storeu_ps(at + j, _mm256_cvtpd_ps(_mm256_add_pd(input, _mm256_mul_pd(delayed, gain))));
      _mm256_storeu_pd(v + j, _mm256_sub_pd(delayed, input));
    }
    for (; j < frames; ++j) {
      const float delayed = flushDenormal(at[j]);
      at[j] = static_cast<float>(v[j] + delayed * feedback);
      v[j] = delayed - v[j];
    }
    allpass->position += frames;
    if (allpass->position >= allpass->length) allpass->position = 0;
    done += frames;
  }
}

struct MixShares {
  double dry;
  double wet1;
  double wet2;
};

// The input's dry share plus both reverb sides, each output side taking its own side at
// wet1 and the other at wet2: dry * x + wet2 * other + wet1 * own, or for the left
// dry * x + wet2 * right + wet1 * left, rounded once to float.
void mixSse2(StereoBlock block, const double* outLeft, const double* outRight, const MixShares& shares) {
  const __m128d dry = _mm_set1_pd(shares.dry);
  const __m128d wet1 = _mm_set1_pd(shares.wet1);
  const __m128d wet2 = _mm_set1_pd(shares.wet2);
  for (int i = 0; i < BLOCK_SIZE; i += 2) {
    const __m128d xLeft =
        _mm_cvtps_pd(loadTwoFloats(block.left + i));
    const __m128d xRight =
        _mm_cvtps_pd(loadTwoFloats(block.right + i));
    const __m128d reverbLeft = _mm_loadu_pd(outLeft + i);
    const __m128d reverbRight = _mm_loadu_pd(outRight + i);
    const __m128d newLeft = _mm_add_pd(_mm_add_pd(_mm_mul_pd(dry, xLeft), _mm_mul_pd(wet2, reverbRight)),
                                       _mm_mul_pd(wet1, reverbLeft));
    const __m128d newRight = _mm_add_pd(_mm_add_pd(_mm_mul_pd(dry, xRight), _mm_mul_pd(wet1, reverbRight)),
                                        _mm_mul_pd(wet2, reverbLeft));
    storeTwoFloats(block.left + i, _mm_cvtpd_ps(newLeft));
    storeTwoFloats(block.right + i, _mm_cvtpd_ps(newRight));
  }
}

__attribute__((target("avx"))) void mixAvx(StereoBlock block, const double* outLeft, const double* outRight,
                                           const MixShares& shares) {
  const __m256d dry = _mm256_set1_pd(shares.dry);
  const __m256d wet1 = _mm256_set1_pd(shares.wet1);
  const __m256d wet2 = _mm256_set1_pd(shares.wet2);
  for (int i = 0; i < BLOCK_SIZE; i += 4) {
    const __m256d xLeft = _mm256_cvtps_pd(_mm_loadu_ps(block.left + i));
    const __m256d xRight = _mm256_cvtps_pd(_mm_loadu_ps(block.right + i));
    const __m256d reverbLeft = _mm256_loadu_pd(outLeft + i);
    const __m256d reverbRight = _mm256_loadu_pd(outRight + i);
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

void initReverbModule(ReverbModule* module, Patch* patch) {
  fillBytes(module, 0, sizeof *module);
  module->allpassFeedback = ALLPASS_FEEDBACK;
  module->patch = patch;
  module->gain = INPUT_GAIN;
}

void initReverbBuffers(ReverbBuffers* buffers) {
  for (int slot = 0; slot < REVERB_BUFFER_COUNT; ++slot) {
    buffers->buffers[slot] = heapArray<float>(BUFFER_LENGTHS[slot] + BUFFER_SLACK);
  }
}

void updateReverb(ReverbModule* module, const ReverbBuffers* buffers) {
  for (int k = 0; k < REVERB_COMBS; ++k) {
    module->combsLeft[k].buffer = buffers->buffers[2 * k];
    module->combsLeft[k].length = BUFFER_LENGTHS[2 * k];
    module->combsRight[k].buffer = buffers->buffers[2 * k + 1];
    module->combsRight[k].length = BUFFER_LENGTHS[2 * k + 1];
  }
  for (int k = 0; k < REVERB_ALLPASSES; ++k) {
    module->allpassesLeft[k].buffer = buffers->buffers[FIRST_ALLPASS_SLOT + 2 * k];
    module->allpassesLeft[k].length = BUFFER_LENGTHS[FIRST_ALLPASS_SLOT + 2 * k];
    module->allpassesRight[k].buffer = buffers->buffers[FIRST_ALLPASS_SLOT + 2 * k + 1];
    module->allpassesRight[k].length = BUFFER_LENGTHS[FIRST_ALLPASS_SLOT + 2 * k + 1];
  }

  const ParamBank* bank = module->patch->params;
  const double width = value(bank, param::REVERB_WIDTH);
  const double wet = WET_SCALE * value(bank, param::REVERB_WET);
  module->roomSize = static_cast<float>(ROOM_SCALE * value(bank, param::REVERB_ROOM) + ROOM_OFFSET);
  module->damp1 = static_cast<float>(DAMP_SCALE * value(bank, param::REVERB_DAMP));
  module->damp2 = static_cast<float>(1.0 - module->damp1);
  module->wet1 = static_cast<float>(wet * (width + 1.0) * 0.5);
  module->wet2 = static_cast<float>(wet * (1.0 - width) * 0.5);
  module->dry = static_cast<float>(DRY_SCALE * value(bank, param::REVERB_DRY));
  module->gain = INPUT_GAIN;
}

void processReverb(StereoBlock block, ReverbModule* module) {
  float* left = block.left;
  float* right = block.right;
  const double gain = module->gain;
  double feed[BLOCK_SIZE];
  double outLeft[BLOCK_SIZE];
  double outRight[BLOCK_SIZE];
  for (int i = 0; i < BLOCK_SIZE; ++i) feed[i] = (static_cast<double>(left[i]) + right[i]) * gain;

  runCombs(module, feed, outLeft, outRight);
  for (int k = 0; k < REVERB_ALLPASSES; ++k) {
    if (avxEnabled) {
      runAllpassAvx(&module->allpassesLeft[k], outLeft, module->allpassFeedback);
      runAllpassAvx(&module->allpassesRight[k], outRight, module->allpassFeedback);
    } else {
      runAllpassSse2(&module->allpassesLeft[k], outLeft, module->allpassFeedback);
      runAllpassSse2(&module->allpassesRight[k], outRight, module->allpassFeedback);
    }
  }

  const MixShares shares = {module->dry, module->wet1, module->wet2};
  if (avxEnabled)
    mixAvx(block, outLeft, outRight, shares);
  else
    mixSse2(block, outLeft, outRight, shares);
}

bool reverbAvxAvailable() { return avxAvailable; }

void setReverbAvx(bool enabled) { avxEnabled = enabled && avxAvailable; }
