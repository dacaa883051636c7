/*
 * Returns an Instrument to its freshly made state: every voice is cleared, the slot count is
 * emptied, each Patch's running parts restart, and each channel's effect state, block position,
 * last Patch and silence count go back to their start.
 */
#include "synth/restart.h"

#include "dsp/chorus.h"
#include "dsp/delay.h"
#include "dsp/distortion.h"
#include "dsp/phaser.h"
#include "dsp/reverb.h"
#include "sources/noise.h"
#include "support/runtime.h"
#include "synth/voice.h"

namespace {

void restartPatch(Patch* patch) {
  // -1 marks that no note has started, so the next note starts without a glide.
  for (float& pitch : patch->lastPitch) pitch = -1.0f;
  initNoiseModule(patch->noise, patch);
  initPhaserModule(patch->phaser, patch);
  initReverbModule(patch->reverb, patch);
  initChorusModule(patch->chorus, patch);
}

void restartEffects(EffectState* effects) {
  initChorusState(effects->chorus);
  initPhaserState(effects->phaser);
  fillBytes(effects->distortion, 0, sizeof(DistortionState));
  clearDelay(effects->delay);
  clearReverbBuffers(effects->reverb);
}

}  // namespace

void restartInstrument(Instrument* instrument) {
  // slotsUsed drops to 0 after the clear, so no cleared voice is rendered until a note takes its
  // slot again.
  for (Voice* voice : instrument->voices) clearVoice(voice);
  instrument->slotsUsed = 0;
  for (int32_t p = 0; p < instrument->patchCount; ++p) restartPatch(instrument->patches[p]);
  for (int32_t ch = 0; ch < CHANNEL_COUNT; ++ch) {
    restartEffects(instrument->effects[ch]);
    instrument->blockPos[ch] = 0;
    instrument->lastPatch[ch] = nullptr;
    instrument->activity[ch] = ACTIVITY_COUNTING;
  }
}
