// How the preset format shows each parameter to the outside: the name a
// preset line gives it (modules counted from 1), its kind and, for choices,
// the names of its values, all from the parameter table. The plugin's port
// descriptions and the LV2 preset reader and writer use it, so they cannot
// drift from the preset files.
#pragma once
#include <string>
#include <vector>

#include "data/param_table.h"

namespace presetc {

struct ParamFace {
  std::string symbol;   // "osc1_waveform", "env2_attack", "flt_lp_cutoff"; "row6" for rows without a name
  std::string section;  // "osc1", "flt_lp", "" for a name without a section
  std::string key;      // the name within the section: "waveform", "cutoff"
  ParamKind kind;       // the table's kind
  std::vector<std::string> words;  // choices only: value n is words[n]
  bool named;                      // false for rows that nothing reads
};

ParamFace paramFace(int index);

// The number a table byte stands for in its readable form: the choice's
// number, the whole number, the voice count or the real value.
double shownValue(int index, int byte);

// The readable text of a byte, as a preset line writes it (`pad`, `0.25`,
// `@37  # 0.3` when no readable value leads back to the byte).
std::string readableValue(int index, int byte);

}  // namespace presetc
