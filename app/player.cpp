// The Player: construction, presets, output and the sequencer thread's start
// and stop.
#include "app/player.h"

#include "data/preset_data.h"
#include "support/detmath.h"
#include "support/runtime.h"
#include "synth/instrument_render.h"
#include "synth/warmup.h"

namespace {

// Every thread that computes sound sets the FPU's precision first.
DWORD WINAPI sequencerEntry(LPVOID player) {
  setExtendedPrecision();
  return sequencerThread(player);
}

// Zeroed before construction, so an Instrument whose constructor leaves a
// field alone reads it as empty rather than as garbage.
Instrument* createInstrument() {
  Instrument* memory = heapArray<Instrument>(1);
  return new (memory) Instrument();
}

}  // namespace

Player::Player(AudioOutput* output_)
    : trackCount(0),
      songEnd(0),
      looping(false),
      instruments{},
      output(output_),
      stopRequested(false),
      songEnded(false),
      playing(false),
      thread(nullptr),
      songPosition(0),
      song(nullptr),
      passesCompleted(0),
      ownsOutput(output_ == nullptr) {
  if (!output) output = heapCreate<DirectSoundOutput>();
  // Instrument i takes source slot i.
  for (Instrument*& instrument : instruments) {
    instrument = createInstrument();
    instrument->setSampleRate();
    output->addSource(instrument);
  }
}

void loadInstrumentPreset(Instrument* instrument, const uint8_t* table, int32_t column) {
  if (column < PRESET_INSTRUMENTS && instrument->patchCount >= 1) {
    loadPresetColumn(instrument->patches[0]->params, table, column);
  }
}

void Player::loadPresets(const uint8_t* table) {
  stop();
  for (int32_t column = 0; column < INSTRUMENT_COUNT; ++column) {
    loadInstrumentPreset(instruments[column], table, column);
  }
}

void destroyPlayer(Player* player) {
  if (!player) return;
  player->stop();
  for (Instrument*& instrument : player->instruments) {
    destroyInstrument(instrument);
    instrument = nullptr;
  }
  freeSong(player->song);
  if (player->ownsOutput) {
    auto* output = static_cast<DirectSoundOutput*>(player->output);
    output->release();
    // The Player made it a DirectSoundOutput: no virtual destructor is needed
    // (the interface's slots are fixed), so the call names the class.
    output->DirectSoundOutput::~DirectSoundOutput();
    heapFree(output);
  }
  player->~Player();
  heapFree(player);
}

void Player::setLooping() { looping = true; }

void Player::openOutput() { output->open(GetForegroundWindow(), OUTPUT_BUFFER_MS); }

void Player::start() {
  if (playing || !song) return;
  stopRequested = false;
  songEnded = false;
  // Everything the first blocks would create lazily is made here, so the
  // sequencer thread never allocates.
  for (Instrument* instrument : instruments) {
    if (instrument) prepareForPlayback(instrument);
  }
  output->clear();
  output->start();
  // Marked as playing before the thread exists: the thread clears the flag
  // as its last action and may get there before CreateThread returns.
  playing = true;
  thread = CreateThread(nullptr, 0, sequencerEntry, this, 0, nullptr);
  if (!thread) {
    // No thread will ever stop the output it was started for.
    output->stop();
    playing = false;
    return;
  }
  SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
}

void Player::stop() {
  if (!playing) return;
  stopRequested = true;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  thread = nullptr;
  output->stop();
  playing = false;
}

INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_CLOSE) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  // Only Stop: Esc arrives as IDCANCEL and is ignored, so it changes nothing.
  if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  return FALSE;
}
