// Envelopes: advanced once per block, level raised to a curve exponent.
#pragma once
#include <cstdint>

struct Patch;

enum EnvelopeStage : int32_t {
  ENV_ATTACK = 0,
  ENV_DECAY = 1,
  ENV_SUSTAIN = 4,
  ENV_RELEASE = 5,
  ENV_OFF = 6,
};

struct EnvelopeModule {
  Patch* patch;
  int32_t number;     // 0..3; envelope number + 1 in the selectors
  float rateScale;    // 0.0256
  // The three level steps and the time parameters and rate scale they were
  // last worked out from: every voice of the Patch reads them, so the
  // logarithms run only when one of those changes.
  mutable double stepsFor[3] = {};
  mutable float stepsScale = 0.0f;
  mutable bool stepsValid = false;
  mutable double attackStep = 0.0, decayStep = 0.0, releaseStep = 0.0;
};

struct EnvelopeState {
  float level;
  int32_t stage;
  // The output for the level and curve exponent it was last raised with.
  float outputLevel = 0.0f;
  float output = 0.0f;
  double outputExponent = 0.0;
  bool outputValid = false;
};

void initEnvelopeModule(EnvelopeModule* module, Patch* patch, int32_t number);
float updateEnvelope(EnvelopeState* state, const EnvelopeModule* module);
void resetEnvelope(EnvelopeState* state);
void triggerEnvelope(EnvelopeState* state);
void releaseEnvelope(EnvelopeState* state);
bool envelopeFinished(const EnvelopeState* state);
