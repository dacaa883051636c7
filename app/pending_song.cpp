// Placeholder bodies so the tree links while this area is being written; delete when it lands.
#include "app/song.h"

Song* decodeSong(const uint8_t* /*blob*/) { return {}; }
#include "app/player.h"
void Player::loadSong(const uint8_t*) {}
DWORD WINAPI sequencerThread(LPVOID) { return 0; }
