// Shared fixture of the effect tests: a Patch (makePatch) with the effect
// modules attached by the tests, and a stereo block with storage.
#pragma once
#include "patch_fixture.h"
#include "records/constants.h"
#include "support/runtime.h"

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
