// Placeholder bodies so the tree links while this area is being written; delete when it lands.
#include "dsp/filter.h"
#include "dsp/pad.h"

void initFilterModule(FilterModule* /*module*/, Patch* /*patch*/, int32_t /*type*/) { }
void updateCoefficients(const FilterModule* /*module*/, FilterState* /*state*/, const Voice* /*voice*/, int32_t /*sampleRate*/) { }
void processBlock(FilterState* /*state*/, StereoBlock /*output*/, StereoBlock /*input*/, float /*accumulate*/) { }
void initPadWavetable(PadWavetable* /*pad*/) { }
void padConfigure(PadWavetable* /*pad*/, int32_t /*profile*/, float /*bandwidth*/, float /*bandwidthScale*/, float /*rolloff*/,
                  float /*harmonics*/, int32_t /*sampleRate*/) { }
void padRebuild(PadWavetable* /*pad*/) { }
void padSynthesize(int32_t /*profile*/, float /*bandwidthCents*/, float /*bandwidthScale*/, int32_t /*slotCount*/,
                   const float* /*amplitudes*/, float* /*output*/) { }
void spectrumToWave(const float* /*magnitudes*/, const float* /*phases*/, float* /*output*/) { }
void inverseFft(float* /*data*/) { }
