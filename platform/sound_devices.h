// What stands behind DirectSoundCreate8 on Linux: the sound server by
// default, or a device a test or the offline renderer puts there.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/standin.h"

struct SoundDeviceProvider {
  virtual HRESULT create(IDirectSound8** device) = 0;

 protected:
  ~SoundDeviceProvider() = default;
};

// Every later DirectSoundCreate8 asks provider; null restores the sound
// server. The provider must outlive the devices it made.
void setSoundDevice(SoundDeviceProvider* provider);

// Where the ring device's feeder thread hands its periods: the sound
// server's stream, or a test's.
class PlaybackStream {
 public:
  // Hands over one period of 16-bit stereo; returns when the stream has room
  // for the next, which paces playback. False: the stream is gone.
  virtual bool write(const uint8_t* bytes, DWORD length) = 0;
  // Bytes handed over that have not been played yet.
  virtual uint64_t heldBytes() = 0;

 protected:
  ~PlaybackStream() = default;
};

// How long after Play the ring device's feeder waits at most for the
// program's first 40 ms of sound before it hands the ring on as it stands.
constexpr std::chrono::milliseconds RING_START_WAIT{200};

// The sound server's device (a ring in memory, a feeder thread that hands
// it to the stream period by period from the play cursor on) playing into
// `stream` instead of the server. The stream must outlive the devices.
// `startWait`: as RING_START_WAIT, for a test's stream.
class StreamSoundDevice final : public SoundDeviceProvider {
 public:
  explicit StreamSoundDevice(PlaybackStream* stream, std::chrono::milliseconds startWait = RING_START_WAIT)
      : stream_(stream), startWait_(startWait) {}
  HRESULT create(IDirectSound8** device) override;

 private:
  PlaybackStream* stream_;
  std::chrono::milliseconds startWait_;
};

// Prints how often the sound server's device ran out of written sound, if
// the process made one; ExitProcess calls it.
void reportUnderruns();

// Lock on a ring of size bytes as DirectSound defines it: offset and length
// checked, a second region when the range runs past the end.
HRESULT lockRing(uint8_t* ring, DWORD size, DWORD offset, DWORD bytes, DWORD writeCursor, LPVOID* region1,
                 LPDWORD bytes1, LPVOID* region2, LPDWORD bytes2, DWORD flags);
// Unlock's check: both regions lie inside the ring.
HRESULT unlockRing(const uint8_t* ring, DWORD size, LPVOID region1, DWORD bytes1, LPVOID region2,
                   DWORD bytes2);
// The description and format DirectSound accepts for a PCM buffer.
HRESULT checkDescription(const DSBUFFERDESC* description);

// A device whose every answer the test scripts and whose every use it can
// inspect. One device and one buffer; both stay in memory after Release, so
// any use of a released one is counted instead of crashing.
class ScriptedSoundDevice final : public SoundDeviceProvider {
 public:
  ScriptedSoundDevice();
  HRESULT create(IDirectSound8** device) override;

  // Answers.
  HRESULT createResult = DS_OK;
  HRESULT cooperativeLevelResult = DS_OK;
  HRESULT createBufferResult = DS_OK;
  HRESULT playResult = DS_OK;
  int lostLocks = 0;             // the next this many Lock calls report DSERR_BUFFERLOST
  HRESULT lockResult = DS_OK;    // then Lock answers this
  HRESULT unlockResult = DS_OK;  // and Unlock this
  DWORD playCursor = 0;          // where the device plays; moved by the test

  // What was asked.
  HWND window = nullptr;
  DWORD cooperativeLevel = 0;
  DSBUFFERDESC description{};
  WAVEFORMATEX format{};
  std::vector<uint8_t> ring;
  int creates = 0;
  int deviceReleases = 0;
  int bufferReleases = 0;
  int locks = 0;
  int unlocks = 0;
  int restores = 0;
  int plays = 0;
  int stops = 0;
  int positionSets = 0;
  DWORD lastLockOffset = 0;
  DWORD lastLockBytes = 0;
  DWORD playFlags = 0;
  DWORD positionSet = 0;
  bool playing = false;
  int usesAfterRelease = 0;

 private:
  struct Device final : IDirectSound8 {
    ScriptedSoundDevice* owner;
    bool released = true;
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override;
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                              IUnknown* outer) override;
    ULONG Release() override;
  };
  struct Buffer final : IDirectSoundBuffer {
    ScriptedSoundDevice* owner;
    bool released = true;
    bool gone();
    HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override;
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* region1, LPDWORD bytes1, LPVOID* region2, LPDWORD bytes2,
                 DWORD flags) override;
    HRESULT Unlock(LPVOID region1, DWORD bytes1, LPVOID region2, DWORD bytes2) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT Stop() override;
    HRESULT Restore() override;
    ULONG Release() override;
  };
  Device device_;
  Buffer buffer_;
};

// A device that plays instantly: its play cursor stands where the last
// write ended, so the output renders on every pump, and it keeps every byte
// written while playing, in order (the offline renderer's device).
class CaptureSoundDevice final : public SoundDeviceProvider {
 public:
  HRESULT create(IDirectSound8** device) override;
  std::vector<uint8_t> written;
  // The size of `written`, for a thread other than the writer's to watch.
  std::atomic<uint64_t> writtenBytes{0};

 private:
  struct Device final : IDirectSound8 {
    CaptureSoundDevice* owner;
    HRESULT SetCooperativeLevel(HWND window, DWORD level) override;
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                              IUnknown* outer) override;
    ULONG Release() override;
  };
  struct Buffer final : IDirectSoundBuffer {
    CaptureSoundDevice* owner;
    std::vector<uint8_t> ring;
    DWORD cursor = 0;
    bool playing = false;
    HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override;
    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* region1, LPDWORD bytes1, LPVOID* region2, LPDWORD bytes2,
                 DWORD flags) override;
    HRESULT Unlock(LPVOID region1, DWORD bytes1, LPVOID region2, DWORD bytes2) override;
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
    HRESULT SetCurrentPosition(DWORD position) override;
    HRESULT Stop() override;
    HRESULT Restore() override;
    ULONG Release() override;
  };
  Device device_{};
  Buffer buffer_{};
};
