// The voice pipeline: one block of a voice, and the stage of it that is
// useful on its own (the filter and volume stage).
#pragma once
#include <cstdint>

#include "synth/voice.h"

// Renders one block of the voice into voiceBlock (zeroed by the caller);
// true when any of its sources sounded. Reads patch->derived, which
// updatePatchDerived has brought up to date for the block.
bool renderVoice(Patch* patch, Voice* voice, StereoBlock voiceBlock, int32_t sampleRate);

// Runs the enabled filters in series or in parallel over voiceBlock and
// applies the Patch's volume (the gain terms and the volume gain from
// patch->derived).
void filterAndScale(Patch* patch, Voice* voice, StereoBlock voiceBlock, int32_t sampleRate);
