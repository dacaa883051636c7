// Placeholder bodies so the tree links while this area is being written; delete when it lands.
#include "dsp/distortion.h"
#include "dsp/chorus.h"
#include "dsp/phaser.h"
#include "dsp/delay.h"
#include "dsp/reverb.h"

void initDistortionModule(DistortionModule* /*module*/, Patch* /*patch*/) { }
void buildCurve(DistortionModule* /*module*/, float /*exponent*/, float /*drive*/) { }
void processDistortion(StereoBlock /*block*/, DistortionModule* /*module*/, DistortionState* /*state*/) { }
void initChorusModule(ChorusModule* /*module*/, Patch* /*patch*/) { }
void initChorusState(ChorusState* /*state*/) { }
void setChorusRate(ChorusModule* /*module*/, uint32_t /*sampleRate*/) { }
void processChorus(StereoBlock /*block*/, const ChorusModule* /*module*/, ChorusState* /*state*/) { }
void initPhaserModule(PhaserModule* /*module*/, Patch* /*patch*/) { }
void initPhaserState(PhaserState* /*state*/) { }
void processPhaser(StereoBlock /*block*/, PhaserModule* /*module*/, PhaserState* /*state*/) { }
void initDelayModule(DelayModule* /*module*/, Patch* /*patch*/) { }
void initDelayState(DelayState* /*state*/) { }
void prepareDelay(DelayModule* /*module*/, DelayState* /*state*/, int32_t /*sampleRate*/) { }
void processDelay(StereoBlock /*output*/, StereoBlock /*input*/, const DelayModule* /*module*/, DelayState* /*state*/) { }
void initReverbModule(ReverbModule* /*module*/, Patch* /*patch*/) { }
void initReverbBuffers(ReverbBuffers* /*buffers*/) { }
void updateReverb(ReverbModule* /*module*/, const ReverbBuffers* /*buffers*/) { }
void processReverb(StereoBlock /*block*/, ReverbModule* /*module*/) { }
