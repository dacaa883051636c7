// The offline renderer: its PCM is the Player's, its files are complete and
// exact, its inputs are checked, and its instrument selection leaves the
// other instruments' sound untouched.
#include "tools/render.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
      {"--presets", "missing.bin", {}, "no such file or directory"},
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
  const char* const bad[][2] = {{"--seconds", "0"}, {"--seconds", "x"}, {"--seconds", "0.00001"},
                                {"--passes", "0"},  {"--solo", "16"},   {"--mute", "3-1"},
                                {"--solo", "1,,2"}};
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
// Player lives until its process ends), all on the short four-instrument song.
std::vector<float> renderFloats(const std::string& selection, const std::string& name) {
  const std::string song = WORK + "/short-song.bin";
  if (!exists(song)) writeFile(song, shortSong());
  const std::string path = WORK + "/" + name + ".f32";
  std::remove(path.c_str());
  const std::string command = std::string("'") + VORNADEL_RENDER + "' --seconds 3 --stats-only --song '" +
                              song + "' --float '" + path + "' " + selection + " > /dev/null";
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
  EXPECT_EQ(sounding, 4) << "the short song plays four instruments";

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

// ---- Lengths, passes and the clock ------------------------------------------

std::vector<uint8_t> compileText(const std::string& text, const std::string& name) {
  return encodeSongBlob(buildEvents(parseSongText(text, name), name), name);
}

// Runs the renderer's program; returns its exit code and its output.
int runProgram(const std::string& arguments, std::string& output) {
  const std::string command = std::string("'") + VORNADEL_RENDER + "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  output.clear();
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The passes the renderer counts are those --dump reports, for songs whose
// first events are at least as many as those before their last tick (the
// song position at a block does not fall at the rewind): one note, a chord,
// a note of one tick, and the carried song. An empty song is refused.
TEST(RenderTest, PassesAreThoseTheDumpReports) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"one-note", "tempo 24\npattern p\n  A-3:16\nend\nsection s\n  6: p\nend\nplay s\n"},
      {"one-chord", "tempo 24\npattern p\n  A-3+C-4+E-4:16\nend\nsection s\n  2: p\nend\nplay s\n"},
      {"one-tick", "tempo 1\npattern p\n  A-3\nend\nsection s\n  0: p\nend\nplay s\n"},
      {"carried", ""},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> blob = c.text.empty()
                                          ? std::vector<uint8_t>(SONG_BLOB, SONG_BLOB + SONG_BLOB_SIZE)
                                          : compileText(c.text, c.name);
    const std::vector<int64_t> dumped = songPassFrames(blob);
    ASSERT_EQ(dumped.size(), 2u) << c.name;
    const std::string path = WORK + "/" + c.name + ".bin";
    writeFile(path, blob);
    // The carried song takes 17 s a pass: two passes show both ends.
    for (int32_t passes = c.text.empty() ? 2 : 1; passes <= 2; ++passes) {
      std::string output;
      ASSERT_EQ(
          runProgram("--stats-only --passes " + std::to_string(passes) + " --song '" + path + "'", output), 0)
          << output;
      int64_t total = 0;
      for (int32_t p = 0; p < passes; ++p) {
        const std::string line = "pass " + std::to_string(p + 1);
        EXPECT_NE(
            output.find(line + std::string(18 - line.size(), ' ') + std::to_string(dumped[p]) + " frames"),
            std::string::npos)
            << c.name << "\n"
            << output;
        total += dumped[p];
      }
      EXPECT_EQ(output.rfind("rendered          " + std::to_string(total) + " frames", 0), 0u) << output;
    }
  }
  std::vector<uint8_t> empty(SONG_HEADER_BYTES, 0);
  for (uint32_t t = 0; t < 16; ++t) {
    const uint32_t offset = static_cast<uint32_t>(empty.size());
    for (int b = 0; b < 4; ++b) empty[4 + 4 * t + b] = static_cast<uint8_t>(offset >> (8 * b));
    empty.push_back(0xFF);
    empty.push_back(0xFF);
  }
  EXPECT_TRUE(songPassFrames(empty).empty());
  const std::string emptyPath = WORK + "/empty.bin";
  writeFile(emptyPath, empty);
  std::string output;
  EXPECT_EQ(runProgram("--stats-only --song '" + emptyPath + "'", output), 1);
  EXPECT_EQ(output, "vornadel-render: " + emptyPath + ": the song has no events; nothing to render\n");
}

// Renders shorter than the sequencer thread's start-up succeed with exactly
// the frames asked for.
TEST(RenderTest, ShortRendersHoldTheirFrames) {
  for (const char* seconds : {"0.00002", "0.01", "0.05", "0.1"}) {
    std::string output;
    ASSERT_EQ(runProgram(std::string("--stats-only --seconds ") + seconds, output), 0) << output;
    const int64_t frames = std::llround(std::strtod(seconds, nullptr) * 44100);
    EXPECT_EQ(output.rfind("rendered          " + std::to_string(frames) + " frames", 0), 0u) << output;
  }
}

// The program's output, its int32 frame count started at `clockStart`, that
// notes every pass the sequencer completes (and the events it dispatched) and
// stops the Player after `passes`.
class WrapOutput final : public DirectSoundOutput {
 public:
  WrapOutput(CaptureSoundDevice* capture_, int32_t clockStart_, size_t passes_)
      : capture(capture_), clockStart(clockStart_), passes(passes_) {}

  bool start() override {
    const bool started = DirectSoundOutput::start();
    framesRendered = clockStart;
    lastClock = static_cast<uint32_t>(framesRendered);
    return started;
  }

  // Before the block, as the renderer on the program's path counted: a pass
  // ended at this block boundary closes with its last events.
  bool pump() override {
    const uint32_t clock = static_cast<uint32_t>(framePosition());
    position += clock - lastClock;
    lastClock = clock;
    if (player->passesCompleted != passesSeen) {
      passesSeen = player->passesCompleted;
      events += (player->songEnd - lastSongPosition) / SONG_EVENT_WEIGHT;
      passFrames.push_back(position - passStart);
      passStart = position;
      lastSongPosition = 0;
    }
    if (passFrames.size() >= passes) {
      player->stopRequested.store(true);
      return false;
    }
    events += (player->songPosition - lastSongPosition) / SONG_EVENT_WEIGHT;
    lastSongPosition = player->songPosition;
    const bool rendered = DirectSoundOutput::pump();
    capture->written.clear();
    return rendered;
  }

  Player* player = nullptr;
  std::vector<int64_t> passFrames;
  int64_t events = 0;

 private:
  CaptureSoundDevice* capture;
  int32_t clockStart;
  size_t passes;
  uint32_t lastClock = 0;
  uint32_t passesSeen = 0;
  uint32_t lastSongPosition = 0;
  int64_t position = 0;
  int64_t passStart = 0;
};

// The program's output counts frames in an int32 that wraps after 13.5
// hours. Started just below its wrap at 2^31 (and at 2^32), the program's
// passes keep their length within one block of a start from 0, and every
// event is dispatched. The Players stay reachable, as in the program.
TEST(RenderTest, PassesKeepTheirLengthAcrossTheClockWrap) {
  const std::vector<uint8_t> blob =
      compileText("tempo 24\npattern p\n  A-3:16 . C-4\nend\nsection s\n  6: p\nend\nplay s\n", "wrap.txt");
  const uint32_t eventsPerPass = readSongWord(blob.data()) / SONG_EVENT_WEIGHT;
  const int32_t starts[] = {0, INT32_MAX - 100000, -100000};
  std::vector<int64_t> reference;
  setExtendedPrecision();
  for (int32_t start : starts) {
    auto* capture = new CaptureSoundDevice();
    auto* output = heapCreate<WrapOutput>(capture, start, 3u);
    Player* player = heapCreate<Player>(output);
    output->player = player;
    setSoundDevice(capture);
    startPlayback(player, blob.data(), PRESET_TABLE);
    setSoundDevice(nullptr);
    ASSERT_NE(player->thread, nullptr) << start;
    WaitForSingleObject(player->thread, INFINITE);
    CloseHandle(player->thread);
    player->thread = nullptr;
    ASSERT_EQ(output->passFrames.size(), 3u) << start;
    if (reference.empty()) reference = output->passFrames;
    for (size_t p = 0; p < 3; ++p) {
      EXPECT_LE(std::abs(output->passFrames[p] - reference[p]), PUMP_FRAMES) << start << " pass " << p;
    }
    EXPECT_EQ(output->events, 3 * static_cast<int64_t>(eventsPerPass)) << start;
  }
}

// ---- The file system around the command --------------------------------------

TEST(RenderTest, FileSystemTargetsAndInputs) {
  const std::string dir = WORK + "/files";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "/folder");
  const std::string folder = dir + "/folder";
  const std::string fifo = dir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink("linked.wav", dir + "/link");
  const std::string song = dir + "/song.bin";
  writeFile(song, shortSong());
  const std::string x = dir + "/x";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;  // the start of the error
  };
  const Case cases[] = {
      {{"--song", folder}, 1, folder + ": is a directory"},
      // A folder of presets is a source; this one holds none.
      {{"--presets", folder}, 1, folder + ": no .preset files in this folder"},
      {{"-o", x, "--float", x}, 1, x + ": given for two outputs"},
      {{"--song", song, "-o", song}, 1, song + ": is also an input of this run"},
      {{"-o", x, "--float", folder}, 1, folder + ": is a directory"},
      {{"-o", fifo}, 1, fifo + ": is a FIFO, but this output is rewritten at its end"},
      {{"-o", x, "--float", fifo}, 1, fifo + ": is a FIFO that nobody reads"},
      {{"-o", dir + "/none/x"}, 1, dir + "/none/x: cannot create: no such file or directory"},
      {{"-o", "/dev/full"}, 1, "/dev/full: cannot be written: "},
      {{"-o", "/dev/null", "--float", "/dev/full"}, 1, "/dev/full: cannot write: no space left on device"},
      {{"-o", "/dev/null", "--float", "/dev/zero"}, 0, ""},
      {{"-o", dir + "/link"}, 0, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--seconds", "0.01", "--song", song};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::string out, err;
    EXPECT_EQ(runRender(args, out, err, false), c.code) << c.args.back() << ": " << err;
    if (c.code != 0) {
      EXPECT_EQ(err.rfind("vornadel-render: " + c.message, 0), 0u) << err;
    }
    EXPECT_FALSE(exists(x));
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link"));
  EXPECT_EQ(std::filesystem::file_size(dir + "/linked.wav"), 44u + 441u * 4u);
  EXPECT_EQ(readFile(song), shortSong());
  // Only what the cases made is there: no temporary file is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
            5);
}

// Closing the terminal (SIGHUP), Ctrl-C and SIGTERM end a long render
// without leaving its temporary files.
TEST(RenderTest, SignalsLeaveNoTemporaryFiles) {
  const std::string dir = WORK + "/signals";
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string wav = dir + "/song.wav";
    const std::string floats = dir + "/song.f32";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      execl(VORNADEL_RENDER, VORNADEL_RENDER, "--passes", "3", "-o", wav.c_str(), "--float", floats.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    // Waits until the render has begun writing.
    for (int tries = 0; tries < 200; ++tries) {
      usleep(20000);
      if (std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()) == 2)
        break;
    }
    usleep(100000);
    kill(child, signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
              0)
        << signal;
  }
}

}  // namespace
