// Placeholder bodies so the tree links while this area is being written; delete when it lands.
#include "data/song_data.h"

// 16 empty tracks: songEnd 0, every stream at offset 68 holding only FF FF.
const uint8_t SONG_BLOB[] = {0, 0, 0, 0,
                             68, 0, 0, 0, 68, 0, 0, 0, 68, 0, 0, 0, 68, 0, 0, 0,
                             68, 0, 0, 0, 68, 0, 0, 0, 68, 0, 0, 0, 68, 0, 0, 0,
                             68, 0, 0, 0, 68, 0, 0, 0, 68, 0, 0, 0, 68, 0, 0, 0,
                             68, 0, 0, 0, 68, 0, 0, 0, 68, 0, 0, 0, 68, 0, 0, 0,
                             0xFF, 0xFF};
const uint32_t SONG_BLOB_SIZE = sizeof(SONG_BLOB);
