// The Instrument as a sound source: 256-frame blocks handed out 100 frames
// at a time, silence counting and dormancy.
#include "synth/instrument_render.h"

#include "synth/patch_derived.h"
#include "synth/voice_render.h"

namespace {

void zeroBlock(StereoBlock block) {
  for (int32_t i = 0; i < BLOCK_SIZE; ++i) {
    block.left[i] = 0.0f;
    block.right[i] = 0.0f;
  }
}

// Restrict: the two blocks never overlap, so the compiler may add four
// frames at a time (each sum is still one single-precision add).
void addInto(float* __restrict out, const float* __restrict in, int32_t count) {
  for (int32_t i = 0; i < count; ++i) out[i] += in[i];
}

// Adds count frames and reports whether any sample is above the threshold.
// Signed on purpose: negative samples never count as sound.
bool addAndTest(float* __restrict out, const float* __restrict in, int32_t count) {
  bool sound = false;
  for (int32_t i = 0; i < count; ++i) {
    const float x = in[i];
    out[i] += x;
    sound |= x > SILENCE_THRESHOLD;
  }
  return sound;
}

void renderBlock(Instrument* instrument, VoiceRenderer renderOne) {
  const StereoBlock mix = instrument->channelBlock[0];
  const StereoBlock voiceBlock = instrument->voiceBlock;
  // Parameters change only between pump calls, so once per block serves
  // every voice.
  for (int32_t p = 0; p < instrument->patchCount; ++p) updatePatchDerived(instrument->patches[p]);
  zeroBlock(mix);
  for (int32_t slot = 0; slot < instrument->slotsUsed; ++slot) {
    Voice* voice = instrument->voices[slot];
    if (voice->channel != 0 || voice->active != 1) continue;
    stepGlide(voice);
    zeroBlock(voiceBlock);
    instrument->lastPatch[0] = voice->patch;
    // A voice that fell silent is freed for the next note but still mixed.
    if (!renderOne(voice->patch, voice, voiceBlock, instrument->sampleRate)) resetVoice(voice);
    addInto(mix.left, voiceBlock.left, BLOCK_SIZE);
    addInto(mix.right, voiceBlock.right, BLOCK_SIZE);
  }
  // Once a voice has played, the chain runs on every block so that delay
  // and reverb tails go on and reach the silence count.
  if (instrument->lastPatch[0]) {
    runEffects(instrument->lastPatch[0], instrument->effects[0], mix, instrument->sampleRate);
  }
}

}  // namespace

void renderPieces(Instrument* instrument, StereoBlock blockPair, VoiceRenderer renderOne) {
  int32_t* activity = &instrument->activity[0];
  // A two-piece call can step the counter past the dormant value.
  if (activityDormant(*activity)) return;
  int32_t& blockPos = instrument->blockPos[0];
  int32_t remaining = PUMP_FRAMES;
  int32_t outPos = 0;
  while (remaining > 0) {
    if (blockPos == 0) renderBlock(instrument, renderOne);
    const int32_t n = BLOCK_SIZE - blockPos < remaining ? BLOCK_SIZE - blockPos : remaining;
    const float* left = instrument->channelBlock[0].left + blockPos;
    const float* right = instrument->channelBlock[0].right + blockPos;
    if (!activityCounts(*activity)) {
      addInto(blockPair.left + outPos, left, n);
      addInto(blockPair.right + outPos, right, n);
    } else {
      const bool soundLeft = addAndTest(blockPair.left + outPos, left, n);
      const bool soundRight = addAndTest(blockPair.right + outPos, right, n);
      activityAfterPiece(activity, soundLeft || soundRight);
    }
    remaining -= n;
    outPos += n;
    blockPos += n;
    if (blockPos == BLOCK_SIZE) blockPos = 0;
  }
}

void Instrument::render(StereoBlock blockPair) { renderPieces(this, blockPair, renderVoice); }
