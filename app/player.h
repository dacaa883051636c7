// The Player: the top-level object that owns the instruments, the output,
// the song and the sequencer thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "app/song.h"
#include "audio/audio_output.h"
#include "platform/win32.h"
#include "records/constants.h"
#include "synth/instrument.h"

constexpr int32_t OUTPUT_BUFFER_MS = 1000;

struct Player {
  int32_t trackCount;
  uint32_t songEnd;
  std::atomic<bool> looping;
  Instrument* instruments[INSTRUMENT_COUNT];
  AudioOutput* output;
  std::atomic<bool> stopRequested;
  std::atomic<bool> songEnded;
  std::atomic<bool> playing;
  HANDLE thread;
  uint32_t songPosition;
  Song* song;
  // Passes the sequencer has finished and rewound since the thread started;
  // written and read on the sequencer thread (the renderer counts passes by it).
  uint32_t passesCompleted;
  bool ownsOutput;  // the Player made the output (a DirectSoundOutput) and releases it

  // Plays through output; null (the program's case) creates a
  // DirectSoundOutput. Tests and the offline renderer hand in their own.
  explicit Player(AudioOutput* output = nullptr);
  void loadSong(const uint8_t* blob);
  void loadPresets(const uint8_t* table);
  void setLooping();
  void openOutput();
  void precomputePads();
  void start();
  void stop();
};

// Stops the sequencer thread and gives back everything the Player allocated:
// its Instruments, its song, and the output when the Player made it (an
// output handed in stays its owner's). For a Player made with heapCreate.
// The program never calls it: its Player lives until the process ends. Null
// does nothing.
void destroyPlayer(Player* player);

DWORD WINAPI sequencerThread(LPVOID player);

// Loads column `column` of a preset table into the Instrument's Patch, as
// loadPresets does for every Instrument (slots past the table's columns keep
// their settings).
void loadInstrumentPreset(Instrument* instrument, const uint8_t* table, int32_t column);

// The dialog's procedure: Stop (IDOK) and the close box end it.
INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The start-up steps after construction, in their fixed order: song,
// presets, looping, the output on the foreground window, the pad
// wavetables, then the sequencer thread. The program and the renderer start
// through it; the musician's player takes the same steps in this order
// itself, so that the slow ones can yield to a version still playing
// (tools/play_engine.cpp). The caller has set the FPU's precision before
// constructing the Player.
void startPlayback(Player* player, const uint8_t* songBlob, const uint8_t* presetTable);

// The program: builds and starts the Player, shows the dialog, and returns
// the exit code (1 when Stop ended the dialog, else 0).
int runPlayer();
