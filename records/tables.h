// Process-wide tables: built once, before any sound is made, and read-only
// afterwards.
#pragma once
#include <cstdint>

#include "support/floatbits.h"
#include "support/runtime.h"

constexpr int SQRT_TABLE_SIZE = 65536;
constexpr int PITCH_TABLE_SIZE = 120;
constexpr int NOISE_TABLE_SIZE = 65536;
constexpr int PHASE_TABLE_SIZE = 65536;
constexpr int SINE_TABLE_SIZE = 4096;
// The octave parameter's whole range, -8..8.
constexpr int32_t OCTAVE_LOW = -8;
constexpr int32_t OCTAVE_HIGH = 8;

extern float* sqrtTable;
extern float pitchTable[PITCH_TABLE_SIZE];
extern float* noiseTable;
extern float* phaseTable;
extern int32_t phaseIndex;  // next entry of phaseTable a pad table takes
extern float* sineTable;
extern float octaveFactors[OCTAVE_HIGH - OCTAVE_LOW + 1];
// 1 / (single-precision pi/2), rounded to float.
extern float TWO_OVER_PI;

// Builds every table below in a fixed order: the phase table draws its random
// numbers before the noise table, so both hold the same values in every
// program. Called before the first sound is made; later calls do nothing.
void buildTables();

// sqrt(i * k) with k = 1/65535 as a float; entry 0 is 0, entry 65535 is 1.
void buildSqrtTable();
// 16.35 Hz times r^n for notes 0..119, r = 2^(1/12), multiplied in double.
void fillPitchTable();
// Random phases in [0, 2pi) for the pad tables; drawn before the noise.
void buildPhaseTable();
// White noise, about -0.99997..1.00009.
void buildNoiseTable();

// The square-root pan law's factor of one side u (0..1): 1 for u >= 1, else
// the entry nearest to u * 65535 (ties to even). The index is rounded from
// the double product itself: rounding it to a float first can land on a
// half (49173.4997 -> 49173.5) and then on the wrong entry.
inline double sqrtLawFactor(double u) {
  return u >= 1.0 ? 1.0 : sqrtTable[roundToInt(u * (SQRT_TABLE_SIZE - 1))];
}
// Pitch of a note number; notes above 119 play the pitch of note 119.
inline float notePitch(uint8_t note) {
  return pitchTable[note < PITCH_TABLE_SIZE ? note : PITCH_TABLE_SIZE - 1];
}
// 2^n as powReal gives it; the table holds the very values of those calls
// for the octave parameter's range.
inline float octaveFactor(int32_t n) {
  if (n < OCTAVE_LOW || n > OCTAVE_HIGH) return static_cast<float>(powReal(2.0, n));
  return octaveFactors[n - OCTAVE_LOW];
}
