// The default device on Linux: one playback stream on the PulseAudio-protocol
// sound server. The buffer is a ring in memory; a feeder thread hands the
// server small periods from the play cursor on and advances the cursor as
// each period is taken, so the cursor moves at the server's pace.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound_devices.h"

namespace {

constexpr DWORD PERIOD_BYTES = 441 * 4;             // 10 ms of 16-bit stereo at 44100 Hz
constexpr uint32_t SERVER_BUFFER_BYTES = 4 * 1764;  // 40 ms held by the server

class ServerDevice;

// Underruns of every server buffer of the process: periods that reached
// bytes the program had not yet written since Play (a run of such periods
// counts once). Reported at exit.
std::atomic<uint64_t> underruns{0};
std::atomic<bool> deviceMade{false};

class ServerBuffer final : public IDirectSoundBuffer {
 public:
  ServerBuffer(ServerDevice* device, DWORD size);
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

  ServerDevice* device_;
  std::vector<uint8_t> ring_;
  std::atomic<DWORD> playCursor_{0};
  // Bytes the program has written since Play; the feeder compares what it
  // has handed out with this. Lock-free: Unlock runs on the audio path.
  std::atomic<uint64_t> written_{0};
  bool restarted_ = false;  // Play happened: the feeder restarts its count
  std::mutex mutex_;
  std::condition_variable wake_;
  bool playing_ = false;
  bool looping_ = false;
  bool quit_ = false;
  bool repositioned_ = false;  // the feeder reads from playCursor_ next
  std::thread feeder_;
};

class ServerDevice final : public IDirectSound8 {
 public:
  explicit ServerDevice(pa_simple* stream) : stream(stream) {}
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
    *buffer = new ServerBuffer(this, description->dwBufferBytes);
    return DS_OK;
  }
  ULONG Release() override {
    const int left = references.fetch_sub(1) - 1;
    if (left == 0) {
      pa_simple_free(stream);
      delete this;
    }
    return static_cast<ULONG>(left);
  }
  void addReference() { references.fetch_add(1); }

  pa_simple* stream;
  bool hasBuffer = false;

 private:
  ~ServerDevice() = default;
  std::atomic<int> references{1};
};

ServerBuffer::ServerBuffer(ServerDevice* device, DWORD size) : device_(device), ring_(size, 0) {
  feeder_ = std::thread([this] { feed(); });
}

void ServerBuffer::feed() {
  std::vector<uint8_t> period(PERIOD_BYTES);
  const DWORD size = static_cast<DWORD>(ring_.size());
  DWORD readPosition = 0;  // where the next period comes from
  uint64_t fed = 0;        // bytes handed to the server since Play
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
      }
      // A one-shot buffer plays to its end and stops there.
      if (!looping_ && size - readPosition < length) length = size - readPosition;
    }
    const DWORD first = std::min(length, size - readPosition);
    std::copy(ring_.begin() + readPosition, ring_.begin() + readPosition + first, period.begin());
    std::copy(ring_.begin(), ring_.begin() + (length - first), period.begin() + first);
    int error = 0;
    if (pa_simple_write(device_->stream, period.data(), length, &error) < 0) {
      // The server went away: the cursor stands still, the program goes on.
      std::lock_guard<std::mutex> lock(mutex_);
      playing_ = false;
      continue;
    }
    readPosition = (readPosition + length) % size;
    fed += length;
    const bool short_ = fed > written_.load();
    if (short_ && !starved) underruns.fetch_add(1);
    starved = short_;
    // The play cursor is what the server has played: what it was handed,
    // less what it still holds (its buffer would otherwise make the cursor
    // leap ahead of the sound at every start).
    const pa_usec_t held = pa_simple_get_latency(device_->stream, &error);
    uint64_t heldBytes = held == static_cast<pa_usec_t>(-1) ? 0 : held * 44100 / 1000000 * 4;
    if (heldBytes >= size) heldBytes = size - 4;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!repositioned_) playCursor_.store((readPosition + size - static_cast<DWORD>(heldBytes)) % size);
    if (!looping_ && readPosition == 0) playing_ = false;
  }
}

DWORD ServerBuffer::writeCursor() const {
  const DWORD size = static_cast<DWORD>(ring_.size());
  const DWORD ahead = std::min(PERIOD_BYTES, size - 1);
  return (playCursor_.load() + ahead) % size;
}

HRESULT ServerBuffer::GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursorOut) {
  if (playCursor) *playCursor = playCursor_.load();
  if (writeCursorOut) *writeCursorOut = writeCursor();
  return DS_OK;
}

HRESULT ServerBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* region1, LPDWORD bytes1, LPVOID* region2,
                           LPDWORD bytes2, DWORD flags) {
  return lockRing(ring_.data(), static_cast<DWORD>(ring_.size()), offset, bytes, writeCursor(), region1,
                  bytes1, region2, bytes2, flags);
}

HRESULT ServerBuffer::Unlock(LPVOID region1, DWORD bytes1, LPVOID region2, DWORD bytes2) {
  const HRESULT checked =
      unlockRing(ring_.data(), static_cast<DWORD>(ring_.size()), region1, bytes1, region2, bytes2);
  if (checked == DS_OK) written_.fetch_add(static_cast<uint64_t>(bytes1) + (region2 ? bytes2 : 0));
  return checked;
}

HRESULT ServerBuffer::Play(DWORD reserved, DWORD, DWORD flags) {
  if (reserved != 0) return DSERR_INVALIDPARAM;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    playing_ = true;
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    written_.store(0);
    restarted_ = true;
  }
  wake_.notify_all();
  return DS_OK;
}

HRESULT ServerBuffer::SetCurrentPosition(DWORD position) {
  if (position >= ring_.size()) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> lock(mutex_);
  playCursor_.store(position);
  repositioned_ = true;
  return DS_OK;
}

HRESULT ServerBuffer::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  playing_ = false;
  return DS_OK;
}

HRESULT ServerBuffer::Restore() { return DS_OK; }

ULONG ServerBuffer::Release() {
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
  pa_simple* stream = pa_simple_new(nullptr, "Vornadel", PA_STREAM_PLAYBACK, nullptr, "Playback", &sampleFormat,
                                    nullptr, &attributes, &error);
  // No reachable server: no default device.
  if (!stream) return DSERR_NODRIVER;
  *device = new ServerDevice(stream);
  deviceMade.store(true);
  return DS_OK;
}

void reportUnderruns() {
  if (!deviceMade.load()) return;
  std::fprintf(stderr, "underruns: %llu\n", static_cast<unsigned long long>(underruns.load()));
}
