// The voice pipeline: modulation sources, unison oscillators, noise, then
// the filters and the volume for a block that sounded.
#include "synth/voice_render.h"

#include "dsp/filter.h"
#include "sources/noise.h"
#include "sources/oscillator.h"
#include "synth/envelope.h"
#include "synth/lfo.h"

namespace {

constexpr int32_t FILTER_ENABLE[FILTER_COUNT] = {param::FLT_LP_ENABLE, param::FLT_HP_ENABLE,
                                                 param::FLT_BP_ENABLE, param::FLT_NOTCH_ENABLE};
constexpr int32_t ROUTING_PARALLEL = 1;
static_assert(FILTER_COUNT <= FILTER_CHAIN_MAX, "every filter of a voice fits one chain");

void scaleBlock(float* samples, float gain) {
  for (int32_t i = 0; i < BLOCK_SIZE; ++i) samples[i] *= gain;
}

}  // namespace

void filterAndScale(Patch* patch, Voice* voice, StereoBlock voiceBlock, int32_t sampleRate) {
  VoiceState* state = voice->state;
  const ParamBank* params = patch->params;
  FilterState* stages[FILTER_COUNT];
  int32_t count = 0;
  for (int32_t s = 0; s < FILTER_COUNT; ++s) {
    if (intValue(params, FILTER_ENABLE[s]) == 0) continue;
    updateCoefficients(patch->filters[s], state->filterStates[s], voice, sampleRate,
                       patch->derived.filterAmplitude[s].value);
    stages[count++] = state->filterStates[s];
  }
  const bool parallel = intValue(params, param::FLT_ROUTING) == ROUTING_PARALLEL;
  const float gain = patch->derived.volumeGain.value;

  // Serial: the block passes through the enabled filters in place.
  // Parallel: every filter reads the same dry block and their outputs add up
  // from zero, so with no filter enabled the voice is silent.
  if (count > 0) {
    processChain(stages, count, voiceBlock, parallel, gain);
    return;
  }
  if (parallel) {
    for (int32_t i = 0; i < BLOCK_SIZE; ++i) {
      voiceBlock.left[i] = 0.0f;
      voiceBlock.right[i] = 0.0f;
    }
  }
  scaleBlock(voiceBlock.left, gain);
  scaleBlock(voiceBlock.right, gain);
}

bool renderVoice(Patch* patch, Voice* voice, StereoBlock voiceBlock, int32_t sampleRate) {
  VoiceState* state = voice->state;
  const ParamBank* params = patch->params;
  const float blockTime = static_cast<float>(static_cast<double>(BLOCK_SIZE) / sampleRate);

  // Every modulation value of the block is known before any source reads it.
  float prev = 0.0f;
  for (int32_t k = 0; k < LFO_COUNT; ++k) {
    state->lfoOut[k] = lfoValue(patch->lfos[k], state->lfoTime[k], prev);
    *state->lfoTime[k] += blockTime;
    prev = state->lfoOut[k];
  }
  for (int32_t k = 0; k < ENVELOPE_COUNT; ++k)
    state->envOut[k] =
        updateEnvelope(state->envStates[k], patch->envelopes[k], patch->derived.envelopeSteps[k].value);

  const double spreadPan = value(params, param::UNISON_SPREAD);
  const double spreadDetune = value(params, param::UNISON_DETUNE);
  int32_t unison = intValue(params, param::UNISON_VOICES);
  if (unison > UNISON_MAX) unison = UNISON_MAX;

  int32_t sounding = 0;
  if (unison >= 1) {
    // Unison voice u of N gets u/N of the spread, positive on the left.
    const double perVoice = 1.0 / unison;
    const float stepPan = static_cast<float>(spreadPan * perVoice);
    const float stepDetune = static_cast<float>(spreadDetune * perVoice);
    // Worked out for oscillator k when the first of its unison voices sounds.
    OscTargets targets[OSCILLATOR_COUNT];
    bool haveTargets[OSCILLATOR_COUNT] = {};
    for (int32_t u = 0; u < unison; ++u) {
      const float a = static_cast<float>(u) * stepPan;
      const float b = static_cast<float>(u) * stepDetune;
      for (int32_t k = 0; k < OSCILLATOR_COUNT; ++k) {
        OscillatorModule* oscillator = patch->oscillators[k];
        OscillatorState* oscState = state->oscStates[OSCILLATOR_COUNT * u + k];
        if (isSilent(oscillator, voice, oscState)) continue;
        if (!haveTargets[k]) {
          targets[k] = modulationTargets(oscillator, voice);
          haveTargets[k] = true;
        }
        prepareChannel(oscillator, voice, oscState, CHANNEL_LEFT, a, b, targets[k]);
        if (render(oscillator, oscState, voiceBlock.left, sampleRate)) ++sounding;
        commitChannel(oscState, CHANNEL_LEFT);
        prepareChannel(oscillator, voice, oscState, CHANNEL_RIGHT, -a, -b, targets[k]);
        if (render(oscillator, oscState, voiceBlock.right, sampleRate)) ++sounding;
        commitChannel(oscState, CHANNEL_RIGHT);
      }
    }
  }

  if (!noiseFinished(patch->noise, voice)) {
    if (renderNoise(patch->noise, voice, state->noiseState, voiceBlock)) ++sounding;
  }

  state->noteTime += blockTime;
  state->runTime += blockTime;

  // Nothing sounded: the caller frees the voice; filters and gain are skipped.
  if (sounding == 0) return false;
  filterAndScale(patch, voice, voiceBlock, sampleRate);
  return true;
}
