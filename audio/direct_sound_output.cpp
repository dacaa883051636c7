// DirectSoundOutput: the default device through one looping secondary buffer
// of 16-bit stereo PCM at 44100 Hz.
#include "audio/audio_output.h"
#include "support/runtime.h"

int32_t framesRendered = 0;

namespace {

constexpr int32_t BYTES_PER_SECOND = 176400;  // 44100 frames of 4 bytes
constexpr DWORD BUFFER_FLAGS = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GLOBALFOCUS | DSBCAPS_GETCURRENTPOSITION2;
static_assert(BUFFER_FLAGS == 0x18100);

}  // namespace

DirectSoundOutput::DirectSoundOutput()
    : device(nullptr),
      buffer(nullptr),
      writePosition(0),
      bufferBytes(DEFAULT_BUFFER_BYTES),
      left(heapArray<float>(PUMP_FRAMES)),
      right(heapArray<float>(PUMP_FRAMES)),
      pcm(heapArray<int16_t>(2 * PUMP_FRAMES)),
      lastLevel(0.0f) {
  framesRendered = 0;
  for (Instrument*& slot : sources) slot = nullptr;
}

void DirectSoundOutput::release() {
  close();
  heapFree(left);
  heapFree(right);
  heapFree(pcm);
  left = right = nullptr;
  pcm = nullptr;
}

void DirectSoundOutput::releaseBuffer() {
  // Once released the buffer is gone for good: every later call sees null
  // and does nothing.
  buffer->Release();
  buffer = nullptr;
}

bool DirectSoundOutput::open(HWND window, int32_t bufferMs) {
  // A second open replaces the first device rather than keeping two streams.
  close();

  if (FAILED(DirectSoundCreate8(nullptr, &device, nullptr))) {
    device = nullptr;
    MessageBoxA(nullptr, "Couldn't create DirectSound object!", "Error", MB_ICONERROR);
    return false;
  }
  if (FAILED(device->SetCooperativeLevel(window, DSSCL_NORMAL))) {
    device->Release();
    device = nullptr;
    MessageBoxA(nullptr, "Couldn't set cooperative level for sound!", "Error", MB_ICONERROR);
    return false;
  }
  // int32 arithmetic as the machine does it (a product past 2^31 wraps).
  bufferBytes =
      static_cast<int32_t>(static_cast<uint32_t>(bufferMs) * static_cast<uint32_t>(BYTES_PER_SECOND)) / 1000;
  return createBuffer();
}

bool DirectSoundOutput::createBuffer() {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = SAMPLE_RATE;
  format.nAvgBytesPerSec = BYTES_PER_SECOND;
  format.nBlockAlign = 4;
  format.wBitsPerSample = 16;
  format.cbSize = 0;

  DSBUFFERDESC description{};
  // The size of the record as this build lays it out (40 bytes on x86-64):
  // the device refuses any size it does not know.
  description.dwSize = sizeof(DSBUFFERDESC);
  description.dwFlags = BUFFER_FLAGS;
  description.dwBufferBytes = static_cast<DWORD>(bufferBytes);
  description.dwReserved = 0;
  description.lpwfxFormat = &format;
  description.guid3DAlgorithm = GUID_NULL;

  if (FAILED(device->CreateSoundBuffer(&description, &buffer, nullptr))) {
    buffer = nullptr;
    MessageBoxA(nullptr, "Could Not Create Direct Sound Buffer", "Error!", MB_OK);
    return false;
  }
  return true;
}

void DirectSoundOutput::addSource(Instrument* source) {
  for (Instrument*& slot : sources) {
    if (!slot) {
      slot = source;
      return;
    }
  }
}

void DirectSoundOutput::removeSource(Instrument* source) {
  for (Instrument*& slot : sources) {
    if (slot == source) {
      slot = nullptr;
      return;
    }
  }
}

bool DirectSoundOutput::start() {
  framesRendered = 0;
  // Without a buffer (open failed, or a failure released it) there is
  // nothing to play; the failure was shown when it happened.
  if (!buffer) return false;
  buffer->SetCurrentPosition(0);
  if (buffer->Play(0, 0, DSBPLAY_LOOPING) != DS_OK) {
    MessageBoxA(nullptr, "Could Not Play Direct Sound Buffer", "Error!", MB_OK);
    return false;
  }
  return true;
}

void DirectSoundOutput::stop() {
  if (buffer) buffer->Stop();
}

void DirectSoundOutput::close() {
  if (buffer) releaseBuffer();
  if (device) {
    device->Release();
    device = nullptr;
  }
}

int32_t DirectSoundOutput::framePosition() { return framesRendered; }

float DirectSoundOutput::level() { return lastLevel; }

bool DirectSoundOutput::clear() {
  if (!buffer) return false;
  void* silence = heapAlloc(bufferBytes);
  fillBytes(silence, 0, static_cast<uint32_t>(bufferBytes));

  void* region1 = nullptr;
  void* region2 = nullptr;
  DWORD bytes1 = 0;
  DWORD bytes2 = 0;
  HRESULT result = buffer->Lock(0, static_cast<DWORD>(bufferBytes), &region1, &bytes1, &region2, &bytes2, 0);
  if (result == DSERR_BUFFERLOST) {
    buffer->Restore();
    result = buffer->Lock(0, static_cast<DWORD>(bufferBytes), &region1, &bytes1, &region2, &bytes2, 0);
  }
  if (result != DS_OK) {
    releaseBuffer();
    heapFree(silence);
    return false;
  }
  // A lock of the whole ring from offset 0 never wraps: one region.
  copyBytes(region1, silence, bytes1);
  if (buffer->Unlock(region1, bytes1, region2, bytes2) != DS_OK) {
    releaseBuffer();
    heapFree(silence);
    return false;
  }
  heapFree(silence);
  return true;
}
