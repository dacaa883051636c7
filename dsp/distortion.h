// Distortion: clip, tanh, sine fold or a power-curve table.
#pragma once
#include <cstdint>

#include "records/constants.h"

struct Patch;

constexpr int DISTORTION_CURVE_SIZE = 32768;

struct DistortionModule {
  Patch* patch;
  float curve[DISTORTION_CURVE_SIZE];
  float curveExponent;
  float curveDrive;
};

struct DistortionState {
  float heldLeft;
  float heldRight;
  int32_t holdCount;
};

void initDistortionModule(DistortionModule* module, Patch* patch);
void buildCurve(DistortionModule* module, float exponent, float drive);
// Builds the curve for the Patch's present drive and bits, as the first
// block would; called before playback so that block does no table work.
void prepareDistortionCurve(DistortionModule* module);
void processDistortion(StereoBlock block, DistortionModule* module, DistortionState* state);
