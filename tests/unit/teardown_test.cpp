// Teardown gives back every block a handle allocated: the live block count of
// the heap is the same after destroy as before create. The sanitizer build's
// leak check at exit sees the same from outside.
#include <gtest/gtest.h>

#include "app/pads.h"
#include "app/player.h"
#include "data/preset_data.h"
#include "data/song_data.h"
#include "platform/heap.h"
#include "platform/sound_devices.h"
#include "records/tables.h"
#include "support/detmath.h"
#include "support/runtime.h"
#include "synth/instrument.h"
#include "synth/warmup.h"

namespace {

// One Instrument with everything an Instrument can allocate made: pad tables
// on every oscillator (table and work buffer), delay lines, reverb buffers,
// scratch pair, voices that have played, sounding and released.
void playEverything() {
  Instrument* instrument = heapCreate<Instrument>();
  instrument->setSampleRate();
  ParamBank* params = instrument->patches[0]->params;
  for (int k = 0; k < OSCILLATOR_COUNT; ++k) {
    setPositionForValue(params, param::oscBase(k) + param::OSC_WAVEFORM, WAVE_PAD);
    setPositionForValue(params, param::oscBase(k) + param::OSC_LEVEL, 0.5);
  }
  setPositionForValue(params, param::POLYPHONY, 8.0);
  for (int enable : {param::DELAY_ENABLE, param::REVERB_ENABLE, param::CHORUS_ENABLE, param::PHASER_ENABLE,
                     param::DIST_ENABLE})
    setPositionForValue(params, enable, 1.0);
  precomputePatchPads(instrument->patches[0]);
  prepareForPlayback(instrument);
  float left[PUMP_FRAMES] = {};
  float right[PUMP_FRAMES] = {};
  for (int piece = 0; piece < 40; ++piece) {
    if (piece % 4 == 0) instrument->noteOn(static_cast<uint8_t>(48 + piece), 100);
    if (piece % 4 == 2) instrument->noteOff(static_cast<uint8_t>(48 + piece - 2));
    instrument->render(StereoBlock{left, right});
  }
  EXPECT_GT(instrument->slotsUsed, 1);
  destroyInstrument(instrument);
}

}  // namespace

TEST(Teardown, AnInstrumentGivesBackEveryBlock) {
  setExtendedPrecision();
  buildTables();
  playEverything();  // anything made once per process is made here
  const int64_t before = platformHeapLiveBlocks();
  playEverything();
  EXPECT_EQ(platformHeapLiveBlocks(), before);
  destroyInstrument(nullptr);
}

// A Player as the program makes it (its own output on a device), stopped
// and destroyed while its sequencer thread plays.
TEST(Teardown, APlayingPlayerGivesBackEveryBlock) {
  setExtendedPrecision();
  buildTables();
  CaptureSoundDevice capture;
  capture.written.reserve(size_t{1} << 20);
  int64_t before = 0;
  for (int round = 0; round < 2; ++round) {
    if (round == 1) before = platformHeapLiveBlocks();
    Player* player = heapCreate<Player>();
    setSoundDevice(&capture);
    startPlayback(player, SONG_BLOB, PRESET_TABLE);
    setSoundDevice(nullptr);
    ASSERT_TRUE(player->playing.load());
    while (capture.writtenBytes.load(std::memory_order_acquire) < 4 * 44100) Sleep(1);
    destroyPlayer(player);
    capture.written.clear();
    capture.writtenBytes.store(0);
  }
  EXPECT_EQ(platformHeapLiveBlocks(), before);
  destroyPlayer(nullptr);
}
