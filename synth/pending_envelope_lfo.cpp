// Placeholder bodies so the tree links while this area is being written; delete when it lands.
#include "synth/envelope.h"
#include "synth/lfo.h"

void initEnvelopeModule(EnvelopeModule* /*module*/, Patch* /*patch*/, int32_t /*number*/) { }
float updateEnvelope(EnvelopeState* /*state*/, const EnvelopeModule* /*module*/) { return {}; }
void resetEnvelope(EnvelopeState* /*state*/) { }
void triggerEnvelope(EnvelopeState* /*state*/) { }
void releaseEnvelope(EnvelopeState* /*state*/) { }
bool envelopeFinished(const EnvelopeState* /*state*/) { return {}; }
void initLfoModule(LfoModule* /*module*/, Patch* /*patch*/, int32_t /*number*/) { }
float lfoValue(const LfoModule* /*module*/, const float* /*lfoTime*/, float /*prev*/) { return {}; }
void resetLfo(float* /*lfoTime*/) { }
