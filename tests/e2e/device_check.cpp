// Plays a known sample sequence through DirectSoundOutput on the default
// device (the sound server), for the end-to-end test that records the
// server's monitor: frame n carries left = n mod 30000 + 1, right = -left.
// Prints how far the play cursor moved; exit code 2 when the device would
// not open.
#include <cstdio>

#include "audio/audio_output.h"
#include "support/runtime.h"

namespace {

constexpr int SECONDS = 2;
constexpr int PATTERN_PERIOD = 30000;

// Like the program's, the output lives as long as the process.
DirectSoundOutput* kept = nullptr;

// Writes the sequence as the program's sequencer thread writes the song:
// on a thread of its own at time-critical priority, one block whenever less
// than an eighth of the ring is queued.
struct Writing {
  DirectSoundOutput* output;
  uint64_t cursorTravel;
  uint32_t frames;
  int result;
};

DWORD WINAPI writeSequence(LPVOID parameter) {
  auto* writing = static_cast<Writing*>(parameter);
  DirectSoundOutput& output = *writing->output;
  const int blocks = SECONDS * 441;
  uint32_t frame = 0;
  DWORD firstCursor = 0;
  DWORD unused = 0;
  output.buffer->GetCurrentPosition(&firstCursor, &unused);
  DWORD lastCursor = firstCursor;
  for (int written = 0; written < blocks;) {
    DWORD cursor = 0;
    output.buffer->GetCurrentPosition(&cursor, &unused);
    writing->cursorTravel += (cursor + static_cast<uint32_t>(output.bufferBytes) - lastCursor) %
                             static_cast<uint32_t>(output.bufferBytes);
    lastCursor = cursor;
    if (output.hasEnoughQueued()) {
      Sleep(1);
      continue;
    }
    for (int i = 0; i < PUMP_FRAMES; ++i, ++frame) {
      const int16_t value = static_cast<int16_t>(frame % PATTERN_PERIOD + 1);
      output.pcm[2 * i] = value;
      output.pcm[2 * i + 1] = static_cast<int16_t>(-value);
    }
    if (!output.writeBlock(output.pcm)) {
      writing->result = 3;
      return 0;
    }
    ++written;
  }
  writing->frames = frame;
  return 0;
}

}  // namespace

int main() {
  kept = heapCreate<DirectSoundOutput>();
  DirectSoundOutput& output = *kept;
  if (!output.open(GetForegroundWindow(), 1000) || !output.clear() || !output.start()) return 2;
  Writing writing{&output, 0, 0, 0};
  HANDLE thread = CreateThread(nullptr, 0, writeSequence, &writing, 0, nullptr);
  if (!thread) return 4;
  SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  if (writing.result != 0) return writing.result;
  // Let what is queued play out, then stop.
  Sleep(300);
  output.stop();
  std::printf("frames %u cursor travel %llu bytes\n", writing.frames,
              static_cast<unsigned long long>(writing.cursorTravel));
  return 0;
}
