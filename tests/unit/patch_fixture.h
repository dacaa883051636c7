// A Patch as the program builds it, for the tests and benchmarks that drive
// its modules directly: createPatch (every parameter at its minimum), then
// the positions given. Like the program's Patches it lives until the process
// ends; a list that is never destroyed keeps it reachable, so the leak
// checker of a sanitizer build does not report it.
#pragma once
#include <initializer_list>
#include <utility>
#include <vector>

#include "records/params.h"
#include "synth/voice.h"

using Position = std::pair<int, float>;  // parameter index, position (0 = minimum, 1 = maximum)

inline Patch* makePatch(std::initializer_list<Position> positions = {}) {
  static std::vector<Patch*>* kept = new std::vector<Patch*>();
  Patch* patch = createPatch();
  kept->push_back(patch);
  for (const Position& p : positions) setPosition(patch->params, p.first, p.second);
  return patch;
}
