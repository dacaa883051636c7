// The substitution point behind DirectSoundCreate8, the ring rules every
// stand-in buffer shares, and the scripted and capture devices.
#include "platform/sound_devices.h"

#include <cstring>

HRESULT createServerDevice(IDirectSound8** device);  // platform/server_device.cpp

namespace {

// Null until setSoundDevice passes a provider; while null, DirectSoundCreate8 falls back to the
// sound server's device.
SoundDeviceProvider* currentProvider = nullptr;

// Largest ring DirectSound allows, and the smallest (one frame of 16-bit stereo).
constexpr DWORD MAX_RING_BYTES = 0x0FFFFFFF;
// Below one 4-byte frame a ring could not hold a single sample pair, so checkDescription rejects
// it.
constexpr DWORD MIN_RING_BYTES = 4;

}  // namespace

void setSoundDevice(SoundDeviceProvider* provider) { currentProvider = provider; }

// The out-pointer is checked and cleared first, so every later failure leaves the caller with null
// rather than whatever it passed in.
HRESULT DirectSoundCreate8(LPCGUID deviceId, IDirectSound8** device, IUnknown* outer) {
  if (!device) return DSERR_INVALIDPARAM;
  *device = nullptr;
  if (outer) return DSERR_INVALIDPARAM;
  // Only the default playback device exists here.
  if (deviceId && std::memcmp(deviceId, &GUID_NULL, sizeof(GUID)) != 0) return DSERR_NODRIVER;
  return currentProvider ? currentProvider->create(device) : createServerDevice(device);
}

// Only 16-bit stereo PCM at 44100 Hz passes, the one format the ring device's 4-byte frames and
// 441-frame periods assume; the averages must agree too, 44100 × 4 = 176400 bytes per second.
HRESULT checkDescription(const DSBUFFERDESC* description) {
  if (!description || description->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
  const WAVEFORMATEX* format = description->lpwfxFormat;
  if (!format) return DSERR_INVALIDPARAM;
  // Example: a request for 3 bytes or for 0x10000000 bytes is refused before the format is looked
  // at.
  if (description->dwBufferBytes < MIN_RING_BYTES || description->dwBufferBytes > MAX_RING_BYTES) {
    return DSERR_INVALIDPARAM;
  }
  if (format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels != 2 || format->nSamplesPerSec != 44100 ||
      format->wBitsPerSample != 16 || format->nBlockAlign != 4 || format->nAvgBytesPerSec != 176400) {
    return DSERR_BADFORMAT;
  }
  return DS_OK;
}

// Turns an offset and length into at most two regions of the ring. Example: size 8000, offset
// 7000, bytes 2000 gives region1 at ring+7000 with 1000 bytes, region2 at ring with the other
// 1000.
HRESULT lockRing(uint8_t* ring, DWORD size, DWORD offset, DWORD bytes, DWORD writeCursor, LPVOID* region1,
                 LPDWORD bytes1, LPVOID* region2, LPDWORD bytes2, DWORD flags) {
  if (!region1 || !bytes1) return DSERR_INVALIDPARAM;
  // The flags override the caller's numbers: FROMWRITECURSOR starts at the device's write cursor,
  // ENTIREBUFFER takes the whole ring, which wraps whenever that offset is not 0.
  if (flags & DSBLOCK_FROMWRITECURSOR) offset = writeCursor;
  if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
  if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
  // A range that wraps needs both second-region out-parameters; one that fits may leave them null.
  if (offset + bytes > size && (!region2 || !bytes2)) return DSERR_INVALIDPARAM;
  const DWORD first = offset + bytes > size ? size - offset : bytes;
  *region1 = ring + offset;
  *bytes1 = first;
  // Without a wrap the second region comes back null with 0 bytes.
  if (region2) *region2 = first < bytes ? ring : nullptr;
  if (bytes2) *bytes2 = bytes - first;
  return DS_OK;
}

HRESULT unlockRing(const uint8_t* ring, DWORD size, LPVOID region1, DWORD bytes1, LPVOID region2,
                   DWORD bytes2) {
  // Only checks bounds: the regions need not be the ones Lock handed out. A start at the very end
  // passes only with 0 bytes.
  auto inside = [ring, size](LPVOID region, DWORD bytes) {
    const auto* start = static_cast<const uint8_t*>(region);
    // The subtraction runs only after the start is known to lie within the ring, so it is never
    // negative.
    return start >= ring && start <= ring + size && bytes <= static_cast<DWORD>(ring + size - start);
  };
  if (!region1 || !inside(region1, bytes1)) return DSERR_INVALIDPARAM;
  if (region2 && !inside(region2, bytes2)) return DSERR_INVALIDPARAM;
  return DS_OK;
}

// ---- Scripted device ----

ScriptedSoundDevice::ScriptedSoundDevice() {
  device_.owner = this;
  buffer_.owner = this;
}

// Every call is counted, failing ones too; success hands out the same embedded device each time
// and marks it live again.
HRESULT ScriptedSoundDevice::create(IDirectSound8** device) {
  ++creates;
  if (FAILED(createResult)) return createResult;
  device_.released = false;
  *device = &device_;
  return DS_OK;
}

HRESULT ScriptedSoundDevice::Device::SetCooperativeLevel(HWND window, DWORD level) {
  if (released) ++owner->usesAfterRelease;
  owner->window = window;
  owner->cooperativeLevel = level;
  return owner->cooperativeLevelResult;
}

HRESULT ScriptedSoundDevice::Device::CreateSoundBuffer(const DSBUFFERDESC* description,
                                                       IDirectSoundBuffer** buffer, IUnknown*) {
  if (released) ++owner->usesAfterRelease;
  *buffer = nullptr;
  // The request is recorded before the scripted failure and the check, so a test sees what was
  // asked even when creation fails.
  owner->description = *description;
  if (description->lpwfxFormat) owner->format = *description->lpwfxFormat;
  // The format was copied separately just above; the stored description keeps no pointer into the
  // caller's memory.
  owner->description.lpwfxFormat = nullptr;  // pointed at the caller's stack
  if (FAILED(owner->createBufferResult)) return owner->createBufferResult;
  const HRESULT checked = checkDescription(description);
  if (FAILED(checked)) return checked;
  // Each successful creation replaces the ring with a zeroed one of the new size.
  owner->ring.assign(description->dwBufferBytes, 0);
  owner->buffer_.released = false;
  *buffer = &owner->buffer_;
  return DS_OK;
}

ULONG ScriptedSoundDevice::Device::Release() {
  if (released) ++owner->usesAfterRelease;
  released = true;
  ++owner->deviceReleases;
  return 0;
}

// Every buffer method goes through here, so each call on a released buffer is counted once, a
// second Release included.
bool ScriptedSoundDevice::Buffer::gone() {
  if (released) ++owner->usesAfterRelease;
  return released;
}

HRESULT ScriptedSoundDevice::Buffer::GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) {
  if (gone()) return DSERR_INVALIDCALL;
  if (playCursor) *playCursor = owner->playCursor;
  // The write cursor equals the play cursor, so a FROMWRITECURSOR lock starts where the test
  // placed the play cursor.
  if (writeCursor) *writeCursor = owner->playCursor;
  return DS_OK;
}

HRESULT ScriptedSoundDevice::Buffer::Lock(DWORD offset, DWORD bytes, LPVOID* region1, LPDWORD bytes1,
                                          LPVOID* region2, LPDWORD bytes2, DWORD flags) {
  if (gone()) return DSERR_INVALIDCALL;
  ++owner->locks;
  // Records offset and length as passed, before lockRing applies the flags.
  owner->lastLockOffset = offset;
  owner->lastLockBytes = bytes;
  // Example: lostLocks 2 makes the next two calls report DSERR_BUFFERLOST; the third reaches
  // lockResult, then lockRing.
  if (owner->lostLocks > 0) {
    --owner->lostLocks;
    return DSERR_BUFFERLOST;
  }
  if (FAILED(owner->lockResult)) return owner->lockResult;
  return lockRing(owner->ring.data(), static_cast<DWORD>(owner->ring.size()), offset, bytes,
                  owner->playCursor, region1, bytes1, region2, bytes2, flags);
}

HRESULT ScriptedSoundDevice::Buffer::Unlock(LPVOID region1, DWORD bytes1, LPVOID region2, DWORD bytes2) {
  if (gone()) return DSERR_INVALIDCALL;
  ++owner->unlocks;
  if (FAILED(owner->unlockResult)) return owner->unlockResult;
  return unlockRing(owner->ring.data(), static_cast<DWORD>(owner->ring.size()), region1, bytes1, region2,
                    bytes2);
}

HRESULT ScriptedSoundDevice::Buffer::Play(DWORD, DWORD, DWORD flags) {
  if (gone()) return DSERR_INVALIDCALL;
  ++owner->plays;
  owner->playFlags = flags;
  // A scripted failure still counts the call and records the flags, but leaves playing unchanged.
  if (owner->playResult != DS_OK) return owner->playResult;
  owner->playing = true;
  return DS_OK;
}

HRESULT ScriptedSoundDevice::Buffer::SetCurrentPosition(DWORD position) {
  if (gone()) return DSERR_INVALIDCALL;
  ++owner->positionSets;
  // Recorded before the range check, so a rejected position is still visible to the test.
  owner->positionSet = position;
  if (position >= owner->ring.size()) return DSERR_INVALIDPARAM;
  owner->playCursor = position;
  return DS_OK;
}

HRESULT ScriptedSoundDevice::Buffer::Stop() {
  if (gone()) return DSERR_INVALIDCALL;
  ++owner->stops;
  owner->playing = false;
  return DS_OK;
}

HRESULT ScriptedSoundDevice::Buffer::Restore() {
  if (gone()) return DSERR_INVALIDCALL;
  ++owner->restores;
  return DS_OK;
}

ULONG ScriptedSoundDevice::Buffer::Release() {
  if (gone()) return 0;
  released = true;
  owner->playing = false;
  ++owner->bufferReleases;
  return 0;
}

// ---- Capture device ----

HRESULT CaptureSoundDevice::create(IDirectSound8** device) {
  // Wires the owners on every call; each call hands out the same device.
  device_.owner = this;
  buffer_.owner = this;
  *device = &device_;
  return DS_OK;
}

HRESULT CaptureSoundDevice::Device::SetCooperativeLevel(HWND, DWORD) { return DS_OK; }

HRESULT CaptureSoundDevice::Device::CreateSoundBuffer(const DSBUFFERDESC* description,
                                                      IDirectSoundBuffer** buffer, IUnknown*) {
  *buffer = nullptr;
  const HRESULT checked = checkDescription(description);
  if (FAILED(checked)) return checked;
  Buffer& ring = owner->buffer_;
  // A new buffer resets the single embedded one, so a handle from an earlier creation sees the new
  // ring and a stopped cursor.
  ring.ring.assign(description->dwBufferBytes, 0);
  ring.cursor = 0;
  ring.playing = false;
  *buffer = &ring;
  return DS_OK;
}

// Release does nothing: the device stays usable for the provider's lifetime.
ULONG CaptureSoundDevice::Device::Release() { return 0; }

HRESULT CaptureSoundDevice::Buffer::GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) {
  if (playCursor) *playCursor = cursor;
  if (writeCursor) *writeCursor = cursor;
  return DS_OK;
}

HRESULT CaptureSoundDevice::Buffer::Lock(DWORD offset, DWORD bytes, LPVOID* region1, LPDWORD bytes1,
                                         LPVOID* region2, LPDWORD bytes2, DWORD flags) {
  return lockRing(ring.data(), static_cast<DWORD>(ring.size()), offset, bytes, cursor, region1, bytes1,
                  region2, bytes2, flags);
}

HRESULT CaptureSoundDevice::Buffer::Unlock(LPVOID region1, DWORD bytes1, LPVOID region2, DWORD bytes2) {
  const HRESULT checked =
      unlockRing(ring.data(), static_cast<DWORD>(ring.size()), region1, bytes1, region2, bytes2);
  if (FAILED(checked)) return checked;
  // Played at once: the cursor follows the end of what was just written.
  const auto* first = static_cast<const uint8_t*>(region1);
  const auto* second = static_cast<const uint8_t*>(region2);
  // Only bytes unlocked while playing are kept; bytes unlocked before Play still move the cursor
  // but are dropped.
  if (playing) {
    owner->written.insert(owner->written.end(), first, first + bytes1);
    if (second) owner->written.insert(owner->written.end(), second, second + bytes2);
    // Stored after the append with release order, for the watching thread.
    owner->writtenBytes.store(owner->written.size(), std::memory_order_release);
  }
  // Example: ring 8000, region1 at 7000 with 1000 bytes and no region2 ends at 8000, so the cursor
  // wraps to 0; with region2 of 500 bytes it lands on 500.
  const uint8_t* end = second ? second + bytes2 : first + bytes1;
  cursor = static_cast<DWORD>(end - ring.data()) % static_cast<DWORD>(ring.size());
  return DS_OK;
}

HRESULT CaptureSoundDevice::Buffer::Play(DWORD, DWORD, DWORD) {
  playing = true;
  return DS_OK;
}

HRESULT CaptureSoundDevice::Buffer::SetCurrentPosition(DWORD position) {
  if (position >= ring.size()) return DSERR_INVALIDPARAM;
  cursor = position;
  return DS_OK;
}

HRESULT CaptureSoundDevice::Buffer::Stop() {
  playing = false;
  return DS_OK;
}

HRESULT CaptureSoundDevice::Buffer::Restore() { return DS_OK; }

// Only stops capturing; the ring stays and the next CreateSoundBuffer resets it.
ULONG CaptureSoundDevice::Buffer::Release() {
  playing = false;
  return 0;
}
