// Putting an Instrument back to the moment it was made and prepared.
#pragma once

#include "synth/instrument.h"

// Everything that sounds or counts time goes back to where a new Instrument
// starts: voices, the effects' lines and tails, the Patch's running phases,
// the block position and the silence count. What the parameters alone decide
// stays (values, pad tables, curves, prepared memory), so nothing is
// allocated: a host may call it between two audio blocks, and the output
// that follows is a new Instrument's, bit for bit.
void restartInstrument(Instrument* instrument);
