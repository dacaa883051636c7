// Stages of the voice pipeline that are useful on their own: the filter
// and volume stage of a block that sounded.
#pragma once
#include <cstdint>

#include "synth/voice.h"

// Runs the enabled filters in series or in parallel over voiceBlock and
// applies the Patch's volume.
void filterAndScale(Patch* patch, Voice* voice, StereoBlock voiceBlock, int32_t sampleRate);

// 0.1 * 10^(volume / 10): the gain of the volume parameter (-20..20).
float volumeGain(const ParamBank* params);
