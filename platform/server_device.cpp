// The default device on Linux: one playback stream on the PulseAudio-protocol
// sound server. The buffer is a ring in memory; a feeder thread hands the
// stream small periods from the play cursor on and advances the cursor as
// each period is taken, so the cursor moves at the stream's pace.
//
// Hand-over between the writer (Lock/Unlock) and the feeder: Lock gives the
// writer regions of its own copy of the ring, and Unlock publishes those
// regions into the ring the feeder reads, in one short critical section. The
// feeder copies each period out under the same lock, so it only ever sees
// what was written and unlocked, and every block whole. Where the program has
// written nothing new (an underrun), the feeder plays the ring as it stands,
// as a looping DirectSound buffer plays its old contents again.
//
// First Play: the program clears the ring, calls Play and writes its first
// blocks just after, while the server takes a stream's first 40 ms at once.
// A feeder that handed them on at once would give the server the cleared
// ring, and tear a period the program was half-way through: the song's start
// would be lost and broken. So after a buffer's first Play the feeder waits
// until the program has written that much (or a while has passed), as the
// server itself waits for a stream's first 40 ms before it plays them. A
// later Play resumes a ring the program has kept written: no wait.
#ifdef VORNADEL_SOUND_SERVER
#include <pulse/error.h>
#include <pulse/simple.h>
#endif
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound_devices.h"
#include "platform/threads.h"

namespace {

constexpr DWORD PERIOD_BYTES = 441 * 4;             // 10 ms of 16-bit stereo at 44100 Hz
constexpr uint32_t SERVER_BUFFER_BYTES = 4 * 1764;  // 40 ms held by the server
[[maybe_unused]] constexpr uint64_t FRAMES_PER_SECOND = 44100;
[[maybe_unused]] constexpr uint64_t BYTES_PER_FRAME = 4;
[[maybe_unused]] constexpr uint64_t MICROSECONDS_PER_SECOND = 1000000;

// Underruns of every ring device of the process: periods that reached bytes
// the program had not yet written since Play (a run of such periods counts
// once). Reported at exit when the sound server's device was made.
std::atomic<uint64_t> underruns{0};
std::atomic<bool> deviceMade{false};

#ifdef VORNADEL_SOUND_SERVER
// The sound server's stream behind the PlaybackStream calls.
class ServerStream final : public PlaybackStream {
 public:
  explicit ServerStream(pa_simple* stream) : stream_(stream) {}
  ~ServerStream() { pa_simple_free(stream_); }
  bool write(const uint8_t* bytes, DWORD length) override {
    int error = 0;
    return pa_simple_write(stream_, bytes, length, &error) >= 0;
  }
  uint64_t heldBytes() override {
    int error = 0;
    const pa_usec_t held = pa_simple_get_latency(stream_, &error);
    if (held == static_cast<pa_usec_t>(-1)) return 0;
    // Whole frames only: the cursor moves in frames.
    return held * FRAMES_PER_SECOND / MICROSECONDS_PER_SECOND * BYTES_PER_FRAME;
  }

 private:
  pa_simple* stream_;
};
#else
// Built without the sound server's library: no device owns a stream.
class ServerStream final : public PlaybackStream {
 public:
  bool write(const uint8_t*, DWORD) override { return false; }
  uint64_t heldBytes() override { return 0; }
};
#endif

class RingDevice;

class RingBuffer final : public IDirectSoundBuffer {
 public:
  RingBuffer(RingDevice* device, DWORD size);
  HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override;
  HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* region1, LPDWORD bytes1, LPVOID* region2, LPDWORD bytes2,
               DWORD flags) override;
  HRESULT Unlock(LPVOID region1, DWORD bytes1, LPVOID region2, DWORD bytes2) override;
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
  HRESULT SetCurrentPosition(DWORD position) override;
  HRESULT Stop() override;
  HRESULT Restore() override;
  ULONG Release() override;

 private:
  void feed();
  DWORD writeCursor() const;
  void publish(const uint8_t* region, DWORD bytes);
  void takePeriod(DWORD from, DWORD length, uint8_t* period);
  // False when the buffer stopped, played again or moved meanwhile.
  bool awaitWrites(uint64_t needed, std::chrono::steady_clock::time_point until);

  RingDevice* device_;
  const DWORD size_;
  // What the feeder plays: only Unlock writes here, only under ringMutex_.
  std::vector<uint8_t> ring_;
  // What Lock hands the writer: the same bytes, plus whatever it is writing
  // now. Touched only by the writer's thread.
  std::vector<uint8_t> written_;
  std::mutex ringMutex_;  // held for one copy of a block or a period, never longer
  std::atomic<DWORD> playCursor_{0};
  // Bytes the program has unlocked since Play; the feeder compares what it
  // has handed out with this.
  std::atomic<uint64_t> unlockedBytes_{0};
  std::mutex mutex_;  // the feeder's state below; never taken by Lock or Unlock
  std::condition_variable wake_;
  bool restarted_ = false;  // Play happened: the feeder restarts its count
  bool playing_ = false;
  bool looping_ = false;
  bool quit_ = false;
  bool repositioned_ = false;                       // the feeder reads from playCursor_ next
  std::chrono::steady_clock::time_point playedAt_;  // of the last Play
  std::thread feeder_;
};

class RingDevice final : public IDirectSound8 {
 public:
  // `owned` (may be null) is deleted with the device.
  RingDevice(PlaybackStream* stream, ServerStream* owned, std::chrono::milliseconds startWait)
      : stream(stream), startWait(startWait), owned_(owned) {}
  HRESULT SetCooperativeLevel(HWND, DWORD level) override {
    return level >= 1 && level <= 3 ? DS_OK : DSERR_INVALIDPARAM;
  }
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                            IUnknown*) override {
    if (!buffer) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    const HRESULT checked = checkDescription(description);
    if (FAILED(checked)) return checked;
    // One stream, so one buffer at a time.
    if (hasBuffer) return DSERR_ALLOCATED;
    hasBuffer = true;
    addReference();
    *buffer = new RingBuffer(this, description->dwBufferBytes);
    return DS_OK;
  }
  ULONG Release() override {
    const int left = references.fetch_sub(1) - 1;
    if (left == 0) {
      delete owned_;
      delete this;
    }
    return static_cast<ULONG>(left);
  }
  void addReference() { references.fetch_add(1); }

  PlaybackStream* stream;
  // How long after Play the feeder waits at most for the program's first
  // writes.
  const std::chrono::milliseconds startWait;
  bool hasBuffer = false;

 private:
  ~RingDevice() = default;
  ServerStream* owned_;
  std::atomic<int> references{1};
};

RingBuffer::RingBuffer(RingDevice* device, DWORD size)
    : device_(device), size_(size), ring_(size, 0), written_(size, 0) {
  feeder_ = std::thread([this] { feed(); });
}

void RingBuffer::publish(const uint8_t* region, DWORD bytes) {
  const size_t offset = static_cast<size_t>(region - written_.data());
  std::lock_guard<std::mutex> lock(ringMutex_);
  std::memcpy(ring_.data() + offset, region, bytes);
}

void RingBuffer::takePeriod(DWORD from, DWORD length, uint8_t* period) {
  const DWORD first = std::min(length, size_ - from);
  std::lock_guard<std::mutex> lock(ringMutex_);
  std::memcpy(period, ring_.data() + from, first);
  std::memcpy(period + first, ring_.data(), length - first);
}

void RingBuffer::feed() {
#ifdef SYS_gettid
  // The feeder stands in for the system's audio engine, which outranks the
  // programs that write into it: the server holds only 40 ms, so a feeder
  // waiting behind busy threads leaves a gap in the sound. Best effort: an
  // unprivileged process keeps its level.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), TIME_CRITICAL_NICE);
#endif
  std::vector<uint8_t> period(PERIOD_BYTES);
  DWORD readPosition = 0;  // where the next period comes from
  uint64_t fed = 0;        // bytes handed to the stream since Play
  std::chrono::steady_clock::time_point playedAt;
  bool firstPlay = true;
  bool starved = false;
  for (;;) {
    DWORD length = PERIOD_BYTES;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return playing_ || quit_; });
      if (quit_) return;
      if (repositioned_) {
        readPosition = playCursor_.load();
        repositioned_ = false;
      }
      if (restarted_) {
        fed = 0;
        starved = false;
        restarted_ = false;
        playedAt = playedAt_;
      }
      // A one-shot buffer plays to its end and stops there.
      if (!looping_ && size_ - readPosition < length) length = size_ - readPosition;
    }
    if (firstPlay) {
      firstPlay = false;
      const uint64_t needed = std::min<uint64_t>(SERVER_BUFFER_BYTES, size_);
      // Stopped, played again or moved meanwhile: the loop looks again.
      if (!awaitWrites(needed, playedAt + device_->startWait)) continue;
    }
    takePeriod(readPosition, length, period.data());
    if (!device_->stream->write(period.data(), length)) {
      // The stream went away: the cursor stands still, the program goes on.
      std::lock_guard<std::mutex> lock(mutex_);
      playing_ = false;
      continue;
    }
    readPosition = (readPosition + length) % size_;
    fed += length;
    const bool short_ = fed > unlockedBytes_.load();
    if (short_ && !starved) underruns.fetch_add(1);
    starved = short_;
    // The play cursor is what the stream has played: what it was handed,
    // less what it still holds (its buffer would otherwise make the cursor
    // leap ahead of the sound at every start).
    uint64_t heldBytes = device_->stream->heldBytes();
    if (heldBytes >= size_) heldBytes = size_ - 4;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!repositioned_) playCursor_.store((readPosition + size_ - static_cast<DWORD>(heldBytes)) % size_);
    if (!looping_ && readPosition == 0) playing_ = false;
  }
}

bool RingBuffer::awaitWrites(uint64_t needed, std::chrono::steady_clock::time_point until) {
  // Polled: this happens once per buffer, and Unlock, on the program's sound
  // thread, stays free of wake-ups.
  constexpr std::chrono::milliseconds POLL{1};
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (quit_ || !playing_ || restarted_ || repositioned_) return false;
    }
    if (unlockedBytes_.load() >= needed || std::chrono::steady_clock::now() >= until) return true;
    std::this_thread::sleep_for(POLL);
  }
}

DWORD RingBuffer::writeCursor() const {
  const DWORD ahead = std::min(PERIOD_BYTES, size_ - 1);
  return (playCursor_.load() + ahead) % size_;
}

HRESULT RingBuffer::GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursorOut) {
  if (playCursor) *playCursor = playCursor_.load();
  if (writeCursorOut) *writeCursorOut = writeCursor();
  return DS_OK;
}

HRESULT RingBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* region1, LPDWORD bytes1, LPVOID* region2,
                         LPDWORD bytes2, DWORD flags) {
  return lockRing(written_.data(), size_, offset, bytes, writeCursor(), region1, bytes1, region2, bytes2,
                  flags);
}

HRESULT RingBuffer::Unlock(LPVOID region1, DWORD bytes1, LPVOID region2, DWORD bytes2) {
  const HRESULT checked = unlockRing(written_.data(), size_, region1, bytes1, region2, bytes2);
  if (checked != DS_OK) return checked;
  publish(static_cast<const uint8_t*>(region1), bytes1);
  if (region2) publish(static_cast<const uint8_t*>(region2), bytes2);
  unlockedBytes_.fetch_add(static_cast<uint64_t>(bytes1) + (region2 ? bytes2 : 0));
  return DS_OK;
}

HRESULT RingBuffer::Play(DWORD reserved, DWORD, DWORD flags) {
  if (reserved != 0) return DSERR_INVALIDPARAM;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    playing_ = true;
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    unlockedBytes_.store(0);
    restarted_ = true;
    playedAt_ = std::chrono::steady_clock::now();
  }
  wake_.notify_all();
  return DS_OK;
}

HRESULT RingBuffer::SetCurrentPosition(DWORD position) {
  if (position >= size_) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(mutex_);
  playCursor_.store(position);
  repositioned_ = true;
  return DS_OK;
}

HRESULT RingBuffer::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  playing_ = false;
  return DS_OK;
}

HRESULT RingBuffer::Restore() { return DS_OK; }

ULONG RingBuffer::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  feeder_.join();
  device_->hasBuffer = false;
  device_->Release();
  delete this;
  return 0;
}

}  // namespace

#ifdef VORNADEL_SOUND_SERVER
HRESULT createServerDevice(IDirectSound8** device) {
  pa_sample_spec sampleFormat{};
  sampleFormat.format = PA_SAMPLE_S16LE;
  sampleFormat.rate = 44100;
  sampleFormat.channels = 2;
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<uint32_t>(-1);
  attributes.tlength = SERVER_BUFFER_BYTES;
  attributes.prebuf = static_cast<uint32_t>(-1);
  attributes.minreq = PERIOD_BYTES;
  attributes.fragsize = static_cast<uint32_t>(-1);
  int error = 0;
  pa_simple* stream = pa_simple_new(nullptr, "Vornadel", PA_STREAM_PLAYBACK, nullptr, "Playback",
                                    &sampleFormat, nullptr, &attributes, &error);
  // No reachable server: no default device.
  if (!stream) return DSERR_NODRIVER;
  auto* owned = new ServerStream(stream);
  *device = new RingDevice(owned, owned, RING_START_WAIT);
  deviceMade.store(true);
  return DS_OK;
}
#else
// Built without the sound server's library (a cross build for another
// processor, WebAssembly): no default device; renders use a stream's.
HRESULT createServerDevice(IDirectSound8**) { return DSERR_NODRIVER; }
#endif

HRESULT StreamSoundDevice::create(IDirectSound8** device) {
  *device = new RingDevice(stream_, nullptr, startWait_);
  return DS_OK;
}

void reportUnderruns() {
  if (!deviceMade.load()) return;
  std::fprintf(stderr, "underruns: %llu\n", static_cast<unsigned long long>(underruns.load()));
}
