// Shared helpers for the Instrument tests: one fresh Instrument per test and
// parameter positions set from the values they should produce.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "support/runtime.h"
#include "synth/instrument.h"

// A new Instrument that, as in the program, lives until the process ends: a
// list that is never destroyed keeps it reachable, so the leak checker of a
// sanitizer build does not report it.
inline Instrument* newInstrument() {
  static std::vector<Instrument*>* kept = new std::vector<Instrument*>();
  Instrument* instrument = heapCreate<Instrument>();
  kept->push_back(instrument);
  instrument->setSampleRate();
  return instrument;
}

class InstrumentTest : public ::testing::Test {
 protected:
  void SetUp() override { instrument = newInstrument(); }

  ParamBank* params() { return instrument->patches[0]->params; }
  void setValue(int index, double target) { setPositionForValue(params(), index, target); }
  Voice* voice(int slot) { return instrument->voices[slot]; }
  int countActive() {
    int count = 0;
    for (const Voice* v : instrument->voices) count += v->active;
    return count;
  }

  Instrument* instrument = nullptr;  // lives until the process ends, as in the program
};
