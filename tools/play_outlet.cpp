// The player's outlet: one stream on the sound server for the player's
// whole life, fed from the ring of the engine that sounds.
#include "tools/play_outlet.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

#include "platform/threads.h"
#include "records/constants.h"

namespace {

constexpr uint32_t FRAME_BYTES = OutletRing::FRAME_BYTES;
constexpr uint32_t PERIOD_BYTES = 441 * FRAME_BYTES;          // 10 ms, the device's period
constexpr uint32_t DEVICE_BYTES = SAMPLE_RATE * FRAME_BYTES;  // a second: the cursor never laps unseen
// Queued ahead of the device's play cursor (the server holds up to 40 ms
// of it): the outlet tops it up to QUEUE_BYTES from the ring that sounds,
// and where that ring has nothing, writes silence once less than
// SILENCE_BELOW_BYTES are left, before the device would play old bytes again.
constexpr uint32_t QUEUE_BYTES = 10 * PERIOD_BYTES;
constexpr uint32_t SILENCE_BELOW_BYTES = 7 * PERIOD_BYTES;
constexpr DWORD POLL_MS = 2;
constexpr DWORD WAIT_MS = 1;  // the engine's feeder, for room in a full ring

const uint8_t SILENCE[PERIOD_BYTES] = {};

}  // namespace

bool OutletStream::write(const uint8_t* bytes, DWORD length) {
  const uint64_t at = ring_->written.load(std::memory_order_relaxed);
  // The outlet's pace is the stream's pace: wait for room as a server's
  // stream makes its writer wait.
  while (at + length - ring_->taken.load(std::memory_order_acquire) > OutletRing::BYTES) Sleep(WAIT_MS);
  const uint32_t from = static_cast<uint32_t>(at % OutletRing::BYTES);
  const uint32_t first = std::min<uint32_t>(length, OutletRing::BYTES - from);
  std::copy(bytes, bytes + first, ring_->bytes + from);
  std::copy(bytes + first, bytes + length, ring_->bytes);
  ring_->written.store(at + length, std::memory_order_release);
  return true;
}

uint64_t OutletStream::heldBytes() {
  return ring_->written.load(std::memory_order_relaxed) - ring_->played.load(std::memory_order_relaxed);
}

bool Outlet::open() {
  if (buffer_) return true;
  if (FAILED(DirectSoundCreate8(nullptr, &device_, nullptr))) {
    device_ = nullptr;
    return false;
  }
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = SAMPLE_RATE;
  format.nAvgBytesPerSec = SAMPLE_RATE * FRAME_BYTES;
  format.nBlockAlign = FRAME_BYTES;
  format.wBitsPerSample = 16;
  DSBUFFERDESC description{};
  description.dwSize = sizeof(DSBUFFERDESC);
  description.dwFlags = DSBCAPS_GETCURRENTPOSITION2;
  description.dwBufferBytes = DEVICE_BYTES;
  description.lpwfxFormat = &format;
  if (FAILED(device_->SetCooperativeLevel(nullptr, DSSCL_NORMAL)) ||
      FAILED(device_->CreateSoundBuffer(&description, &buffer_, nullptr))) {
    buffer_ = nullptr;
    device_->Release();
    device_ = nullptr;
    return false;
  }
  size_ = DEVICE_BYTES;
  writeAt_ = 0;
  writtenTotal_ = 0;
  spanCount_ = 0;
  quit_.store(false);
  buffer_->SetCurrentPosition(0);
  buffer_->Play(0, 0, DSBPLAY_LOOPING);
  thread_ = std::thread([this] { run(); });
  return true;
}

void Outlet::close() {
  if (!buffer_) return;
  quit_.store(true);
  thread_.join();
  buffer_->Release();
  device_->Release();
  buffer_ = nullptr;
  device_ = nullptr;
  playing_.store(nullptr);
  next_.store(nullptr);
}

void Outlet::handOver(OutletRing* next, uint64_t atBytes) {
  nextAt_.store(atBytes);
  next_.store(next, std::memory_order_release);
}

bool Outlet::withdraw(OutletRing* ring) {
  OutletRing* expected = ring;
  if (next_.compare_exchange_strong(expected, nullptr)) return true;
  return playing_.load() != ring;
}

void Outlet::run() {
  // This thread and the device's feeder carry every engine's sound: they
  // outrank the player's other work where the machine allows it.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), TIME_CRITICAL_NICE);
  DWORD lastPlay = 0;
  uint64_t playedTotal = 0;
  while (!quit_.load(std::memory_order_relaxed)) {
    DWORD play = 0;
    buffer_->GetCurrentPosition(&play, nullptr);
    // The cursor is the bytes handed to the server less what it says it
    // holds, which may step back a little: only a step forward counts.
    const DWORD moved = (play + size_ - lastPlay) % size_;
    if (moved < size_ / 2) {
      playedTotal += moved;
      silencePlayed(lastPlay, play);
      lastPlay = play;
    }
    if (playedTotal > writtenTotal_) {
      // This thread was held up past the written bytes: write on from the
      // cursor.
      writtenTotal_ = playedTotal;
      writeAt_ = play;
    }
    for (;;) {
      const uint64_t queued = writtenTotal_ - playedTotal;
      if (queued >= QUEUE_BYTES) break;
      OutletRing* from =
          paused_.load(std::memory_order_relaxed) ? nullptr : playing_.load(std::memory_order_relaxed);
      uint64_t limit = QUEUE_BYTES - queued;
      OutletRing* next =
          paused_.load(std::memory_order_relaxed) ? nullptr : next_.load(std::memory_order_acquire);
      if (next) {
        const uint64_t at = nextAt_.load();
        const bool due = at > 0 ? !from || from->taken.load() >= at
                                : next->written.load(std::memory_order_acquire) >= PERIOD_BYTES;
        // The player may withdraw it meanwhile: whoever changes next_ first decides.
        if (due && next_.compare_exchange_strong(next, nullptr)) {
          playing_.store(next);
          next->reading.store(true);
          from = next;
        } else if (at > 0 && from) {
          limit = std::min(limit, at - from->taken.load());
        }
      }
      if (from && take(from, static_cast<uint32_t>(std::min<uint64_t>(limit, PERIOD_BYTES)))) continue;
      if (queued >= SILENCE_BELOW_BYTES) break;
      writeDevice(SILENCE, PERIOD_BYTES, nullptr);
    }
    accountPlayed(playedTotal);
    Sleep(POLL_MS);
  }
}

// Up to `limit` bytes from the ring into the device; false when it has none.
bool Outlet::take(OutletRing* from, uint32_t limit) {
  const uint64_t taken = from->taken.load(std::memory_order_relaxed);
  const uint64_t ready = from->written.load(std::memory_order_acquire) - taken;
  const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(ready, limit)) / FRAME_BYTES * FRAME_BYTES;
  if (length == 0) return false;
  const uint32_t at = static_cast<uint32_t>(taken % OutletRing::BYTES);
  const uint32_t first = std::min(length, OutletRing::BYTES - at);
  writeDevice(from->bytes + at, first, from);
  if (first < length) writeDevice(from->bytes, length - first, from);
  from->taken.store(taken + length, std::memory_order_release);
  return true;
}

void Outlet::writeDevice(const uint8_t* bytes, uint32_t length, OutletRing* from) {
  void* region1 = nullptr;
  void* region2 = nullptr;
  DWORD bytes1 = 0;
  DWORD bytes2 = 0;
  if (buffer_->Lock(writeAt_, length, &region1, &bytes1, &region2, &bytes2, 0) == DS_OK) {
    std::copy(bytes, bytes + bytes1, static_cast<uint8_t*>(region1));
    if (region2) std::copy(bytes + bytes1, bytes + bytes1 + bytes2, static_cast<uint8_t*>(region2));
    buffer_->Unlock(region1, bytes1, region2, bytes2);
  }
  writeAt_ = (writeAt_ + length) % size_;
  writtenTotal_ += length;
  if (spanCount_ == SPANS) {
    spanFirst_ = (spanFirst_ + 1) % SPANS;
    --spanCount_;
  }
  spans_[(spanFirst_ + spanCount_) % SPANS] = {writtenTotal_, length, from, from ? from->use.load() : 0};
  ++spanCount_;
}

// Played bytes become silence: were this thread ever held up past what it
// wrote, the device would play them again a second late.
void Outlet::silencePlayed(DWORD from, DWORD to) {
  if (from == to) return;
  void* region1 = nullptr;
  void* region2 = nullptr;
  DWORD bytes1 = 0;
  DWORD bytes2 = 0;
  if (buffer_->Lock(from, (to + size_ - from) % size_, &region1, &bytes1, &region2, &bytes2, 0) != DS_OK)
    return;
  std::fill_n(static_cast<uint8_t*>(region1), bytes1, 0);
  if (region2) std::fill_n(static_cast<uint8_t*>(region2), bytes2, 0);
  buffer_->Unlock(region1, bytes1, region2, bytes2);
}

// The ring that sounds has played what it handed out, less what of it the
// device still queues.
void Outlet::accountPlayed(uint64_t devicePlayed) {
  while (spanCount_ > 0 && spans_[spanFirst_].end <= devicePlayed) {
    spanFirst_ = (spanFirst_ + 1) % SPANS;
    --spanCount_;
  }
  OutletRing* ring = playing_.load(std::memory_order_relaxed);
  if (!ring) return;
  const uint32_t use = ring->use.load(std::memory_order_relaxed);
  uint64_t queued = 0;
  for (uint32_t i = 0; i < spanCount_; ++i) {
    const Span& span = spans_[(spanFirst_ + i) % SPANS];
    if (span.ring == ring && span.use == use)
      queued += std::min<uint64_t>(span.bytes, span.end - devicePlayed);
  }
  const uint64_t taken = ring->taken.load(std::memory_order_relaxed);
  ring->played.store(taken - std::min(queued, taken), std::memory_order_relaxed);
}
