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

// Makes, before playback, everything the first blocks would otherwise make
// on the audio path: channel 0's effect scratch pair, its delay lines when a Patch enables the delay, and the
// distortion curve of every Patch that enables distortion. The memory and
// tables are the same the first blocks would have made, so the sound is too.
void prepareForPlayback(Instrument* instrument);
