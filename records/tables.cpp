// The process-wide tables, built once in one place.
#include "records/tables.h"

#include "records/constants.h"
#include "support/detmath.h"
#include "support/floatbits.h"
#include "support/runtime.h"

// Stays null until buildSqrtTable runs; a rebuild writes into the same heap block.
float* sqrtTable = nullptr;
float pitchTable[PITCH_TABLE_SIZE];
float* noiseTable = nullptr;
float* phaseTable = nullptr;
int32_t phaseIndex = 0;
float* sineTable = nullptr;
float octaveFactors[OCTAVE_HIGH - OCTAVE_LOW + 1];
float TWO_OVER_PI = 0.0f;

namespace {

constexpr double PITCH_BASE_HZ = 16.35;                // note 0
constexpr double SEMITONE_RATIO = 1.0594630943592953;  // 2^(1/12)
constexpr float SINE_STEP = 0.0015339808f;             // 2pi / 4096, as a float

// A plain flag, not a guarded local static: the sound thread never waits on it.
bool tablesBuilt = false;

// Returns an existing table as it is, so a second build overwrites it in place rather than
// allocating again; the byte count is formed in int32_t.
float* tableStorage(float* table, int32_t count) {
  if (table) return table;
  return static_cast<float*>(heapAlloc(count * static_cast<int32_t>(sizeof(float))));
}

void buildSineTable() {
  sineTable = tableStorage(sineTable, SINE_TABLE_SIZE);
  for (int32_t i = 0; i < SINE_TABLE_SIZE; ++i) {
    // The step is rounded to a float before the product in double, so entry 1024 is the sine of
    // 1024 times that float, not of exactly pi/2.
    sineTable[i] = static_cast<float>(sinReal(i * static_cast<double>(SINE_STEP)));
  }
  // The 512 band tables hold only zeros and are never written, so they are
  // not stored: every read goes through bandTableEntry.
}

void buildOctaveFactors() {
  for (int32_t n = OCTAVE_LOW; n <= OCTAVE_HIGH; ++n) {
    // Slot n - OCTAVE_LOW maps n = -8..8 onto 0..16; slot 0 holds 2^-8.
    octaveFactors[n - OCTAVE_LOW] = static_cast<float>(powReal(2.0, n));
  }
}

}  // namespace

void buildSqrtTable() {
  float* table = tableStorage(sqrtTable, SQRT_TABLE_SIZE);
  // k is rounded to a float once; each product is then formed in double.
  const float k = 1.0f / 65535.0f;
  for (int32_t i = 0; i < SQRT_TABLE_SIZE; ++i) {
    table[i] = static_cast<float>(sqrtReal(static_cast<double>(i) * static_cast<double>(k)));
  }
  sqrtTable = table;
}

void fillPitchTable() {
  double pitch = PITCH_BASE_HZ;
  for (int32_t n = 0; n < PITCH_TABLE_SIZE; ++n) {
    pitchTable[n] = static_cast<float>(pitch);
    // Each note multiplies the previous double, so rounding accumulates: note 12 comes out near
    // 32.7, not exactly twice 16.35.
    pitch *= SEMITONE_RATIO;
  }
}

void buildPhaseTable() {
  phaseTable = tableStorage(phaseTable, PHASE_TABLE_SIZE);
  for (int32_t k = 0; k < PHASE_TABLE_SIZE; ++k) {
    phaseTable[k] = static_cast<float>(nextRandom() / 32768.0 * TWO_PI);
  }
  // Every rebuild hands out phases from the first entry again.
  phaseIndex = 0;
}

void buildNoiseTable() {
  noiseTable = tableStorage(noiseTable, NOISE_TABLE_SIZE);
  // The factor is rounded to a float and then used as a double.
  const double scale = static_cast<float>(1.0 / 32767.0);
  for (int32_t k = 0; k < NOISE_TABLE_SIZE; ++k) {
    const double r = nextRandom();
    // r = 0 gives -3 * 10922 * scale = -32766 * scale, about -0.99997, the low end.
    const double v = (6.0 * 10923.0 * (r / 32768.0) - 3.0 * (10923.0 - 1.0)) * scale;
    noiseTable[k] = flushDenormal(static_cast<float>(v));
  }
}

void buildTables() {
  if (tablesBuilt) return;
  TWO_OVER_PI = static_cast<float>(1.0 / static_cast<double>(HALF_PI));
  buildSqrtTable();
  fillPitchTable();
  buildSineTable();
  buildOctaveFactors();
  buildPhaseTable();
  buildNoiseTable();
  // Set only after every table is filled, so a later call skips the whole build.
  tablesBuilt = true;
}
