// What the page needs beyond the library's header: the parameter table as the
// plugin's ports show it (names, sections, ranges, units, word choices), the
// value each of a parameter's 101 positions stands for, and a preset file
// written from one instrument's column, so the editor is generated from the
// same table as the preset files and cannot drift from them.
#include <cstdint>
#include <cstring>
#include <string>

#include "data/preset_data.h"
#include "plugin/ports.h"
#include "tools/presetc.h"
#include "tools/presetc_names.h"

namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string portsJson() {
  std::string out = "[";
  for (const lv2port::ParamPort& port : lv2port::paramPorts()) {
    if (out.size() > 1) out += ",";
    out += "{\"param\":" + std::to_string(port.param) + ",\"symbol\":" + quoted(port.face.symbol) +
           ",\"section\":" + quoted(port.face.section) + ",\"key\":" + quoted(port.face.key) +
           ",\"integral\":" + (port.integral ? "true" : "false") +
           ",\"unit\":" + (port.unit ? quoted(port.unit) : "null") + ",\"words\":[";
    for (size_t i = 0; i < port.face.words.size(); ++i) out += (i ? "," : "") + quoted(port.face.words[i]);
    out += "]}";
  }
  return out + "]";
}

}  // namespace

extern "C" {

// The named parameters as a JSON array, in the plugin's port order.
const char* vornadel_web_ports(void) {
  static const std::string json = portsJson();
  return json.c_str();
}

// The number a preset byte (0..100) of a parameter stands for.
double vornadel_web_value(int32_t param, int32_t byte) {
  if (param < 0 || param >= PARAM_COUNT || byte < 0 || byte >= lv2port::POSITIONS) return 0.0;
  return presetc::shownValue(param, byte);
}

// The byte as a preset line writes it ("saw_down", "0.25").
const char* vornadel_web_value_text(int32_t param, int32_t byte) {
  static std::string text;
  if (param < 0 || param >= PARAM_COUNT || byte < 0 || byte >= lv2port::POSITIONS) return "";
  text = presetc::readableValue(param, byte);
  return text.c_str();
}

// Compiles a preset text without building its pad tables (the editor needs
// only the bytes): its instrument 0..13 with the 259 bytes of its column, or
// -1 with the compiler's message (file:line) in `message`.
int32_t vornadel_web_preset_bytes(const char* name, const char* text, uint8_t* column, const char** message) {
  static std::string said;
  const presetc::CompileResult result = presetc::compile({{name ? name : "preset", text ? text : ""}});
  said.clear();
  for (const presetc::Diagnostic& d : result.diagnostics)
    if (d.error && said.empty()) said = presetc::formatDiagnostic(d);
  int instrument = -1;
  for (int i = 0; i < PRESET_INSTRUMENTS; ++i)
    if (result.defined[i]) instrument = i;
  if (result.ok && instrument < 0) said = std::string(name ? name : "preset") + ": no instrument = line";
  *message = said.c_str();
  if (!said.empty()) return -1;
  for (int i = 0; i < PARAM_COUNT; ++i) column[i] = result.table.bytes[PRESET_INSTRUMENTS * i + instrument];
  return instrument;
}

// The preset file of instrument 0..13 whose 259 bytes are `column`.
const char* vornadel_web_preset_text(int32_t instrument, const uint8_t* column) {
  static std::string text;
  if (instrument < 0 || instrument >= PRESET_INSTRUMENTS || !column) return "";
  presetc::Table table{};
  for (int i = 0; i < PARAM_COUNT; ++i) table.bytes[PRESET_INSTRUMENTS * i + instrument] = column[i];
  text = presetc::dumpInstrument(table, instrument);
  return text.c_str();
}
}
