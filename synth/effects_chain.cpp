// The per-channel effect chain: chorus, phaser, distortion, delay, reverb,
// each behind its enable switch, in that fixed order.
#include "synth/effects_chain.h"

#include "support/runtime.h"
#include "synth/scratch.h"

// Each stage state comes zero-filled from heapArray; the distortion state gets no init call and
// starts as those zero bytes.
EffectState* createEffectState() {
  EffectState* effects = heapArray<EffectState>(1);
  effects->chorus = heapArray<ChorusState>(1);
  initChorusState(effects->chorus);
  effects->phaser = heapArray<PhaserState>(1);
  initPhaserState(effects->phaser);
  effects->reverb = heapArray<ReverbBuffers>(1);
  initReverbBuffers(effects->reverb);
  effects->delay = heapArray<DelayState>(1);
  initDelayState(effects->delay);
  effects->distortion = heapArray<DistortionState>(1);
  // Null scratch pointers and a scratchFrames of 0 mean no scratch pair yet; the first runEffects
  // creates it through prepareEffectScratch.
  for (int c = 0; c < 2; ++c) {
    effects->scratchRaw[c] = nullptr;
    effects->scratch[c] = nullptr;
  }
  effects->scratchFrames = 0;
  return effects;
}

void destroyEffectState(EffectState* effects) {
  if (!effects) return;
  heapFree(effects->chorus);
  heapFree(effects->phaser);
  // The reverb's lines are given back before the block that holds the pointers to them.
  releaseReverbBuffers(effects->reverb);
  heapFree(effects->reverb);
  releaseDelayState(effects->delay);
  heapFree(effects->delay);
  heapFree(effects->distortion);
  // heapFree returns at once on null, so a pair that was never created is skipped. Only the raw
  // pointers are passed to heapFree.
  for (void* raw : effects->scratchRaw) heapFree(raw);
  heapFree(effects);
}

void prepareEffectScratch(EffectState* effects) {
  // Once scratchFrames reaches BLOCK_SIZE, every later call returns here, so the pair is created
  // at most once per state.
  if (effects->scratchFrames >= BLOCK_SIZE) return;
  allocScratchPair(effects->scratchRaw, effects->scratch);
  effects->scratchFrames = BLOCK_SIZE;
}

// Every enabled stage works in place on block and reads what the stage before it wrote.
void runEffects(Patch* patch, EffectState* effects, StereoBlock block, int32_t sampleRate) {
  prepareEffectScratch(effects);
  const ParamBank* params = patch->params;
  if (intValue(params, param::CHORUS_ENABLE) != 0) {
    setChorusRate(patch->chorus, static_cast<uint32_t>(sampleRate));
    processChorus(block, patch->chorus, effects->chorus);
  }
  if (intValue(params, param::PHASER_ENABLE) != 0) processPhaser(block, patch->phaser, effects->phaser);
  if (intValue(params, param::DIST_ENABLE) != 0)
    processDistortion(block, patch->distortion, effects->distortion);
  if (intValue(params, param::DELAY_ENABLE) != 0) {
    // The delay cannot work in place: it writes the scratch pair, copied back.
    const StereoBlock scratch{effects->scratch[0], effects->scratch[1]};
    prepareDelay(patch->delay, effects->delay, sampleRate);
    processDelay(scratch, block, patch->delay, effects->delay);
    // Copying back puts the delayed signal into block, where the reverb and the caller read it.
    for (int32_t i = 0; i < BLOCK_SIZE; ++i) {
      block.left[i] = scratch.left[i];
      block.right[i] = scratch.right[i];
    }
  }
  if (intValue(params, param::REVERB_ENABLE) != 0) {
    // processReverb gets only patch->reverb, so the buffers are brought up to date first.
    updateReverb(patch->reverb, effects->reverb);
    processReverb(block, patch->reverb);
  }
}
