// Every declared operation links (placeholders included while areas are written).
#include <gtest/gtest.h>

#include "app/player.h"
#include "sources/generators.h"
#include "synth/voice_render.h"

TEST(Link, CoreSymbolsResolve) {
  // The volatile flag keeps the compiler from proving this branch dead, so every call inside must
  // still resolve at link time, though none ever runs with these null arguments.
  volatile bool never = false;
  if (never) {
    Player player(nullptr);
    player.start();
    Instrument instrument;
    instrument.render(StereoBlock{nullptr, nullptr});
    genSine(nullptr, 0, nullptr, 0, nullptr, 0, 0, nullptr);
    (void)decodeSong(nullptr);
    (void)renderVoice(nullptr, nullptr, StereoBlock{nullptr, nullptr}, 0);
  }
  SUCCEED();
}
