// Stages of the voice pipeline that are useful on their own: the scratch
// pair set-up and the filter and volume stage of a block that sounded.
#pragma once
#include <cstdint>

#include "synth/voice.h"

// Creates the voice's zeroed, 16-byte aligned scratch pair on its first block.
void prepareVoiceScratch(VoiceState* state);

// Runs the enabled filters in series or in parallel over voiceBlock and
// applies the Patch's volume. Needs the scratch pair.
void filterAndScale(Patch* patch, Voice* voice, StereoBlock voiceBlock, int32_t sampleRate);

// 0.1 * 10^(volume / 10): the gain of the volume parameter (-20..20).
float volumeGain(const ParamBank* params);
