// The per-block step before the voices: each result is worked out again
// only when an input it came from moved.
#include "synth/patch_derived.h"

#include "dsp/filter.h"
#include "support/runtime.h"
#include "synth/envelope.h"

float gainOfVolume(double volume) { return static_cast<float>(powReal(10.0, volume * 0.1) * 0.1); }

float volumeGain(const ParamBank* params) { return gainOfVolume(value(params, param::VOLUME)); }

void updatePatchDerived(Patch* patch) {
  PatchDerived& derived = patch->derived;
  derived.volumeGain.update(value(patch->params, param::VOLUME), gainOfVolume);
  for (int32_t k = 0; k < ENVELOPE_COUNT; ++k)
    derived.envelopeSteps[k].update(envelopeStepsKey(patch->envelopes[k]), envelopeSteps);
  for (int32_t s = 0; s < FILTER_COUNT; ++s)
    derived.filterAmplitude[s].update(filterGainDb(patch->filters[s]), gainAmplitude);
}
