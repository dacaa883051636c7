// Patch, Voice and VoiceState construction, the shared square-root and
// pitch tables, and the voice steps the note handling and render use.
#include "synth/voice.h"

#include "dsp/chorus.h"
#include "dsp/delay.h"
#include "dsp/distortion.h"
#include "dsp/filter.h"
#include "dsp/phaser.h"
#include "dsp/reverb.h"
#include "sources/noise.h"
#include "sources/oscillator.h"
#include "support/detmath.h"
#include "support/runtime.h"
#include "synth/envelope.h"
#include "synth/lfo.h"

namespace {

constexpr float INITIAL_PITCH_HZ = 440.0f;
// Turns a glide time in seconds into a count of 256-frame blocks in setupGlide.
constexpr double BLOCKS_PER_FRAME = 0.00390625;  // 1 / BLOCK_SIZE

template <typename T>
T* newZeroed() {
  return heapArray<T>(1);
}

}  // namespace

// A Patch built outside an Instrument (tools, tests) still finds the tables.
Patch* createPatch() {
  // Each module gets its own allocation and is pointed back at this Patch with its index;
  // destroyPatch frees them in the same groups.
  buildTables();
  Patch* patch = newZeroed<Patch>();
  for (int32_t k = 0; k < OSCILLATOR_COUNT; ++k) {
    patch->oscillators[k] = newZeroed<OscillatorModule>();
    initOscillatorModule(patch->oscillators[k], k, patch);
  }
  for (int32_t k = 0; k < LFO_COUNT; ++k) {
    patch->lfos[k] = newZeroed<LfoModule>();
    initLfoModule(patch->lfos[k], patch, k);
  }
  for (int32_t k = 0; k < ENVELOPE_COUNT; ++k) {
    patch->envelopes[k] = newZeroed<EnvelopeModule>();
    initEnvelopeModule(patch->envelopes[k], patch, k);
  }
  // -1 means no note has started yet, so setupGlide's first note takes its own pitch and does not
  // glide.
  for (float& pitch : patch->lastPitch) pitch = -1.0f;
  patch->params = newZeroed<ParamBank>();
  initParamBank(patch->params);
  patch->noise = newZeroed<NoiseModule>();
  initNoiseModule(patch->noise, patch);
  // Filter slot s always gets the type at position s here; FILTER_ENABLE in the renderer and the
  // derived filter gains use the same order.
  const int32_t filterTypes[FILTER_COUNT] = {FILTER_LOWPASS, FILTER_HIGHPASS, FILTER_BANDPASS, FILTER_NOTCH};
  for (int32_t s = 0; s < FILTER_COUNT; ++s) {
    patch->filters[s] = newZeroed<FilterModule>();
    initFilterModule(patch->filters[s], patch, filterTypes[s]);
  }
  patch->phaser = newZeroed<PhaserModule>();
  initPhaserModule(patch->phaser, patch);
  patch->chorus = newZeroed<ChorusModule>();
  initChorusModule(patch->chorus, patch);
  patch->distortion = newZeroed<DistortionModule>();
  initDistortionModule(patch->distortion, patch);
  patch->delay = newZeroed<DelayModule>();
  initDelayModule(patch->delay, patch);
  patch->reverb = newZeroed<ReverbModule>();
  initReverbModule(patch->reverb, patch);
  return patch;
}

void destroyPatch(Patch* patch) {
  if (!patch) return;
  for (OscillatorModule* oscillator : patch->oscillators) {
    // The pad table is released before the module that holds it is freed.
    releasePadWavetable(&oscillator->pad);
    heapFree(oscillator);
  }
  for (LfoModule* lfo : patch->lfos) heapFree(lfo);
  for (EnvelopeModule* envelope : patch->envelopes) heapFree(envelope);
  for (FilterModule* filter : patch->filters) heapFree(filter);
  heapFree(patch->params);
  heapFree(patch->noise);
  heapFree(patch->phaser);
  heapFree(patch->chorus);
  heapFree(patch->distortion);
  heapFree(patch->delay);
  heapFree(patch->reverb);
  heapFree(patch);
}

VoiceState* createVoiceState() {
  VoiceState* state = newZeroed<VoiceState>();
  state->noteTime = 0.0f;
  state->runTime = 0.0f;
  // Filters, oscillators, envelopes and LFO times are each one allocation whose first entry is the
  // array's start; clearVoice wipes each array with one fill and destroyVoice frees it through
  // that first pointer.
  FilterState* filters = heapArray<FilterState>(FILTER_COUNT);
  for (int32_t s = 0; s < FILTER_COUNT; ++s) state->filterStates[s] = &filters[s];
  state->noiseState = newZeroed<NoiseState>();
  // Entry OSCILLATOR_COUNT * u + k is unison voice u of oscillator k, so the first
  // OSCILLATOR_COUNT entries are unison voice 0.
  OscillatorState* oscillators = heapArray<OscillatorState>(OSCILLATOR_COUNT * UNISON_MAX);
  for (int32_t i = 0; i < OSCILLATOR_COUNT * UNISON_MAX; ++i) state->oscStates[i] = &oscillators[i];
  // Envelope contents are set when the voice adopts its first Patch.
  EnvelopeState* envelopes = heapArray<EnvelopeState>(ENVELOPE_COUNT);
  for (int32_t k = 0; k < ENVELOPE_COUNT; ++k) state->envStates[k] = &envelopes[k];
  float* lfoTimes = heapArray<float>(LFO_COUNT);
  for (int32_t k = 0; k < LFO_COUNT; ++k) state->lfoTime[k] = &lfoTimes[k];
  return state;
}

Voice* createVoice() {
  Voice* voice = newZeroed<Voice>();
  voice->state = createVoiceState();
  // Runs while patch is still null, so only the note fields are set and no Patch parameter is
  // read.
  clearVoice(voice);
  return voice;
}

// Wipes all of a voice's state and the voice itself back to a 440 Hz voice with no Patch, keeping
// the VoiceState allocation.
void clearVoice(Voice* voice) {
  VoiceState* state = voice->state;
  fillBytes(state->filterStates[0], 0, sizeof(FilterState) * FILTER_COUNT);
  fillBytes(state->noiseState, 0, sizeof(NoiseState));
  fillBytes(state->oscStates[0], 0, sizeof(OscillatorState) * OSCILLATOR_COUNT * UNISON_MAX);
  fillBytes(state->envStates[0], 0, sizeof(EnvelopeState) * ENVELOPE_COUNT);
  fillBytes(state->lfoTime[0], 0, sizeof(float) * LFO_COUNT);
  state->noteTime = 0.0f;
  state->runTime = 0.0f;
  for (float& out : state->lfoOut) out = 0.0f;
  for (float& out : state->envOut) out = 0.0f;
  // The voice struct is zeroed whole, so the state pointer saved above is put back before anything
  // else uses it.
  fillBytes(voice, 0, sizeof *voice);
  voice->state = state;
  voice->patch = nullptr;
  voice->pitch = INITIAL_PITCH_HZ;
  voice->targetPitch = INITIAL_PITCH_HZ;
  resetVoice(voice);
}

// Each array of the state was allocated whole; its first entry points at it.
void destroyVoice(Voice* voice) {
  if (!voice) return;
  VoiceState* state = voice->state;
  heapFree(state->filterStates[0]);
  heapFree(state->noiseState);
  heapFree(state->oscStates[0]);
  heapFree(state->envStates[0]);
  heapFree(state->lfoTime[0]);
  heapFree(state);
  heapFree(voice);
}

// Starts a note's state over: note time, filters, noise and envelopes always, and oscillator state
// only when withOscillators is set. runTime keeps running.
void resetState(VoiceState* state, const Patch* patch, bool withOscillators) {
  state->noteTime = 0.0f;
  for (FilterState* filter : state->filterStates) fillBytes(filter, 0, sizeof(FilterState));
  fillBytes(state->noiseState, 0, sizeof(NoiseState));
  if (withOscillators) {
    for (OscillatorState* oscillator : state->oscStates) fillBytes(oscillator, 0, sizeof(OscillatorState));
  }
  for (EnvelopeState* envelope : state->envStates) resetEnvelope(envelope);
  for (int32_t k = 0; k < LFO_COUNT; ++k) {
    // Only LFOs with retrigger on restart their time and output; the others run on across notes.
    if (intValue(patch->params, param::lfoBase(k) + param::LFO_RETRIGGER) != 0) {
      resetLfo(state->lfoTime[k]);
      state->lfoOut[k] = 0.0f;
    }
  }
}

// The note fields a reset and a steal both start from; pitch, targetPitch
// and patch stay as they are.
static void clearNote(Voice* voice, uint8_t sounding) {
  voice->channel = 0;
  voice->velocity = 1.0f;
  voice->glideDistance = 0.0f;
  voice->glideStep = 0.0f;
  voice->active = sounding;
  voice->held = sounding;
  voice->note = 0;
}

// Frees the voice for a new note: not sounding, not held, and with a Patch its whole state,
// oscillators included, starts over.
void resetVoice(Voice* voice) {
  clearNote(voice, 0);
  if (voice->patch) resetState(voice->state, voice->patch, true);
}

// A stolen voice: its oscillator phases and gain ends run on.
void restartVoice(Voice* voice) {
  clearNote(voice, 1);
  if (voice->patch) resetState(voice->state, voice->patch, false);
}

// A free voice: only unison voice 0 of each oscillator gets start phases.
void startVoice(Voice* voice) {
  // Needs a Patch already adopted, since each oscillator module is read from voice->patch.
  voice->active = 1;
  voice->held = 1;
  for (int32_t k = 0; k < OSCILLATOR_COUNT; ++k)
    startNote(voice->patch->oscillators[k], voice->state->oscStates[k]);
}

void adoptPatch(Voice* voice, Patch* patch) {
  // LFO times and envelopes restart only when the Patch changes; keeping the same Patch leaves
  // them running.
  if (voice->patch != patch) {
    for (float* time : voice->state->lfoTime) resetLfo(time);
    for (EnvelopeState* envelope : voice->state->envStates) resetEnvelope(envelope);
  }
  voice->patch = patch;
}

// The glide origin is the Patch's last started note, whichever voice played it.
void setupGlide(Voice* voice, uint8_t note, int32_t sampleRate) {
  Patch* patch = voice->patch;
  voice->channel = 0;
  voice->note = note;
  voice->targetPitch = notePitch(note);
  // A Patch's first note glides from its own pitch, which gives a distance of 0.
  if (patch->lastPitch[0] == -1.0f) patch->lastPitch[0] = voice->targetPitch;
  voice->pitch = patch->lastPitch[0];
  voice->glideDistance = voice->targetPitch - voice->pitch;
  patch->lastPitch[0] = voice->targetPitch;
  // Example: a 0.1 s glide at 44100 Hz spans 0.1 × 44100 / 256 ≈ 17.23 blocks, so going from 440
  // Hz to 880 Hz steps about 25.54 Hz per block.
  const double glideSeconds = value(patch->params, param::GLIDE_TIME);
  if (glideSeconds == 0.0) {
    // A zero glide time makes the step the whole distance, so the first stepGlide lands on the
    // target.
    voice->glideStep = voice->glideDistance;
  } else {
    // Distance over the number of 256-frame blocks in the glide time.
    voice->glideStep = static_cast<float>(static_cast<double>(voice->glideDistance) /
                                          (glideSeconds * sampleRate * BLOCKS_PER_FRAME));
  }
}

// Moves pitch one step toward targetPitch each block and clamps it there when a step would pass
// it; the step's sign comes from glideDistance, and a pitch already on target stays put.
void stepGlide(Voice* voice) {
  if (voice->pitch > voice->targetPitch) {
    voice->pitch += voice->glideStep;
    if (voice->pitch < voice->targetPitch) voice->pitch = voice->targetPitch;
  } else if (voice->pitch < voice->targetPitch) {
    voice->pitch += voice->glideStep;
    if (voice->pitch > voice->targetPitch) voice->pitch = voice->targetPitch;
  }
}
