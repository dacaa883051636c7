#include "support/runtime.h"

#include "support/detmath.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/heap.h"
#endif

namespace {

thread_local HeapRecord* currentRecord = nullptr;

void* systemAlloc(int32_t byteCount) {
#ifdef _WIN32
  return HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(byteCount));
#else
  return platformHeapAlloc(static_cast<uint32_t>(byteCount));
#endif
}

void systemFree(void* pointer) {
#ifdef _WIN32
  HeapFree(GetProcessHeap(), 0, pointer);
#else
  platformHeapFree(pointer);
#endif
}

// The record's own list is not a block of its owner.
void forget(HeapRecord* record, void* address) {
  for (int32_t i = 0; i < record->count; ++i) {
    if (record->blocks[i].address != address) continue;
    record->blocks[i] = record->blocks[record->count - 1];
    --record->count;
    return;
  }
}

}  // namespace

void heapRecordNote(HeapRecord* record, void* address, int32_t bytes) {
  if (record->count == record->capacity) {
    const int32_t capacity = record->capacity < 64 ? 64 : 2 * record->capacity;
    auto* blocks = static_cast<HeapBlock*>(systemAlloc(capacity * static_cast<int32_t>(sizeof(HeapBlock))));
    copyBytes(blocks, record->blocks, static_cast<uint32_t>(record->count) * sizeof(HeapBlock));
    if (record->blocks) systemFree(record->blocks);
    record->blocks = blocks;
    record->capacity = capacity;
  }
  record->blocks[record->count++] = {address, bytes};
}

void heapRecordRelease(HeapRecord* record) {
  if (record->blocks) systemFree(record->blocks);
  *record = HeapRecord{};
}

HeapRecording::HeapRecording(HeapRecord* record) : previous(currentRecord) { currentRecord = record; }
HeapRecording::~HeapRecording() { currentRecord = previous; }

void* heapAlloc(int32_t byteCount) {
  void* pointer = systemAlloc(byteCount);
  if (pointer && currentRecord) heapRecordNote(currentRecord, pointer, byteCount);
  return pointer;
}

void heapFree(void* pointer) {
  if (!pointer) return;
  if (currentRecord) forget(currentRecord, pointer);
  systemFree(pointer);
}

void* fillBytes(void* destination, int value, uint32_t count) {
  if (destination && count != 0) {
    auto* bytes = static_cast<unsigned char*>(destination);
    for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(value);
  }
  return destination;
}

void* copyBytes(void* destination, const void* source, uint32_t count) {
  if (destination && source && count != 0) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    for (uint32_t i = 0; i < count; ++i) to[i] = from[i];
  }
  return destination;
}

uint32_t randomSeed = 1;

int32_t nextRandom() {
  randomSeed = randomSeed * 214013u + 2531011u;
  return static_cast<int32_t>((randomSeed >> 16) & 0x7FFFu);
}

// a^b = 2^(t - c) 2^c with t = b log2(a) and c = t rounded to an integer.
// The cases below are part of the sound: 0 and NaN give themselves, a
// negative base and a t out of the 32-bit range (c = -2^31) give 0, and the
// result is 0 for c <= -16383 and +infinity for c >= 16385.
Extended powReal(double base, double exponent) {
  if (base == 0.0 || base != base) return base;
  Extended t = Extended(exponent) * log2Extended(base);
  int32_t c = INT32_MIN;
  if (t == t && t > -0x1p62 && t < 0x1p62) {
    const Extended shifter = 0x1.8p63;
    Extended rounded = (t + shifter) - shifter;  // nearest, ties to even
    if (rounded >= -2147483648.0 && rounded <= 2147483647.0) c = static_cast<int32_t>(rounded.truncate());
  }
  if (c <= -16383) return 0.0;
  if (c >= 16385) return Extended::infinity();
  Extended fraction = exp2Extended(t - Extended::fromInt(c));  // 2^(t - c), |t - c| <= 1/2
  // Exact scaling by 2^c; c = 16384 still has a finite result when t < c.
  if (c > 16383) return fraction * Extended::powerOfTwo(16383) * 2.0;
  if (c < -16300) return (fraction * Extended::powerOfTwo(c + 200)) * Extended::powerOfTwo(-200);
  return fraction * Extended::powerOfTwo(c);
}

// (e^x - e^-x) / 2 with e^-x rounded to single precision first.
float sinhReal(float x) {
  float negative = static_cast<float>(expReal(-static_cast<double>(x)));
  return static_cast<float>((expReal(x) - negative) / 2.0);
}

// 1 - 2 / (e^(2x) + 1): e^(2x) overflows to infinity for x > 354.9 and
// vanishes below -372.5, which gives exactly 1 and -1; never NaN.
float tanhReal(float x) {
  return static_cast<float>(1.0 - 2.0 / (expReal(2.0 * static_cast<double>(x)) + 1.0));
}

namespace {

bool bitsAre(Extended x, uint64_t significand, uint16_t signExponent) {
  return x.significand() == significand && x.signExponent() == signExponent;
}

bool bitsAre(double x, double expected) {
  uint64_t a, b;
  copyBytes(&a, &x, sizeof a);
  copyBytes(&b, &expected, sizeof b);
  return a == b;
}

}  // namespace

const char* firstWrongKnownValue() {
  struct Known {
    const char* name;
    bool right;
  };
  const Known known[] = {
      {"powReal(2, 1) = 2", powReal(2.0, 1.0) == 2.0},
      {"powReal(2, 10) = 1024", powReal(2.0, 10.0) == 1024.0},
      {"powReal(4, 0.5) = 2", powReal(4.0, 0.5) == 2.0},
      {"powReal(10, 0.3)", bitsAre(powReal(10.0, 0.3), 0xFF64C16ADDC57954ull, 0x3FFF)},
      {"powReal(440, 1/12)", bitsAre(powReal(440.0, 1.0 / 12.0), 0xD491623C127DEBCCull, 0x3FFF)},
      {"powReal(2, -16382.5), subnormal", bitsAre(powReal(2.0, -16382.5), 0x5A827999FCEF3242ull, 0)},
      {"powReal(0.5, -16383.75), near the top",
       bitsAre(powReal(0.5, -16383.75), 0xD744FCCAD69D6AF4ull, 0x7FFE)},
      {"log2Extended(3)", bitsAre(log2Extended(3.0), 0xCAE00D1CFDEB43D0ull, 0x3FFF)},
      {"log2Extended(0.1)", bitsAre(log2Extended(0.1), 0xD49A784BCD1B898Dull, 0xC000)},
      {"exp2Extended(-0.3)", bitsAre(exp2Extended(-0.3), 0xCFEFC5E67299EC03ull, 0x3FFE)},
      {"logReal(10)", bitsAre(logReal(10.0), 0x1.26bb1bbb55516p+1)},
      {"expReal(1)", bitsAre(expReal(1.0), 0x1.5bf0a8b145769p+1)},
      {"sinReal(1)", bitsAre(sinReal(1.0), 0x1.aed548f090ceep-1)},
      {"cosReal(1)", bitsAre(cosReal(1.0), 0x1.14a280fb5068cp-1)},
  };
  for (const Known& k : known) {
    if (!k.right) return k.name;
  }
  return nullptr;
}
