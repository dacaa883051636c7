// The voice pipeline's frame: block clocks, the silent early return, and the
// filter routing and volume stage of a block that sounded.
#include <gtest/gtest.h>

#include <cstdint>

#include "instrument_fixture.h"
#include "synth/patch_derived.h"
#include "synth/voice_render.h"

namespace {

constexpr float BLOCK_TIME = static_cast<float>(256.0 / 44100.0);

struct VoiceBlock {
  float left[BLOCK_SIZE];
  float right[BLOCK_SIZE];
  StereoBlock fill(float base) {
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      left[i] = base + static_cast<float>(i) * 0.001f;
      right[i] = -left[i];
    }
    return StereoBlock{left, right};
  }
};

}  // namespace

// A fresh Patch has every waveform off and no noise: nothing sounds, the
// voice reports silence before filters and gain, yet its clocks advance.
TEST_F(InstrumentTest, SilentVoiceStillAdvancesItsClocks) {
  instrument->noteOn(60, 100);
  Voice* v = voice(0);
  VoiceBlock block;
  StereoBlock b = block.fill(0.0f);
  updatePatchDerived(v->patch);
  EXPECT_FALSE(renderVoice(v->patch, v, b, SAMPLE_RATE));
  EXPECT_EQ(v->state->noteTime, BLOCK_TIME);
  EXPECT_EQ(v->state->runTime, BLOCK_TIME);
  for (int k = 0; k < LFO_COUNT; ++k) EXPECT_EQ(*v->state->lfoTime[k], BLOCK_TIME) << k;
  // No gain applied on the early return.
  EXPECT_EQ(block.left[10], 10.0f * 0.001f);

  // Through the Instrument: rendered once, then freed for the next note.
  instrument->noteOn(62, 100);
  float outLeft[PUMP_FRAMES] = {};
  float outRight[PUMP_FRAMES] = {};
  instrument->render(StereoBlock{outLeft, outRight});
  EXPECT_EQ(countActive(), 0);
}

TEST_F(InstrumentTest, FilterRoutingAndVolume) {
  struct Case {
    int routing;
    double volume;
    float gain;  // expected per-sample factor; 0 means the block is cleared
  };
  const Case cases[] = {
      {0, 0.0, 0.1f},  // serial, no filter: only the gain, exactly 0.1
      {1, 0.0, 0.0f},  // parallel, no filter: nothing is added back
      {1, 20.0, 0.0f},
  };
  instrument->noteOn(60, 100);
  Voice* v = voice(0);
  for (const Case& c : cases) {
    setValue(1, c.routing);
    setValue(0, c.volume);
    VoiceBlock block;
    StereoBlock b = block.fill(0.5f);
    updatePatchDerived(v->patch);
    filterAndScale(v->patch, v, b, SAMPLE_RATE);
    VoiceBlock dry;
    dry.fill(0.5f);
    for (int i = 0; i < BLOCK_SIZE; ++i) {
      ASSERT_EQ(block.left[i], dry.left[i] * c.gain) << c.routing << " " << i;
      ASSERT_EQ(block.right[i], dry.right[i] * c.gain) << c.routing << " " << i;
    }
  }
}

TEST_F(InstrumentTest, VolumeGainCoversTheRange) {
  setValue(0, 0.0);
  EXPECT_EQ(volumeGain(params()), 0.1f);
  setValue(0, 20.0);
  EXPECT_FLOAT_EQ(volumeGain(params()), 10.0f);
  setValue(0, -20.0);
  EXPECT_FLOAT_EQ(volumeGain(params()), 0.001f);
  setValue(0, 10.0);
  EXPECT_FLOAT_EQ(volumeGain(params()), 1.0f);
}
