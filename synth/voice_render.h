// The voice pipeline: one block of a voice, and the stage of it that is
// useful on its own (the filter and volume stage).
#pragma once
#include <cstdint>

#include "synth/voice.h"

// Renders one block of the voice into voiceBlock (zeroed by the caller);
// true when any of its sources sounded.
bool renderVoice(Patch* patch, Voice* voice, StereoBlock voiceBlock, int32_t sampleRate);

// Runs the enabled filters in series or in parallel over voiceBlock and
// applies the Patch's volume.
void filterAndScale(Patch* patch, Voice* voice, StereoBlock voiceBlock, int32_t sampleRate);

// 0.1 * 10^(volume / 10): the gain of the volume parameter (-20..20).
float volumeGain(const ParamBank* params);
