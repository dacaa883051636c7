// Envelopes: advanced once per block, level raised to a curve exponent.
#pragma once
#include <cstdint>

#include "records/records.h"

struct EnvelopeModule {
  Patch* patch;
  int32_t number;   // 0..3; envelope number + 1 in the selectors
  float rateScale;  // 0.0256
};

void initEnvelopeModule(EnvelopeModule* module, Patch* patch, int32_t number);
// The inputs of the level steps as the module's settings give them now, and
// the steps worked out from them alone. Both are the same for every voice of
// the Patch: the Patch keeps the steps (PatchDerived) once per block.
EnvelopeStepsKey envelopeStepsKey(const EnvelopeModule* module);
EnvelopeSteps envelopeSteps(const EnvelopeStepsKey& key);
// Advances the envelope one block with the module's steps and returns its output.
float updateEnvelope(EnvelopeState* state, const EnvelopeModule* module, const EnvelopeSteps& steps);
void resetEnvelope(EnvelopeState* state);
void triggerEnvelope(EnvelopeState* state);
void releaseEnvelope(EnvelopeState* state);
