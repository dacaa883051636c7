// vornadel-presetc and LV2 presets: the song's presets as a bundle of LV2
// presets for the plugin (one per preset file, named after it), and an LV2
// preset (written by this tool or saved by a host) back into a preset file.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "data/param_table.h"
#include "tools/presetc.h"

namespace presetc {

// One preset of the plugin: every port's value for one instrument's column.
// `label` is the name a host lists (the preset file's name without `.preset`).
std::string lv2PresetText(const Table& table, int instrument, const std::string& label);
// The bundle's manifest.ttl for presets stored as `<label>.ttl`.
std::string lv2ManifestText(const std::vector<std::string>& labels);

struct Column {
  uint8_t bytes[PARAM_COUNT];  // positions 0..100, by parameter
};

struct Lv2ReadResult {
  Column column;
  std::vector<Diagnostic> diagnostics;  // warnings for values off a position, errors for unknown ports
  bool ok;
};

// Reads an LV2 preset file of the plugin: each port value becomes the byte
// the preset compiler stores for it, with the same warnings.
Lv2ReadResult readLv2Preset(const std::string& path);

// `vornadel-presetc --lv2-presets DIR PRESET...` and
// `vornadel-presetc --from-lv2 FILE [--instrument N] [-o FILE]`.
bool isLv2Command(int argc, const char* const* argv);
int runLv2(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace presetc
