// Start-up pass that builds the pad wavetables before playback, so the
// render thread only ever reads finished tables.
#include "app/pads.h"

#include "app/player.h"
#include "dsp/pad.h"
#include "synth/params.h"
#include "synth/voice.h"

void precomputePatchPads(Patch* patch) {
  const ParamBank* bank = patch->params;
  for (int k = 0; k < OSCILLATOR_COUNT; ++k) {
    const int base = param::oscBase(k);
    if (intValue(bank, base + param::OSC_WAVEFORM) != WAVE_PAD) continue;
    PadWavetable* pad = &patch->oscillators[k]->pad;
    padConfigure(pad, intValue(bank, param::oscPadProfile(k)),
                 static_cast<float>(value(bank, base + param::OSC_PULSE_WIDTH)),
                 static_cast<float>(value(bank, param::oscPadBwScale(k))),
                 static_cast<float>(value(bank, base + param::OSC_PWM_RATE)),
                 static_cast<float>(value(bank, base + param::OSC_PAD_HARMONICS)), SAMPLE_RATE);
    padRebuild(pad);
  }
}

void Player::precomputePads() {
  for (Instrument* instrument : instruments) {
    if (!instrument) continue;
    for (int32_t p = 0; p < instrument->patchCount; ++p) precomputePatchPads(instrument->patches[p]);
  }
}
