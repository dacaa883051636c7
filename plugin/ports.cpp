// The plugin's parameter ports, from the parameter table and the preset format.
#include "plugin/ports.h"

#include <cstdio>
#include <cstdlib>

#include "data/param_table.h"
#include "tools/presetc.h"

namespace lv2port {
namespace {

// The few parameters whose values carry a unit a host knows; the others are
// positions along curves the preset format describes in words.
const char* unitOf(const std::string& key) {
  if (key == "glide_time") return "s";
  if (key == "left_ms" || key == "right_ms") return "ms";
  if (key == "semitone") return "semitone12TET";
  if (key == "octave") return "oct";
  return nullptr;
}

double distance(double a, double b) { return a < b ? b - a : a - b; }

}  // namespace

std::vector<ParamPort> paramPorts() {
  std::vector<ParamPort> ports;
  for (int i = 0; i < PARAM_COUNT; ++i) {
    presetc::ParamFace face = presetc::paramFace(i);
    if (!face.named) continue;
    ParamPort port;
    port.param = i;
    port.integral = face.kind != KIND_CONTINUOUS;
    port.minimum = PARAM_TABLE[i].minimum;
    port.maximum = PARAM_TABLE[i].maximum;
    port.unit = unitOf(face.key);
    port.face = std::move(face);
    port.defaultValue = portValue(port, 0);
    ports.push_back(std::move(port));
  }
  return ports;
}

float portValue(const ParamPort& port, int byte) {
  return static_cast<float>(presetc::shownValue(port.param, byte));
}

std::string turtleNumber(const ParamPort& port, float value) {
  if (port.integral) return std::to_string(static_cast<long>(value));
  char buffer[32];
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(value));
    if (static_cast<float>(std::strtod(buffer, nullptr)) == value) break;
  }
  std::string s = buffer;
  if (s == "-0") s = "0";
  // Turtle reads a number without a point or exponent as an integer.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

PositionMap::PositionMap(const ParamPort& port) : integral_(port.integral), lowest_(0) {
  for (int b = 0; b < POSITIONS; ++b) values_[b] = presetc::shownValue(port.param, b);
  if (!integral_) return;
  // Every whole number of the range maps to the byte the preset compiler
  // stores for it, or, when no byte gives it, to the nearest shown value.
  lowest_ = static_cast<int>(port.minimum);
  const int highest = static_cast<int>(port.maximum);
  for (int n = lowest_; n <= highest; ++n) {
    const std::string text =
        isChoice(port.face.kind) && n >= 0 && n < static_cast<int>(port.face.words.size())
            ? port.face.words[n]
            : std::to_string(n);
    const presetc::Encoded e = presetc::encodeValue(port.param, text);
    int best = e.byte;
    if (best < 0) {
      best = 0;
      for (int b = 1; b < POSITIONS; ++b)
        if (distance(values_[b], n) < distance(values_[best], n)) best = b;
    }
    byteOfWhole_.push_back(static_cast<uint8_t>(best));
  }
}

int PositionMap::byteFor(float value) const {
  if (integral_) {
    // Whole numbers: round half up, then clamp into the range.
    const double shifted = static_cast<double>(value) - lowest_ + 0.5;
    int n = shifted <= 0.0 ? 0 : static_cast<int>(shifted);
    const int last = static_cast<int>(byteOfWhole_.size()) - 1;
    if (n > last) n = last;
    return byteOfWhole_[n];
  }
  int best = 0;
  double bestDistance = distance(values_[0], value);
  for (int b = 1; b < POSITIONS; ++b) {
    const double d = distance(values_[b], value);
    if (d < bestDistance) best = b, bestDistance = d;
  }
  return best;
}

}  // namespace lv2port
