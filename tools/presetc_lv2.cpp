// LV2 presets of the plugin, written from preset files and read back (see
// presetc_lv2.h). Values are the ones the plugin's ports show for a preset
// byte, so the plugin and this reader map them back to the same byte.
#include "tools/presetc_lv2.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>

#include "data/param_table.h"
#include "plugin/ports.h"
#include "plugin/urid_map.h"
#include "tools/tool_files.h"

namespace presetc {
namespace {

// Printed after any argument error so the user sees both forms of the command.
const char USAGE[] =
    "usage: vornadel-presetc --lv2-presets DIR PRESET...\n"
    "       vornadel-presetc --from-lv2 FILE [--instrument N] [-o FILE]\n"
    "--lv2-presets writes the presets as a bundle of LV2 presets for the plugin, one\n"
    "per file, named after it. --from-lv2 reads an LV2 preset of the plugin back into\n"
    "a preset file for instrument N (default: the number the file name starts with).\n";

// The stem drops the directory and the last extension: "presets/03-bell.preset" gives "03-bell".
std::string baseName(const std::string& path) {
  const std::filesystem::path p(path);
  return p.stem().string();
}

// The instrument number a file name starts with, or -1.
int leadingNumber(const std::string& path) {
  // At most three leading digits are read, so "03-bell" gives 3 and "1234x" gives 123. std::stoi
  // cannot overflow here.
  const std::string base = baseName(path);
  size_t n = 0;
  while (n < base.size() && n < 3 && base[n] >= '0' && base[n] <= '9') ++n;
  if (n == 0) return -1;
  return std::stoi(base.substr(0, n));
}

bool writeText(const std::string& path, const std::string& text) {
  // The stream is tested after close, so a failure while flushing counts as well as a failure to
  // open.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

// ---- reading ----

struct PortValue {
  std::string symbol;
  double value;
  // False when the atom is none of the four numeric types. The value is kept, not dropped, so the
  // reader can report it.
  bool numeric;
};

// Handed to lilv as the opaque user data of collectValue; the URID map turns atom type URIs into
// the ids compared there.
struct Collected {
  UridMap* urids;
  std::vector<PortValue> values;
};

// Each numeric atom is widened to double. The size is checked with the type, so a body of the
// wrong length is treated as not a number.
void collectValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
  auto* c = static_cast<Collected*>(data);
  UridMap& u = *c->urids;
  PortValue v{symbol, 0.0, true};
  if (type == u.id(LV2_ATOM__Float) && size == sizeof(float)) {
    v.value = *static_cast<const float*>(value);
  } else if (type == u.id(LV2_ATOM__Double) && size == sizeof(double)) {
    v.value = *static_cast<const double*>(value);
  } else if (type == u.id(LV2_ATOM__Int) && size == sizeof(int32_t)) {
    v.value = *static_cast<const int32_t*>(value);
  } else if (type == u.id(LV2_ATOM__Long) && size == sizeof(int64_t)) {
    v.value = static_cast<double>(*static_cast<const int64_t*>(value));
  } else {
    v.numeric = false;
  }
  c->values.push_back(v);
}

// The text the preset compiler reads for a port value: the word, the whole
// number or the number itself.
std::string valueTextFor(const lv2port::ParamPort& port, double v, std::string* note) {
  // Continuous ports are written with the same formatting used for presets.
  if (!port.integral) return lv2port::turtleNumber(port, static_cast<float>(v));
  // Rounds half away from zero: 2.5 gives 3, -2.5 gives -3.5 truncated to -3, and 2.4 gives 2.
  const long n = static_cast<long>(v < 0 ? v - 0.5 : v + 0.5);
  if (static_cast<double>(n) != v)
    *note = port.face.symbol + " = " + (std::ostringstream() << v).str() +
            " is not a whole number; read as " + std::to_string(n);
  // A choice port with an index inside its word list is given as the word. Any other whole number
  // is passed as digits, for encodeValue to accept or reject.
  if (isChoice(port.face.kind) && n >= 0 && n < static_cast<long>(port.face.words.size()))
    return port.face.words[n];
  return std::to_string(n);
}

}  // namespace

// Bytes are stored parameter-major: parameter p of instrument i is at PRESET_INSTRUMENTS * p + i.
// Each port gets the value the plugin shows for that byte.
std::string lv2PresetText(const Table& table, int instrument, const std::string& label) {
  std::ostringstream t;
  t << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
    << "<>\n"
    << "\ta pset:Preset ;\n"
    << "\tlv2:appliesTo <" << lv2port::PLUGIN_URI << "> ;\n"
    << "\trdfs:label \"" << label << "\" ;\n"
    << "\tlv2:port";
  // Turtle separates the objects of one predicate with " , ", so only the first port block omits
  // it.
  bool first = true;
  for (const lv2port::ParamPort& port : lv2port::paramPorts()) {
    const int byte = table.bytes[PRESET_INSTRUMENTS * port.param + instrument];
    t << (first ? " [\n" : " , [\n") << "\t\tlv2:symbol \"" << port.face.symbol << "\" ;\n"
      << "\t\tpset:value " << lv2port::turtleNumber(port, lv2port::portValue(port, byte)) << "\n\t]";
    first = false;
  }
  t << " .\n";
  return t.str();
}

// Each preset is listed with rdfs:seeAlso pointing at its own file, so a host loads the port
// values from there.
std::string lv2ManifestText(const std::vector<std::string>& labels) {
  std::ostringstream t;
  t << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    << "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
  for (const std::string& label : labels) {
    t << "\n<" << label << ".ttl>\n"
      << "\ta pset:Preset ;\n"
      << "\tlv2:appliesTo <" << lv2port::PLUGIN_URI << "> ;\n"
      << "\trdfs:seeAlso <" << label << ".ttl> .\n";
  }
  return t.str();
}

Lv2ReadResult readLv2Preset(const std::string& path) {
  Lv2ReadResult result{};
  // Zeroed so a port that the preset does not set stays at byte 0.
  std::memset(result.column.bytes, 0, sizeof result.column.bytes);
  auto error = [&](const std::string& message) { result.diagnostics.push_back({path, 0, true, message}); };
  // lilv reads the file itself; reading it first gives the system's reason
  // ("is a directory", "no such file or directory") instead of a vague one.
  try {
    toolfiles::readInput(path);
  } catch (const toolfiles::FileError& e) {
    result.diagnostics.push_back({path, 0, true, e.why()});
    result.ok = false;
    return result;
  }
  // The URID map must outlive both reading the state and collectValue, which looks types up in it.
  UridMap urids;
  Collected collected{&urids, {}};
  LilvWorld* world = lilv_world_new();
  LilvState* state = lilv_state_new_from_file(world, urids.map(), nullptr, path.c_str());
  if (!state) {
    error("not an LV2 preset (no state could be read from it)");
  } else {
    // A preset may name its plugin with a literal or a blank node: no URI
    // to compare then.
    const LilvNode* plugin = lilv_state_get_plugin_uri(state);
    const char* uri = plugin && lilv_node_is_uri(plugin) ? lilv_node_as_uri(plugin) : nullptr;
    if (!uri || std::strcmp(uri, lv2port::PLUGIN_URI) != 0)
      error(std::string("a preset of ") + (uri ? uri : "no plugin") + ", not of " + lv2port::PLUGIN_URI);
    else
      lilv_state_emit_port_values(state, collectValue, &collected);
    lilv_state_free(state);
  }
  lilv_world_free(world);

  // Kept in a local so the pointers stored in bySymbol stay valid through the loop.
  const std::vector<lv2port::ParamPort> ports = lv2port::paramPorts();
  std::map<std::string, const lv2port::ParamPort*> bySymbol;
  for (const lv2port::ParamPort& port : ports) bySymbol[port.face.symbol] = &port;
  std::map<std::string, bool> seen;
  for (const PortValue& v : collected.values) {
    const auto found = bySymbol.find(v.symbol);
    if (found == bySymbol.end()) {
      error("unknown port '" + v.symbol + "'");
      continue;
    }
    if (seen[v.symbol]) {
      error("port '" + v.symbol + "' is set twice");
      continue;
    }
    // Marked before the numeric check, so a second setting is reported even when the first was not
    // a number.
    seen[v.symbol] = true;
    if (!v.numeric) {
      error("port '" + v.symbol + "' has a value that is not a number");
      continue;
    }
    const lv2port::ParamPort& port = *found->second;
    std::string note;
    const std::string text = valueTextFor(port, v.value, &note);
    if (!note.empty()) result.diagnostics.push_back({path, 0, false, note});
    // A negative byte means the text was rejected, and e.message says why.
    const Encoded e = encodeValue(port.param, text);
    if (e.byte < 0) {
      error(e.message);
      continue;
    }
    if (!e.warning.empty()) result.diagnostics.push_back({path, 0, false, e.warning});
    result.column.bytes[port.param] = static_cast<uint8_t>(e.byte);
  }
  // Warnings, such as rounding notes, leave the result usable; any single error makes it fail.
  result.ok = true;
  for (const Diagnostic& d : result.diagnostics)
    if (d.error) result.ok = false;
  return result;
}

// Every argument is scanned, so the mode flag may come after other options.
bool isLv2Command(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--lv2-presets") == 0 || std::strcmp(argv[i], "--from-lv2") == 0) return true;
  return false;
}

namespace {

bool readFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  // Only a bad stream fails; an empty file reads as empty text.
  return !in.bad();
}

// Writes the bundle into a fresh folder beside DIR and puts it in place at
// the end, so a failed run leaves the old bundle or none, never half of one.
int writeBundle(const std::string& dir, const std::vector<std::string>& inputs, std::ostream& err) {
  std::vector<SourceFile> files;
  for (const std::string& path : inputs) {
    SourceFile f{path, ""};
    if (!readFile(path, &f.text)) {
      err << path << ": error: cannot read the file\n";
      return 1;
    }
    files.push_back(f);
  }
  // All inputs are compiled together before anything is written, so a compile error leaves the
  // disk untouched.
  const CompileResult compiled = compile(files);
  for (const Diagnostic& d : compiled.diagnostics) err << formatDiagnostic(d) << "\n";
  if (!compiled.ok) return 1;

  const std::string temp = dir + ".tmp";
  std::error_code ec;
  // Clears a temporary folder left by an earlier failed run. The error code is reset by
  // create_directories on success, so the check reflects only that call.
  std::filesystem::remove_all(temp, ec);
  std::filesystem::create_directories(temp, ec);
  if (ec) {
    err << dir << ": error: cannot create " << temp << ": " << ec.message() << "\n";
    return 1;
  }
  std::vector<std::string> labels;
  bool ok = true;
  for (const std::string& path : inputs) {
    const int instrument = leadingNumber(path);
    // The instrument is taken from the file name. Breaking out leaves the partial folder for the
    // removal at the end.
    if (instrument < 0 || instrument >= PRESET_INSTRUMENTS) {
      err << path << ": error: the file name must start with the instrument number (NN-name.preset)\n";
      ok = false;
      break;
    }
    const std::string label = baseName(path);
    labels.push_back(label);
    ok = writeText(temp + "/" + label + ".ttl", lv2PresetText(compiled.table, instrument, label));
    if (!ok) {
      err << dir << ": error: cannot write " << temp << "/" << label << ".ttl\n";
      break;
    }
  }
  if (ok && !writeText(temp + "/manifest.ttl", lv2ManifestText(labels))) {
    err << dir << ": error: cannot write " << temp << "/manifest.ttl\n";
    ok = false;
  }
  if (ok) {
    // The old bundle is removed before the rename, so a failed rename leaves no bundle, but never
    // a partial one.
    std::filesystem::remove_all(dir, ec);
    std::filesystem::rename(temp, dir, ec);
    if (ec) {
      err << dir << ": error: cannot replace it: " << ec.message() << "\n";
      ok = false;
    }
  }
  // After a successful rename there is nothing left here to remove.
  std::filesystem::remove_all(temp, ec);
  return ok ? 0 : 1;
}

int fromLv2(const std::string& path, int instrument, const std::string& output, std::ostream& out,
            std::ostream& err) {
  // An explicit --instrument wins over the file name.
  if (instrument < 0) instrument = leadingNumber(path);
  if (instrument < 0 || instrument >= PRESET_INSTRUMENTS) {
    err << path << ": error: give the instrument with --instrument N (0.." << PRESET_INSTRUMENTS - 1
        << "), or start the file name with it\n";
    // Exit code 2 means a usage error, as in runLv2; 1 means the read or write failed.
    return 2;
  }
  const Lv2ReadResult read = readLv2Preset(path);
  for (const Diagnostic& d : read.diagnostics) err << formatDiagnostic(d) << "\n";
  if (!read.ok) return 1;
  // Only the chosen instrument's column is filled; dumpInstrument writes just that column.
  Table table{};
  for (int i = 0; i < PARAM_COUNT; ++i)
    table.bytes[PRESET_INSTRUMENTS * i + instrument] = read.column.bytes[i];
  const std::string text = dumpInstrument(table, instrument);
  if (output.empty()) {
    out << text;
    return 0;
  }
  // Writing to a temporary file and renaming replaces an existing output only with a complete
  // file.
  const std::string temp = output + ".tmp";
  if (!writeText(temp, text)) {
    err << output << ": error: cannot write " << temp << "\n";
    std::remove(temp.c_str());
    return 1;
  }
  if (std::rename(temp.c_str(), output.c_str()) != 0) {
    err << output << ": error: cannot replace it\n";
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int runLv2(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  std::string bundle, from, output;
  int instrument = -1;
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool takesValue = a == "--lv2-presets" || a == "--from-lv2" || a == "--instrument" || a == "-o";
    if (takesValue && i + 1 >= argc) {
      err << "error: " << a << " needs a value\n" << USAGE;
      return 2;
    }
    if (a == "--lv2-presets") {
      bundle = argv[++i];
    } else if (a == "--from-lv2") {
      from = argv[++i];
    } else if (a == "-o") {
      output = argv[++i];
    } else if (a == "--instrument") {
      const std::string v = argv[++i];
      // At most two digits and nothing else, so std::stoi cannot throw or overflow here.
      if (v.empty() || v.size() > 2 || v.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(v) >= PRESET_INSTRUMENTS) {
        err << "error: --instrument takes a number 0.." << PRESET_INSTRUMENTS - 1 << ", not '" << v << "'\n";
        return 2;
      }
      instrument = std::stoi(v);
    } else if (a.size() > 1 && a[0] == '-') {
      err << "error: unknown option " << a << "\n" << USAGE;
      return 2;
    } else {
      inputs.push_back(a);
    }
  }
  // Bundle mode needs at least one input and no option of the other mode. Any other mix falls
  // through to usage with exit code 2.
  if (!bundle.empty() && from.empty() && !inputs.empty() && output.empty() && instrument < 0)
    return writeBundle(bundle, inputs, err);
  if (!from.empty() && bundle.empty() && inputs.empty()) return fromLv2(from, instrument, output, out, err);
  err << USAGE;
  return 2;
}

}  // namespace presetc
