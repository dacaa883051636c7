// Placeholder bodies so the tree links while this area is being written; delete when it lands.
#include "synth/voice.h"
#include "synth/instrument.h"

Patch* createPatch() { return {}; }
Voice* createVoice() { return {}; }
VoiceState* createVoiceState() { return {}; }
void resetVoice(Voice* /*voice*/) { }
void restartVoice(Voice* /*voice*/) { }
void startVoice(Voice* /*voice*/) { }
void adoptPatch(Voice* /*voice*/, Patch* /*patch*/) { }
void setupGlide(Voice* /*voice*/, uint8_t /*note*/, int32_t /*sampleRate*/) { }
void stepGlide(Voice* /*voice*/) { }
void resetState(VoiceState* /*state*/, const Patch* /*patch*/, bool /*withOscillators*/) { }
bool renderVoice(Patch* /*patch*/, Voice* /*voice*/, StereoBlock /*voiceBlock*/, int32_t /*sampleRate*/) { return {}; }
EffectState* createEffectState() { return {}; }
void runEffects(Patch* /*patch*/, EffectState* /*effects*/, StereoBlock /*block*/, int32_t /*sampleRate*/) { }
float* sqrtTable = nullptr;
float pitchTable[PITCH_TABLE_SIZE];
Instrument::Instrument() {}
void Instrument::setSampleRate() {}
void Instrument::noteOn(uint8_t, uint8_t) {}
void Instrument::noteOff(uint8_t) {}
void Instrument::render(StereoBlock) {}
