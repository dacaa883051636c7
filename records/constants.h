// Numbers every subsystem shares.
#pragma once
#include <cstdint>

constexpr int32_t SAMPLE_RATE = 44100;
constexpr int BLOCK_SIZE = 256;   // frames of every synthesis block
constexpr int PUMP_FRAMES = 100;  // frames the output takes per pump
constexpr int MAX_SOURCES = 256;
constexpr int VOICE_COUNT = 256;
constexpr int CHANNEL_COUNT = 16;
constexpr int INSTRUMENT_COUNT = 16;
constexpr int TRACK_COUNT = 16;

// Single-precision constants, exactly as the arithmetic uses them.
constexpr float TWO_PI = 6.2831855f;
constexpr float PI_F = 3.1415927f;
constexpr float HALF_PI = 1.5707964f;
constexpr float INV_PI = 0.31830987f;

// Waveform numbering, shared by oscillators and LFOs.
enum Waveform : int32_t {
  WAVE_OFF = 0,
  WAVE_SINE = 1,
  WAVE_SAW_UP = 2,
  WAVE_SAW_DOWN = 3,
  WAVE_PULSE = 4,
  WAVE_TRIANGLE = 5,
  WAVE_PAD = 6,
  WAVE_TABLE1 = 7,
  WAVE_TABLE7 = 13,
};

// A stereo block: two channel arrays (BLOCK_SIZE floats, or PUMP_FRAMES for
// the pump's pair).
struct StereoBlock {
  float* left;
  float* right;
};
