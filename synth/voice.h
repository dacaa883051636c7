// Building, starting and gliding voices and their Patch.
#pragma once
#include <cstdint>

#include "records/records.h"
#include "records/tables.h"

Patch* createPatch();
Voice* createVoice();
VoiceState* createVoiceState();
// Give back everything the create functions above allocated, the pad tables
// of the Patch's oscillators included; null does nothing.
void destroyPatch(Patch* patch);
void destroyVoice(Voice* voice);

void resetVoice(Voice* voice);
void restartVoice(Voice* voice);
void startVoice(Voice* voice);
void adoptPatch(Voice* voice, Patch* patch);
void setupGlide(Voice* voice, uint8_t note, int32_t sampleRate);
void stepGlide(Voice* voice);
void resetState(VoiceState* state, const Patch* patch, bool withOscillators);
