// The command line of vornadel-presetc (see presetc.h and music/presets/README.md).
#include <filesystem>
#include <ostream>
#include <sstream>

#include "records/params.h"
#include "records/preset_bytes.h"
#include "tools/presetc.h"
#include "tools/tool_files.h"

namespace presetc {
namespace {

// Printed to `out` with exit code 0 on -h or --help, and to `err` after each usage error, which
// exits with 2.
const char USAGE[] =
    "usage: vornadel-presetc [--table FILE] [--source FILE] PRESET...\n"
    "       vornadel-presetc --dump [TABLE] [--dump-dir DIR]\n"
    "Compiles readable presets into the preset table: --table writes the 3626-byte\n"
    "table, --source the C++ source defining PRESET_TABLE; with neither, only checks.\n"
    "--dump prints a table (a binary table file, or the one the program carries when\n"
    "no file is given) as presets, in one stream or one file per instrument in DIR.\n";

// Reads a whole input; on failure writes "PATH: error: reason" to `err`.
bool readFile(const std::string& path, std::string* out, std::ostream& err) {
  // Turns the thrown FileError into a false return, so callers can end with exit code 1 at the
  // first file that cannot be read.
  try {
    *out = toolfiles::readInput(path);
    return true;
  } catch (const toolfiles::FileError& e) {
    err << path << ": error: " << e.why() << "\n";
    return false;
  }
}

// Every output is checked, written beside its target and renamed only when
// all are written (see tool_files.h), so a failed run leaves none behind.
bool writeAll(const std::vector<toolfiles::OutputContent>& outputs, const std::vector<std::string>& inputs,
              std::ostream& err) {
  try {
    toolfiles::writeOutputs(outputs, inputs);
    return true;
  } catch (const toolfiles::FileError& e) {
    // The path is empty when the failure concerns no single file; the message then starts with
    // "error:".
    if (!e.path().empty()) err << e.path() << ": ";
    err << "error: " << e.why() << "\n";
    return false;
  }
}

// Exit codes: 0 when the dump is written, 1 when the table file or an output fails, 2 for a usage
// error.
int dump(const std::vector<std::string>& inputs, const std::string& dir, std::ostream& out,
         std::ostream& err) {
  Table table;
  // More than one input is a usage error, found before any file is read.
  if (inputs.size() > 1) {
    err << "error: --dump takes one table file\n";
    return 2;
  }
  if (inputs.empty()) {
    // With no file, the dump starts from the table the program carries, copied byte by byte.
    for (int i = 0; i < PRESET_TABLE_SIZE; ++i) table.bytes[i] = PRESET_TABLE[i];
  } else {
    std::string data;
    if (!readFile(inputs[0], &data, err)) return 1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    // The size fault is reported before any byte fault, and the byte named by badByte is read from
    // the file data to show its value.
    const PresetBytesFault fault = presetBytesFault(bytes, data.size(), PRESET_TABLE_SIZE);
    if (fault.wrongSize) {
      err << inputs[0] << ": error: a preset table has " << PRESET_TABLE_SIZE << " bytes, this file "
          << data.size() << "\n";
      return 1;
    }
    if (fault.badByte >= 0) {
      err << inputs[0] << ": error: byte " << fault.badByte << " is " << int(bytes[fault.badByte])
          << ", beyond " << PRESET_BYTE_MAX << "\n";
      return 1;
    }
    for (int i = 0; i < PRESET_TABLE_SIZE; ++i) table.bytes[i] = bytes[i];
  }
  // Without --dump-dir the whole table goes to `out` as one stream.
  if (dir.empty()) {
    out << dumpTable(table);
    return 0;
  }
  std::vector<toolfiles::OutputContent> outputs;
  for (int j = 0; j < PRESET_INSTRUMENTS; ++j) {
    // Names are zero-padded to two digits, so instrument 3 gives "03.preset" and 12 gives
    // "12.preset"; numberFromFileName reads the same number back from that name when the files are
    // compiled.
    const std::string name = (j < 10 ? "0" : "") + std::to_string(j) + ".preset";
    outputs.push_back({(std::filesystem::path(dir) / name).string(), dumpInstrument(table, j)});
  }
  return writeAll(outputs, inputs, err) ? 0 : 1;
}

}  // namespace

// Options are read in one pass, and a later --table, --source or --dump-dir replaces an earlier
// one. A lone "-" or any word not starting with '-' is a preset input.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::string tablePath, sourcePath, dumpDir;
  bool dumping = false;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool takesValue = a == "--table" || a == "--source" || a == "--dump-dir";
    // Checked before the branches below, so argv[++i] never reads past argc.
    if (takesValue && i + 1 >= argc) {
      err << "error: " << a << " needs a value\n" << USAGE;
      return 2;
    }
    if (a == "--table") {
      tablePath = argv[++i];
    } else if (a == "--source") {
      sourcePath = argv[++i];
    } else if (a == "--dump-dir") {
      dumpDir = argv[++i];
    } else if (a == "--dump") {
      dumping = true;
    } else if (a == "-h" || a == "--help") {
      // Help ends parsing at once, so arguments after it are not checked.
      out << USAGE;
      return 0;
    } else if (a.size() > 1 && a[0] == '-') {
      err << "error: unknown option " << a << "\n" << USAGE;
      return 2;
    } else {
      inputs.push_back(a);
    }
  }
  // --dump wins over compiling: --table and --source are then ignored.
  if (dumping) return dump(inputs, dumpDir, out, err);
  // --dump-dir without --dump, or compiling with no preset files, is a usage error.
  if (!dumpDir.empty() || inputs.empty()) {
    err << USAGE;
    return 2;
  }

  std::vector<SourceFile> files;
  for (const std::string& path : inputs) {
    SourceFile f{path, ""};
    // Every file is read before anything is compiled; the first unreadable one ends the run with
    // 1.
    if (!readFile(path, &f.text, err)) return 1;
    files.push_back(f);
  }
  const CompileResult result = compile(files);
  // All diagnostics are printed in the order they were found, warnings included, before a failed
  // compile returns 1 without writing any output.
  for (const Diagnostic& d : result.diagnostics) err << formatDiagnostic(d) << "\n";
  if (!result.ok) return 1;

  std::vector<toolfiles::OutputContent> outputs;
  // The table is written as its raw bytes. With neither --table nor --source the list stays empty
  // and the run only checks the presets.
  if (!tablePath.empty())
    outputs.push_back(
        {tablePath, std::string(reinterpret_cast<const char*>(result.table.bytes), PRESET_TABLE_SIZE)});
  if (!sourcePath.empty()) outputs.push_back({sourcePath, generateSource(result.table, inputs)});
  return writeAll(outputs, inputs, err) ? 0 : 1;
}

}  // namespace presetc
