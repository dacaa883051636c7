// DirectSoundOutput and its pump against the scripted device.
#include "audio/audio_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "audio/pcm.h"
#include "platform/sound_devices.h"
#include "platform/ui_log.h"
#include "support/runtime.h"

namespace {

constexpr uint32_t RING = 176400;

// The program never frees an output; a test's output gives its blocks back.
void freeBlocks(DirectSoundOutput& output) {
  heapFree(output.left);
  heapFree(output.right);
  heapFree(output.pcm);
}

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setSoundDevice(&device);
    messageBoxLog().clear();
  }
  void TearDown() override {
    setSoundDevice(nullptr);
    freeBlocks(output);
  }

  // An output with its buffer open, cleared and playing.
  void openAndStart(int32_t bufferMs = 1000) {
    ASSERT_TRUE(output.open(window(), bufferMs));
    ASSERT_TRUE(output.clear());
    ASSERT_TRUE(output.start());
  }
  static HWND window() { return reinterpret_cast<HWND>(uintptr_t{0x1234}); }

  ScriptedSoundDevice device;
  DirectSoundOutput output;
};

TEST_F(OutputTest, OpensTheDefaultDeviceWithTheFixedFormat) {
  EXPECT_EQ(output.bufferBytes, 176400);
  ASSERT_TRUE(output.open(window(), 1000));
  EXPECT_EQ(device.window, window());
  EXPECT_EQ(device.cooperativeLevel, DSSCL_NORMAL);
  EXPECT_EQ(device.description.dwSize, sizeof(DSBUFFERDESC));
  EXPECT_EQ(device.description.dwFlags, 0x18100u);
  EXPECT_EQ(device.description.dwBufferBytes, RING);
  EXPECT_EQ(device.description.dwReserved, 0u);
  const WAVEFORMATEX& f = device.format;
  EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(f.nChannels, 2);
  EXPECT_EQ(f.nSamplesPerSec, 44100u);
  EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(f.wBitsPerSample, 16);
  EXPECT_EQ(f.cbSize, 0);
  EXPECT_EQ(output.bufferBytes, 176400);
  EXPECT_TRUE(messageBoxLog().empty());

  // start rewinds the device and plays it looping; the clock starts at 0.
  framesRendered = 1234;
  device.playCursor = 800;
  ASSERT_TRUE(output.start());
  EXPECT_EQ(device.positionSet, 0u);
  EXPECT_EQ(device.playFlags, DSBPLAY_LOOPING);
  EXPECT_EQ(output.framePosition(), 0);
  output.stop();
  EXPECT_EQ(device.stops, 1);
  EXPECT_FALSE(device.playing);
}

TEST_F(OutputTest, BufferLengthFollowsMilliseconds) {
  ASSERT_TRUE(output.open(window(), 250));
  EXPECT_EQ(output.bufferBytes, 44100);
  EXPECT_EQ(device.ring.size(), 44100u);
}

struct FailureCase {
  const char* name;
  HRESULT ScriptedSoundDevice::*answer;
  const char* text;
  const char* caption;
  UINT style;
};

TEST_F(OutputTest, EachDeviceFailureShowsItsMessage) {
  const HRESULT failure = DSERR_GENERIC;
  const FailureCase cases[] = {
      {"creation", &ScriptedSoundDevice::createResult, "Couldn't create DirectSound object!", "Error",
       MB_ICONERROR},
      {"cooperative level", &ScriptedSoundDevice::cooperativeLevelResult,
       "Couldn't set cooperative level for sound!", "Error", MB_ICONERROR},
      {"buffer", &ScriptedSoundDevice::createBufferResult, "Could Not Create Direct Sound Buffer", "Error!",
       MB_OK},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSoundDevice failing;
    failing.*(c.answer) = failure;
    setSoundDevice(&failing);
    messageBoxLog().clear();
    DirectSoundOutput fresh;
    EXPECT_FALSE(fresh.open(window(), 1000));
    ASSERT_EQ(messageBoxLog().size(), 1u);
    EXPECT_EQ(messageBoxLog()[0].text, c.text);
    EXPECT_EQ(messageBoxLog()[0].caption, c.caption);
    EXPECT_EQ(messageBoxLog()[0].type, c.style);
    EXPECT_FALSE(messageBoxLog()[0].hadOwner);
    // The device is released when the cooperative level fails.
    EXPECT_EQ(failing.deviceReleases, c.answer == &ScriptedSoundDevice::cooperativeLevelResult ? 1 : 0);
    // A failed open leaves an output that is harmless to use.
    EXPECT_FALSE(fresh.clear());
    EXPECT_FALSE(fresh.start());
    fresh.stop();
    EXPECT_FALSE(fresh.pump());
    EXPECT_EQ(failing.usesAfterRelease, 0);
    EXPECT_EQ(messageBoxLog().size(), 1u);
    freeBlocks(fresh);
  }
}

TEST_F(OutputTest, PlayFailureShowsItsMessage) {
  ASSERT_TRUE(output.open(window(), 1000));
  device.playResult = DSERR_GENERIC;
  EXPECT_FALSE(output.start());
  ASSERT_EQ(messageBoxLog().size(), 1u);
  EXPECT_EQ(messageBoxLog()[0].text, "Could Not Play Direct Sound Buffer");
  EXPECT_EQ(messageBoxLog()[0].caption, "Error!");
  EXPECT_EQ(messageBoxLog()[0].type, MB_OK);
}

TEST_F(OutputTest, ClearWritesSilenceOverTheWholeRingAndSurvivesOneLoss) {
  ASSERT_TRUE(output.open(window(), 1000));
  std::memset(device.ring.data(), 0x5A, device.ring.size());
  device.lostLocks = 1;
  EXPECT_TRUE(output.clear());
  EXPECT_EQ(device.restores, 1);
  EXPECT_EQ(device.lastLockOffset, 0u);
  EXPECT_EQ(device.lastLockBytes, RING);
  for (uint8_t byte : device.ring) ASSERT_EQ(byte, 0);
}

TEST_F(OutputTest, ClearFailuresReleaseTheBufferForGood) {
  struct Case {
    const char* name;
    int lost;
    HRESULT lock;
    HRESULT unlock;
  } cases[] = {{"lost twice", 2, DS_OK, DS_OK},
               {"lock fails", 0, DSERR_INVALIDPARAM, DS_OK},
               {"unlock fails", 0, DS_OK, DSERR_INVALIDPARAM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSoundDevice failing;
    setSoundDevice(&failing);
    DirectSoundOutput fresh;
    ASSERT_TRUE(fresh.open(window(), 1000));
    failing.lostLocks = c.lost;
    failing.lockResult = c.lock;
    failing.unlockResult = c.unlock;
    EXPECT_FALSE(fresh.clear());
    EXPECT_EQ(failing.bufferReleases, 1);
    EXPECT_EQ(fresh.buffer, nullptr);
    EXPECT_FALSE(fresh.clear());
    EXPECT_FALSE(fresh.start());
    fresh.stop();
    EXPECT_FALSE(fresh.pump());
    EXPECT_FALSE(fresh.writeBlock(fresh.pcm));
    EXPECT_EQ(failing.usesAfterRelease, 0);
    freeBlocks(fresh);
  }
}

// The pump's conversion of one block: scale by 4000 in single precision,
// round to nearest with ties to even, clamp to 16 bits.
TEST_F(OutputTest, ConvertsMixSamplesTo16Bits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float mix;
    int16_t pcm;
  } cases[] = {
      {1.0f, 4000},      {-1.0f, -4000},   {8.2f, 32767},     {-9.0f, -32768},     {0.0001f, 0},
      {0.0004f, 2},      {0.000625f, 2},   {0.000875f, 4},    {-0.000625f, -2},  // 2.5, 3.5, -2.5: ties
      {8.19175f, 32767}, {8.1919f, 32767}, {-8.192f, -32768}, {-8.19211f, -32768}, {8.19f, 32760},
      {1e30f, 32767},    {-1e30f, -32768}, {inf, 32767},      {-inf, -32768},      {nan, 0},
      {0.0f, 0},
  };
  static_assert(sizeof cases / sizeof cases[0] <= PUMP_FRAMES);
  for (int i = 0; i < PUMP_FRAMES; ++i) output.left[i] = output.right[i] = 0.0f;
  int frame = 0;
  for (const auto& c : cases) {
    output.left[frame] = c.mix;
    output.right[frame] = c.mix;
    ++frame;
  }
  output.convertBlock();
  frame = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mix);
    EXPECT_EQ(output.pcm[2 * frame], c.pcm);
    EXPECT_EQ(output.pcm[2 * frame + 1], c.pcm);
    ++frame;
  }
}

// What the renderer counts as clamped is exactly where toPcm clamps: the
// product rounds (ties to even) outside -32768..32767.
TEST(Pcm, ClampedExactlyWhereTheRoundedProductLeavesSixteenBits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float mix;
    bool clamped;
  } cases[] = {
      {1.0f, false},      {8.19175f, false}, {8.1919f, true},   {8.2f, true}, {-8.192f, false},
      {-8.19211f, false}, {1e30f, true},     {-inf, true},      {inf, true},  {nan, false},
      {0.0f, false},      {-1.0f, false},    {8.191875f, true},  // 32767.502: rounds to 32768
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mix);
    EXPECT_EQ(clampedInPcm(c.mix), c.clamped);
    const float product = c.mix * PCM_SCALE;
    if (c.mix == c.mix && product > -32768.0f && product < 32767.0f) {
      EXPECT_EQ(toPcm(c.mix), roundToInt(product));
    }
  }
}

TEST_F(OutputTest, LevelIsTheSumOfMagnitudesTimesAFiftieth) {
  for (int i = 0; i < PUMP_FRAMES; ++i) {
    output.left[i] = 0.5f;
    output.right[i] = -0.25f;
  }
  output.convertBlock();
  EXPECT_EQ(output.level(), 1.5f);  // 100 * 0.75 * 0.02

  // The sum runs in single precision, frame by frame.
  for (int i = 0; i < PUMP_FRAMES; ++i) {
    output.left[i] = i == 0 ? 1e8f : 1.0f;
    output.right[i] = 0.0f;
  }
  output.convertBlock();
  EXPECT_EQ(output.level(), 1e8f * 0.02f);  // each 1.0 is lost against 1e8 in float
}

TEST_F(OutputTest, SilentPumpWithoutSources) {
  openAndStart();
  std::memset(device.ring.data(), 0x5A, device.ring.size());
  EXPECT_EQ(output.framePosition(), 0);
  EXPECT_TRUE(output.pump());  // nothing queued after start
  EXPECT_EQ(output.framePosition(), 100);
  EXPECT_EQ(output.level(), 0.0f);
  EXPECT_EQ(output.writePosition, 400u);
  for (uint32_t i = 0; i < 400; ++i) ASSERT_EQ(device.ring[i], 0) << i;
  EXPECT_EQ(device.ring[400], 0x5A);
}

TEST_F(OutputTest, RendersWhileLessThanAnEighthIsQueued) {
  openAndStart();
  int blocks = 0;
  while (output.pump()) ++blocks;
  // 56 blocks: 55 * 400 = 22000 < 22050 still renders, 22400 does not.
  EXPECT_EQ(blocks, 56);
  EXPECT_EQ(output.writePosition, 22400u);
  EXPECT_EQ(output.framePosition(), 5600);
  EXPECT_FALSE(output.pump());
  EXPECT_EQ(output.framePosition(), 5600);

  device.playCursor = 350;  // 22050 queued: still enough
  EXPECT_FALSE(output.pump());
  device.playCursor = 351;  // 22049 queued
  EXPECT_TRUE(output.pump());
  EXPECT_EQ(output.writePosition, 22800u);

  // Underrun: the play cursor has passed the write position, which reads as
  // an almost full ring, until the cursor comes round to within an eighth.
  device.playCursor = 22804;
  EXPECT_FALSE(output.pump());
  device.playCursor = 100000;
  EXPECT_FALSE(output.pump());
  device.playCursor = 176000;  // about to wrap: 23200 queued
  EXPECT_FALSE(output.pump());
  device.playCursor = 750;  // wrapped round, 22050 behind the write position
  EXPECT_FALSE(output.pump());
  device.playCursor = 751;  // 22049 behind
  EXPECT_TRUE(output.pump());
  EXPECT_EQ(output.writePosition, 23200u);
}

TEST_F(OutputTest, BlocksWrapAtTheEndOfARingOfOddLength) {
  ASSERT_TRUE(output.open(window(), 10));  // 1764 bytes: four blocks and 164 bytes
  ASSERT_EQ(output.bufferBytes, 1764);
  int16_t block[200];
  for (int n = 0; n < 5; ++n) {
    for (int i = 0; i < 200; ++i) block[i] = static_cast<int16_t>(1000 * n + i);
    ASSERT_TRUE(output.writeBlock(block));
  }
  EXPECT_EQ(device.lastLockOffset, 1600u);
  EXPECT_EQ(output.writePosition, 236u);  // (1600 + 400) mod 1764
  int16_t sample;
  // The fifth block: 82 samples at the end, the other 118 at the start.
  std::memcpy(&sample, &device.ring[1600], 2);
  EXPECT_EQ(sample, 4000);
  std::memcpy(&sample, &device.ring[1762], 2);
  EXPECT_EQ(sample, 4081);
  std::memcpy(&sample, &device.ring[0], 2);
  EXPECT_EQ(sample, 4082);
  std::memcpy(&sample, &device.ring[234], 2);
  EXPECT_EQ(sample, 4199);
  std::memcpy(&sample, &device.ring[236], 2);
  EXPECT_EQ(sample, 236 / 2);  // the first block's rest is untouched
}

TEST_F(OutputTest, LostBufferIsRestoredOnceThenAFurtherLossReleasesIt) {
  openAndStart();
  int16_t block[200];
  for (int i = 0; i < 200; ++i) block[i] = static_cast<int16_t>(i + 1);
  device.lostLocks = 1;
  EXPECT_TRUE(output.writeBlock(block));
  EXPECT_EQ(device.restores, 1);
  EXPECT_EQ(output.writePosition, 400u);
  int16_t last;
  std::memcpy(&last, &device.ring[398], 2);
  EXPECT_EQ(last, 200);

  device.lostLocks = 2;
  EXPECT_FALSE(output.writeBlock(block));
  EXPECT_EQ(device.restores, 2);
  EXPECT_EQ(device.bufferReleases, 1);
  EXPECT_EQ(output.writePosition, 400u);

  // Released for good: nothing touches it again, and nothing renders.
  const int32_t frames = output.framePosition();
  EXPECT_FALSE(output.pump());
  EXPECT_EQ(output.framePosition(), frames);
  EXPECT_FALSE(output.writeBlock(block));
  EXPECT_FALSE(output.clear());
  EXPECT_FALSE(output.start());
  output.stop();
  EXPECT_EQ(device.usesAfterRelease, 0);
}

// The program closes its output before it exits; a second close, and the
// calls a late pump would make, find nothing to touch.
TEST_F(OutputTest, CloseGivesTheBufferAndTheDeviceBackOnce) {
  openAndStart();
  output.close();
  output.close();
  EXPECT_EQ(device.bufferReleases, 1);
  EXPECT_EQ(device.deviceReleases, 1);
  EXPECT_FALSE(output.pump());
  output.stop();
  EXPECT_EQ(device.usesAfterRelease, 0);
}

TEST_F(OutputTest, UnlockFailureInThePumpReleasesTheBuffer) {
  openAndStart();
  device.unlockResult = DSERR_INVALIDPARAM;
  EXPECT_TRUE(output.pump());  // the block was rendered; the write failed
  EXPECT_EQ(device.bufferReleases, 1);
  EXPECT_EQ(output.buffer, nullptr);
  EXPECT_FALSE(output.pump());
  EXPECT_EQ(device.usesAfterRelease, 0);
}

TEST_F(OutputTest, SourceTable) {
  auto source = [](uintptr_t n) { return reinterpret_cast<Instrument*>(n * 16); };
  for (uintptr_t n = 1; n <= 257; ++n) output.addSource(source(n));
  for (int slot = 0; slot < MAX_SOURCES; ++slot) ASSERT_EQ(output.sources[slot], source(slot + 1));

  output.removeSource(source(1000));  // not registered: nothing changes
  for (int slot = 0; slot < MAX_SOURCES; ++slot) ASSERT_EQ(output.sources[slot], source(slot + 1));

  // Removing empties the first slot holding it; adding fills the lowest free
  // slot, and the same source may sit in two slots.
  output.removeSource(source(5));
  output.removeSource(source(3));
  EXPECT_EQ(output.sources[4], nullptr);
  EXPECT_EQ(output.sources[2], nullptr);
  output.addSource(source(7));
  EXPECT_EQ(output.sources[2], source(7));
  output.removeSource(source(7));
  EXPECT_EQ(output.sources[2], nullptr);
  EXPECT_EQ(output.sources[6], source(7));
}

TEST(OutputDefaults, BaseClassAnswers) {
  AudioOutput base;
  EXPECT_TRUE(base.open(nullptr, 1000));
  EXPECT_FALSE(base.pump());
  EXPECT_TRUE(base.start());
  EXPECT_TRUE(base.clear());
  EXPECT_EQ(base.framePosition(), 0);
  EXPECT_EQ(base.level(), 0.0f);
}

TEST(CaptureDevice, KeepsEveryBlockAndRendersOnEveryPump) {
  CaptureSoundDevice capture;
  setSoundDevice(&capture);
  DirectSoundOutput output;
  ASSERT_TRUE(output.open(nullptr, 1000));
  ASSERT_TRUE(output.clear());
  ASSERT_TRUE(output.start());
  for (int n = 0; n < 500; ++n) ASSERT_TRUE(output.pump());  // more than the ring holds
  setSoundDevice(nullptr);
  EXPECT_EQ(capture.written.size(), 500u * 400u);
  EXPECT_EQ(output.framePosition(), 50000);
  freeBlocks(output);
}

}  // namespace
