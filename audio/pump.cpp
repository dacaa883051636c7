// The output pump: renders 100-frame blocks from the sources into the ring
// while less than an eighth of the buffer is queued ahead of the play cursor.
#include "audio/audio_output.h"
#include "audio/pcm.h"
#include "support/runtime.h"
#include "synth/instrument.h"

namespace {

constexpr float LEVEL_SCALE = 0.02f;

inline float magnitude(float x) { return __builtin_fabsf(x); }

}  // namespace

bool DirectSoundOutput::pump() {
  if (hasEnoughQueued()) {
    Sleep(1);
    return false;
  }
  clearMix();
  const StereoBlock pair{left, right};
  for (Instrument* source : sources) {
    if (source) source->render(pair);
  }
  deliverBlock();
  return true;
}

void DirectSoundOutput::clearMix() {
  fillBytes(left, 0, PUMP_FRAMES * sizeof(float));
  fillBytes(right, 0, PUMP_FRAMES * sizeof(float));
}

void DirectSoundOutput::deliverBlock() {
  convertBlock();
  writeConvertedBlock();
}

void DirectSoundOutput::writeConvertedBlock() {
  // The count wraps after 2^31 frames (13.5 hours): added as unsigned, so the
  // wrap is defined, and every reader takes differences modulo 2^32.
  framesRendered = static_cast<int32_t>(static_cast<uint32_t>(framesRendered) + PUMP_FRAMES);
  writeBlock(pcm);
}

void DirectSoundOutput::convertBlock() {
  const float* inLeft = left;
  const float* inRight = right;
  int16_t* out = pcm;
  float sum = 0.0f;
  for (int i = 0; i < PUMP_FRAMES; ++i) {
    const float l = inLeft[i];
    const float r = inRight[i];
    sum = (magnitude(l) + sum) + magnitude(r);
    out[2 * i] = toPcm(l);
    out[2 * i + 1] = toPcm(r);
  }
  lastLevel = sum * LEVEL_SCALE;
}

uint32_t DirectSoundOutput::queuedBytes(DWORD* playCursor) {
  DWORD play = 0;
  DWORD write = 0;
  buffer->GetCurrentPosition(&play, &write);
  if (playCursor) *playCursor = play;
  const uint32_t size = static_cast<uint32_t>(bufferBytes);
  // Modulo the ring: after an underrun the play cursor is ahead of us and
  // the distance reads as an almost full buffer.
  return writePosition >= play ? writePosition - play : writePosition + size - play;
}

bool DirectSoundOutput::hasEnoughQueued() {
  // No buffer, nothing to fill: the caller sleeps instead of rendering.
  if (!buffer) return true;
  return queuedBytes(nullptr) >= static_cast<uint32_t>(bufferBytes) / 8;
}

bool DirectSoundOutput::writeBlock(const int16_t* block) {
  if (!buffer) return false;
  void* region1 = nullptr;
  void* region2 = nullptr;
  DWORD bytes1 = 0;
  DWORD bytes2 = 0;
  HRESULT result = buffer->Lock(writePosition, PUMP_BLOCK_BYTES, &region1, &bytes1, &region2, &bytes2, 0);
  if (result == DSERR_BUFFERLOST) {
    buffer->Restore();
    result = buffer->Lock(writePosition, PUMP_BLOCK_BYTES, &region1, &bytes1, &region2, &bytes2, 0);
  }
  if (result != DS_OK) {
    releaseBuffer();
    return false;
  }
  // A block that wraps at the end of the ring continues at its start.
  const auto* bytes = reinterpret_cast<const uint8_t*>(block);
  copyBytes(region1, bytes, bytes1);
  if (region2) copyBytes(region2, bytes + bytes1, bytes2);
  if (buffer->Unlock(region1, bytes1, region2, bytes2) != DS_OK) {
    releaseBuffer();
    return false;
  }
  writePosition = (writePosition + PUMP_BLOCK_BYTES) % static_cast<uint32_t>(bufferBytes);
  return true;
}
