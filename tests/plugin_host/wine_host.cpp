// Our small CLAP and VST3 hosts as one console program, built with MinGW and
// run under Wine by the Wine test: it loads a Windows plugin, gives it a
// preset (a file as state, or a CLAP factory preset by its key), plays the notes of an events file in blocks
// of a pattern and writes what came out as 32-bit floats, left and right interleaved, as the renderer's
// --float does. The test compares the two.
//
// wine_host clap|vst3 PLUGIN PRESET_FILE|factory:KEY EVENTS_FILE FRAMES PATTERN OUT_FILE
// EVENTS_FILE: one "frame status data1 data2" a line; PATTERN: block sizes
// "1,17,100", used in turn.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/clap/clap_host.h"
#include "tests/vst3/vst3_host.h"

namespace {

using pluginhost::MidiEvent;

constexpr char FACTORY_PREFIX[] = "factory:";

// `load(session)` gives the session its preset.
template <class Session, class Load>
bool play(Session& session, Load load, const std::vector<MidiEvent>& events, int64_t frames,
          const std::vector<uint32_t>& pattern, std::FILE* out) {
  if (!session.ok() || !load(session) || !session.start()) return false;
  std::vector<float> interleaved;
  size_t next = 0;
  for (size_t b = 0; frames > 0; ++b) {
    uint32_t count = pattern[b % pattern.size()];
    if (count > frames) count = static_cast<uint32_t>(frames);
    next = session.run(count, events, next);
    interleaved.resize(2 * count);
    for (uint32_t i = 0; i < count; ++i) {
      interleaved[2 * i] = session.left()[i];
      interleaved[2 * i + 1] = session.right()[i];
    }
    if (std::fwrite(interleaved.data(), sizeof(float), interleaved.size(), out) != interleaved.size())
      return false;
    frames -= count;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr,
                 "usage: wine_host clap|vst3 PLUGIN PRESET_FILE|factory:KEY EVENTS_FILE FRAMES PATTERN "
                 "OUT_FILE\n");
    return 2;
  }
  const std::string format = argv[1];
  const std::string presetArg = argv[3];
  const bool byKey = presetArg.rfind(FACTORY_PREFIX, 0) == 0;
  const std::string key = byKey ? presetArg.substr(sizeof FACTORY_PREFIX - 1) : "";
  std::ifstream presetFile(argv[3]);
  const std::string preset((std::istreambuf_iterator<char>(presetFile)), std::istreambuf_iterator<char>());
  std::vector<MidiEvent> events;
  std::ifstream eventsFile(argv[4]);
  for (int64_t frame; eventsFile >> frame;) {
    int status = 0, data1 = 0, data2 = 0;
    eventsFile >> status >> data1 >> data2;
    events.push_back(
        {frame, {static_cast<uint8_t>(status), static_cast<uint8_t>(data1), static_cast<uint8_t>(data2)}});
  }
  const int64_t frames = std::strtoll(argv[5], nullptr, 10);
  std::vector<uint32_t> pattern;
  std::stringstream blocks(argv[6]);
  for (std::string size; std::getline(blocks, size, ',');)
    pattern.push_back(static_cast<uint32_t>(std::stoul(size)));
  std::FILE* out = std::fopen(argv[7], "wb");
  if ((preset.empty() && key.empty()) || pattern.empty() || !out) {
    std::fprintf(stderr, "wine_host: cannot read the preset or the pattern, or write %s\n", argv[7]);
    return 1;
  }
  bool ok = false;
  if (format == "clap") {
    claphost::Session session(argv[2]);
    ok = play(
        session, [&](claphost::Session& s) { return byKey ? s.loadPreset(key.c_str()) : s.load(preset); },
        events, frames, pattern, out);
  } else if (format == "vst3" && !byKey) {
    vst3host::Session session(argv[2]);
    ok = play(
        session, [&](vst3host::Session& s) { return s.load(preset); }, events, frames, pattern, out);
  }
  ok = std::fclose(out) == 0 && ok;
  if (!ok) std::fprintf(stderr, "wine_host: the %s plugin %s did not play\n", argv[1], argv[2]);
  return ok ? 0 : 1;
}
