// The song as our plugin hosts play it, one driver for every format: each
// instrument's notes at the frames the program's sequencer sends them, the
// renderer's solo mix of the same instrument as the reference, and the
// block patterns a host may use, and the whole pass compared frame by frame.
// Needs VORNADEL_RENDER, VORNADEL_PLUGIN_WORK and VORNADEL_SOURCE_DIR.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/player.h"
#include "app/sequencer.h"
#include "data/preset_data.h"
#include "data/song_data.h"
#include "support/detmath.h"
#include "tests/plugin_host/library.h"

namespace songdriver {

using pluginhost::MIDI_NOTE_OFF;
using pluginhost::MIDI_NOTE_ON;
using pluginhost::MidiEvent;

// ---- the song's events, as the program's sequencer dispatches them ----

class CountingOutput final : public AudioOutput {
 public:
  bool pump() override {
    frames += PUMP_FRAMES;
    return true;
  }
  int32_t framePosition() override { return frames; }
  int32_t frames = 0;
};

struct TrackSink {
  uint32_t track;
  const CountingOutput* output;
  std::vector<MidiEvent>* events;
  void noteOn(uint32_t t, uint8_t note, uint8_t velocity) {
    if (t == track) events->push_back({output->frames, {MIDI_NOTE_ON, note, velocity}});
  }
  void noteOff(uint32_t t, uint8_t note) {
    if (t == track) events->push_back({output->frames, {MIDI_NOTE_OFF, note, 64}});
  }
};

// One pass of the song's track: each event at the frame the sequencer sent
// it, then moved earlier by up to 99 frames (the same for all events of a
// step, so their order holds): the plugin must still apply it at that step.
inline std::vector<MidiEvent> songEvents(int track) {
  setExtendedPrecision();
  // Kept until exit, as the program keeps its Player.
  static std::vector<Player*> players;
  auto* output = new CountingOutput();
  players.push_back(new Player(output));
  Player* player = players.back();
  player->loadSong(SONG_BLOB);
  std::vector<MidiEvent> events;
  TrackSink sink{static_cast<uint32_t>(track), output, &events};
  runSequencer(player, sink);
  for (MidiEvent& e : events) {
    EXPECT_FALSE(e.bytes[0] == MIDI_NOTE_ON && e.bytes[2] == 0) << "a velocity-0 note-on reads as a note-off";
    const int64_t step = e.frame / PUMP_FRAMES;
    if (e.frame > 0) e.frame -= (step * 37) % PUMP_FRAMES;
  }
  return events;
}

// ---- the reference ----

inline std::vector<float> readFloats(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> floats(bytes.size() / sizeof(float));
  std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
  return floats;
}

// The renderer's mix of one pass with only this instrument sounding, L R interleaved.
inline const std::vector<float>& soloRender(int instrument) {
  static std::map<int, std::vector<float>> cache;
  auto found = cache.find(instrument);
  if (found != cache.end()) return found->second;
  const std::string base = std::string(VORNADEL_PLUGIN_WORK) + "/solo" + std::to_string(instrument);
  // Each test case runs in a process of its own: a reference newer than the
  // renderer (which carries the song and the presets) is still good.
  std::error_code ec;
  const auto made = std::filesystem::last_write_time(base + ".f32", ec);
  if (!ec && made > std::filesystem::last_write_time(VORNADEL_RENDER))
    return cache[instrument] = readFloats(base + ".f32");
  const std::string command = std::string(VORNADEL_RENDER) + " --passes 1 --solo " +
                              std::to_string(instrument) + " --float " + base + ".f32 -o " + base +
                              ".wav > " + base + ".log 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return cache[instrument] = readFloats(base + ".f32");
}

inline std::vector<uint32_t> blockPattern(const std::string& name) {
  if (name == "varying" || name == "mixed")
    return {1, 17, 100, 256, 1000, 3, 64, 511, 2, 999, 128, 37, 0, 4096, 7};
  return {static_cast<uint32_t>(std::stoul(name))};
}

// ---- the whole pass, for the hosts that drive a plugin directly ----

// The preset file of instrument n ("06-pad.preset"), empty when there is
// none (needs VORNADEL_SOURCE_DIR).
inline std::filesystem::path presetPath(int instrument) {
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%02d-", instrument);
  for (const auto& f : std::filesystem::directory_iterator(VORNADEL_SOURCE_DIR "/music/presets"))
    if (f.path().filename().string().rfind(prefix, 0) == 0 && f.path().extension() == ".preset")
      return f.path();
  return {};
}

// Its text, and its name (the plugins' factory preset: "06-pad").
inline std::string presetText(int instrument) {
  std::ifstream in(presetPath(instrument));
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
inline std::string presetName(int instrument) { return presetPath(instrument).stem().string(); }

constexpr int PAD_INSTRUMENT = 6;    // osc1 plays the pad table
constexpr int GLIDE_INSTRUMENT = 9;  // one gliding voice

// (instrument, block pattern): the pad and the glide at every pattern,
// every other instrument at the mixed one.
using ExactCase = std::tuple<int, std::string>;
inline std::vector<ExactCase> exactCases() {
  std::vector<ExactCase> cases;
  for (int instrument : {PAD_INSTRUMENT, GLIDE_INSTRUMENT})
    for (const char* pattern : {"1", "7", "32", "4096", "mixed"}) cases.emplace_back(instrument, pattern);
  for (int instrument = 0; instrument < PRESET_INSTRUMENTS; ++instrument)
    if (instrument != PAD_INSTRUMENT && instrument != GLIDE_INSTRUMENT)
      cases.emplace_back(instrument, "mixed");
  return cases;
}

inline std::string exactCaseName(const testing::TestParamInfo<ExactCase>& info) {
  return "instrument" + std::to_string(std::get<0>(info.param)) + "_blocks_" + std::get<1>(info.param);
}

// Plays the events through `session`, already loaded and started, for
// `frames` frames in blocks of the pattern; the output, L R interleaved. The
// session gives `size_t run(count, events, next)` (one block with the events
// due in it, returns the next event's index) and `left()`/`right()` of that
// block.
template <class Session>
std::vector<float> playPass(Session& session, const std::vector<MidiEvent>& events, int64_t frames,
                            const std::vector<uint32_t>& pattern) {
  std::vector<float> out;
  out.reserve(static_cast<size_t>(2 * frames));
  size_t next = 0;
  for (size_t b = 0; static_cast<int64_t>(out.size() / 2) < frames; ++b) {
    uint32_t count = pattern[b % pattern.size()];
    const int64_t left = frames - static_cast<int64_t>(out.size() / 2);
    if (count > left) count = static_cast<uint32_t>(left);
    next = session.run(count, events, next);
    for (uint32_t i = 0; i < count; ++i) {
      out.push_back(session.left()[i]);
      out.push_back(session.right()[i]);
    }
  }
  return out;
}

inline void expectSameFrames(const std::vector<float>& played, const std::vector<float>& reference) {
  ASSERT_EQ(played.size(), reference.size());
  size_t mismatches = 0, first = played.size();
  for (size_t i = 0; i < played.size(); ++i)
    if (played[i] != reference[i]) {
      if (first == played.size()) first = i;
      ++mismatches;
    }
  EXPECT_EQ(mismatches, 0u) << "first differing frame " << first / 2;
}

// The instrument's notes of one pass through `session` (loaded with its
// preset and started) against the renderer's solo, frame for frame.
template <class Session>
void expectSoloPass(Session& session, const ExactCase& c) {
  const std::vector<float>& reference = soloRender(std::get<0>(c));
  ASSERT_GT(reference.size(), 2u * 44100u);
  expectSameFrames(playPass(session, songEvents(std::get<0>(c)), static_cast<int64_t>(reference.size() / 2),
                            blockPattern(std::get<1>(c))),
                   reference);
}

// At another rate the resampler's output is the reference: the pass at the
// case's block pattern equals the same plugin's at 4096-frame blocks, and
// it sounds. `makeSession(rate)` gives a session loaded with the instrument's
// preset and started.
constexpr double OTHER_RATE = 48000.0;
template <class MakeSession>
void expectSameAtOtherRate(const ExactCase& c, MakeSession makeSession) {
  std::vector<MidiEvent> events = songEvents(std::get<0>(c));
  for (MidiEvent& e : events)
    e.frame = static_cast<int64_t>(static_cast<double>(e.frame) * OTHER_RATE / SAMPLE_RATE);
  const int64_t frames = static_cast<int64_t>(static_cast<double>(soloRender(std::get<0>(c)).size() / 2) *
                                              OTHER_RATE / SAMPLE_RATE);
  auto reference = makeSession(OTHER_RATE);
  ASSERT_TRUE(reference);
  const std::vector<float> expected = playPass(*reference, events, frames, {4096});
  float peak = 0.0f;
  for (float v : expected) peak = v > peak ? v : peak;
  EXPECT_GT(peak, 0.01f);
  auto session = makeSession(OTHER_RATE);
  ASSERT_TRUE(session);
  expectSameFrames(playPass(*session, events, frames, blockPattern(std::get<1>(c))), expected);
}

// The pad and the glide at two patterns besides the reference's.
inline std::vector<ExactCase> otherRateCases() {
  std::vector<ExactCase> cases;
  for (int instrument : {PAD_INSTRUMENT, GLIDE_INSTRUMENT})
    for (const char* pattern : {"7", "mixed"}) cases.emplace_back(instrument, pattern);
  return cases;
}

}  // namespace songdriver
