// Waveform generators (per-sample loops), the shared wave tables, and the
// single-sample shape functions the LFOs use.
#pragma once
#include <cstdint>

#include "records/tables.h"

constexpr int BAND_TABLE_COUNT = 512;
constexpr int BAND_TABLE_SIZE = 2048;
constexpr int PAD_TABLE_SIZE = 131072;  // floats; the wave is the first 65536
constexpr int PAD_WAVE_SIZE = 65536;

// Every band table holds zeros; this reads entry index of band table band.
float bandTableEntry(int32_t band, int32_t index);

struct GainRamp {
  float gain;
  float step;
};

// Plain generators: add (ring == 0) or multiply (ring != 0); phase stays below 2pi.
using PlainGenerator = void (*)(float* phase, float inc, const void* extra, int32_t count, float* out,
                                uint8_t ring, float drive, GainRamp* ramp);
// FM generators: the block's content scales the increment; always multiply.
using FmGenerator = void (*)(float* phase, float inc, const void* extra, float depth, int32_t count,
                             float* out, float drive, GainRamp* ramp);

// extra: the pulse width in radians (a float*), the pad table (a float*),
// the band index (an int32_t*); ignored by the other shapes.
void genSine(float* phase, float inc, const void* extra, int32_t count, float* out, uint8_t ring, float drive,
             GainRamp* ramp);
void genSawUp(float* phase, float inc, const void* extra, int32_t count, float* out, uint8_t ring,
              float drive, GainRamp* ramp);
void genSawDown(float* phase, float inc, const void* extra, int32_t count, float* out, uint8_t ring,
                float drive, GainRamp* ramp);
void genPulse(float* phase, float inc, const void* extra, int32_t count, float* out, uint8_t ring,
              float drive, GainRamp* ramp);
void genTriangle(float* phase, float inc, const void* extra, int32_t count, float* out, uint8_t ring,
                 float drive, GainRamp* ramp);
void genPad(float* phase, float inc, const void* extra, int32_t count, float* out, uint8_t ring, float drive,
            GainRamp* ramp);
void genBand(float* phase, float inc, const void* extra, int32_t count, float* out, uint8_t ring, float drive,
             GainRamp* ramp);

void fmSine(float* phase, float inc, const void* extra, float depth, int32_t count, float* out, float drive,
            GainRamp* ramp);
void fmSawUp(float* phase, float inc, const void* extra, float depth, int32_t count, float* out, float drive,
             GainRamp* ramp);
void fmSawDown(float* phase, float inc, const void* extra, float depth, int32_t count, float* out,
               float drive, GainRamp* ramp);
void fmPulse(float* phase, float inc, const void* extra, float depth, int32_t count, float* out, float drive,
             GainRamp* ramp);
void fmTriangle(float* phase, float inc, const void* extra, float depth, int32_t count, float* out,
                float drive, GainRamp* ramp);
void fmPad(float* phase, float inc, const void* extra, float depth, int32_t count, float* out, float drive,
           GainRamp* ramp);
void fmBand(float* phase, float inc, const void* extra, float depth, int32_t count, float* out, float drive,
            GainRamp* ramp);

double sineAt(float phase);
double sawUpAt(float phase);
double sawDownAt(float phase);
double pulseAt(float width, float phase);
double triangleAt(float phase);
double bandAt(int32_t band, float phase);
