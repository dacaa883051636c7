// The audio output: an interface the synthesizer sees, and its one
// implementation on a looping DirectSound buffer.
#pragma once
#include <cstdint>

#include "platform/win32.h"
#include "records/constants.h"

struct Instrument;

class AudioOutput {
 public:
  // Slot order is part of the design: open, addSource, removeSource, pump,
  // start, stop, framePosition, clear, level; close comes after them all.
  virtual bool open(HWND window, int32_t bufferMs) {
    (void)window;
    (void)bufferMs;
    return true;
  }
  virtual void addSource(Instrument* source) { (void)source; }
  virtual void removeSource(Instrument* source) { (void)source; }
  virtual bool pump() { return false; }
  virtual bool start() { return true; }
  virtual void stop() {}
  virtual int32_t framePosition() { return 0; }
  virtual bool clear() { return true; }
  virtual float level() { return 0.0f; }
  // Gives the buffer and the device back; nothing plays afterwards.
  virtual void close() {}
};

// Frames rendered since start; the program's only clock.
extern int32_t framesRendered;

constexpr int32_t DEFAULT_BUFFER_BYTES = 176400;  // one second of 16-bit stereo at 44100 Hz
constexpr int32_t PUMP_BLOCK_BYTES = PUMP_FRAMES * 4;

class DirectSoundOutput : public AudioOutput {
 public:
  DirectSoundOutput();
  // Closes the device and gives back the mix blocks too (a Player that made
  // its output destroys it so); the output is not used afterwards.
  void release();
  bool open(HWND window, int32_t bufferMs) override;
  void addSource(Instrument* source) override;
  void removeSource(Instrument* source) override;
  bool pump() override;
  bool start() override;
  void stop() override;
  int32_t framePosition() override;
  bool clear() override;
  float level() override;
  void close() override;

  bool hasEnoughQueued();
  // Bytes written ahead of the play cursor (which goes to *playCursor when
  // asked); needs a buffer.
  uint32_t queuedBytes(DWORD* playCursor);
  bool writeBlock(const int16_t* block);
  // The steps of pump around the sources' render, for outputs that pump
  // their own way (the player tool, the playback benchmark): clearMix zeroes
  // left/right; deliverBlock converts them, advances framesRendered by a
  // block and writes the block; convertBlock alone turns left/right into
  // pcm and lastLevel.
  void clearMix();
  void deliverBlock();
  void convertBlock();
  // The second half of deliverBlock: advances framesRendered by a block and
  // writes pcm as it stands (an output may change it after convertBlock).
  void writeConvertedBlock();

 private:
  bool createBuffer();
  void releaseBuffer();

 public:
  IDirectSound8* device;
  IDirectSoundBuffer* buffer;
  uint32_t writePosition;
  int32_t bufferBytes;
  float* left;
  float* right;
  int16_t* pcm;
  float lastLevel;
  Instrument* sources[MAX_SOURCES];
};
