// Where each parameter sits in a preset file: its section ([osc1], [noise],
// [flt_lp]), its name within the section and the order the sections are
// written in; and the parameters a sounding source should not leave at their
// minimum. The names come from the parameter table.
#pragma once
#include <cstdint>
#include <string>

namespace presetc {

// Numbered sections are osc1..osc3, lfo1..lfo4, env1..env4: all count from 1,
// so [osc1] is the oscillator the program numbers 0.
struct Section {
  std::string prefix;  // "" for global parameters
  int block;           // -1 for global parameters
};

// What to add to a module number to get the section number of `prefix`
// (1 for oscillators, 0 for LFOs and envelopes), or -1 when no numbered
// module has that prefix.
int blockOffset(const std::string& prefix);

// The section a header names ("osc2", "noise", "global"), or false with `message` set.
bool parseSection(const std::string& name, Section* out, std::string* message);

// The parameter index of `key` within `section`, or -1 with `message` set;
// `shown` is the name as the preset wrote it, for the message.
int resolve(const Section& section, const std::string& key, const std::string& shown, std::string* message);

// A parameter as a preset file writes it.
struct Entry {
  int order;  // section order
  int index;
  std::string section;  // "osc1", "noise", "" for a global parameter
  std::string key;      // the name within the section; "rowN" for rows without a name
};

Entry entryFor(int index);

// The index of the switch that turns on the source `index` belongs to, or -1
// when `index` is not one the source should set (see presetc_sections.cpp).
int sourceSwitchOf(int index);
// Whether the switch at `switchIndex` is on in one instrument's column.
bool sourceOn(const uint8_t* column, int switchIndex);

}  // namespace presetc
