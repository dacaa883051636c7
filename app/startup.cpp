// The program: start-up in its fixed order, then the modal dialog.
#include "app/dialog.h"
#include "app/player.h"
#include "data/preset_data.h"
#include "data/song_data.h"
#include "support/detmath.h"
#include "support/runtime.h"

void startPlayback(Player* player, const uint8_t* songBlob, const uint8_t* presetTable) {
  player->loadSong(songBlob);
  player->loadPresets(presetTable);
  player->setLooping();
  player->openOutput();
  player->precomputePads();
  player->start();
}

int runPlayer() {
  // The main thread builds the shared tables and the pad wavetables.
  setExtendedPrecision();

  Player* player = heapCreate<Player>();
  startPlayback(player, SONG_BLOB, PRESET_TABLE);

  const INT_PTR result = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(PLAYER_DIALOG_ID), nullptr, dialogProc, 0);
  // The sound ends before the process does: under Wine, a process that
  // exited with its stream still running died at times by a segfault in the
  // sound driver's timer thread (exit -11 instead of the dialog's code).
  player->stop();
  player->output->close();
  // The close box gives IDCANCEL, a dialog that could not be made -1.
  return result == IDOK ? 1 : 0;
}
