// vornadel-presetc: readable preset files to the carried preset table and back.
//
// A preset names parameters by the parameter table's names and gives values in
// each parameter's own units; the compiler turns them into the byte positions
// (hundredths, 0..100) the program loads. The format is documented in
// music/presets/README.md.
#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "data/preset_data.h"

namespace presetc {

// The carried table: row-major, byte for parameter i of instrument j at 14 i + j.
struct Table {
  uint8_t bytes[PRESET_TABLE_SIZE];
};

struct Diagnostic {
  std::string file;
  int line;  // 1-based; 0 when the message concerns the whole file or run
  bool error;
  std::string message;
};

// "file:line: error: message", as compilers print it.
std::string formatDiagnostic(const Diagnostic& d);

struct SourceFile {
  std::string name;  // as given on the command line; also used in messages
  std::string text;
};

struct CompileResult {
  Table table;
  bool defined[PRESET_INSTRUMENTS];  // instrument had a preset
  std::vector<Diagnostic> diagnostics;
  bool ok;  // no error among the diagnostics
};

// Compiles all presets of the given files into one table. Instruments without a
// preset keep an all-zero column (every parameter at its minimum).
CompileResult compile(const std::vector<SourceFile>& files);

// The readable form of one instrument's column: a header line `instrument = N`,
// then every parameter whose byte is not 0, grouped in sections. Compiling it
// gives the same column back.
std::string dumpInstrument(const Table& table, int instrument);
// All instruments in one stream, one preset after the other; it compiles as one file.
std::string dumpTable(const Table& table);

// The C++ source defining PRESET_TABLE; `sources` are the preset file names shown
// in its heading.
std::string generateSource(const Table& table, const std::vector<std::string>& sources);

// Encoding of one value, exposed for tests. The byte position 0..100 that the
// compiler stores for `text` on parameter `index`, or -1 with `message` set.
// `warning` is set when a real value is not exactly on a step.
struct Encoded {
  int byte;
  std::string message;
  std::string warning;
};
Encoded encodeValue(int index, const std::string& text);

// The command line tool; returns the exit code.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace presetc
