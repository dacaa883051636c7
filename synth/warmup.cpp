// Start-up warm-up: the audio path allocates nothing and builds no table
// once playback has started.
#include "synth/warmup.h"

#include "dsp/delay.h"
#include "dsp/distortion.h"
#include "records/params.h"
#include "synth/instrument_render.h"

void prepareForPlayback(Instrument* instrument) {
  const HeapRecording recording(instrument->memory);
  // Only channel 0 is ever rendered.
  EffectState* effects = instrument->effects[0];
  prepareEffectScratch(effects);
  for (int32_t p = 0; p < instrument->patchCount; ++p) {
    Patch* patch = instrument->patches[p];
    const ParamBank* params = patch->params;
    if (intValue(params, param::DELAY_ENABLE) != 0)
      prepareDelay(patch->delay, effects->delay, instrument->sampleRate);
    if (intValue(params, param::DIST_ENABLE) != 0) prepareDistortionCurve(patch->distortion);
  }
}
