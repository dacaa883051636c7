// Envelopes: advanced once per block, level raised to a curve exponent.
#pragma once
#include <cstdint>

#include "records/records.h"

struct EnvelopeModule {
  Patch* patch;
  int32_t number;   // 0..3; envelope number + 1 in the selectors
  float rateScale;  // 0.0256
  // The three level steps and the time parameters and rate scale they were
  // last worked out from: every voice of the Patch reads them, so the
  // logarithms run only when one of those changes.
  mutable double stepsFor[3] = {};
  mutable float stepsScale = 0.0f;
  mutable bool stepsValid = false;
  mutable double attackStep = 0.0, decayStep = 0.0, releaseStep = 0.0;
};

void initEnvelopeModule(EnvelopeModule* module, Patch* patch, int32_t number);
float updateEnvelope(EnvelopeState* state, const EnvelopeModule* module);
void resetEnvelope(EnvelopeState* state);
void triggerEnvelope(EnvelopeState* state);
void releaseEnvelope(EnvelopeState* state);
