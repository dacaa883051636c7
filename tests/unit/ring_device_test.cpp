// The sound server's ring device with a test's stream behind its feeder
// thread: the feeder plays only what was written and unlocked, every block
// whole, and the ring as it stands where nothing new came.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/player.h"
#include "audio/audio_output.h"
#include "data/preset_data.h"
#include "data/song_data.h"
#include "platform/sound_devices.h"
#include "support/detmath.h"
#include "support/runtime.h"

namespace {

constexpr DWORD PERIOD = 1764;   // the feeder's 10 ms of 16-bit stereo
constexpr int32_t RING_MS = 40;  // four periods
constexpr uint32_t LOOP_LIMIT = 100000;

// Hands every period to the test and returns only when the test lets it.
class GatedStream final : public PlaybackStream {
 public:
  bool write(const uint8_t* bytes, DWORD length) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (open_) return true;
    periods_.emplace_back(bytes, bytes + length);
    const size_t index = periods_.size();
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_ || released_ >= index; });
    return true;
  }
  uint64_t heldBytes() override { return 0; }

  // Period `index` (from 0) as the feeder handed it over.
  std::vector<uint8_t> period(size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return periods_.size() > index; });
    return periods_[index];
  }
  // Lets the write of period `index` return.
  void release(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = index + 1;
    changed_.notify_all();
  }
  // Every write returns at once from now on.
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<uint8_t>> periods_;
  size_t released_ = 0;
  bool open_ = false;
};

// Plays about 20 times faster than a sound card and checks as it goes that
// every block of `blockBytes` in every period is of one value: the writer
// fills each block with one byte, so a mixed block is a torn hand-over.
class CheckingStream final : public PlaybackStream {
 public:
  explicit CheckingStream(DWORD ringBytes) : ringBytes_(ringBytes) {}
  bool write(const uint8_t* bytes, DWORD length) override {
    for (DWORD i = 0; i < length; ++i) {
      const DWORD at = (position_ + i) % ringBytes_;
      if (at % BLOCK == 0 || i == 0) blockValue_ = bytes[i];
      if (bytes[i] != blockValue_) mixedBlocks.fetch_add(1);
      if (bytes[i] != 0) soundBytes.fetch_add(1);
    }
    position_ = (position_ + length) % ringBytes_;
    received.fetch_add(length);
    Sleep(PACE_MS);
    return true;
  }
  uint64_t heldBytes() override { return 0; }

  static constexpr DWORD BLOCK = PUMP_FRAMES * 4;
  static constexpr DWORD PACE_MS = 1;  // a 10 ms period every millisecond or so
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> mixedBlocks{0};
  std::atomic<uint64_t> soundBytes{0};

 private:
  const DWORD ringBytes_;
  DWORD position_ = 0;
  uint8_t blockValue_ = 0;
};

bool allBytesAre(const std::vector<uint8_t>& bytes, uint8_t value) {
  for (uint8_t byte : bytes) {
    if (byte != value) return false;
  }
  return true;
}

// Outputs and Players live as long as the process, as the program's do.
std::vector<const void*>& keptAlive() {
  static auto* kept = new std::vector<const void*>();
  return *kept;
}

// Ends a test's playback even when an assertion left early: lets every
// write through, so the feeder can see the end, and releases the device.
struct Playback {
  GatedStream* gate;
  DirectSoundOutput* output;
  Player* player = nullptr;
  ~Playback() {
    if (gate) gate->open();
    if (player) player->stop();
    if (!output || !output->buffer) return;
    output->buffer->Stop();
    output->buffer->Release();
    output->device->Release();
  }
};

DirectSoundOutput* openOn(StreamSoundDevice& device, int32_t bufferMs) {
  setSoundDevice(&device);
  auto* output = heapCreate<DirectSoundOutput>();
  keptAlive().push_back(output);
  const bool opened = output->open(nullptr, bufferMs);
  setSoundDevice(nullptr);
  return opened ? output : nullptr;
}

TEST(RingDevice, FeederPlaysOnlyWhatWasUnlockedAndTheOldRingWhereNothingCame) {
  GatedStream stream;
  StreamSoundDevice device(&stream);
  DirectSoundOutput* output = openOn(device, RING_MS);
  ASSERT_NE(output, nullptr);
  const Playback playback{&stream, output};
  ASSERT_EQ(output->bufferBytes, static_cast<int32_t>(4 * PERIOD));
  ASSERT_TRUE(output->clear());
  ASSERT_TRUE(output->start());
  EXPECT_TRUE(allBytesAre(stream.period(0), 0));

  // The next period is locked and written, not yet unlocked, when the
  // feeder takes it: it plays the ring as it was.
  void* region1 = nullptr;
  void* region2 = nullptr;
  DWORD bytes1 = 0;
  DWORD bytes2 = 0;
  ASSERT_EQ(output->buffer->Lock(PERIOD, PERIOD, &region1, &bytes1, &region2, &bytes2, 0), DS_OK);
  ASSERT_EQ(bytes1, PERIOD);
  for (DWORD i = 0; i < bytes1; ++i) static_cast<uint8_t*>(region1)[i] = 0xAA;
  stream.release(0);
  EXPECT_TRUE(allBytesAre(stream.period(1), 0));

  // Unlocked, it is played the next time round, and again the time after:
  // with nothing new written a looping buffer plays what it holds.
  ASSERT_EQ(output->buffer->Unlock(region1, bytes1, region2, bytes2), DS_OK);
  for (size_t p = 1; p < 9; ++p) stream.release(p);
  EXPECT_TRUE(allBytesAre(stream.period(4), 0));
  EXPECT_TRUE(allBytesAre(stream.period(5), 0xAA));
  EXPECT_TRUE(allBytesAre(stream.period(8), 0));
  EXPECT_TRUE(allBytesAre(stream.period(9), 0xAA));
}

TEST(RingDevice, FeederWaitsAfterPlayForTheProgramsFirstWrites) {
  // The program starts writing just after Play. A feeder that took the
  // server's first 40 ms at once would hand on the cleared ring and leave
  // the song's first blocks behind it.
  GatedStream stream;
  StreamSoundDevice device(&stream, std::chrono::seconds(60));
  DirectSoundOutput* output = openOn(device, 1000);
  ASSERT_NE(output, nullptr);
  const Playback playback{&stream, output};
  ASSERT_TRUE(output->clear());
  ASSERT_TRUE(output->start());
  Sleep(20);  // a program whose thread is slow to start, or a feeder quick to take its first period
  constexpr DWORD SERVER_BUFFER = 4 * PERIOD;
  constexpr int BLOCKS = SERVER_BUFFER / CheckingStream::BLOCK + 1;
  for (int block = 0; block < BLOCKS; ++block) {
    for (int i = 0; i < 2 * PUMP_FRAMES; ++i) output->pcm[i] = 0x1111;
    ASSERT_TRUE(output->writeBlock(output->pcm));
  }
  for (size_t p = 0; p < 4; ++p) {
    EXPECT_TRUE(allBytesAre(stream.period(p), 0x11)) << "period " << p;
    stream.release(p);
  }
}

TEST(RingDevice, WriterAndFeederHandOverWholeBlocks) {
  CheckingStream stream(DEFAULT_BUFFER_BYTES);
  StreamSoundDevice device(&stream);
  DirectSoundOutput* output = openOn(device, 1000);
  ASSERT_NE(output, nullptr);
  const Playback playback{nullptr, output};
  ASSERT_TRUE(output->clear());
  ASSERT_TRUE(output->start());
  // The pump's way of writing, with blocks of one byte value each.
  constexpr int BLOCKS = 3000;  // about 7 s of sound, played in well under one
  for (int block = 0; block < BLOCKS;) {
    if (output->hasEnoughQueued()) {
      Sleep(1);
      continue;
    }
    const uint8_t value = static_cast<uint8_t>(block % 255 + 1);
    for (int i = 0; i < 2 * PUMP_FRAMES; ++i) output->pcm[i] = static_cast<int16_t>(value * 0x101);
    ASSERT_TRUE(output->writeBlock(output->pcm));
    ++block;
  }
  EXPECT_GT(stream.received.load(), uint64_t{DEFAULT_BUFFER_BYTES});
  EXPECT_GT(stream.soundBytes.load(), 0u);
  EXPECT_EQ(stream.mixedBlocks.load(), 0u);
}

TEST(RingDevice, PlayerPlaysThroughTheFeederAndStops) {
  setExtendedPrecision();
  CheckingStream stream(DEFAULT_BUFFER_BYTES);
  StreamSoundDevice device(&stream);
  auto* output = heapCreate<DirectSoundOutput>();
  Player* player = heapCreate<Player>(output);
  keptAlive().push_back(output);
  keptAlive().push_back(player);
  setSoundDevice(&device);
  startPlayback(player, SONG_BLOB, PRESET_TABLE);
  setSoundDevice(nullptr);
  const Playback playback{nullptr, output, player};
  ASSERT_TRUE(player->playing.load());
  // Two seconds of the song through the ring, then the program's stop.
  for (uint32_t i = 0; i < LOOP_LIMIT && stream.received.load() < 2u * DEFAULT_BUFFER_BYTES; ++i) Sleep(1);
  player->stop();
  EXPECT_FALSE(player->playing.load());
  EXPECT_GE(stream.received.load(), 2u * DEFAULT_BUFFER_BYTES);
  EXPECT_GT(stream.soundBytes.load(), 0u);
}

}  // namespace
