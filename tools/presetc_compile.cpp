// Reading preset files into the table: lines, sections, names and values,
// with a message naming the file and line for everything that is wrong (see
// presetc.h).
#include <cstring>
#include <map>
#include <sstream>

#include "data/param_table.h"
#include "tools/presetc.h"
#include "tools/presetc_lex.h"
#include "tools/presetc_sections.h"

namespace presetc {
namespace {

// The instrument number a file name starts with ("09-lead.preset" gives 9), or -1.
int numberFromFileName(const std::string& path) {
  // Both separators are accepted, so "presets\09-lead.preset" and "presets/09-lead.preset" give
  // the same base name.
  const size_t slash = path.find_last_of("/\\");
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t n = 0;
  while (n < base.size() && n < 3 && isDigit(base[n])) ++n;
  // Only one to three leading digits count: "123x" gives 123, while "1234-x" and "lead.preset"
  // both give -1.
  if (n == 0 || (n < base.size() && isDigit(base[n]))) return -1;
  int v = 0;
  parseInteger(base.substr(0, n), &v);
  return v;
}

struct Place {
  std::string file;
  int line;
};

// One Compiler serves every file of a run: defined_ carries over between files, while compileFile
// resets the per-file flags.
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
    // An out-of-range name number is reported here, and reported_ keeps the missing-number error
    // from following on the first parameter line.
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
      // '#' starts a comment anywhere on a line, after a value too, so no value can contain '#'.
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
        // The brackets' contents are trimmed, so "[ osc1 ]" is accepted; a failed header keeps the
        // previous section.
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
      // A value is one word: spaces, tabs or a second '=' are rejected, so "a = b = c" is an
      // error.
      if (value.empty() || value.find_first_of(" \t=") != std::string::npos) {
        error("malformed value '" + value + "' for " + key);
        continue;
      }
      // Tested before name resolution, so "instrument" is never a parameter name, inside a section
      // or not.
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

  // Warns about the essentials a sounding source leaves at their minimum.
  void finish() {
    // The column is read from the table itself, after all of the preset's lines, so the switch
    // byte is the one finally stored.
    if (instrument_ < 0) return;
    const uint8_t* column = result_->table.bytes + instrument_;
    for (int i = 0; i < PARAM_COUNT; ++i) {
      const int on = sourceSwitchOf(i);
      if (on < 0 || assigned_.count(i) || !sourceOn(column, on)) continue;
      const auto where = assigned_.find(on);
      // warning() takes its line from line_, so it is pointed at the switch's own line (0 when the
      // preset did not set it) and restored afterwards.
      const int saved = line_;
      line_ = where == assigned_.end() ? 0 : where->second;
      const Entry e = entryFor(i);
      warning(e.section + " is on but does not set " + e.key + ", which sits at its minimum " +
              formatNumber(PARAM_TABLE[i].minimum));
      line_ = saved;
    }
  }

  // Starts the preset of instrument n, declared at `line`.
  void begin(int n, int line) {
    // The preset before is finished first, while assigned_ still holds its lines, so its warnings
    // are judged on its own assignments.
    finish();
    instrument_ = n;
    section_ = {"", -1};
    assigned_.clear();
    const auto previous = defined_.find(n);
    // A second preset for an instrument, in this file or an earlier one, leaves instrument_ at -1,
    // so its parameter lines are dropped without a further message.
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
      // After a bad header, following parameters are dropped until the next valid header.
      instrument_ = -1;
      return;
    }
    if (n < 0 || n >= PRESET_INSTRUMENTS) {
      error("instrument " + value + " is out of range 0.." + std::to_string(PRESET_INSTRUMENTS - 1));
      instrument_ = -1;
      return;
    }
    // In "09-lead.preset", a first "instrument = 9" before any parameter only confirms the name;
    // "instrument = 8" there is an error, and instrument 9 stays open. Any later header starts a
    // new preset.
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
    // A dotted key such as "osc2.level" names its section for this line only; section_ is left
    // unchanged.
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
    // The name as messages show it: "level" under [osc1] appears as "osc1.level".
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
    // Set once the name resolves, even with no instrument open, so a later header starts a new
    // preset instead of confirming the file name.
    started_ = true;
    if (instrument_ < 0) {
      // Reported once; a bad header or file name has had its own message.
      if (!reported_ && !sawHeader_ && numberFromFileName(file_) < 0)
        error("no instrument number: name the file NN-name.preset or start it with 'instrument = N'");
      // Set on every dropped line, so the missing-number error appears at most once per file.
      reported_ = true;
      return;
    }
    const auto previous = assigned_.find(index);
    if (previous != assigned_.end()) {
      error(shown + " is set twice (first at line " + std::to_string(previous->second) + ")");
      return;
    }
    // Recorded before encoding, so a line with a bad value still counts as set: a repeat is
    // reported as set twice, and finish does not warn about it.
    assigned_[index] = line_;
    const Encoded e = encodeValue(index, value);
    if (e.byte < 0) {
      error(e.message);
      return;
    }
    if (!e.warning.empty()) warning(e.warning);
    // Row-major: parameter 2 of instrument 5 sits at 14 x 2 + 5 = 33.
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

}  // namespace

std::string formatDiagnostic(const Diagnostic& d) {
  std::string s = d.file;
  if (d.line > 0) s += ":" + std::to_string(d.line);
  return s + (d.error ? ": error: " : ": warning: ") + d.message;
}

CompileResult compile(const std::vector<SourceFile>& files) {
  CompileResult result{};
  // Instruments that get no preset keep all-zero columns.
  std::memset(result.table.bytes, 0, sizeof result.table.bytes);
  Compiler compiler(&result);
  for (const SourceFile& file : files) compiler.compileFile(file);
  result.ok = true;
  // Any error makes the result fail; warnings alone leave ok true.
  for (const Diagnostic& d : result.diagnostics)
    if (d.error) result.ok = false;
  return result;
}

}  // namespace presetc
