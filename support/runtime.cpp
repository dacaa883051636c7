#include "support/runtime.h"

#include "support/detmath.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/heap.h"
#endif

void* heapAlloc(int32_t byteCount) {
#ifdef _WIN32
  return HeapAlloc(GetProcessHeap(), 0, static_cast<SIZE_T>(byteCount));
#else
  return platformHeapAlloc(static_cast<uint32_t>(byteCount));
#endif
}

void heapFree(void* pointer) {
  if (!pointer) return;
#ifdef _WIN32
  HeapFree(GetProcessHeap(), 0, pointer);
#else
  platformHeapFree(pointer);
#endif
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

// PLACEHOLDER until the deterministic math lands: same special cases.
long double powReal(double base, double exponent) {
  if (base == 0.0 || base != base) return base;
  long double t = static_cast<long double>(exponent) * log2Extended(base);
  int32_t c;
  if (t != t || t > 2147483647.0L || t < -2147483648.0L) {
    c = INT32_MIN;
  } else {
    c = static_cast<int32_t>(__builtin_llrintl(t));
  }
  if (c <= -16383) return 0.0L;
  if (c >= 16385) return __builtin_infl();
  return exp2Extended(t - c) * __builtin_ldexpl(1.0L, c);
}

float sinhReal(float x) {
  float negative = static_cast<float>(expReal(-static_cast<double>(x)));
  return static_cast<float>((expReal(x) - negative) / 2.0);
}

float tanhReal(float x) {
  return static_cast<float>(1.0 - 2.0 / (expReal(2.0 * static_cast<double>(x)) + 1.0));
}
