// Building the pad wavetables of a Patch ahead of playback.
#pragma once
#include <cstdint>

struct Patch;
struct PadWavetable;

// For every oscillator of the Patch whose waveform is the pad table (6):
// configure its wavetable from the Patch's parameters at 44100 Hz and build it.
void precomputePatchPads(Patch* patch);

// Configures, without building, the pad wavetables of the Patch and appends
// those that need a build to `pads` (room for OSCILLATOR_COUNT more);
// returns the new count.
int32_t configurePatchPads(Patch* patch, PadWavetable** pads, int32_t count);

// Builds the given tables on `threads` threads (the caller's among them).
// Every build reads one whole period of the shared phase table from the same
// start and leaves its index where it found it, so the tables do not depend
// on which thread builds them or in what order: the result is the serial one.
void buildPads(PadWavetable** pads, int32_t count, int32_t threads);

// Helper threads the start-up build uses beside the main thread.
constexpr int32_t PAD_HELPER_THREADS = 3;
