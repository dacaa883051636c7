// Parameters: every setting of an instrument is a (minimum, maximum,
// position) triple; the position is normalised, nominally 0..1.
#pragma once
#include <xmmintrin.h>

#include <cstdint>

#include "data/param_table.h"

struct Param {
  float minimum;
  float maximum;
  float position;
};

struct ParamBank {
  Param params[PARAM_COUNT];
};

// Every Param at its table range with position 0 (so at its minimum).
void initParamBank(ParamBank* bank);

// minimum + (maximum - minimum) * position in double precision, held
// within [minimum, maximum]. Inline: the voice pipeline reads parameters
// many times per block.
inline double paramValue(const Param& param) {
  const double minimum = param.minimum;
  const double maximum = param.maximum;
  const double v = minimum + (maximum - minimum) * static_cast<double>(param.position);
  if (v < minimum) return minimum;
  if (v >= maximum) return maximum;
  return v;
}

// Rounding of values too large (or NaN) for the quick path; out of line.
int32_t roundParamWide(float x);

// Positive values round half up; every negative non-integer rounds down.
// Below 2^23 in magnitude the truncating conversion is exact, so floor and
// ceil follow from the truncated value and the exact remainder x - t.
inline int32_t roundParam(float x) {
  if (!(x > -8388608.0f && x < 8388608.0f)) return roundParamWide(x);
  const int32_t t = _mm_cvttss_si32(_mm_set_ss(x));
  const float fraction = x - static_cast<float>(t);
  if (fraction >= 0.5f) return t + 1;
  if (fraction < 0.0f) return t - 1;
  return t;
}
inline int32_t paramIntValue(const Param& param) { return roundParam(static_cast<float>(paramValue(param))); }
void setPosition(ParamBank* bank, int32_t index, float position);
// Sets the position that gives target: (target - minimum) / range, rounded
// once to float (exact only where that position is; for tools and tests).
void setPositionForValue(ParamBank* bank, int32_t index, double target);

// A preset table byte counts hundredths of the range (0..PRESET_BYTE_MAX):
// its position is byte x 0.01f, as a float.
constexpr int32_t PRESET_BYTE_MAX = 100;
constexpr float PRESET_POSITION_UNIT = 0.01f;
inline float presetPosition(int32_t byte) { return static_cast<float>(byte) * PRESET_POSITION_UNIT; }
// Every parameter of the bank at its position in one instrument's column of
// a preset table (byte of parameter i at PRESET_INSTRUMENTS x i + column).
void loadPresetColumn(ParamBank* bank, const uint8_t* table, int32_t column);

inline double value(const ParamBank* bank, int32_t index) { return paramValue(bank->params[index]); }
inline int32_t intValue(const ParamBank* bank, int32_t index) { return paramIntValue(bank->params[index]); }

// Parameter numbers, named as the parameter table names them.
namespace param {
constexpr int VOLUME = 0;
constexpr int FLT_ROUTING = 1;
constexpr int POLYPHONY = 2;
constexpr int GLIDE_TIME = 3;
constexpr int UNISON_DETUNE = 4;
constexpr int UNISON_VOICES = 5;

// Oscillator k owns 17 + 23k + n; add oscBase(k) to these offsets.
constexpr int OSC_FIRST = 17;
constexpr int OSC_STRIDE = 23;
constexpr int oscBase(int k) { return OSC_FIRST + OSC_STRIDE * k; }
constexpr int OSC_MODE = 0;
constexpr int OSC_WAVEFORM = 1;
constexpr int OSC_DRIVE = 2;
constexpr int OSC_PULSE_WIDTH = 3;
constexpr int OSC_PWM_RATE = 4;
constexpr int OSC_PHASE_LEFT = 5;
constexpr int OSC_PHASE_RIGHT = 6;
constexpr int OSC_PAD_HARMONICS = 7;
constexpr int OSC_FM_DEPTH = 8;
constexpr int OSC_LEVEL = 9;
constexpr int OSC_LEVEL_LFO = 10;
constexpr int OSC_LEVEL_ENV = 11;
constexpr int OSC_FIXED_PITCH = 12;
constexpr int OSC_PITCH_LFO = 13;
constexpr int OSC_PITCH_ENV = 14;
constexpr int OSC_OCTAVE = 15;
constexpr int OSC_SEMITONE = 16;
constexpr int OSC_FINE_LEFT = 17;
constexpr int OSC_FINE_RIGHT = 18;
constexpr int OSC_PAN = 19;
constexpr int OSC_PAN_LAW = 20;
constexpr int OSC_PAN_LFO = 21;
constexpr int OSC_PAN_ENV = 22;
constexpr int oscPadProfile(int k) { return 249 + k; }
constexpr int oscPadBwScale(int k) { return 252 + k; }

constexpr int NOISE_MODE = 86;
constexpr int NOISE_LEVEL = 87;
constexpr int NOISE_LEVEL_LFO = 88;
constexpr int NOISE_LEVEL_ENV = 89;
constexpr int NOISE_PAN = 90;
constexpr int NOISE_PAN_LAW = 91;
constexpr int NOISE_PAN_LFO = 92;
constexpr int NOISE_PAN_ENV = 93;
constexpr int IGNORE_NOTES = 94;

// LFO number k (0..3) owns 136 + 4k + n.
constexpr int lfoBase(int k) { return 136 + 4 * k; }
constexpr int LFO_SHAPE = 0;
constexpr int LFO_RETRIGGER = 1;
constexpr int LFO_RATE = 2;
constexpr int LFO_AMOUNT = 3;
constexpr int lfoCombine(int k) { return 238 + k; }  // k = 1..3 only

// Envelope number k (0..3) owns 152 + 6k + n.
constexpr int envBase(int k) { return 152 + 6 * k; }
constexpr int ENV_ATTACK_TIME = 0;
constexpr int ENV_DECAY_TIME = 1;
constexpr int ENV_SUSTAIN_LEVEL = 2;
constexpr int ENV_RELEASE_TIME = 3;
constexpr int ENV_CURVE = 4;
constexpr int ENV_PEAK = 5;

constexpr int FLT_LP_ENABLE = 176;
constexpr int FLT_LP_CUTOFF = 177;
constexpr int FLT_LP_RESONANCE = 178;
constexpr int FLT_LP_CUTOFF_LFO = 179;
constexpr int FLT_LP_CUTOFF_ENV = 180;
constexpr int FLT_LP_RESONANCE_LFO = 181;
constexpr int FLT_LP_RESONANCE_ENV = 182;
constexpr int FLT_HP_ENABLE = 183;
constexpr int FLT_HP_CUTOFF = 184;
constexpr int FLT_HP_RESONANCE = 185;
constexpr int FLT_HP_CUTOFF_LFO = 186;
constexpr int FLT_HP_CUTOFF_ENV = 187;
constexpr int FLT_HP_RESONANCE_LFO = 188;
constexpr int FLT_HP_RESONANCE_ENV = 189;
constexpr int FLT_BP_ENABLE = 190;
constexpr int FLT_BP_CUTOFF = 191;
constexpr int FLT_BP_GAIN = 192;
constexpr int FLT_BP_RESONANCE = 193;
constexpr int FLT_BP_CUTOFF_LFO = 194;
constexpr int FLT_BP_CUTOFF_ENV = 195;
constexpr int FLT_NOTCH_ENABLE = 196;
constexpr int FLT_NOTCH_CUTOFF = 197;
constexpr int FLT_NOTCH_RESONANCE = 198;
constexpr int FLT_NOTCH_CUTOFF_LFO = 199;
constexpr int FLT_NOTCH_CUTOFF_ENV = 200;

constexpr int PHASER_ENABLE = 211;
constexpr int PHASER_RATE = 213;
constexpr int PHASER_FEEDBACK = 214;
constexpr int DIST_ENABLE = 215;
constexpr int DIST_MODE = 216;
constexpr int DIST_DRIVE = 217;
constexpr int DIST_BITS = 218;
constexpr int DIST_RATE = 219;
constexpr int DELAY_ENABLE = 220;
constexpr int DELAY_LEFT_MS = 221;
constexpr int DELAY_RIGHT_MS = 222;
constexpr int DELAY_FEEDBACK = 223;
constexpr int REVERB_ENABLE = 224;
constexpr int REVERB_ROOM = 225;
constexpr int REVERB_DAMP = 226;
constexpr int REVERB_WET = 227;
constexpr int REVERB_DRY = 228;
constexpr int REVERB_WIDTH = 229;
constexpr int UNISON_SPREAD = 242;
constexpr int CHORUS_ENABLE = 244;
constexpr int CHORUS_SWEEP = 245;
constexpr int CHORUS_RATE = 246;
constexpr int CHORUS_DEPTH = 247;
constexpr int CHORUS_FEEDBACK = 248;
constexpr int CHORUS_STEREO = 258;
}  // namespace param
