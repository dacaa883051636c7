// The synthesizer computes with the x87 unit at extended precision and SSE
// rounding to nearest without flushing denormals. Code called by a host
// whose threads may run with other settings sets them for the length of a
// scope and puts the host's back on the way out.
#pragma once
#include <cstdint>

#include "support/detmath.h"

class PrecisionScope {
 public:
  PrecisionScope() {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("fnstcw %0" : "=m"(x87_));
    __asm__ volatile("stmxcsr %0" : "=m"(sse_));
#endif
    setExtendedPrecision();
  }
  ~PrecisionScope() {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("fldcw %0" : : "m"(x87_));
    __asm__ volatile("ldmxcsr %0" : : "m"(sse_));
#endif
  }
  PrecisionScope(const PrecisionScope&) = delete;
  PrecisionScope& operator=(const PrecisionScope&) = delete;

 private:
  uint16_t x87_ = 0;
  uint32_t sse_ = 0;
};
