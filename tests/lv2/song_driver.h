// The song as our plugin hosts play it, one driver for every format: each
// instrument's notes at the frames the program's sequencer sends them, the
// renderer's solo mix of the same instrument as the reference, and the
// block patterns a host may use. Needs VORNADEL_RENDER and VORNADEL_PLUGIN_WORK.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/player.h"
#include "app/sequencer.h"
#include "data/song_data.h"
#include "support/detmath.h"

namespace songdriver {

constexpr uint8_t MIDI_NOTE_ON = 0x90;
constexpr uint8_t MIDI_NOTE_OFF = 0x80;

struct MidiEvent {
  int64_t frame;
  uint8_t bytes[3];
};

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

}  // namespace songdriver
