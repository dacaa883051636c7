#include <gtest/gtest.h>

#include "instrument_fixture.h"
#include "sources/oscillator.h"

TEST_F(InstrumentTest, FreshInstrumentState) {
  EXPECT_EQ(instrument->patchCount, 1);
  EXPECT_EQ(instrument->sampleRate, 44100);
  EXPECT_EQ(instrument->patches[0]->lastPitch[0], -1.0f);
  for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
    EXPECT_EQ(instrument->activity[ch], ACTIVITY_COUNTING);
    EXPECT_EQ(instrument->blockPos[ch], 0);
    EXPECT_EQ(instrument->lastPatch[ch], nullptr);
    ASSERT_NE(instrument->effects[ch], nullptr);
    EXPECT_EQ(instrument->effects[ch]->scratchFrames, 0);
    EXPECT_NE(instrument->channelBlock[ch].left, nullptr);
  }
  for (const Voice* v : instrument->voices) {
    EXPECT_EQ(v->active, 0);
    EXPECT_EQ(v->patch, nullptr);
    EXPECT_EQ(v->pitch, 440.0f);
    EXPECT_EQ(v->velocity, 1.0f);
  }
  EXPECT_EQ(pitchTable[0], 16.35f);
  EXPECT_NEAR(pitchTable[69], 879.914f, 0.001f);
  EXPECT_NEAR(pitchTable[119], 15802.72f, 0.01f);
  EXPECT_EQ(sqrtTable[0], 0.0f);
  EXPECT_EQ(sqrtTable[65535], 1.0f);
}

// The limit is compared as a real number with the sounding count.
TEST_F(InstrumentTest, PolyphonyLimitsSoundingVoices) {
  struct Case {
    double polyphony;
    int maxVoices;
  };
  for (const Case& c : {Case{1.0, 1}, Case{5.95, 6}, Case{16.0, 16}}) {
    SetUp();
    setValue(2, c.polyphony);
    for (uint8_t note = 30; note < 50; ++note) instrument->noteOn(note, 100);
    EXPECT_EQ(countActive(), c.maxVoices) << c.polyphony;
    for (int slot = 0; slot < c.maxVoices; ++slot) EXPECT_EQ(voice(slot)->active, 1) << slot;
  }
}

// Victim: greatest noteTime, ties to the lowest slot, from a best of 0.0.
TEST_F(InstrumentTest, StealingTakesTheOldestVoice) {
  struct Case {
    float noteTimes[3];
    int victim;
  };
  const Case cases[] = {
      {{0.5f, 0.9f, 0.2f}, 1},
      {{0.9f, 0.9f, 0.9f}, 0},  // equal times: lowest slot
      {{0.0f, 0.0f, 0.0f}, 0},  // nobody has run: lowest slot
      {{0.0f, 0.0f, 0.1f}, 2},  // a voice started this block loses to any that has run
  };
  for (const Case& c : cases) {
    SetUp();
    setValue(2, 2.5);  // three voices
    for (uint8_t note = 40; note < 43; ++note) instrument->noteOn(note, 64);
    for (int slot = 0; slot < 3; ++slot) {
      voice(slot)->state->noteTime = c.noteTimes[slot];
      voice(slot)->state->oscStates[4]->phase = 1.25f;
    }
    instrument->noteOn(70, 127);
    EXPECT_EQ(countActive(), 3);
    const Voice* stolen = voice(c.victim);
    EXPECT_EQ(stolen->note, 70) << c.victim;
    EXPECT_EQ(stolen->held, 1);
    EXPECT_EQ(stolen->velocity, 127.0f / 128.0f);
    EXPECT_EQ(stolen->state->noteTime, 0.0f);
    // A stolen voice keeps its oscillator states (phases run on).
    EXPECT_EQ(stolen->state->oscStates[4]->phase, 1.25f);
  }
}

TEST_F(InstrumentTest, MinimumPolyphonyStealsAReleasedVoice) {
  instrument->noteOn(60, 100);
  instrument->noteOff(60);
  instrument->noteOn(64, 100);
  EXPECT_EQ(countActive(), 1);
  EXPECT_EQ(voice(0)->note, 64);
  EXPECT_EQ(voice(0)->held, 1);
}

TEST_F(InstrumentTest, GlideReachesAnOctaveAtThe87thBlock) {
  setValue(2, 16.0);
  setValue(3, 0.5);
  instrument->noteOn(48, 100);
  EXPECT_EQ(voice(0)->pitch, pitchTable[48]);  // the first note does not glide
  instrument->noteOn(60, 100);
  Voice* gliding = voice(1);
  EXPECT_EQ(gliding->pitch, pitchTable[48]);
  EXPECT_EQ(gliding->targetPitch, pitchTable[60]);
  for (int block = 1; block <= 86; ++block) {
    stepGlide(gliding);
    ASSERT_LT(gliding->pitch, gliding->targetPitch) << block;
  }
  stepGlide(gliding);
  EXPECT_EQ(gliding->pitch, gliding->targetPitch);
  // Downward, with no glide time: the first step lands on the target.
  setValue(3, 0.0);
  instrument->noteOn(36, 100);
  stepGlide(voice(2));
  EXPECT_EQ(voice(2)->pitch, pitchTable[36]);
}

TEST_F(InstrumentTest, NoteOffReleasesEveryHeldVoiceOfTheNote) {
  setValue(2, 16.0);
  instrument->noteOn(60, 100);
  instrument->noteOn(60, 100);
  instrument->noteOn(62, 100);
  instrument->noteOff(60);
  EXPECT_EQ(instrument->activity[0], ACTIVITY_NOTE_OFF);
  EXPECT_EQ(voice(0)->held, 0);
  EXPECT_EQ(voice(1)->held, 0);
  EXPECT_EQ(voice(2)->held, 1);
  EXPECT_EQ(countActive(), 3);  // released voices sound on until they fall silent

  instrument->activity[0] = ACTIVITY_NOTE_ON;
  instrument->noteOff(99);
  EXPECT_EQ(instrument->activity[0], ACTIVITY_NOTE_OFF);
  EXPECT_EQ(voice(2)->held, 1);
}

TEST_F(InstrumentTest, NoteOnDetails) {
  setValue(2, 16.0);
  instrument->noteOn(60, 127);
  EXPECT_EQ(voice(0)->velocity, 0.9921875f);
  instrument->noteOn(61, 0);
  EXPECT_EQ(voice(1)->velocity, 0.0f);
  EXPECT_EQ(voice(1)->active, 1);
  EXPECT_EQ(voice(1)->patch, instrument->patches[0]);
  // Notes above the table play the pitch of note 119.
  instrument->noteOn(200, 100);
  EXPECT_EQ(voice(2)->note, 200);
  EXPECT_EQ(voice(2)->targetPitch, pitchTable[119]);
  instrument->noteOn(255, 100);
  EXPECT_EQ(voice(3)->targetPitch, pitchTable[119]);
}

TEST_F(InstrumentTest, IgnoredNotesStillWakeTheInstrument) {
  setValue(94, 1.0);
  instrument->noteOn(60, 100);
  EXPECT_EQ(instrument->activity[0], ACTIVITY_NOTE_ON);
  EXPECT_EQ(countActive(), 0);
}
