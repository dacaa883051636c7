// Shared fixture of the effect tests: a Patch that holds only its parameter bank, and a
// stereo block with storage.
#pragma once
#include <initializer_list>
#include <utility>

#include "records/constants.h"
#include "records/params.h"
#include "support/runtime.h"
#include "synth/voice.h"

// Every parameter at position 0 (its minimum); the effect modules are attached by the tests.
inline Patch* makeEffectsPatch(std::initializer_list<std::pair<int, float>> positions = {}) {
  Patch* patch = heapCreate<Patch>();
  fillBytes(patch, 0, sizeof *patch);
  patch->params = heapCreate<ParamBank>();
  initParamBank(patch->params);
  for (const auto& [index, position] : positions) setPosition(patch->params, index, position);
  return patch;
}

inline void freeEffectsPatch(Patch* patch) {
  heapFree(patch->params);
  heapFree(patch);
}

struct TestBlock {
  float left[BLOCK_SIZE] = {};
  float right[BLOCK_SIZE] = {};
  StereoBlock pair() { return {left, right}; }
  void fill(float l, float r) {
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      left[i] = l;
      right[i] = r;
    }
  }
};

// A repeatable signal in -amplitude..amplitude (a plain LCG, independent of the synth's generator).
struct TestSignal {
  uint32_t seed = 12345;
  float next(float amplitude) {
    seed = seed * 1664525u + 1013904223u;
    return amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
  }
  void fill(TestBlock& block, float amplitude) {
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      block.left[i] = next(amplitude);
      block.right[i] = next(amplitude);
    }
  }
};
