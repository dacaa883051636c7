// Parsing, encoding and printing of readable presets (see presetc.h).
#include <algorithm>
#include <charconv>
#include <cstring>
#include <map>
#include <sstream>

#include "data/param_table.h"
#include "records/params.h"
#include "tools/presetc.h"
#include "tools/presetc_names.h"

namespace presetc {
namespace {

// How a parameter's value is written in a preset.
enum class Kind {
  REAL,         // a number in the parameter's units, stored at the nearest step
  INTEGER,      // a whole number, compared with the program's integer value
  SYMBOL,       // a word standing for an integer value
  VOICE_COUNT,  // `polyphony`: at most this many voices sound
};

const char* const WAVEFORMS[] = {"off",    "sine",   "saw_up", "saw_down", "pulse",  "triangle", "pad",
                                 "table1", "table2", "table3", "table4",   "table5", "table6",   "table7"};
const char* const OSC_MODES[] = {"add", "ring", "fm"};
const char* const NOISE_MODES[] = {"off", "white", "pink"};
const char* const PAD_PROFILES[] = {"narrow", "split", "wide", "gauss"};
const char* const PAN_LAWS[] = {"linear", "equal_power"};
const char* const ROUTINGS[] = {"serial", "parallel"};
const char* const COMBINES[] = {"none", "add", "multiply"};
const char* const SWITCHES[] = {"off", "on"};
const char* const ENV_SELECTORS[] = {"none", "env1", "env2", "env3", "env4"};
const char* const LFO_SELECTORS[] = {"none", "lfo1", "lfo2", "lfo3", "lfo4"};

struct KindInfo {
  Kind kind;
  const char* const* symbols;
  int symbolCount;
};

template <int N>
KindInfo symbols(const char* const (&list)[N]) {
  return {Kind::SYMBOL, list, N};
}

bool endsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The kind follows from the parameter's name: the program reads selectors,
// switches, modes, shapes, counts and shifts as integers, everything else as a value.
KindInfo kindOf(int index) {
  const char* raw = PARAM_TABLE[index].name;
  if (raw == nullptr) return {Kind::REAL, nullptr, 0};
  const std::string name = raw;
  if (endsWith(name, "_env")) return symbols(ENV_SELECTORS);
  if (endsWith(name, "_lfo")) return symbols(LFO_SELECTORS);
  if (endsWith(name, "_enable") || name == "lfo_retrigger" || name == "chorus_stereo" ||
      name == "ignore_notes")
    return symbols(SWITCHES);
  if (name == "osc_waveform" || name == "lfo_shape") return symbols(WAVEFORMS);
  if (name == "osc_mode") return symbols(OSC_MODES);
  if (name == "noise_mode") return symbols(NOISE_MODES);
  if (name == "osc_pad_profile") return symbols(PAD_PROFILES);
  if (endsWith(name, "_pan_law")) return symbols(PAN_LAWS);
  if (name == "flt_routing") return symbols(ROUTINGS);
  if (name == "lfo_combine") return symbols(COMBINES);
  if (name == "polyphony") return {Kind::VOICE_COUNT, nullptr, 0};
  if (name == "unison_voices" || name == "osc_octave" || name == "osc_semitone" || name == "delay_left_ms" ||
      name == "delay_right_ms")
    return {Kind::INTEGER, nullptr, 0};
  return {Kind::REAL, nullptr, 0};
}

Param paramAt(int index, int byte) {
  return Param{PARAM_TABLE[index].minimum, PARAM_TABLE[index].maximum, bytePosition(byte)};
}

double valueAt(int index, int byte) { return paramValue(paramAt(index, byte)); }
int intValueAt(int index, int byte) { return paramIntValue(paramAt(index, byte)); }

// The instrument lets a new voice start while `polyphony` is greater than the
// number sounding, so a value v allows ceil(v) voices.
int voicesAt(int index, int byte) {
  const double v = valueAt(index, byte);
  int n = static_cast<int>(v);
  if (n < v) ++n;
  return n;
}

double absolute(double x) { return x < 0 ? -x : x; }

// A value closer than this to a stored value counts as exact: the stored values
// carry the float noise of byte x 0.01f, about 1e-8 of the range.
double tolerance(int index) {
  return 1e-6 * (static_cast<double>(PARAM_TABLE[index].maximum) - PARAM_TABLE[index].minimum);
}

std::string formatNumber(double v) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
  std::string s(buffer, result.ptr);
  if (s == "-0") s = "0";
  return s;
}

std::string rangeText(int index) {
  return formatNumber(PARAM_TABLE[index].minimum) + ".." + formatNumber(PARAM_TABLE[index].maximum);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// [+-]digits
bool parseInteger(const std::string& text, int* out) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size() || text.size() - i > 9) return false;
  for (size_t j = i; j < text.size(); ++j)
    if (!isDigit(text[j])) return false;
  int v = 0;
  std::from_chars(text.data() + i, text.data() + text.size(), v);
  *out = text[0] == '-' ? -v : v;
  return true;
}

// [+-]digits[.digits] or [+-].digits; no exponents, no other characters.
bool parseReal(const std::string& text, double* out) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t start = i;
  size_t digits = 0;
  while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0 || i != text.size()) return false;
  double v = 0;
  const auto result = std::from_chars(text.data() + start, text.data() + text.size(), v);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return false;
  *out = text[0] == '-' ? -v : v;
  return true;
}

std::string paramName(int index) {
  const ParamInfo& info = PARAM_TABLE[index];
  if (info.name == nullptr) return "row" + std::to_string(index);
  return info.name;
}

// The byte whose integer value is n, nearest to n; -1 when none.
int integerByte(int index, int n) {
  int best = -1;
  double bestDistance = 0;
  for (int b = 0; b <= 100; ++b) {
    if (intValueAt(index, b) != n) continue;
    const double d = absolute(valueAt(index, b) - n);
    if (best < 0 || d < bestDistance) best = b, bestDistance = d;
  }
  return best;
}

Encoded encodeInteger(int index, int n, const std::string& text) {
  const ParamInfo& info = PARAM_TABLE[index];
  if (n < info.minimum || n > info.maximum)
    return {-1, paramName(index) + " = " + text + " is out of range " + rangeText(index), ""};
  const int b = integerByte(index, n);
  if (b >= 0) return {b, "", ""};
  int below = -1000000, above = 1000000;
  for (int c = 0; c <= 100; ++c) {
    const int v = intValueAt(index, c);
    if (v < n && v > below) below = v;
    if (v > n && v < above) above = v;
  }
  std::string nearest;
  if (below > -1000000) nearest = std::to_string(below);
  if (above < 1000000) nearest += (nearest.empty() ? "" : " or ") + std::to_string(above);
  return {-1, "no position of " + paramName(index) + " gives " + text + "; nearest storable: " + nearest, ""};
}

}  // namespace

float bytePosition(int byte) { return static_cast<float>(byte) * 0.01f; }

std::string formatDiagnostic(const Diagnostic& d) {
  std::string s = d.file;
  if (d.line > 0) s += ":" + std::to_string(d.line);
  return s + (d.error ? ": error: " : ": warning: ") + d.message;
}

Encoded encodeValue(int index, const std::string& text) {
  const std::string name = paramName(index);
  if (!text.empty() && text[0] == '@') {
    int b = 0;
    const std::string digits = text.substr(1);
    if (digits.empty() || digits[0] == '+' || digits[0] == '-' || !parseInteger(digits, &b))
      return {-1, "malformed position '" + text + "' (write @0 .. @100)", ""};
    if (b > 100) return {-1, "position " + text + " is beyond @100", ""};
    return {b, "", ""};
  }
  const KindInfo kind = kindOf(index);
  switch (kind.kind) {
    case Kind::SYMBOL: {
      for (int n = 0; n < kind.symbolCount; ++n)
        if (text == kind.symbols[n]) return encodeInteger(index, n, text);
      std::string list;
      for (int n = 0; n < kind.symbolCount; ++n) list += std::string(n ? ", " : "") + kind.symbols[n];
      if (kind.symbols == ENV_SELECTORS && startsWith(text, "lfo"))
        return {-1, name + " selects an envelope (" + list + "), not an LFO", ""};
      if (kind.symbols == LFO_SELECTORS && startsWith(text, "env"))
        return {-1, name + " selects an LFO (" + list + "), not an envelope", ""};
      return {-1, "unknown value '" + text + "' for " + name + " (one of: " + list + ")", ""};
    }
    case Kind::INTEGER: {
      int n = 0;
      if (!parseInteger(text, &n)) return {-1, "malformed whole number '" + text + "' for " + name, ""};
      return encodeInteger(index, n, text);
    }
    case Kind::VOICE_COUNT: {
      int n = 0;
      if (!parseInteger(text, &n)) return {-1, "malformed voice count '" + text + "' for " + name, ""};
      const ParamInfo& info = PARAM_TABLE[index];
      if (n < info.minimum || n > info.maximum)
        return {-1, name + " = " + text + " is out of range " + rangeText(index), ""};
      // The largest value that still allows no more than n voices.
      for (int b = 100; b >= 0; --b)
        if (voicesAt(index, b) == n) return {b, "", ""};
      return {-1, "no position of " + name + " allows exactly " + text + " voices", ""};
    }
    case Kind::REAL:
      break;
  }
  double v = 0;
  if (!parseReal(text, &v)) return {-1, "malformed number '" + text + "' for " + name, ""};
  const double tol = tolerance(index);
  if (v < PARAM_TABLE[index].minimum - tol || v > PARAM_TABLE[index].maximum + tol)
    return {-1, name + " = " + text + " is out of range " + rangeText(index), ""};
  int best = 0;
  double bestDistance = absolute(valueAt(index, 0) - v);
  for (int b = 1; b <= 100; ++b) {
    const double d = absolute(valueAt(index, b) - v);
    if (d < bestDistance) best = b, bestDistance = d;
  }
  Encoded e{best, "", ""};
  if (bestDistance > tol) {
    const double step = (static_cast<double>(PARAM_TABLE[index].maximum) - PARAM_TABLE[index].minimum) / 100;
    e.warning = name + " = " + text + " falls between the steps (" +
                formatNumber(PARAM_TABLE[index].minimum) + " + n x " + formatNumber(step) + "); stored " +
                formatNumber(valueAt(index, best)) + " (@" + std::to_string(best) + ")";
  }
  return e;
}

namespace {

// Parameters whose minimum rarely is what a sounding source wants: octave -8,
// semitone -12 (silence), fine detune -1, pan hard left, level 0. A source that
// is switched on should name them; the dump always shows them for such a source.
const char* const OSC_ESSENTIALS[] = {"osc_level",     "osc_octave",     "osc_semitone",
                                      "osc_fine_left", "osc_fine_right", "osc_pan"};
const char* const NOISE_ESSENTIALS[] = {"noise_level", "noise_pan"};

int findParam(const char* name, int block) {
  for (int i = 0; i < PARAM_COUNT; ++i)
    if (PARAM_TABLE[i].name && PARAM_TABLE[i].block == block && std::strcmp(PARAM_TABLE[i].name, name) == 0)
      return i;
  return -1;
}

// The index of the switch that turns on the source `index` belongs to, or -1
// when `index` is not one of the parameters above.
int sourceSwitchOf(int index) {
  const ParamInfo& info = PARAM_TABLE[index];
  if (info.name == nullptr) return -1;
  for (const char* name : OSC_ESSENTIALS)
    if (std::strcmp(info.name, name) == 0) return findParam("osc_waveform", info.block);
  for (const char* name : NOISE_ESSENTIALS)
    if (std::strcmp(info.name, name) == 0) return findParam("noise_mode", -1);
  return -1;
}

bool sourceOn(const uint8_t* column, int switchIndex) {
  return intValueAt(switchIndex, column[PRESET_INSTRUMENTS * switchIndex]) != 0;
}

// ---- sections and names ----

// Groups of global parameters that get their own section: `[noise]` then
// `level = 0.5` is `noise_level`.
const char* const GROUPS[] = {"unison", "noise",  "flt_lp", "flt_hp", "flt_bp", "flt_notch",
                              "chorus", "phaser", "dist",   "delay",  "reverb"};

// Numbered sections are osc1..osc3, lfo1..lfo4, env1..env4: all count from 1,
// so [osc1] is the oscillator the program numbers 0.
struct Section {
  std::string prefix;  // "" for global parameters
  int block;           // -1 for global parameters
};

int blockOffset(const std::string& prefix) {
  int lowest = 1000;
  for (int i = 0; i < PARAM_COUNT; ++i) {
    const ParamInfo& info = PARAM_TABLE[i];
    if (info.name && info.block >= 0 && startsWith(info.name, prefix + "_"))
      lowest = std::min(lowest, info.block);
  }
  return lowest == 1000 ? -1 : (lowest == 0 ? 1 : 0);
}

bool hasGlobalPrefix(const std::string& prefix) {
  for (int i = 0; i < PARAM_COUNT; ++i) {
    const ParamInfo& info = PARAM_TABLE[i];
    if (info.name && info.block < 0 && startsWith(info.name, prefix + "_")) return true;
  }
  return false;
}

bool parseSection(const std::string& name, Section* out, std::string* message) {
  if (name == "global") {
    *out = {"", -1};
    return true;
  }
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

// The parameter index of `key` within `section`, or -1 with `message` set.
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

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

bool isNameChar(char c) { return (c >= 'a' && c <= 'z') || isDigit(c) || c == '_'; }

bool isName(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isNameChar(c)) return false;
  return true;
}

// The instrument number a file name starts with ("09-lead.preset" gives 9), or -1.
int numberFromFileName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t n = 0;
  while (n < base.size() && n < 3 && isDigit(base[n])) ++n;
  if (n == 0 || (n < base.size() && isDigit(base[n]))) return -1;
  int v = 0;
  parseInteger(base.substr(0, n), &v);
  return v;
}

struct Entry {
  int order;  // section order
  int index;
  std::string section;
  std::string key;
};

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
  for (int g = 0; g < static_cast<int>(sizeof GROUPS / sizeof GROUPS[0]); ++g) {
    const std::string group = GROUPS[g];
    if (startsWith(name, group + "_")) {
      const int order = g == 0 ? 5 : g == 1 ? 20 : 50 + g;
      return {order, index, group, name.substr(group.size() + 1)};
    }
  }
  return {0, index, "", name};
}

struct Place {
  std::string file;
  int line;
};

class Compiler {
 public:
  explicit Compiler(CompileResult* result) : result_(result) {}

  void compileFile(const SourceFile& file) {
    file_ = file.name;
    line_ = 0;
    const int fromName = numberFromFileName(file.name);
    instrument_ = -1;
    started_ = false;
    sawHeader_ = false;
    reported_ = false;
    section_ = {"", -1};
    if (fromName >= PRESET_INSTRUMENTS) {
      error("the file name gives instrument " + std::to_string(fromName) + ", out of range 0.." +
            std::to_string(PRESET_INSTRUMENTS - 1));
      reported_ = true;
    } else if (fromName >= 0) {
      begin(fromName, 0);
    }

    std::istringstream in(file.text);
    std::string raw;
    int lineNumber = 0;
    while (std::getline(in, raw)) {
      ++lineNumber;
      line_ = lineNumber;
      const size_t hash = raw.find('#');
      const std::string text = trim(hash == std::string::npos ? raw : raw.substr(0, hash));
      if (text.empty()) continue;
      if (text.front() == '[') {
        if (text.back() != ']') {
          error("malformed section header '" + text + "' (write [name])");
          continue;
        }
        std::string message;
        Section s;
        if (parseSection(trim(text.substr(1, text.size() - 2)), &s, &message))
          section_ = s;
        else
          error(message);
        continue;
      }
      const size_t eq = text.find('=');
      if (eq == std::string::npos) {
        error("expected 'name = value', found '" + text + "'");
        continue;
      }
      const std::string key = trim(text.substr(0, eq));
      const std::string value = trim(text.substr(eq + 1));
      if (value.empty() || value.find_first_of(" \t=") != std::string::npos) {
        error("malformed value '" + value + "' for " + key);
        continue;
      }
      if (key == "instrument") {
        header(value);
        continue;
      }
      assign(key, value);
    }
    finish();
    instrument_ = -1;
  }

 private:
  void error(const std::string& message) { result_->diagnostics.push_back({file_, line_, true, message}); }
  void warning(const std::string& message) { result_->diagnostics.push_back({file_, line_, false, message}); }

  // Starts the preset of instrument n, declared at the current line.
  // Warns about the essentials a sounding source leaves at their minimum.
  void finish() {
    if (instrument_ < 0) return;
    const uint8_t* column = result_->table.bytes + instrument_;
    for (int i = 0; i < PARAM_COUNT; ++i) {
      const int on = sourceSwitchOf(i);
      if (on < 0 || assigned_.count(i) || !sourceOn(column, on)) continue;
      const auto where = assigned_.find(on);
      const int saved = line_;
      line_ = where == assigned_.end() ? 0 : where->second;
      const Entry e = entryFor(i);
      warning(e.section + " is on but does not set " + e.key + ", which sits at its minimum " +
              formatNumber(PARAM_TABLE[i].minimum));
      line_ = saved;
    }
  }

  void begin(int n, int line) {
    finish();
    instrument_ = n;
    section_ = {"", -1};
    assigned_.clear();
    const auto previous = defined_.find(n);
    if (previous != defined_.end()) {
      error("instrument " + std::to_string(n) + " already has a preset (" + previous->second.file +
            (previous->second.line ? ":" + std::to_string(previous->second.line) : "") + ")");
      instrument_ = -1;
      return;
    }
    defined_[n] = {file_, line};
    result_->defined[n] = true;
  }

  void header(const std::string& value) {
    int n = 0;
    if (!parseInteger(value, &n)) {
      error("malformed instrument number '" + value + "'");
      instrument_ = -1;
      return;
    }
    if (n < 0 || n >= PRESET_INSTRUMENTS) {
      error("instrument " + value + " is out of range 0.." + std::to_string(PRESET_INSTRUMENTS - 1));
      instrument_ = -1;
      return;
    }
    if (!sawHeader_ && !started_ && numberFromFileName(file_) >= 0) {
      // The first header only confirms the number the file name gave.
      sawHeader_ = true;
      if (n != numberFromFileName(file_))
        error("instrument " + value + " in a file named for instrument " +
              std::to_string(numberFromFileName(file_)));
      section_ = {"", -1};
      return;
    }
    sawHeader_ = true;
    started_ = false;
    begin(n, line_);
  }

  void assign(const std::string& key, const std::string& value) {
    Section section = section_;
    std::string local = key;
    const size_t dot = key.find('.');
    if (dot != std::string::npos) {
      std::string message;
      if (!isName(key.substr(0, dot)) || !parseSection(key.substr(0, dot), &section, &message)) {
        error(message.empty() ? "malformed name '" + key + "'" : message);
        return;
      }
      local = key.substr(dot + 1);
    }
    if (!isName(local)) {
      error("malformed name '" + key + "'");
      return;
    }
    std::string shown = key;
    if (dot == std::string::npos && !section.prefix.empty())
      shown = section.prefix +
              (section.block >= 0 ? std::to_string(section.block + blockOffset(section.prefix)) : "") + "." +
              key;
    std::string message;
    const int index = resolve(section, local, shown, &message);
    if (index < 0) {
      error(message);
      return;
    }
    started_ = true;
    if (instrument_ < 0) {
      // Reported once; a bad header or file name has had its own message.
      if (!reported_ && !sawHeader_ && numberFromFileName(file_) < 0)
        error("no instrument number: name the file NN-name.preset or start it with 'instrument = N'");
      reported_ = true;
      return;
    }
    const auto previous = assigned_.find(index);
    if (previous != assigned_.end()) {
      error(shown + " is set twice (first at line " + std::to_string(previous->second) + ")");
      return;
    }
    assigned_[index] = line_;
    const Encoded e = encodeValue(index, value);
    if (e.byte < 0) {
      error(e.message);
      return;
    }
    if (!e.warning.empty()) warning(e.warning);
    result_->table.bytes[PRESET_INSTRUMENTS * index + instrument_] = static_cast<uint8_t>(e.byte);
  }

  CompileResult* result_;
  std::string file_;
  int line_ = 0;
  int instrument_ = -1;
  bool started_ = false;    // a parameter line has been seen in this file
  bool sawHeader_ = false;  // an `instrument` line has been seen in this file
  bool reported_ = false;   // the missing instrument number has been reported
  Section section_{"", -1};
  std::map<int, int> assigned_;   // parameter index -> line, for the current preset
  std::map<int, Place> defined_;  // instrument -> where its preset starts
};

// ---- printing ----

// The readable value of a byte; it encodes back to the same byte.
std::string valueText(int index, int byte) {
  const KindInfo kind = kindOf(index);
  std::string text;
  switch (kind.kind) {
    case Kind::SYMBOL: {
      const int n = intValueAt(index, byte);
      text = n >= 0 && n < kind.symbolCount ? kind.symbols[n] : std::to_string(n);
      break;
    }
    case Kind::INTEGER:
      text = std::to_string(intValueAt(index, byte));
      break;
    case Kind::VOICE_COUNT:
      text = std::to_string(voicesAt(index, byte));
      break;
    case Kind::REAL:
      text = formatNumber(valueAt(index, byte));
      break;
  }
  const Encoded e = encodeValue(index, text);
  if (e.byte == byte && e.warning.empty()) return text;
  return "@" + std::to_string(byte) + "  # " + text;
}

}  // namespace

CompileResult compile(const std::vector<SourceFile>& files) {
  CompileResult result{};
  std::memset(result.table.bytes, 0, sizeof result.table.bytes);
  Compiler compiler(&result);
  for (const SourceFile& file : files) compiler.compileFile(file);
  result.ok = true;
  for (const Diagnostic& d : result.diagnostics)
    if (d.error) result.ok = false;
  return result;
}

std::string dumpInstrument(const Table& table, int instrument) {
  std::vector<Entry> entries;
  for (int i = 0; i < PARAM_COUNT; ++i)
    if (table.bytes[PRESET_INSTRUMENTS * i + instrument] != 0 ||
        (sourceSwitchOf(i) >= 0 && sourceOn(table.bytes + instrument, sourceSwitchOf(i))))
      entries.push_back(entryFor(i));
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.order < b.order; });
  std::string out = "instrument = " + std::to_string(instrument) + "\n\n";
  std::string section;
  for (const Entry& e : entries) {
    if (e.section != section) {
      if (!section.empty() || out.back() != '\n' || out[out.size() - 2] != '\n') out += "\n";
      section = e.section;
      out += "[" + section + "]\n";
    }
    out += e.key + " = " + valueText(e.index, table.bytes[PRESET_INSTRUMENTS * e.index + instrument]) + "\n";
  }
  return out;
}

std::string dumpTable(const Table& table) {
  std::string out;
  for (int j = 0; j < PRESET_INSTRUMENTS; ++j) {
    if (j > 0) out += "\n";
    out += "# ---- instrument " + std::to_string(j) + " ----\n" + dumpInstrument(table, j);
  }
  return out;
}

std::string generateSource(const Table& table, const std::vector<std::string>& sources) {
  std::string directory;
  bool shared = !sources.empty();
  std::string names;
  for (const std::string& s : sources) {
    const size_t slash = s.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : s.substr(0, slash + 1);
    if (&s == &sources.front()) directory = dir;
    shared = shared && dir == directory;
    names += (names.empty() ? "" : " ") + (slash == std::string::npos ? s : s.substr(slash + 1));
  }
  std::string out = "// Generated by vornadel-presetc from the presets in " +
                    (shared && !directory.empty() ? directory : std::string("the files below")) +
                    "; do not edit, rebuild the `presets` target.\n";
  // The file list, wrapped to keep the lines short.
  std::string line = "// Sources:";
  std::istringstream words(names);
  for (std::string w; words >> w;) {
    if (line.size() + 1 + w.size() > 100) out += line + "\n", line = "//  ";
    line += " " + w;
  }
  out += line + "\n";
  out += "// Rows are parameters 0..258, columns instruments 0..13; positions in hundredths.\n";
  out += "#include \"data/preset_data.h\"\n\nconst uint8_t PRESET_TABLE[PRESET_TABLE_SIZE] = {\n";
  for (int i = 0; i < PARAM_COUNT; ++i) {
    std::string row = "   ";
    for (int j = 0; j < PRESET_INSTRUMENTS; ++j) {
      const std::string v = std::to_string(table.bytes[PRESET_INSTRUMENTS * i + j]);
      row += std::string(4 - v.size(), ' ') + v + ",";
    }
    const Entry e = entryFor(i);
    row += "  // " + std::to_string(i) + " " + (e.section.empty() ? e.key : e.section + "." + e.key);
    out += row + "\n";
  }
  out += "};\n";
  return out;
}

}  // namespace presetc

namespace presetc {

ParamFace paramFace(int index) {
  const Entry e = entryFor(index);
  const KindInfo kind = kindOf(index);
  ParamFace face;
  face.named = PARAM_TABLE[index].name != nullptr;
  face.section = e.section;
  face.key = e.key;
  face.symbol = e.section.empty() ? e.key : e.section + "_" + e.key;
  face.form = kind.kind == Kind::SYMBOL        ? ValueForm::SYMBOL
              : kind.kind == Kind::INTEGER     ? ValueForm::INTEGER
              : kind.kind == Kind::VOICE_COUNT ? ValueForm::VOICE_COUNT
                                               : ValueForm::REAL;
  for (int n = 0; n < kind.symbolCount; ++n) face.words.push_back(kind.symbols[n]);
  return face;
}

double shownValue(int index, int byte) {
  switch (kindOf(index).kind) {
    case Kind::SYMBOL:
    case Kind::INTEGER:
      return intValueAt(index, byte);
    case Kind::VOICE_COUNT:
      return voicesAt(index, byte);
    case Kind::REAL:
      break;
  }
  return valueAt(index, byte);
}

std::string readableValue(int index, int byte) { return valueText(index, byte); }

}  // namespace presetc
