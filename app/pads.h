// Building the pad wavetables of a Patch ahead of playback.
#pragma once

struct Patch;

// For every oscillator of the Patch whose waveform is the pad table (6):
// configure its wavetable from the Patch's parameters at 44100 Hz and build it.
void precomputePatchPads(Patch* patch);
