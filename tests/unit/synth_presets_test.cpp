// Every instrument of the preset table, loaded and prepared as start-up does
// it, plays a note: it sounds, stays finite and inside what the pump can
// turn into 16-bit samples, and falls asleep after the release.
#include <gtest/gtest.h>

#include <cmath>

#include "app/pads.h"
#include "data/preset_data.h"
#include "synth_fixture.h"

namespace {

constexpr float PUMP_LIMIT = 32767.0f / 4000.0f;  // the pump scales by 4000 and clamps to 16 bits

bool allFinite(const Sound& sound) {
  for (size_t i = 0; i < sound.left.size(); ++i) {
    if (!std::isfinite(sound.left[i]) || !std::isfinite(sound.right[i])) return false;
  }
  return true;
}

}  // namespace

TEST(SynthPresets, EveryPresetSoundsAndFallsAsleep) {
  for (int column = 0; column < PRESET_INSTRUMENTS; ++column) {
    Instrument* instrument = newInstrument();
    loadPresetColumn(instrument->patches[0]->params, PRESET_TABLE, column);
    precomputePatchPads(instrument->patches[0]);

    instrument->noteOn(48, 100);
    const Sound held = play(instrument, 2 * SAMPLE_RATE / PUMP_FRAMES);
    instrument->noteOff(48);
    Sound tail;
    int calls = 0;
    while (instrument->activity[0] < ACTIVITY_DORMANT && calls < 60 * SAMPLE_RATE / PUMP_FRAMES) {
      play(instrument, 1, &tail);
      ++calls;
    }
    EXPECT_GT(held.peak(), 0.0f) << column;
    EXPECT_LT(held.peak(), PUMP_LIMIT) << column;
    EXPECT_LT(tail.peak(), PUMP_LIMIT) << column;
    EXPECT_TRUE(allFinite(held) && allFinite(tail)) << column;
    EXPECT_GE(instrument->activity[0], ACTIVITY_DORMANT) << column;
    int active = 0;
    for (const Voice* voice : instrument->voices) active += voice->active;
    EXPECT_EQ(active, 0) << column;
  }
}
