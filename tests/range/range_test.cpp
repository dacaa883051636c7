// Ranges of the song and renders on several threads: a range is exactly the
// same frames of a whole render, bars are where the song text puts them, and
// the Instruments rendered on threads give the same PCM as the program's pump.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "data/preset_data.h"
#include "records/constants.h"
#include "tools/render.h"
#include "tools/song_sources.h"

namespace {

const std::string WORK = VORNADEL_RANGE_WORK;

std::vector<int16_t> readWav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {};
  std::vector<int16_t> pcm(static_cast<size_t>(info.frames) * 2);
  sf_readf_short(file, pcm.data(), info.frames);
  sf_close(file);
  return pcm;
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// Runs the renderer's command line; returns the exit code, the messages in `err`.
int render(std::vector<std::string> args, std::string* err = nullptr) {
  std::string out, errors;
  const int code = runRender(args, out, errors, false);
  if (err) *err = errors;
  return code;
}

// The whole first pass of the carried song through the program's own pump.
const std::vector<int16_t>& wholeSong() {
  static const std::vector<int16_t> pcm = [] {
    const std::string path = WORK + "/whole.wav";
    EXPECT_EQ(render({"--threads", "1", "-o", path}), 0);
    return readWav(path);
  }();
  return pcm;
}

int64_t frameOf(const std::string& place, const SongSource& song, const SongSchedule& pass,
                bool end = false) {
  return frameOfPlace(parseSongPlace(place, "--from"), song, pass, "--from", end);
}

}  // namespace

// Each range against the same frames cut from the whole render, bit for bit:
// bars (one, several, the last), a time inside a block, on one and two threads.
TEST(RangeTest, RangeEqualsTheSameFramesOfTheWholeRender) {
  const SongSource song = loadSongSource("");
  ASSERT_GT(song.grid.ticksPerStep, 0u) << "the carried song's text gives its bars";
  const SongSchedule pass = scheduleSong(song.blob.data(), 0, 1);
  const std::vector<int16_t>& whole = wholeSong();
  struct Case {
    std::vector<std::string> range;
    int64_t first;
    int64_t end;
  };
  const Case cases[] = {
      {{"--from", "41", "--to", "41", "--threads", "2"},
       frameOf("41", song, pass),
       frameOf("41", song, pass, true)},
      {{"--from", "3", "--to", "6", "--threads", "1"},
       frameOf("3", song, pass),
       frameOf("6", song, pass, true)},
      {{"--from", "104", "--threads", "2"}, frameOf("104", song, pass), pass.passEnds[0] * PUMP_FRAMES},
      {{"--from", "1:23.5", "--seconds", "2.5", "--threads", "2"}, 3682350, 3682350 + 110250},
  };
  for (const Case& c : cases) {
    const std::string path = WORK + "/range.wav";
    std::vector<std::string> args = c.range;
    args.insert(args.end(), {"-o", path});
    ASSERT_EQ(render(args), 0) << c.range[1];
    const std::vector<int16_t> range = readWav(path);
    ASSERT_EQ(static_cast<int64_t>(range.size()), 2 * (c.end - c.first)) << c.range[1];
    ASSERT_LE(c.end * 2, static_cast<int64_t>(whole.size()));
    EXPECT_TRUE(std::equal(range.begin(), range.end(), whole.begin() + 2 * c.first)) << c.range[1];
  }
}

// A bar begins where its first note sounds: in a song whose only notes start
// bar 3 and bar 5, the range from bar 3 sounds in its first block and bar 5
// starts a bar of 16 steps later than bar 4, as the sequencer's clock counts.
TEST(RangeTest, BarsStartWhereTheSongTextPutsThem) {
  const std::string path = WORK + "/bars.txt";
  writeText(path,
            "tempo 24\nbar 16\npattern hit velocity 120\n  C-2:4 . . . . . . . . . . . . | \nend\n"
            "pattern rest\n  .:16 |\nend\n"
            "section s\n  0: rest rest hit rest hit\nend\nplay s\n");
  const SongSource song = loadSongSource(path);
  EXPECT_EQ(song.grid.ticksPerStep, 24u);
  EXPECT_EQ(song.grid.stepsPerBar, 16u);
  const SongSchedule pass = scheduleSong(song.blob.data(), 0, 1);
  const int64_t bar3 = frameOf("3", song, pass);
  const int64_t bar5 = frameOf("5", song, pass);
  EXPECT_EQ(bar3, pass.events[0].block * PUMP_FRAMES) << "the first note-on";
  EXPECT_EQ(bar3 % PUMP_FRAMES, 0);
  // Two bars of 384 ticks of 220 frames, give or take the clock's blocks.
  EXPECT_NEAR(static_cast<double>(bar5 - bar3), 2 * 384 * 220, 2 * PUMP_FRAMES);
  EXPECT_EQ(frameOf("1", song, pass), 0);
  int32_t bar = 0, beat = 0;
  ASSERT_TRUE(barAndBeatAt(song, pass, bar3 + 96 * 220 + PUMP_FRAMES, &bar, &beat));
  EXPECT_EQ(bar, 3);
  EXPECT_EQ(beat, 2);

  const std::string wav = WORK + "/bars.wav";
  ASSERT_EQ(render({"--song", path, "--from", "3", "--to", "3", "-o", wav}), 0);
  const std::vector<int16_t> pcm = readWav(wav);
  ASSERT_FALSE(pcm.empty());
  const auto firstSound =
      std::find_if(pcm.begin(), pcm.end(), [](int16_t s) { return s != 0; }) - pcm.begin();
  EXPECT_LT(firstSound, 2 * SAMPLE_RATE / 100) << "sound within 10 ms";
}

TEST(RangeTest, PlacesAreChecked) {
  const std::string midi = WORK + "/bars.mid";
  // A format-0 file with one note: no bars of its own.
  const unsigned char bytes[] = {'M', 'T', 'h', 'd',  0,   0,   0, 6,    0,    0,  0, 1,
                                 0,   96,  'M', 'T',  'r', 'k', 0, 0,    0,    12, 0, 0x90,
                                 60,  100, 96,  0x80, 60,  0,   0, 0xFF, 0x2F, 0};
  std::ofstream(midi, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--from", "105"}, "--from 105: the carried song has 104 bars"},
      {{"--from", "0"}, "--from 0: expected a bar (41) or a time"},
      {{"--from", "1:75"}, "--from 1:75: expected a bar"},
      {{"--from", "4", "--to", "3"}, "is empty"},
      {{"--from", "4", "--passes", "2"}, "--from takes --to or --seconds"},
      {{"--song", midi, "--from", "2"}, "has no bars (only a song text has them)"},
      {{"--threads", "0"}, "--threads 0: expected 1..16"},
      // Times are plain decimals: no sign, no hex, no exponent.
      {{"--from", "-0:05"}, "--from -0:05: expected a bar"},
      {{"--from", "0x10s"}, "--from 0x10s: expected a bar"},
      {{"--from", "1e1s"}, "--from 1e1s: expected a bar"},
      {{"--to", "+3"}, "--to +3: expected a bar"},
      {{"--from", "30:00"}, "the range from 30:00 to the end of the song's first pass (3:"},
  };
  for (const auto& c : cases) {
    std::string err;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-o", WORK + "/never.wav"});
    EXPECT_NE(render(args, &err), 0) << c.message;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // The MIDI file plays from a time.
  EXPECT_EQ(render({"--song", midi, "--from", "0.2", "--to", "0:00.4", "--stats-only"}), 0);
}

// What the threaded case renders. Under ThreadSanitizer a whole pass on
// three thread counts takes minutes; the song's first 20 s are still about
// 70 rounds, more than ROUNDS_IN_FLIGHT over again, each mixed in pieces.
#if defined(__SANITIZE_THREAD__)
#define RANGE_UNDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RANGE_UNDER_THREAD_SANITIZER 1
#endif
#endif
#ifdef RANGE_UNDER_THREAD_SANITIZER
const std::vector<std::string> THREADS_SPAN = {"--seconds", "20"};
#else
const std::vector<std::string> THREADS_SPAN = {"--passes", "1"};
#endif

// The whole song (its start under ThreadSanitizer) on 1, 2 and 3 threads:
// one digest.
TEST(RangeThreadsTest, WholeSongOnThreadsEqualsThePump) {
  std::string digests[3];
  for (int32_t threads = 1; threads <= 3; ++threads) {
    std::vector<std::string> args = {"--digest", "--threads", std::to_string(threads)};
    args.insert(args.end(), THREADS_SPAN.begin(), THREADS_SPAN.end());
    std::string out, err;
    ASSERT_EQ(runRender(args, out, err, false), 0) << err;
    digests[threads - 1] = out;
  }
  EXPECT_EQ(digests[1], digests[0]);
  EXPECT_EQ(digests[2], digests[0]);
}

// The sources a musician hands in, told apart by their content: a song text,
// a MIDI file and a blob give the same kind of blob; a preset file replaces
// its instrument's column of the carried table and leaves the others; a
// folder compiles every preset in it; a binary file is a table.
TEST(RangeTest, SourcesAreReadByTheirContent) {
  const std::string text = WORK + "/sources.txt";
  writeText(text, "tempo 24\npattern p\n  C-4:4\nend\nsection s\n  0: p\nend\nplay s\n");
  const SongSource fromText = loadSongSource(text);
  const std::string blob = WORK + "/sources.bin";
  std::ofstream(blob, std::ios::binary)
      .write(reinterpret_cast<const char*>(fromText.blob.data()),
             static_cast<std::streamsize>(fromText.blob.size()));
  const SongSource fromBlob = loadSongSource(blob);
  EXPECT_EQ(fromBlob.blob, fromText.blob);
  EXPECT_EQ(fromBlob.grid.ticksPerStep, 0u) << "a blob has no bars";
  EXPECT_EQ(fromText.grid.stepsPerBar, SONGC_DEFAULT_BAR_STEPS);

  const PresetSource carried = loadPresetSource("");
  const std::string bass = WORK + "/bass.preset";
  writeText(bass, "instrument = 4\nvolume = 2.4\n");
  const PresetSource one = loadPresetSource(bass);
  int32_t changedColumns = 0;
  for (int32_t column = 0; column < PRESET_INSTRUMENTS; ++column) {
    bool same = true;
    for (size_t row = 0; row < RENDER_PRESET_BYTES / PRESET_INSTRUMENTS; ++row) {
      same &=
          one.table[PRESET_INSTRUMENTS * row + column] == carried.table[PRESET_INSTRUMENTS * row + column];
    }
    if (!same) {
      ++changedColumns;
      EXPECT_EQ(column, 4);
    }
  }
  EXPECT_EQ(changedColumns, 1);

  const PresetSource folder = loadPresetSource(std::string(VORNADEL_SOURCE_DIR) + "/music/presets");
  EXPECT_EQ(folder.table, carried.table) << "music/presets compiles to the carried table";
  const std::string table = WORK + "/table.bin";
  std::ofstream(table, std::ios::binary)
      .write(reinterpret_cast<const char*>(one.table.data()), static_cast<std::streamsize>(one.table.size()));
  EXPECT_EQ(loadPresetSource(table).table, one.table);

  const struct {
    std::string path;
    std::string text;
    std::string says;
  } bad[] = {
      {WORK + "/bad.txt", "tempo 24\npattern p\n  C-4 X-9\nend\n", "bad.txt:3:"},
      {WORK + "/bad.preset", "instrument = 4\nvolume = loud\n", "bad.preset:2: error:"},
  };
  for (const auto& b : bad) {
    writeText(b.path, b.text);
    try {
      if (b.path.find(".preset") != std::string::npos) {
        loadPresetSource(b.path);
      } else {
        loadSongSource(b.path);
      }
      ADD_FAILURE() << b.path << " was accepted";
    } catch (const RenderError& error) {
      EXPECT_NE(error.message.find(b.says), std::string::npos) << error.message;
    }
  }
}

// What a musician's folders hold besides presets, and files that are no
// song: an editor's hidden lock file (a link to nothing) and hidden files
// are left out; a backup copy names both files of its instrument; a FIFO,
// a device and a huge file are refused at once, without waiting or reading
// without end; a table is a table by its size and values, even when every
// byte is printable.
TEST(RangeTest, OddFilesInTheSourcesAreLeftOutOrRefusedAtOnce) {
  const std::string folder = WORK + "/odd-presets";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string bass = folder + "/04-bass.preset";
  writeText(bass, "volume = 2.4\n");
  std::filesystem::create_symlink("someone@host.1234:1", folder + "/.#04-bass.preset");
  writeText(folder + "/.04-bass.preset.swp.preset", "not a preset\n");
  const PresetSource kept = loadPresetSource(folder);
  EXPECT_EQ(kept.definedBy[4], bass);
  EXPECT_TRUE(kept.definedBy[3].empty());

  const std::string fifo = folder + "/x.preset";
  const std::string copy = folder + "/04-bass (copy).preset";
  const std::string big = WORK + "/big.txt";
  writeText(big, "");
  ASSERT_EQ(truncate(big.c_str(), (16 << 20) + 1), 0);
  const struct {
    std::string path;  // a song, or a preset folder when it is `folder`
    std::string make;  // "copy", "fifo" or nothing
    std::string says;
  } refused[] = {
      {folder, "copy", bass + " and " + copy + " both hold a preset of instrument 4"},
      {folder, "fifo", fifo + ": is a FIFO; inputs are read from regular files"},
      {"/dev/zero", "", "/dev/zero: is a character device"},
      {big, "", big + ": is larger than 16 MiB"},
  };
  for (const auto& r : refused) {
    std::filesystem::remove(copy);
    std::filesystem::remove(fifo);
    if (r.make == "copy") std::filesystem::copy_file(bass, copy);
    if (r.make == "fifo") {
      ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
    try {
      if (r.path == folder) {
        loadPresetSource(folder);
      } else {
        loadSongSource(r.path);
      }
      ADD_FAILURE() << r.says << ": accepted";
    } catch (const RenderError& error) {
      EXPECT_NE(error.message.find(r.says), std::string::npos) << error.message;
    }
  }
  std::filesystem::remove(fifo);

  // Every byte 32..100: printable, and still a table.
  std::vector<uint8_t> printable(RENDER_PRESET_BYTES);
  for (size_t i = 0; i < printable.size(); ++i) printable[i] = static_cast<uint8_t>(32 + i % 69);
  const std::string table = WORK + "/printable.bin";
  std::ofstream(table, std::ios::binary)
      .write(reinterpret_cast<const char*>(printable.data()), static_cast<std::streamsize>(printable.size()));
  EXPECT_EQ(loadPresetSource(table).table, printable);
}
