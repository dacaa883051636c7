// Block buffering, silence counting and dormancy, driven by a stand-in voice
// renderer so the counts do not depend on what the sources play.
#include "synth/instrument_render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "instrument_fixture.h"

namespace {

// Every block the stand-in renders is filled with `level` (or with the
// block's number when numbering is on) and reports `sounding`.
struct StandIn {
  float level = 0.0f;
  bool numberBlocks = false;
  bool sounding = true;
  int blocks = 0;
};
StandIn standIn;

bool standInVoice(Patch*, Voice* voice, StereoBlock block, int32_t) {
  ++standIn.blocks;
  const float x = standIn.numberBlocks ? static_cast<float>(standIn.blocks) : standIn.level;
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    block.left[i] += x;
    block.right[i] += x;
  }
  voice->state->noteTime += 1.0f;
  return standIn.sounding;
}

struct PumpPair {
  float left[PUMP_FRAMES];
  float right[PUMP_FRAMES];
  StereoBlock pair() {
    for (int i = 0; i < PUMP_FRAMES; ++i) left[i] = right[i] = 0.0f;
    return StereoBlock{left, right};
  }
};

class RenderTest : public InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    standIn = StandIn{};
  }
  void pump() { renderPieces(instrument, out.pair(), standInVoice); }
  PumpPair out;
};

}  // namespace

TEST_F(RenderTest, FirstRenderCountsOneSilentPiece) {
  instrument->render(out.pair());
  EXPECT_EQ(instrument->activity[0], 4);
  EXPECT_EQ(instrument->blockPos[0], 100);
  EXPECT_EQ(instrument->lastPatch[0], nullptr);
  EXPECT_EQ(instrument->effects[0]->scratchFrames, 0);  // no voice yet, so no effect chain
  for (int i = 0; i < PUMP_FRAMES; ++i) EXPECT_EQ(out.left[i], 0.0f);
}

TEST_F(RenderTest, PiecesOf100FramesFrom256FrameBlocks) {
  standIn.numberBlocks = true;
  instrument->noteOn(60, 100);
  const int expectedPos[] = {100, 200, 44, 144, 244, 88};
  for (int call = 0; call < 6; ++call) {
    pump();
    EXPECT_EQ(instrument->blockPos[0], expectedPos[call]) << call;
    if (call == 2) {
      // 56 frames from block 1, then 44 from block 2 rendered inside the call.
      for (int i = 0; i < PUMP_FRAMES; ++i) EXPECT_EQ(out.left[i], i < 56 ? 1.0f : 2.0f) << i;
    }
  }
  for (int call = 6; call < 64; ++call) pump();
  EXPECT_EQ(standIn.blocks, 25);
  EXPECT_EQ(instrument->blockPos[0], 0);
}

TEST_F(RenderTest, SilenceCountingAndWakeUp) {
  for (int call = 0; call < 724; ++call) instrument->render(out.pair());
  EXPECT_LT(instrument->activity[0], ACTIVITY_DORMANT);
  instrument->render(out.pair());
  EXPECT_EQ(instrument->activity[0], ACTIVITY_DORMANT);  // 997 silent pieces from 3

  const int32_t pos = instrument->blockPos[0];
  instrument->channelBlock[0].left[pos] = 0.5f;  // would show if anything were served
  instrument->render(out.pair());
  EXPECT_EQ(out.left[0], 0.0f);
  EXPECT_EQ(instrument->blockPos[0], pos);

  // Even an ignored note wakes it; output continues from the same position.
  setValue(94, 1.0);
  instrument->noteOn(60, 100);
  EXPECT_EQ(instrument->activity[0], ACTIVITY_NOTE_ON);
  instrument->render(out.pair());
  EXPECT_EQ(out.left[0], 0.5f);
  EXPECT_EQ(instrument->activity[0], ACTIVITY_NOTE_ON);  // nothing counted while a note is on
}

// A call of two pieces can step the counter from 999 past 1000.
TEST_F(RenderTest, TwoPieceCallPastTheDormantValueSleeps) {
  pump();  // a first, silent block: the channel block is not zeroed before that
  instrument->activity[0] = 999;
  instrument->blockPos[0] = 200;
  pump();
  EXPECT_EQ(instrument->activity[0], 1001);
  pump();
  EXPECT_EQ(instrument->blockPos[0], 44);
}

// After a note-off, sound holds the counter at 0; silence counts from 3;
// only samples above +0.01 are sound.
TEST_F(RenderTest, CounterFollowsSoundAfterNoteOff) {
  instrument->noteOn(60, 100);
  instrument->noteOff(60);
  struct Step {
    float level;
    int32_t activity;
  };
  const Step steps[] = {
      {0.5f, 0}, {0.0f, 3}, {-1.0f, 4}, {0.01f, 5}, {std::nextafter(0.01f, 1.0f), 3}, {0.0f, 4},
  };
  for (const Step& s : steps) {
    standIn.level = s.level;
    instrument->blockPos[0] = 0;  // one fresh block, one piece per call
    pump();
    EXPECT_EQ(instrument->activity[0], s.activity) << s.level;
  }
}

TEST_F(RenderTest, SilentVoiceIsMixedThenFreed) {
  instrument->noteOn(60, 100);
  standIn.level = 0.25f;
  standIn.sounding = false;
  pump();
  EXPECT_EQ(out.left[0], 0.25f);
  EXPECT_EQ(out.right[99], 0.25f);
  EXPECT_EQ(voice(0)->active, 0);
  EXPECT_EQ(voice(0)->state->noteTime, 0.0f);  // reset with the voice
  EXPECT_EQ(instrument->lastPatch[0], instrument->patches[0]);
  // Served from the same block, no new render; the freed slot takes the next note.
  pump();
  EXPECT_EQ(standIn.blocks, 1);
  instrument->noteOn(64, 100);
  EXPECT_EQ(voice(0)->note, 64);
  EXPECT_EQ(voice(0)->active, 1);
}

TEST_F(RenderTest, EffectChainWithNothingEnabledKeepsTheBlock) {
  float left[BLOCK_SIZE];
  float right[BLOCK_SIZE];
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    left[i] = static_cast<float>(i) * 0.01f;
    right[i] = -left[i];
  }
  EffectState* effects = instrument->effects[0];
  runEffects(instrument->patches[0], effects, StereoBlock{left, right}, SAMPLE_RATE);
  ASSERT_EQ(effects->scratchFrames, BLOCK_SIZE);
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(effects->scratch[c]) % 16, 0u);
    EXPECT_GE(effects->scratch[c], effects->scratchRaw[c]);
  }
  for (int i = 0; i < BLOCK_SIZE; ++i) {
    EXPECT_EQ(left[i], static_cast<float>(i) * 0.01f);
    EXPECT_EQ(right[i], -left[i]);
  }
  // The pair is made once and kept.
  float* first = effects->scratch[0];
  runEffects(instrument->patches[0], effects, StereoBlock{left, right}, SAMPLE_RATE);
  EXPECT_EQ(effects->scratch[0], first);
}
