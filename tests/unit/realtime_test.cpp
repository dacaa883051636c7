// Real-time safety of playback: no heap allocation once the sequencer thread
// runs, and a starved device recovers the way the pump's rule says without
// losing or repeating a note or a sample.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/player.h"
#include "data/preset_data.h"
#include "data/song_data.h"
#include "platform/heap.h"
#include "platform/sound_devices.h"
#include "support/detmath.h"
#include "support/runtime.h"

namespace {

constexpr DWORD BLOCK_BYTES = PUMP_FRAMES * 4;

// The program's output; notes what the sequencer had dispatched before each
// written block and asks the Player to stop after `stopAt` frames.
class RecordingOutput final : public DirectSoundOutput {
 public:
  bool start() override {
    allocationsAtStart = platformHeapAllocations();
    return DirectSoundOutput::start();
  }
  bool pump() override {
    if (stopAt > 0 && framePosition() >= stopAt) {
      player->stopRequested.store(true);
      return false;
    }
    const uint32_t dispatched = player->songPosition;
    const bool rendered = DirectSoundOutput::pump();
    if (rendered) positions.push_back(dispatched);
    return rendered;
  }

  Player* player = nullptr;
  int32_t stopAt = 0;  // 0: play the pass to its end
  uint64_t allocationsAtStart = 0;
  std::vector<uint32_t> positions;
};

// The program's start-up with the carried song and presets, without looping,
// through `device`; returns when the sequencer thread has ended.
struct Playback {
  RecordingOutput* output;
  Player* player;
  uint64_t allocationsDuringPlay;
};

// The program never frees its Player; the tests keep theirs, and the
// devices, reachable until exit so the sanitizer build's leak check passes.
std::vector<const void*>& keptAlive() {
  static auto* kept = new std::vector<const void*>();
  return *kept;
}

Playback play(SoundDeviceProvider* device, int32_t stopAt) {
  keptAlive().push_back(device);
  setExtendedPrecision();
  auto* output = heapCreate<RecordingOutput>();
  output->stopAt = stopAt;
  output->positions.reserve(1u << 16);
  Player* player = heapCreate<Player>(output);
  output->player = player;
  keptAlive().push_back(output);
  keptAlive().push_back(player);
  player->loadSong(SONG_BLOB);
  player->loadPresets(PRESET_TABLE);
  setSoundDevice(device);
  player->openOutput();
  setSoundDevice(nullptr);
  player->precomputePads();
  player->start();
  EXPECT_TRUE(player->playing.load());
  if (player->thread) WaitForSingleObject(player->thread, INFINITE);
  const uint64_t allocations = platformHeapAllocations() - output->allocationsAtStart;
  player->stop();
  // Like the program, the Player and its Instruments are never freed.
  return {output, player, allocations};
}

TEST(Realtime, AWholePassAllocatesNothingAfterStart) {
  auto* capture = new CaptureSoundDevice();
  capture->written.reserve(size_t{64} << 20);
  const Playback run = play(capture, 0);
  // The whole pass played: every event went out and sound came out.
  EXPECT_GE(run.player->songPosition, run.player->songEnd);
  EXPECT_GT(run.output->framePosition(), 44100 * 10);
  bool sounded = false;
  for (uint8_t byte : capture->written) sounded |= byte != 0;
  EXPECT_TRUE(sounded);
  EXPECT_EQ(run.allocationsDuringPlay, 0u);
}

// A device that plays each block the moment it is written, until the test's
// moment comes: then its play cursor stands still for `stallPolls` position
// queries, jumps `jumpBytes` past the last written byte (an underrun), and
// comes round at `recoverBytes` a query until the program writes again.
// It checks the pump's rule on every query: a block is written right after
// a query that finds less than an eighth of the ring queued, and only then.
class StallingDevice final : public SoundDeviceProvider {
 public:
  HRESULT create(IDirectSound8** device) override {
    device_.owner = this;
    buffer_.owner = this;
    *device = &device_;
    return DS_OK;
  }

  int stallAfterBlocks = 0;
  int stallPolls = 0;
  DWORD jumpBytes = 0;
  DWORD recoverBytes = 0;

  std::vector<uint8_t> ring;
  std::vector<uint8_t> written;  // every played block, in order
  bool playing = false;
  DWORD cursor = 0;
  DWORD writeEnd = 0;
  int blocks = 0;
  enum class Phase { follow, stalled, recovering, done } phase = Phase::follow;
  int stalledPolls = 0;
  int blocksWhileStalled = 0;
  int recoveryPolls = 0;  // queries between the jump and the next write
  bool renderDue = false;
  int ruleBreaks = 0;

  DWORD queued() const {
    const DWORD size = static_cast<DWORD>(ring.size());
    return writeEnd >= cursor ? writeEnd - cursor : writeEnd + size - cursor;
  }

 private:
  struct Device final : IDirectSound8 {
    StallingDevice* owner;
    HRESULT SetCooperativeLevel(HWND, DWORD) override { return DS_OK; }
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                              IUnknown*) override {
      owner->ring.assign(description->dwBufferBytes, 0);
      *buffer = &owner->buffer_;
      return DS_OK;
    }
    ULONG Release() override { return 0; }
  };
  struct Buffer final : IDirectSoundBuffer {
    StallingDevice* owner;
    HRESULT GetCurrentPosition(LPDWORD play, LPDWORD write) override {
      StallingDevice& d = *owner;
      const DWORD size = static_cast<DWORD>(d.ring.size());
      if (d.playing) {
        if (d.renderDue) ++d.ruleBreaks;  // the last query asked for a block that never came
        if (d.phase == Phase::follow && d.blocks >= d.stallAfterBlocks) d.phase = Phase::stalled;
        if (d.phase == Phase::stalled && ++d.stalledPolls > d.stallPolls) {
          d.cursor = (d.writeEnd + d.jumpBytes) % size;
          d.phase = Phase::recovering;
        } else if (d.phase == Phase::recovering) {
          ++d.recoveryPolls;
          d.cursor = (d.cursor + d.recoverBytes) % size;
        }
        d.renderDue = d.queued() < size / 8;
      }
      if (play) *play = d.cursor;
      if (write) *write = d.cursor;
      return DS_OK;
    }
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* region1, LPDWORD bytes1, LPVOID* region2, LPDWORD bytes2,
                 DWORD flags) override {
      StallingDevice& d = *owner;
      if (d.playing) {
        if (!d.renderDue) ++d.ruleBreaks;
        d.renderDue = false;
      }
      return lockRing(d.ring.data(), static_cast<DWORD>(d.ring.size()), offset, bytes, d.cursor, region1,
                      bytes1, region2, bytes2, flags);
    }
    HRESULT Unlock(LPVOID region1, DWORD bytes1, LPVOID region2, DWORD bytes2) override {
      StallingDevice& d = *owner;
      const DWORD size = static_cast<DWORD>(d.ring.size());
      const HRESULT checked = unlockRing(d.ring.data(), size, region1, bytes1, region2, bytes2);
      if (FAILED(checked) || !d.playing) return checked;
      const auto* first = static_cast<const uint8_t*>(region1);
      d.written.insert(d.written.end(), first, first + bytes1);
      if (region2) {
        const auto* second = static_cast<const uint8_t*>(region2);
        d.written.insert(d.written.end(), second, second + bytes2);
      }
      d.writeEnd = (d.writeEnd + bytes1 + (region2 ? bytes2 : 0)) % size;
      ++d.blocks;
      if (d.phase == Phase::stalled) ++d.blocksWhileStalled;
      if (d.phase == Phase::recovering) d.phase = Phase::done;
      if (d.phase == Phase::follow || d.phase == Phase::done) d.cursor = d.writeEnd;
      return DS_OK;
    }
    HRESULT Play(DWORD, DWORD, DWORD) override {
      owner->playing = true;
      owner->writeEnd = owner->cursor;
      return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD position) override {
      owner->cursor = position;
      return DS_OK;
    }
    HRESULT Stop() override {
      owner->playing = false;
      return DS_OK;
    }
    HRESULT Restore() override { return DS_OK; }
    ULONG Release() override { return 0; }
  };
  Device device_{};
  Buffer buffer_{};
};

TEST(Realtime, StarvedDeviceRecoversWithoutLosingOrRepeatingAnything) {
  constexpr int32_t FRAMES = 3 * 44100;
  auto* reference = new CaptureSoundDevice();
  const Playback steady = play(reference, FRAMES);

  auto* device = new StallingDevice();
  device->stallAfterBlocks = 441;  // one second in
  device->stallPolls = 80;         // more than the 56 blocks that fill an eighth
  device->jumpBytes = 8000;        // 20 blocks past what was written
  device->recoverBytes = 4000;
  const Playback starved = play(device, FRAMES);

  const DWORD size = static_cast<DWORD>(device->ring.size());
  ASSERT_EQ(device->phase, StallingDevice::Phase::done);
  EXPECT_EQ(device->ruleBreaks, 0);
  // While the cursor stood still the pump filled to an eighth of the ring.
  EXPECT_EQ(device->blocksWhileStalled, static_cast<int>((size / 8 + BLOCK_BYTES - 1) / BLOCK_BYTES));
  // After the jump the distance read as almost the whole ring; the pump
  // waited until the cursor had come round to within an eighth of it.
  const DWORD afterJump = size - device->jumpBytes;
  const int expectedPolls = static_cast<int>((afterJump - size / 8) / device->recoverBytes + 1);
  EXPECT_EQ(device->recoveryPolls, expectedPolls);

  // The same samples in the same order, and every block followed the same
  // events: nothing was lost, repeated or moved in time.
  EXPECT_EQ(starved.output->framePosition(), steady.output->framePosition());
  ASSERT_EQ(device->written.size(), reference->written.size());
  EXPECT_TRUE(std::memcmp(device->written.data(), reference->written.data(), reference->written.size()) == 0);
  EXPECT_EQ(starved.output->positions, steady.output->positions);
  EXPECT_GT(steady.output->positions.back(), 0u);
}

}  // namespace
