/*
 * Replaces the Player's song with a freshly decoded one, after stopping playback.
 */
#include "app/player.h"
#include "app/song.h"

void Player::loadSong(const uint8_t* blob) {
  stop();
  Song* decoded = decodeSong(blob);
  freeSong(song);
  song = decoded;
  trackCount = TRACK_COUNT;
  songEnd = readSongWord(blob);
  songPosition = 0;
}
