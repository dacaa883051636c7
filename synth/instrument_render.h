// The Instrument's block renderer, with the per-voice renderer passed in so
// the buffering, mixing and silence counting can be driven by any voice
// source (the Instrument itself always passes renderVoice).
#pragma once
#include <cstdint>

#include "synth/instrument.h"

using VoiceRenderer = bool (*)(Patch* patch, Voice* voice, StereoBlock voiceBlock, int32_t sampleRate);

// Adds the next PUMP_FRAMES frames of channel 0 into blockPair, rendering a
// new 256-frame block whenever the current one has been handed out.
void renderPieces(Instrument* instrument, StereoBlock blockPair, VoiceRenderer renderOne);
