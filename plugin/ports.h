// The plugin's ports: MIDI in, stereo out, the latency report, then one
// control input for every parameter a preset file can set, in the order of
// the parameter table. The description files, the plugin and the presets
// all take their ports from here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/presetc_names.h"

namespace lv2port {

constexpr const char* PLUGIN_URI = "urn:vornadel:instrument";
constexpr const char* PARAM_URI_PREFIX = "urn:vornadel:instrument#";  // + port symbol, for state
constexpr uint32_t MIDI_IN = 0;
constexpr uint32_t OUT_LEFT = 1;
constexpr uint32_t OUT_RIGHT = 2;
constexpr uint32_t LATENCY = 3;
constexpr uint32_t FIRST_PARAM = 4;
constexpr int POSITIONS = 101;  // a preset byte counts hundredths: 0..100

struct ParamPort {
  int param;  // row of the parameter table
  presetc::ParamFace face;
  float minimum;
  float maximum;
  float defaultValue;  // what position 0 gives: every preset starts there
  bool integral;       // choices, whole numbers and voice counts
  const char* unit;    // LV2 unit name (`s`, `ms`, `semitone12TET`, `oct`) or nullptr
};

// The parameter ports in port order (port FIRST_PARAM + i is entry i).
std::vector<ParamPort> paramPorts();

// The value a port shows for a preset byte.
float portValue(const ParamPort& port, int byte);
// A port value as a Turtle number: a whole number for integral ports, else
// the shortest decimal that reads back as the same float, with a point.
std::string turtleNumber(const ParamPort& port, float value);

// Port value to preset byte, as a preset byte can give it: the nearest
// position. Built once, off the audio thread; `byteFor` allocates nothing.
class PositionMap {
 public:
  explicit PositionMap(const ParamPort& port);
  int byteFor(float value) const;

 private:
  bool integral_;
  int lowest_;  // integral ports: the whole number of byteOfWhole_[0]
  std::vector<uint8_t> byteOfWhole_;
  double values_[POSITIONS];
};

}  // namespace lv2port
