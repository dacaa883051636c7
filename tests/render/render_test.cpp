// The offline renderer: its PCM is the Player's, its files are complete and
// exact, its inputs are checked, and its instrument selection leaves the
// other instruments' sound untouched.
#include "tools/render.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include "app/player.h"
#include "data/preset_data.h"
#include "data/song_data.h"
#include "platform/sound_devices.h"
#include "support/detmath.h"
#include "support/floatbits.h"
#include "support/runtime.h"
#include "tools/songc.h"

namespace {

const std::string WORK = VORNADEL_RENDER_WORK;

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A short song over four instruments: a kick, a bass, a chord and a lead
// whose notes overlap and end at different times.
std::vector<uint8_t> shortSong() {
  const std::string text =
      "tempo 30\n"
      "pattern kick velocity 120\n  C-2 . . .  C-2 . . .  C-2 . C-2 .\nend\n"
      "pattern bass\n  A-1:3 . A-1 A-2:2 .  F-1:4\nend\n"
      "pattern chord velocity 80\n  A-3+C-4+E-4:8 F-3+A-3+C-4:4\nend\n"
      "pattern lead\n  . . E-5 D-5  C-5:2 A-4@60 .  E-5:3 .\nend\n"
      "section s\n  0: kick\n  4: bass\n  6: chord\n  9: lead\nend\n"
      "play s\n";
  return encodeSongBlob(buildEvents(parseSongText(text, "short.txt"), "short.txt"), "short.txt");
}

// The program's own path: a Player with the default DirectSoundOutput, the
// capture device behind it, started in the program's order but without
// looping, so its thread ends after one pass. Never freed, as in the program.
std::vector<uint8_t> playDirectly(const std::vector<uint8_t>& blob) {
  static CaptureSoundDevice capture;
  static Player* player = nullptr;  // stays reachable
  setExtendedPrecision();
  player = heapCreate<Player>();
  player->loadSong(blob.data());
  player->loadPresets(PRESET_TABLE);
  setSoundDevice(&capture);
  player->openOutput();
  setSoundDevice(nullptr);
  player->precomputePads();
  player->start();
  WaitForSingleObject(player->thread, INFINITE);
  CloseHandle(player->thread);
  player->thread = nullptr;
  return capture.written;
}

// The renderer's PCM, in its two ways of ending.
RenderSummary renderPcm(const std::vector<uint8_t>& blob, int32_t passes, int64_t frames,
                        std::vector<uint8_t>& pcm) {
  RenderJob job;
  job.songBlob = blob;
  job.passes = passes;
  job.frames = frames;
  job.onBlock = [&pcm](const RenderBlock& block) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.pcm);
    pcm.insert(pcm.end(), bytes, bytes + 4 * block.frames);
  };
  return renderSong(job, {});
}

// One pass played by the program's path (without looping) against two passes
// and a length that ends inside a block of the second pass (with looping, as
// the renderer plays): the same bytes up to where each ends.
TEST(RenderTest, PcmIsWhatThePlayerWritesIntoItsBuffer) {
  const std::vector<uint8_t> blob = shortSong();
  const std::vector<uint8_t> direct = playDirectly(blob);
  ASSERT_GT(direct.size(), 0u);
  bool sounding = false;
  for (uint8_t b : direct) sounding = sounding || b != 0;
  EXPECT_TRUE(sounding);
  const int64_t passFrames = static_cast<int64_t>(direct.size() / 4);

  std::vector<uint8_t> twoPasses;
  const RenderSummary summary = renderPcm(blob, 2, 0, twoPasses);
  ASSERT_EQ(summary.passFrames, (std::vector<int64_t>{passFrames, passFrames}));
  EXPECT_EQ(summary.frames, 2 * passFrames);
  ASSERT_EQ(twoPasses.size(), 2 * direct.size());
  EXPECT_TRUE(std::equal(direct.begin(), direct.end(), twoPasses.begin()));
  EXPECT_EQ(summary.events, 2 * static_cast<int64_t>(summary.eventsPerPass));

  std::vector<uint8_t> cut;
  const int64_t length = passFrames + 150;
  const RenderSummary cutSummary = renderPcm(blob, 0, length, cut);
  EXPECT_EQ(cutSummary.frames, length);
  EXPECT_EQ(cutSummary.passFrames, (std::vector<int64_t>{passFrames}));
  ASSERT_EQ(cut.size(), static_cast<size_t>(4 * length));
  EXPECT_TRUE(std::equal(cut.begin(), cut.end(), twoPasses.begin()));
}

// A length that is not a whole number of 100-frame blocks; the WAV carries
// exactly the conversion of the float dump (the pump's scale, rounding and
// clamping).
TEST(RenderTest, WavAndFloatFilesHoldExactlyTheRequestedFrames) {
  const std::string wav = WORK + "/length.wav";
  const std::string floats = WORK + "/length.f32";
  std::remove(wav.c_str());
  std::string out, err;
  ASSERT_EQ(runRender({"--seconds", "1.5", "-o", wav, "--float", floats}, out, err, false), 0) << err;
  EXPECT_NE(out.find("66150 frames"), std::string::npos) << out;

  SF_INFO info{};
  SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 44100);
  ASSERT_EQ(info.frames, 66150);
  std::vector<int16_t> pcm(2 * 66150);
  EXPECT_EQ(sf_readf_short(file, pcm.data(), info.frames), info.frames);
  sf_close(file);

  const std::vector<uint8_t> raw = readFile(floats);
  ASSERT_EQ(raw.size(), pcm.size() * sizeof(float));
  const auto* mix = reinterpret_cast<const float*>(raw.data());
  size_t mismatches = 0;
  int32_t loudest = 0;
  for (size_t i = 0; i < pcm.size(); ++i) {
    const float product = mix[i] * 4000.0f;
    const int32_t expected = product >= 32767.0f    ? 32767
                             : product <= -32768.0f ? -32768
                                                    : roundToInt(product);
    if (pcm[i] != expected) ++mismatches;
    loudest = std::max(loudest, std::abs(expected));
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GT(loudest, 0);
  EXPECT_FALSE(exists(wav + ".part" + std::to_string(getpid())));
}

// Bad inputs: the error names the file (and where it is wrong), the exit
// code is not 0, and no output file appears.
TEST(RenderTest, BadSongAndPresetFilesAreRefusedByName) {
  const std::vector<uint8_t> carried(SONG_BLOB, SONG_BLOB + SONG_BLOB_SIZE);
  std::vector<uint8_t> wrongEnd = carried;
  wrongEnd[0] ^= 5;  // songEnd no longer 5 x the events
  std::vector<uint8_t> badOffset = carried;
  badOffset[4 + 4 * 3] = 0x10;  // track 3's stream inside the header
  badOffset[5 + 4 * 3] = 0;
  badOffset[6 + 4 * 3] = 0;
  badOffset[7 + 4 * 3] = 0;
  const std::vector<uint8_t> table(PRESET_TABLE, PRESET_TABLE + PRESET_TABLE_SIZE);
  std::vector<uint8_t> highByte = table;
  highByte[777] = 101;

  struct Case {
    const char* option;
    const char* name;
    std::vector<uint8_t> bytes;
    const char* says;
  };
  const Case cases[] = {
      {"--song", "cut.bin", std::vector<uint8_t>(carried.begin(), carried.begin() + 200), "at byte "},
      {"--song", "short.bin", std::vector<uint8_t>(carried.begin(), carried.begin() + 40), "at byte 40"},
      {"--song", "end.bin", wrongEnd, "at byte 0:"},
      {"--song", "offset.bin", badOffset, "at byte 16:"},
      {"--presets", "small.bin", std::vector<uint8_t>(table.begin(), table.end() - 1), "3626"},
      {"--presets", "high.bin", highByte, "byte 777"},
      {"--presets", "missing.bin", {}, "cannot be read"},
  };
  const std::string wav = WORK + "/refused.wav";
  for (const Case& c : cases) {
    const std::string path = WORK + "/" + c.name;
    std::remove(path.c_str());
    if (!c.bytes.empty()) writeFile(path, c.bytes);
    std::remove(wav.c_str());
    std::string out, err;
    EXPECT_NE(runRender({"--seconds", "1", c.option, path, "-o", wav}, out, err, false), 0) << c.name;
    EXPECT_NE(err.find(path), std::string::npos) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_FALSE(exists(wav)) << c.name;
  }
}

TEST(RenderTest, OptionsAreChecked) {
  const char* const bad[][2] = {{"--seconds", "0"}, {"--seconds", "x"}, {"--passes", "0"},
                                {"--solo", "16"},   {"--mute", "3-1"},  {"--solo", "1,,2"}};
  for (const auto& args : bad) {
    std::string out, err;
    EXPECT_NE(runRender({args[0], args[1], "--stats-only"}, out, err, false), 0) << args[0] << " " << args[1];
    EXPECT_NE(err.find(args[0]), std::string::npos) << err;
  }
  EXPECT_EQ(parseInstrumentList("0,2,5-7", "--solo"), (std::vector<int32_t>{0, 2, 5, 6, 7}));
}

// Each instrument rendered alone, added in slot order as the pump adds them,
// gives the float mix of any selection bit for bit: leaving instruments out
// changes nothing in the others. The renders run as separate processes (each
// Player lives until its process ends).
std::vector<float> renderFloats(const std::string& selection, const std::string& name) {
  const std::string path = WORK + "/" + name + ".f32";
  std::remove(path.c_str());
  const std::string command = std::string("'") + VORNADEL_RENDER + "' --seconds 3 --stats-only --float '" +
                              path + "' " + selection + " > /dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  const std::vector<uint8_t> raw = readFile(path);
  std::vector<float> mix(raw.size() / sizeof(float));
  std::memcpy(mix.data(), raw.data(), mix.size() * sizeof(float));
  return mix;
}

TEST(RenderTest, SoloAndMuteSelectInstrumentsWithoutChangingTheOthers) {
  std::vector<float> alone[RENDER_INSTRUMENTS];
  int32_t sounding = 0;
  for (int32_t i = 0; i < RENDER_INSTRUMENTS; ++i) {
    alone[i] = renderFloats("--solo " + std::to_string(i), "solo" + std::to_string(i));
    ASSERT_EQ(alone[i].size(), 2u * 132300u);
    bool any = false;
    for (float x : alone[i]) any = any || x != 0.0f;
    sounding += any;
  }
  EXPECT_GE(sounding, 4) << "too few instruments sound in the first 3 s to show anything";

  const std::map<std::string, std::vector<int32_t>> selections = {
      {"", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"--mute 0-15", {}},
      {"--mute 0,4", {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
      {"--solo 0-5 --mute 1,3", {0, 2, 4, 5}},
  };
  int32_t n = 0;
  for (const auto& [selection, members] : selections) {
    const std::vector<float> mix = renderFloats(selection, "selection" + std::to_string(n++));
    ASSERT_EQ(mix.size(), 2u * 132300u) << selection;
    size_t mismatches = 0;
    for (size_t k = 0; k < mix.size(); ++k) {
      float sum = 0.0f;
      for (int32_t i : members) sum += alone[i][k];
      if (!(mix[k] == sum)) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u) << "selection '" << selection << "'";
  }
}

}  // namespace
