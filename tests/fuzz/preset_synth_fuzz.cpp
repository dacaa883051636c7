// libFuzzer target: a random preset (one column of the preset table, 259
// bytes, each taken modulo 101 as the table holds 0..100) and a few notes
// through an Instrument: every sample it renders is finite. The Instrument
// lives for the whole run, as in the program, so each input starts from the
// sound the one before left behind (notes are released and rendered out).
#include <cstddef>
#include <cstdint>

#include "app/pads.h"
#include "records/params.h"
#include "support/detmath.h"
#include "support/runtime.h"
#include "synth/instrument.h"
#include "synth/instrument_render.h"
#include "synth/warmup.h"

namespace {

constexpr size_t PRESET_BYTES = PARAM_COUNT;
constexpr int BLOCKS_HELD = 200;      // 100-frame blocks with the notes down: 0.45 s
constexpr int BLOCKS_RELEASED = 100;  // and after their release

Instrument* instrument() {
  static Instrument* kept = [] {
    setExtendedPrecision();
    Instrument* i = heapCreate<Instrument>();
    i->setSampleRate();
    return i;
  }();
  return kept;
}

void renderChecked(Instrument* synth, int blocks) {
  static float left[PUMP_FRAMES];
  static float right[PUMP_FRAMES];
  for (int b = 0; b < blocks; ++b) {
    for (int i = 0; i < PUMP_FRAMES; ++i) left[i] = right[i] = 0.0f;
    synth->render(StereoBlock{left, right});
    for (int i = 0; i < PUMP_FRAMES; ++i) {
      if (!__builtin_isfinite(left[i]) || !__builtin_isfinite(right[i])) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < PRESET_BYTES + 1) return 0;
  Instrument* synth = instrument();
  ParamBank* params = synth->patches[0]->params;
  for (size_t index = 0; index < PRESET_BYTES; ++index) {
    setPosition(params, static_cast<int32_t>(index), static_cast<float>(data[index] % 101) * 0.01f);
  }
  precomputePatchPads(synth->patches[0]);
  prepareForPlayback(synth);
  // The rest: notes (note, velocity), up to four.
  const uint8_t* notes = data + PRESET_BYTES;
  const size_t noteCount = (size - PRESET_BYTES) / 2 < 4 ? (size - PRESET_BYTES) / 2 : 4;
  for (size_t n = 0; n < noteCount; ++n) {
    synth->noteOn(static_cast<uint8_t>(notes[2 * n] % 120), static_cast<uint8_t>(1 + notes[2 * n + 1] % 127));
  }
  renderChecked(synth, BLOCKS_HELD);
  for (size_t n = 0; n < noteCount; ++n) synth->noteOff(static_cast<uint8_t>(notes[2 * n] % 120));
  renderChecked(synth, BLOCKS_RELEASED);
  return 0;
}
