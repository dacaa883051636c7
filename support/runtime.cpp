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

namespace {

// 2^e as an x87 extended value, -16382 <= e <= 16383.
long double scalbExtended(int32_t e) {
  long double result = 0.0L;
  uint64_t significand = 0x8000000000000000ull;
  uint16_t signExponent = static_cast<uint16_t>(e + 16383);
  copyBytes(&result, &significand, 8);
  copyBytes(reinterpret_cast<unsigned char*>(&result) + 8, &signExponent, 2);
  return result;
}

}  // namespace

uint32_t randomSeed = 1;

int32_t nextRandom() {
  randomSeed = randomSeed * 214013u + 2531011u;
  return static_cast<int32_t>((randomSeed >> 16) & 0x7FFFu);
}

// a^b = 2^(t - c) 2^c with t = b log2(a) and c = t rounded to an integer.
// The cases below are part of the sound: 0 and NaN give themselves, a
// negative base and a t out of the 32-bit range (c = -2^31) give 0, and the
// result is 0 for c <= -16383 and +infinity for c >= 16385.
long double powReal(double base, double exponent) {
  if (base == 0.0 || base != base) return base;
  long double t = static_cast<long double>(exponent) * log2Extended(base);
  int32_t c = INT32_MIN;
  if (t == t && t > -4611686018427387904.0L && t < 4611686018427387904.0L) {  // |t| < 2^62
    constexpr long double shifter = 0x1.8p63L;
    long double rounded = (t + shifter) - shifter;  // nearest, ties to even
    if (rounded >= -2147483648.0L && rounded <= 2147483647.0L) c = static_cast<int32_t>(rounded);
  }
  if (c <= -16383) return 0.0L;
  if (c >= 16385) return __builtin_infl();
  long double fraction = exp2Extended(t - static_cast<long double>(c));  // 2^(t - c), |t - c| <= 1/2
  // Exact scaling by 2^c; c = 16384 still has a finite result when t < c.
  if (c > 16383) return fraction * 0x1p16383L * 2.0L;
  if (c < -16300) return (fraction * scalbExtended(c + 200)) * 0x1p-200L;
  return fraction * scalbExtended(c);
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
