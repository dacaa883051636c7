// The voice pipeline: one block of a voice, and the stages of it that are
// useful on their own (the scratch pair set-up, the filter and volume stage).
#pragma once
#include <cstdint>

#include "synth/voice.h"

// Renders one block of the voice into voiceBlock (zeroed by the caller);
// true when any of its sources sounded.
bool renderVoice(Patch* patch, Voice* voice, StereoBlock voiceBlock, int32_t sampleRate);

// Creates the voice's zeroed, 16-byte aligned scratch pair on its first block.
void prepareVoiceScratch(VoiceState* state);

// Runs the enabled filters in series or in parallel over voiceBlock and
// applies the Patch's volume. Needs the scratch pair.
void filterAndScale(Patch* patch, Voice* voice, StereoBlock voiceBlock, int32_t sampleRate);

// 0.1 * 10^(volume / 10): the gain of the volume parameter (-20..20).
float volumeGain(const ParamBank* params);
