// The noise source (white or pink) and the shared random tables.
#pragma once
#include <cstdint>

#include "records/constants.h"
#include "records/tables.h"

struct Patch;
struct Voice;

struct NoiseModule {
  const float* readPos;  // next entry of noiseTable; shared by every voice of the Patch
  float pink[7];         // b0..b6 of the pinking filter
  Patch* patch;
};

struct NoiseState {
  float gainLeft;  // gains at the end of the previous block
  float gainRight;
};

void initNoiseModule(NoiseModule* module, Patch* patch);
bool noiseFinished(const NoiseModule* module, const Voice* voice);
bool renderNoise(NoiseModule* module, const Voice* voice, NoiseState* state, StereoBlock block);
