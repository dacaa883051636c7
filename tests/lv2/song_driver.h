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

// The preset file of instrument n, as text (needs VORNADEL_SOURCE_DIR).
inline std::string presetText(int instrument) {
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%02d-", instrument);
  for (const auto& f : std::filesystem::directory_iterator(VORNADEL_SOURCE_DIR "/music/presets"))
    if (f.path().filename().string().rfind(prefix, 0) == 0) {
      std::ifstream in(f.path());
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
  return "";
}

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

// Plays the instrument's notes of one pass through `session`, already
// loaded with its preset and started, in blocks of the pattern, and compares
// every frame with the renderer's. The session gives
// `size_t run(count, events, next)` (one block with the events due in it,
// returns the next event's index) and `left()`/`right()` of that block.
template <class Session>
void expectSoloPass(Session& session, const ExactCase& c) {
  const int instrument = std::get<0>(c);
  const std::vector<uint32_t> pattern = blockPattern(std::get<1>(c));
  const std::vector<float>& reference = soloRender(instrument);
  const int64_t frames = static_cast<int64_t>(reference.size() / 2);
  ASSERT_GT(frames, 44100);
  const std::vector<MidiEvent> events = songEvents(instrument);
  int64_t done = 0, mismatches = 0, firstMismatch = -1;
  size_t next = 0;
  for (size_t b = 0; done < frames; ++b) {
    uint32_t count = pattern[b % pattern.size()];
    if (count > frames - done) count = static_cast<uint32_t>(frames - done);
    next = session.run(count, events, next);
    for (uint32_t i = 0; i < count; ++i)
      if (session.left()[i] != reference[2 * (done + i)] ||
          session.right()[i] != reference[2 * (done + i) + 1]) {
        if (firstMismatch < 0) firstMismatch = done + i;
        ++mismatches;
      }
    done += count;
  }
  EXPECT_EQ(mismatches, 0) << "first differing frame " << firstMismatch;
}

}  // namespace songdriver
