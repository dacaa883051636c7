#include "synth/scratch.h"

#include "support/runtime.h"

void allocScratchPair(void* raw[2], float* scratch[2]) {
  for (int c = 0; c < 2; ++c) {
    heapFree(raw[c]);
    raw[c] = heapAlloc(SCRATCH_RAW_BYTES);
    // Round up to the next 16-byte boundary (for an 8-byte aligned block
    // that is the address plus its remainder modulo 16).
    const uintptr_t address = reinterpret_cast<uintptr_t>(raw[c]);
    scratch[c] = reinterpret_cast<float*>((address + 15u) & ~static_cast<uintptr_t>(15u));
  }
}
