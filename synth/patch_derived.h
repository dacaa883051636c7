// The step at the top of every block that works out, once for all the
// voices of a Patch, what depends only on the Patch's parameters.
#pragma once
#include "records/records.h"

// 0.1 * 10^(volume / 10): the gain of the volume parameter (-20..20).
float volumeGain(const ParamBank* params);
float gainOfVolume(double volume);

// Brings patch->derived up to date with the Patch's parameters: the volume
// gain, the envelope steps and the filter gain terms. The voices only read
// them, so this runs before any voice of the Patch renders a block.
void updatePatchDerived(Patch* patch);
