// vornadel-lv2-ttl BUNDLE_DIR BINARY: writes the plugin bundle's description
// (manifest.ttl and vornadel.ttl) from the parameter table and the preset
// format's names, so the ports a host sees are the program's parameters.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "plugin/ports.h"

namespace {

// The namespace prefixes vornadel.ttl opens with. The rdf prefix that scale points need is added
// after these in describePlugin, and the manifest writes its own two prefixes instead of this
// block.
const char PREFIXES[] =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
    "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
    "@prefix work: <http://lv2plug.in/ns/ext/worker#> .\n\n";

// "osc1_pad_bw_scale" -> "Osc1 pad bw scale"
std::string label(const std::string& symbol) {
  // Each underscore becomes a space and only a lowercase ASCII first letter is raised, so "lfo_A"
  // gives "Lfo A". An empty symbol comes back empty.
  std::string s = symbol;
  for (char& c : s)
    if (c == '_') c = ' ';
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// Writes the body of one control port's node without its brackets; describePlugin puts "] , ["
// before it and closes the last one. Default, minimum and maximum all go through turtleNumber, so
// integral ports print whole numbers and continuous ones always carry a point or an exponent.
std::string paramPort(const lv2port::ParamPort& port, uint32_t index) {
  std::ostringstream t;
  const bool words = isChoice(port.face.kind);
  auto shown = [&](float v) { return lv2port::turtleNumber(port, v); };
  t << "\t\ta lv2:InputPort, lv2:ControlPort ;\n"
    << "\t\tlv2:index " << index << " ;\n"
    << "\t\tlv2:symbol \"" << port.face.symbol << "\" ;\n"
    << "\t\tlv2:name \"" << label(port.face.symbol) << "\" ;\n"
    << "\t\tlv2:default " << shown(port.defaultValue) << " ;\n"
    << "\t\tlv2:minimum " << shown(port.minimum) << " ;\n"
    << "\t\tlv2:maximum " << shown(port.maximum);
  if (port.integral) t << " ;\n\t\tlv2:portProperty lv2:integer";
  // The comma continues the lv2:portProperty list opened on the line above, so enumeration becomes
  // a second property of the same port.
  if (words) t << ", lv2:enumeration";
  if (port.unit) t << " ;\n\t\tunits:unit units:" << port.unit;
  // Words whose index falls outside the port's range are skipped. For example, with minimum 1 and
  // maximum 3, only words 1 to 3 become scale points. The first point written takes a space and
  // later ones a comma.
  if (words) {
    t << " ;\n\t\tlv2:scalePoint";
    bool first = true;
    for (size_t n = 0; n < port.face.words.size(); ++n) {
      if (static_cast<float>(n) < port.minimum || static_cast<float>(n) > port.maximum) continue;
      // rdf:value is the word's index, the whole number the port carries when that word is chosen.
      t << (first ? " " : ", ") << "[ rdfs:label \"" << port.face.words[n] << "\" ; rdf:value " << n << " ]";
      first = false;
    }
  }
  return t.str();
}

// The four fixed ports take their indices from ports.h. Parameter ports follow in the order
// paramPorts returns them, numbered from FIRST_PARAM, so port FIRST_PARAM + i describes entry i as
// the plugin numbers it.
std::string describePlugin() {
  std::ostringstream t;
  t << PREFIXES << "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n\n"
    << "<" << lv2port::PLUGIN_URI << ">\n"
    << "\ta lv2:Plugin, lv2:InstrumentPlugin ;\n"
    << "\tdoap:name \"Vornadel\" ;\n"
    << "\tlv2:project [ doap:name \"Vornadel\" ] ;\n"
    << "\tlv2:requiredFeature urid:map ;\n"
    << "\tlv2:optionalFeature lv2:hardRTCapable, work:schedule, state:threadSafeRestore ;\n"
    << "\tlv2:extensionData state:interface, work:interface ;\n"
    << "\tlv2:port [\n"
    << "\t\ta lv2:InputPort, atom:AtomPort ;\n"
    << "\t\tatom:bufferType atom:Sequence ;\n"
    << "\t\tatom:supports midi:MidiEvent, time:Position ;\n"
    << "\t\tlv2:designation lv2:control ;\n"
    << "\t\tlv2:index " << lv2port::MIDI_IN << " ;\n"
    << "\t\tlv2:symbol \"midi_in\" ;\n"
    << "\t\tlv2:name \"MIDI in\"\n"
    << "\t] , [\n"
    << "\t\ta lv2:OutputPort, lv2:AudioPort ;\n"
    << "\t\tlv2:index " << lv2port::OUT_LEFT << " ;\n"
    << "\t\tlv2:symbol \"out_left\" ;\n"
    << "\t\tlv2:name \"Left\"\n"
    << "\t] , [\n"
    << "\t\ta lv2:OutputPort, lv2:AudioPort ;\n"
    << "\t\tlv2:index " << lv2port::OUT_RIGHT << " ;\n"
    << "\t\tlv2:symbol \"out_right\" ;\n"
    << "\t\tlv2:name \"Right\"\n"
    << "\t] , [\n"
    << "\t\ta lv2:OutputPort, lv2:ControlPort ;\n"
    << "\t\tlv2:index " << lv2port::LATENCY << " ;\n"
    << "\t\tlv2:symbol \"latency\" ;\n"
    << "\t\tlv2:name \"Latency\" ;\n"
    << "\t\tlv2:designation lv2:latency ;\n"
    << "\t\tlv2:portProperty lv2:reportsLatency, lv2:integer, pprops:notOnGUI ;\n"
    << "\t\tunits:unit units:frame\n";
  uint32_t index = lv2port::FIRST_PARAM;
  for (const lv2port::ParamPort& port : lv2port::paramPorts()) {
    t << "\t] , [\n" << paramPort(port, index++) << "\n";
  }
  // Closes the last port node and ends the plugin's statement.
  t << "\t] .\n";
  return t.str();
}

// The binary is written inside <> exactly as given, so a bare file name is a relative IRI resolved
// against the manifest's own location. seeAlso points at the file that main writes beside it.
std::string describeManifest(const std::string& binary) {
  std::ostringstream t;
  t << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
    << "<" << lv2port::PLUGIN_URI << ">\n"
    << "\ta lv2:Plugin ;\n"
    << "\tlv2:binary <" << binary << "> ;\n"
    << "\trdfs:seeAlso <vornadel.ttl> .\n";
  return t.str();
}

// Writes to path + ".tmp" first and renames it over path only after a clean write, so a failed
// write leaves any earlier file as it was. On either failure the temporary file is removed and a
// message names the target.
bool writeFile(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // The stream is closed before its state is tested, so a failure while flushing the buffer is
    // caught as well.
    out.close();
    if (!out) {
      std::cerr << path << ": error: cannot write " << temp << "\n";
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::cerr << path << ": error: cannot replace it\n";
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Exits with 2 on a wrong argument count, 1 if either write fails, and 0 otherwise. The && stops
// early, so vornadel.ttl is not written when the manifest fails.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vornadel-lv2-ttl BUNDLE_DIR BINARY\n";
    return 2;
  }
  const std::string dir = argv[1];
  return writeFile(dir + "/manifest.ttl", describeManifest(argv[2])) &&
                 writeFile(dir + "/vornadel.ttl", describePlugin())
             ? 0
             : 1;
}
