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
};

struct EnvelopeState {
  float level;
  int32_t stage;
};

void initEnvelopeModule(EnvelopeModule* module, Patch* patch, int32_t number);
float updateEnvelope(EnvelopeState* state, const EnvelopeModule* module);
void resetEnvelope(EnvelopeState* state);
void triggerEnvelope(EnvelopeState* state);
void releaseEnvelope(EnvelopeState* state);
bool envelopeFinished(const EnvelopeState* state);
