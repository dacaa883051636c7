// Start-up warm-up of an Instrument.
#pragma once

#include "synth/instrument.h"

// Makes, before playback, everything the first blocks would otherwise make
// on the audio path: channel 0's effect scratch pair, its delay lines when a
// Patch enables the delay, and the distortion curve of every Patch that
// enables distortion. The memory and tables are the same the first blocks
// would have made, so the sound is too.
void prepareForPlayback(Instrument* instrument);
