// The oscillator: per channel it turns the voice's pitch, level and pan
// and their modulation into a frequency, a pulse width and a gain ramp,
// then renders one block with the generator of its waveform.
#include "sources/oscillator.h"

#include "records/params.h"
#include "records/records.h"
#include "records/tables.h"
#include "sources/generators.h"
#include "sources/noise.h"
#include "sources/wave_math.h"
#include "support/detmath.h"
#include "support/floatbits.h"
#include "support/runtime.h"

namespace {

constexpr float SEMITONE_FACTOR = 0.083333336f;  // 1/12: added linearly to 2^octave
constexpr double DETUNE_RANGE = 64.0;            // the detune term is clamped to +-64
constexpr double DETUNE_UNIT = 0.0013020834;     // about 1/768 of the frequency per detune unit
constexpr float PWM_DEPTH = 2.984513f;           // 0.95 pi: the pulse width swings 0.05pi..1.95pi
constexpr float RAMP_SCALE = 0.00390625f;        // 1/256: one block
constexpr float PAD_RATE = 0.00390625f;          // the pad table is read 256 times slower

inline float clampFloat(float x, float low, float high) {
  if (x < low) return low;
  if (x > high) return high;
  return x;
}
inline double clampDouble(double x, double low, double high) {
  if (x < low) return low;
  if (x > high) return high;
  return x;
}

inline double oscParam(const ParamBank* bank, const OscillatorModule* m, int n) {
  return value(bank, m->paramOffset + param::OSC_FIRST + n);
}
// A parameter value where the oscillator keeps it as a float.
inline float oscValue(const ParamBank* bank, const OscillatorModule* m, int n) {
  return static_cast<float>(oscParam(bank, m, n));
}
// The square of a parameter value, formed in double and rounded once.
inline float oscSquare(const ParamBank* bank, const OscillatorModule* m, int n) {
  const double v = oscParam(bank, m, n);
  return static_cast<float>(v * v);
}
inline int32_t oscInt(const ParamBank* bank, const OscillatorModule* m, int n) {
  return intValue(bank, m->paramOffset + param::OSC_FIRST + n);
}

}  // namespace

// Every step is rounded to a float.
OscTargets modulationTargets(const OscillatorModule* m, const Voice* voice) {
  const ParamBank* bank = m->patch->params;
  const VoiceState* vs = voice->state;

  float p = oscValue(bank, m, param::OSC_PAN);
  int32_t n = oscInt(bank, m, param::OSC_PAN_ENV);
  if (n > 0) p = vs->envOut[n - 1] * p;
  n = oscInt(bank, m, param::OSC_PAN_LFO);
  if (n > 0) p = vs->lfoOut[n - 1] * p;
  p = clampFloat(p, 0.0f, 1.0f);

  float l = oscValue(bank, m, param::OSC_LEVEL);
  n = oscInt(bank, m, param::OSC_LEVEL_ENV);
  if (n > 0) l = vs->envOut[n - 1] * l;
  n = oscInt(bank, m, param::OSC_LEVEL_LFO);
  if (n > 0) l = (vs->lfoOut[n - 1] + 1.0f) * l * 0.5f;
  l = clampFloat(l, 0.0f, 1.0f);

  const float fixed = oscValue(bank, m, param::OSC_FIXED_PITCH);
  float f = fixed * fixed;
  if (f == 0.0f) f = voice->pitch;
  n = oscInt(bank, m, param::OSC_PITCH_ENV);
  if (n > 0) f = vs->envOut[n - 1] * f;
  n = oscInt(bank, m, param::OSC_PITCH_LFO);
  if (n > 0) f = (1.0f + vs->lfoOut[n - 1]) * f * 0.5f;
  const float octave = octaveFactor(oscInt(bank, m, param::OSC_OCTAVE));
  const float semitones = static_cast<float>(oscInt(bank, m, param::OSC_SEMITONE)) * SEMITONE_FACTOR;
  f = f * (octave + semitones);
  if (f < 0.0f) f = 0.0f;
  return OscTargets{p, l, f};
}

namespace {

// Pulse width in radians under pulse-width modulation, t in seconds.
float pulseWidthAt(const ParamBank* bank, const OscillatorModule* m, float t) {
  const double rate = value(bank, m->paramOffset + param::OSC_FIRST + param::OSC_PWM_RATE);
  const float a = reducePhase(static_cast<float>(rate * TWO_PI * t));
  return static_cast<float>(PI_F + PWM_DEPTH * sinReal(a));
}

// How far a sub-run may go before its phase reaches 2pi: at least 1.
inline int32_t framesToWrap(float phase, float invInc) {
  const float frames = static_cast<float>((static_cast<double>(TWO_PI) - phase) * invInc);
  if (!(frames < 2147483520.0f)) return 2147483647;
  int32_t n = static_cast<int32_t>(frames);
  if (static_cast<float>(n) < frames) ++n;
  return n < 1 ? 1 : n;
}

}  // namespace

void initOscillatorModule(OscillatorModule* module, int32_t k, Patch* patch) {
  module->patch = patch;
  module->index = k;
  module->paramOffset = param::OSC_STRIDE * k;
  initPadWavetable(&module->pad);
}

void startNote(const OscillatorModule* module, OscillatorState* state) {
  const ParamBank* bank = module->patch->params;
  state->phaseLeft = static_cast<float>(
      TWO_PI * value(bank, module->paramOffset + param::OSC_FIRST + param::OSC_PHASE_LEFT));
  state->phaseRight = static_cast<float>(
      TWO_PI * value(bank, module->paramOffset + param::OSC_FIRST + param::OSC_PHASE_RIGHT));
  state->gainStart = 0.0f;
  state->gainEndLeft = 0.0f;
  state->gainEndRight = 0.0f;
}

bool isSilent(const OscillatorModule* module, const Voice* voice, const OscillatorState* state) {
  const ParamBank* bank = module->patch->params;
  if (oscInt(bank, module, param::OSC_WAVEFORM) == WAVE_OFF) return true;
  const int32_t n = oscInt(bank, module, param::OSC_LEVEL_ENV);
  if (n > 0 && !envelopeFinished(voice->state->envStates[n - 1])) return false;
  if (n == 0 && voice->held) return false;
  return state->gainEndLeft == 0.0f && state->gainEndRight == 0.0f;
}

void prepareChannel(const OscillatorModule* module, const Voice* voice, OscillatorState* state,
                    Channel channel, float panSpread, float detuneSpread) {
  prepareChannel(module, voice, state, channel, panSpread, detuneSpread, modulationTargets(module, voice));
}

void prepareChannel(const OscillatorModule* module, const Voice* voice, OscillatorState* state,
                    Channel channel, float panSpread, float detuneSpread, const OscTargets& t) {
  const ParamBank* bank = module->patch->params;
  const VoiceState* vs = voice->state;
  const bool left = channel == CHANNEL_LEFT;

  // Detune and pan are intermediates: fine keeps the parameter's double
  // value, and x, q and the factors below are rounded only where a float
  // field is stored.
  const double fine = oscParam(bank, module, left ? param::OSC_FINE_LEFT : param::OSC_FINE_RIGHT);
  const double x = clampDouble(64.0 * (fine * fine * fine) + 16.0 * static_cast<double>(detuneSpread),
                               -DETUNE_RANGE, DETUNE_RANGE);
  const double q = clampDouble(static_cast<double>(t.pan) + 0.25 * static_cast<double>(panSpread), 0.0, 1.0);

  if (value(bank, module->paramOffset + param::OSC_FIRST + param::OSC_PWM_RATE) != 0.0) {
    state->pulseWidth = pulseWidthAt(bank, module, left ? vs->runTime : vs->noteTime);
  } else {
    state->pulseWidth = static_cast<float>(
        TWO_PI * value(bank, module->paramOffset + param::OSC_FIRST + param::OSC_PULSE_WIDTH));
  }
  state->gainStart = left ? state->gainEndLeft : state->gainEndRight;
  state->phase = left ? state->phaseLeft : state->phaseRight;
  state->frequency = static_cast<float>(t.frequency * (x * DETUNE_UNIT + 1.0));

  const int32_t n = oscInt(bank, module, param::OSC_LEVEL_ENV);
  if ((n > 0 && envelopeFinished(vs->envStates[n - 1])) || (n == 0 && !voice->held)) {
    state->gainTarget = 0.0f;
    return;
  }
  const double side = left ? 1.0 - q : q;
  const double law = oscInt(bank, module, param::OSC_PAN_LAW) != 0 ? sqrtLawFactor(side) : side;
  state->gainTarget = static_cast<float>(law * t.level * voice->velocity);
}

float fmDepth(const OscillatorModule* module) {
  return oscSquare(module->patch->params, module, param::OSC_FM_DEPTH);
}

void configurePad(OscillatorModule* module, const ParamBank* bank, int32_t sampleRate) {
  const int32_t k = module->index;
  padConfigure(
      &module->pad, intValue(bank, param::oscPadProfile(k)), oscValue(bank, module, param::OSC_PULSE_WIDTH),
      static_cast<float>(value(bank, param::oscPadBwScale(k))), oscValue(bank, module, param::OSC_PWM_RATE),
      oscValue(bank, module, param::OSC_PAD_HARMONICS), sampleRate);
}

bool render(OscillatorModule* module, OscillatorState* state, float* block, int32_t sampleRate) {
  const ParamBank* bank = module->patch->params;
  const int32_t w = oscInt(bank, module, param::OSC_WAVEFORM);
  if (w == WAVE_OFF) return false;
  const float drive = oscValue(bank, module, param::OSC_DRIVE);
  const int32_t mode = oscInt(bank, module, param::OSC_MODE);
  const int32_t bandPosition = roundToInt(static_cast<double>(state->pulseWidth) / TWO_PI * 63.0);

  GainRamp ramp;
  ramp.gain = flushDenormal(state->gainStart);
  ramp.step = flushDenormal(
      static_cast<float>((static_cast<double>(state->gainTarget) - state->gainStart) * RAMP_SCALE));

  if (state->frequency < 1.0f) return true;
  float inc = static_cast<float>(static_cast<double>(state->frequency) *
                                 (TWO_PI / static_cast<double>(sampleRate)) * 0.5);

  PlainGenerator plainGen = genSine;
  FmGenerator fmGen = fmSine;
  const void* extra = nullptr;
  int32_t bandIndex = 0;
  switch (w) {
    case WAVE_SINE:
      break;
    case WAVE_SAW_UP:
      plainGen = genSawUp;
      fmGen = fmSawUp;
      break;
    case WAVE_SAW_DOWN:
      plainGen = genSawDown;
      fmGen = fmSawDown;
      break;
    case WAVE_PULSE:
      plainGen = genPulse;
      fmGen = fmPulse;
      extra = &state->pulseWidth;
      break;
    case WAVE_TRIANGLE:
      plainGen = genTriangle;
      fmGen = fmTriangle;
      break;
    case WAVE_PAD: {
      configurePad(module, bank, sampleRate);
      inc = inc * PAD_RATE;
      plainGen = genPad;
      fmGen = fmPad;
      extra = module->pad.table;
      break;
    }
    default:  // band tables 7..13
      plainGen = genBand;
      fmGen = fmBand;
      bandIndex = 64 * (w - 6) + bandPosition;
      extra = &bandIndex;
      break;
  }

  if (mode == OSC_FM) {
    // FM takes the squares of the depth and the drive values, each rounded once.
    fmGen(&state->phase, inc, extra, fmDepth(module), BLOCK_SIZE, block,
          oscSquare(bank, module, param::OSC_DRIVE), &ramp);
    return true;
  }

  // Add and ring: cut the block where the phase wraps, so the generators
  // never test for it. One drive serves the whole block in both modes.
  float phase = reducePhase(state->phase);
  if (phase < 0.0f) phase += TWO_PI;  // only after a switch from FM mode, whose phase may be negative
  // The stored phase grows from the reduced one: grown from the unreduced
  // phase it would climb without bound, and a held or repeatedly stolen voice
  // would lose float resolution and drift out of tune within minutes.
  state->phase = static_cast<float>(phase + BLOCK_SIZE * static_cast<double>(inc));
  const float invInc = static_cast<float>(1.0 / inc);
  const uint8_t ring = mode == OSC_RING ? 1 : 0;
  float* out = block;
  int32_t remaining = BLOCK_SIZE;
  while (remaining > 0) {
    int32_t n = framesToWrap(phase, invInc);
    if (remaining < n) n = remaining;
    plainGen(&phase, inc, extra, n, out, ring, drive, &ramp);
    out += n;
    remaining -= n;
    phase = reducePhase(phase);
  }
  return true;
}

void commitChannel(OscillatorState* state, Channel channel) {
  if (channel == CHANNEL_LEFT) {
    state->phaseLeft = state->phase;
    state->gainEndLeft = state->gainTarget;
  } else {
    state->phaseRight = state->phase;
    state->gainEndRight = state->gainTarget;
  }
}
