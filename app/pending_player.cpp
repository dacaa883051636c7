// Placeholder bodies so the tree links while this area is being written; delete when it lands.
#include "app/player.h"

int32_t framesRendered = 0;
Player::Player(AudioOutput* output_) : output(output_) {}
void Player::loadPresets(const uint8_t*) {}
void Player::setLooping() {}
void Player::openOutput() {}
void Player::start() {}
void Player::stop() {}
