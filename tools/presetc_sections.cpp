// Sections and names of preset files (see presetc_sections.h).
#include "tools/presetc_sections.h"

#include <algorithm>
#include <cstring>

#include "data/param_table.h"
#include "data/preset_data.h"
#include "tools/presetc_lex.h"
#include "tools/presetc_names.h"

namespace presetc {
namespace {

// Parameters whose minimum rarely is what a sounding source wants: octave -8,
// semitone -12 (silence), fine detune -1, pan hard left, level 0. A source that
// is switched on should name them; the dump always shows them for such a source.
const char* const OSC_ESSENTIALS[] = {"osc_level",     "osc_octave",     "osc_semitone",
                                      "osc_fine_left", "osc_fine_right", "osc_pan"};
// The noise source's essentials; sourceSwitchOf ties both to the global noise_mode row rather than
// to a block, since the noise group is global.
const char* const NOISE_ESSENTIALS[] = {"noise_level", "noise_pan"};

// Groups of global parameters that get their own section: `[noise]` then
// `level = 0.5` is `noise_level`.
const char* const GROUPS[] = {"unison", "noise",  "flt_lp", "flt_hp", "flt_bp", "flt_notch",
                              "chorus", "phaser", "dist",   "delay",  "reverb"};

// Linear scan for the first named row with this exact name in this block (-1 for global rows); -1
// when no row matches, which sourceSwitchOf passes on.
int findParam(const char* name, int block) {
  for (int i = 0; i < PARAM_COUNT; ++i)
    if (PARAM_TABLE[i].name && PARAM_TABLE[i].block == block && std::strcmp(PARAM_TABLE[i].name, name) == 0)
      return i;
  return -1;
}

// True when some named global row (block below 0) starts with the prefix plus an underscore, so
// [noise] is accepted through noise_level; parseSection asks it only for headers without trailing
// digits.
bool hasGlobalPrefix(const std::string& prefix) {
  for (int i = 0; i < PARAM_COUNT; ++i) {
    const ParamInfo& info = PARAM_TABLE[i];
    if (info.name && info.block < 0 && startsWith(info.name, prefix + "_")) return true;
  }
  return false;
}

}  // namespace

// Takes the lowest block among numbered rows with this prefix: a lowest block of 0 means the
// program counts from 0, so the offset is 1 and [osc1] is block 0; any other lowest block gives 0;
// 1000 survives only when no numbered row matches, giving -1.
int blockOffset(const std::string& prefix) {
  int lowest = 1000;
  for (int i = 0; i < PARAM_COUNT; ++i) {
    const ParamInfo& info = PARAM_TABLE[i];
    if (info.name && info.block >= 0 && startsWith(info.name, prefix + "_"))
      lowest = std::min(lowest, info.block);
  }
  return lowest == 1000 ? -1 : (lowest == 0 ? 1 : 0);
}

bool parseSection(const std::string& name, Section* out, std::string* message) {
  if (name == "global") {
    *out = {"", -1};
    return true;
  }
  // Splits off a trailing number of at most two digits: "osc2" gives d = 3, prefix "osc", offset
  // 1, block 1, accepted once some row of block 1 carries the prefix; [osc0] gives block -1, which
  // no row has, hence "numbers start at 1". A header with digits never falls back to the global
  // groups.
  size_t d = name.size();
  while (d > 0 && isDigit(name[d - 1])) --d;
  if (d < name.size()) {
    const std::string prefix = name.substr(0, d);
    const int offset = blockOffset(prefix);
    int number = 0;
    if (offset >= 0 && name.size() - d <= 2 && parseInteger(name.substr(d), &number)) {
      const int block = number - offset;
      for (int i = 0; i < PARAM_COUNT; ++i) {
        const ParamInfo& info = PARAM_TABLE[i];
        if (info.name && info.block == block && startsWith(info.name, prefix + "_")) {
          *out = {prefix, block};
          return true;
        }
      }
      *message = "no section [" + name + "]: " + prefix + " numbers start at 1";
      return false;
    }
  } else if (hasGlobalPrefix(name)) {
    *out = {name, -1};
    return true;
  }
  *message = "unknown section [" + name + "]";
  return false;
}

// "rowN" reaches any row by index, named or not, only in the global section and only when a digit
// follows "row". Otherwise the full name must match a row of the section's own block; osc_level
// under [global] finds only numbered rows and gets the hint to write [oscN] or oscN.level.
int resolve(const Section& section, const std::string& key, const std::string& shown, std::string* message) {
  if (section.prefix.empty() && startsWith(key, "row") && key.size() > 3) {
    int row = 0;
    if (parseInteger(key.substr(3), &row) && isDigit(key[3]) && row < PARAM_COUNT) return row;
  }
  const std::string name = section.prefix.empty() ? key : section.prefix + "_" + key;
  bool inBlocks = false;
  for (int i = 0; i < PARAM_COUNT; ++i) {
    const ParamInfo& info = PARAM_TABLE[i];
    if (info.name == nullptr || name != info.name) continue;
    if (info.block == section.block) return i;
    if (info.block >= 0) inBlocks = true;
  }
  if (inBlocks && section.block < 0) {
    const size_t u = name.find('_');
    *message = name + " belongs to a numbered section: write it under [" + name.substr(0, u) + "N] or as " +
               name.substr(0, u) + "N." + name.substr(u + 1);
  } else {
    *message = "unknown parameter '" + shown + "'";
  }
  return -1;
}

// Unnamed rows go to the global section as "rowN". A numbered row splits at its first underscore
// and its section number is block plus blockOffset: an osc row of block 1 becomes [osc2] with
// order 12, and a key like "fine_left" keeps its later underscores.
Entry entryFor(int index) {
  const ParamInfo& info = PARAM_TABLE[index];
  if (info.name == nullptr) return {0, index, "", "row" + std::to_string(index)};
  const std::string name = info.name;
  if (info.block >= 0) {
    const size_t u = name.find('_');
    const std::string prefix = name.substr(0, u);
    const int number = info.block + blockOffset(prefix);
    // osc before noise, then lfo, env; in that order among the groups below.
    const int base = prefix == "osc" ? 10 : prefix == "lfo" ? 30 : 40;
    return {base + number, index, prefix + std::to_string(number), name.substr(u + 1)};
  }
  // Groups match in array order; unison sorts at 5, noise at 20 after the oscillators' 11 and up,
  // flt_lp at 52 through reverb at 60; the remaining named globals take order 0, ahead of all.
  for (int g = 0; g < static_cast<int>(sizeof GROUPS / sizeof GROUPS[0]); ++g) {
    const std::string group = GROUPS[g];
    if (startsWith(name, group + "_")) {
      const int order = g == 0 ? 5 : g == 1 ? 20 : 50 + g;
      return {order, index, group, name.substr(group.size() + 1)};
    }
  }
  return {0, index, "", name};
}

// An oscillator essential answers with osc_waveform of its own block, a noise one with the global
// noise_mode; every other row, unnamed ones included, gets -1.
int sourceSwitchOf(int index) {
  const ParamInfo& info = PARAM_TABLE[index];
  if (info.name == nullptr) return -1;
  for (const char* name : OSC_ESSENTIALS)
    if (std::strcmp(info.name, name) == 0) return findParam("osc_waveform", info.block);
  for (const char* name : NOISE_ESSENTIALS)
    if (std::strcmp(info.name, name) == 0) return findParam("noise_mode", -1);
  return -1;
}

// One instrument's column is strided: parameter i sits PRESET_INSTRUMENTS bytes after parameter
// i-1. The switch is on when its shown value is not 0.
bool sourceOn(const uint8_t* column, int switchIndex) {
  return shownValue(switchIndex, column[PRESET_INSTRUMENTS * switchIndex]) != 0;
}

}  // namespace presetc
