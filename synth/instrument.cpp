// Instrument construction and note handling: polyphony limit, free-voice
// choice, voice stealing, voice start, glide set-up and release.
#include "synth/instrument.h"

#include "records/tables.h"
#include "support/runtime.h"
#include "synth/envelope.h"

namespace {

constexpr int32_t BLOCK_BYTES = BLOCK_SIZE * static_cast<int32_t>(sizeof(float));
constexpr float VELOCITY_SCALE = 1.0f / 128.0f;

StereoBlock allocBlock() {
  StereoBlock block;
  block.left = static_cast<float*>(heapAlloc(BLOCK_BYTES));
  block.right = static_cast<float*>(heapAlloc(BLOCK_BYTES));
  return block;
}

bool isSounding(const Voice* voice, const Patch* patch) {
  return voice->active == 1 && voice->patch == patch && voice->channel == 0;
}

int32_t countSounding(const Instrument* instrument, const Patch* patch) {
  int32_t count = 0;
  for (int32_t slot = 0; slot < instrument->slotsUsed; ++slot) {
    if (isSounding(instrument->voices[slot], patch)) ++count;
  }
  return count;
}

// The oldest sounding voice by noteTime; ties go to the lowest slot. The
// search starts from a best time of 0.0, so voices that have not run yet
// are taken only when no candidate has.
Voice* chooseVictim(Instrument* instrument, const Patch* patch) {
  Voice* first = nullptr;
  Voice* oldest = nullptr;
  float best = 0.0f;
  for (int32_t slot = 0; slot < instrument->slotsUsed; ++slot) {
    Voice* voice = instrument->voices[slot];
    if (!isSounding(voice, patch)) continue;
    if (!first) first = voice;
    if (voice->state->noteTime > best) {
      best = voice->state->noteTime;
      oldest = voice;
    }
  }
  return oldest ? oldest : first;
}

}  // namespace

Instrument::Instrument() {
  buildTables();
  patchCount = 1;
  patches = heapArray<Patch*>(1);
  sampleRate = SAMPLE_RATE;
  for (int32_t& counter : activity) counter = ACTIVITY_COUNTING;
  voiceBlock = allocBlock();
  // Only channel 0 is played; the others exist so every channel index is valid.
  for (int32_t ch = 0; ch < CHANNEL_COUNT; ++ch) {
    channelBlock[ch] = allocBlock();
    blockPos[ch] = 0;
    effects[ch] = createEffectState();
    lastPatch[ch] = nullptr;
  }
  patches[0] = createPatch();
  for (Voice*& voice : voices) voice = createVoice();
  slotsUsed = 0;
}

void destroyInstrument(Instrument* instrument) {
  if (!instrument) return;
  for (int32_t p = 0; p < instrument->patchCount; ++p) destroyPatch(instrument->patches[p]);
  heapFree(instrument->patches);
  for (Voice* voice : instrument->voices) destroyVoice(voice);
  heapFree(instrument->voiceBlock.left);
  heapFree(instrument->voiceBlock.right);
  for (int32_t ch = 0; ch < CHANNEL_COUNT; ++ch) {
    heapFree(instrument->channelBlock[ch].left);
    heapFree(instrument->channelBlock[ch].right);
    destroyEffectState(instrument->effects[ch]);
  }
  instrument->~Instrument();
  heapFree(instrument);
}

void Instrument::setSampleRate() { sampleRate = SAMPLE_RATE; }

void Instrument::noteOn(uint8_t note, uint8_t velocity) {
  activityNoteOn(&activity[0]);
  if (patchCount == 0) return;
  Patch* patch = patches[0];
  if (intValue(patch->params, param::IGNORE_NOTES) != 0) return;

  // The polyphony limit is compared as a real number: 5.95 allows 6 voices.
  const int32_t sounding = countSounding(this, patch);
  Voice* voice = nullptr;
  if (value(patch->params, param::POLYPHONY) > sounding) {
    for (int32_t slot = 0; slot < VOICE_COUNT; ++slot) {
      if (voices[slot]->active == 0) {
        voice = voices[slot];
        if (slot >= slotsUsed) slotsUsed = slot + 1;
        break;
      }
    }
  }
  const bool stolen = voice == nullptr;
  if (stolen) {
    voice = chooseVictim(this, patch);
    if (!voice) return;
    restartVoice(voice);
  }

  voice->velocity = static_cast<float>(velocity) * VELOCITY_SCALE;
  adoptPatch(voice, patch);
  setupGlide(voice, note, sampleRate);
  for (EnvelopeState* envelope : voice->state->envStates) triggerEnvelope(envelope);
  if (!stolen) startVoice(voice);
}

// Releases every held voice of the note, sounding or not.
void Instrument::noteOff(uint8_t note) {
  activityNoteOff(&activity[0]);
  for (int32_t slot = 0; slot < slotsUsed; ++slot) {
    Voice* voice = voices[slot];
    if (voice->channel == 0 && voice->note == note && voice->held == 1) {
      voice->held = 0;
      for (EnvelopeState* envelope : voice->state->envStates) releaseEnvelope(envelope);
    }
  }
}
