// Placeholder bodies so the tree links while this area is being written; delete when it lands.
#include "app/player.h"

void Player::precomputePads() {}
