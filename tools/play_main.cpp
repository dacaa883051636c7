#include <cstdio>
#include <exception>

#include "tools/play.h"

int main(int argc, char** argv) {
  // Nothing escapes as an abort: the player's own errors are worded where
  // they happen, and anything else (memory) still gets a line and an exit code.
  try {
    return runPlay(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vornadel-play: %s\n", error.what());
    return 1;
  }
}
