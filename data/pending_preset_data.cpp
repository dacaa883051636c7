// Placeholder bodies so the tree links while this area is being written; delete when it lands.
#include "data/preset_data.h"

const uint8_t PRESET_TABLE[PRESET_TABLE_SIZE] = {};
