// Pad wavetables: harmonics smeared over bands with random phases, turned
// into one long period by an inverse transform.
#pragma once
#include <cstdint>

struct PadWavetable {
  float* table;  // PAD_TABLE_SIZE floats, or null until the first padConfigure
  float* work;   // PAD_TABLE_SIZE floats, or null until the first padRebuild
  float bandwidth;
  float rolloff;
  float harmonics;
  float bandwidthScale;
  int32_t profile;  // -1 at construction, so the first configure is a change
  int32_t sampleRate;
  uint8_t dirty;
};

void initPadWavetable(PadWavetable* pad);
void padConfigure(PadWavetable* pad, int32_t profile, float bandwidth, float bandwidthScale, float rolloff,
                  float harmonics, int32_t sampleRate);
void padRebuild(PadWavetable* pad);
// Gives back the table and work buffer the wavetable allocated and leaves it as
// initPadWavetable does; a table swapped in from elsewhere goes with it.
void releasePadWavetable(PadWavetable* pad);
void padSynthesize(int32_t profile, float bandwidthCents, float bandwidthScale, int32_t slotCount,
                   const float* amplitudes, float* output);
// The magnitude spectrum alone (steps before the phases): spectrum holds
// 65536 floats and must start zeroed.
void padSpectrum(int32_t profile, float bandwidthCents, float bandwidthScale, int32_t slotCount,
                 const float* amplitudes, float* spectrum);
void spectrumToWave(const float* magnitudes, const float* phases, float* output);
// In place on 65536 interleaved (real, imaginary) pairs.
void inverseFft(float* data);
