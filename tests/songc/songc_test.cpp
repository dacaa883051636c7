// vornadel-songc: the text format, MIDI import, the blob's invariants and
// the command line.
#include "tools/songc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/song.h"

namespace {

struct Ev {
  uint32_t tick;
  uint8_t status;
  uint8_t note;
  uint8_t velocity;
  bool operator==(const Ev&) const = default;
};

std::vector<Ev> plain(const std::vector<TrackEvent>& events) {
  std::vector<Ev> out;
  for (const TrackEvent& e : events) out.push_back({e.tick, e.status, e.note, e.velocity});
  return out;
}

// Encodes, then decodes the blob again: the events as the player sees them.
std::vector<std::vector<Ev>> throughBlob(const SongEvents& events) {
  const std::vector<uint8_t> blob = encodeSongBlob(events, "test");
  Song* song = decodeSong(blob.data());
  std::vector<std::vector<Ev>> tracks(16);
  for (int t = 0; t < 16; ++t) {
    uint32_t tick = 0;
    for (uint32_t j = 0; j < song->tracks[t].eventCount; ++j) {
      const SongEvent& e = song->tracks[t].events[j];
      tick += e.delta;
      tracks[t].push_back({tick, e.status, e.note, e.velocity});
    }
  }
  freeSong(song);
  return tracks;
}

std::string errorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const SongError& e) {
    return e.what();
  }
  return "(no error)";
}

constexpr uint8_t ON = 0x90;
constexpr uint8_t OFF = 0x80;

TEST(SongText, NotesHoldsChordsAndOverlaps) {
  const char* text =
      "tempo 10   # ticks per step\n"
      "bar 4\n"
      "pattern p velocity 90\n"
      "  C-4 _ . E4@127 | C-4+G4:2 . Bb3 |\n"
      "end\n"
      "pattern long\n"
      "  C-4:3\n"
      "end\n"
      "pattern late\n"
      "  . C-4\n"
      "end\n"
      "section s\n"
      "  2: p\n"
      "  3: long*2\n"
      "  3: late\n"
      "  4: p-12\n"
      "end\n"
      "play s\n";
  const SongEvents events = buildEvents(parseSongText(text, "t.txt"), "t.txt");
  const std::vector<std::vector<Ev>> tracks = throughBlob(events);
  // At tick 40 the E-4 ends before the chord starts; velocity 127 survives
  // the implied-velocity form.
  const std::vector<Ev> pattern = {{0, ON, 60, 90},  {20, OFF, 60, 0}, {30, ON, 64, 127}, {40, OFF, 64, 0},
                                   {40, ON, 60, 90}, {40, ON, 67, 90}, {60, OFF, 60, 0},  {60, OFF, 67, 0},
                                   {70, ON, 58, 90}, {80, OFF, 58, 0}};
  EXPECT_EQ(tracks[2], pattern);
  // The C-4 of 'late' starts while the first C-4 of 'long' sounds: that one ends there.
  const std::vector<Ev> overlapped = {{0, ON, 60, 100}, {10, OFF, 60, 0},  {10, ON, 60, 100},
                                      {20, OFF, 60, 0}, {30, ON, 60, 100}, {60, OFF, 60, 0}};
  EXPECT_EQ(tracks[3], overlapped);
  ASSERT_EQ(tracks[4].size(), pattern.size());
  EXPECT_EQ(tracks[4][0], (Ev{0, ON, 48, 90}));
  EXPECT_EQ(tracks[4][8], (Ev{70, ON, 46, 90}));
  EXPECT_EQ(noteName(60), "C-4");
  EXPECT_EQ(noteName(58), "A#3");
}

TEST(SongText, BadInputsSayWhereAndWhat) {
  struct Case {
    const char* text;
    const char* message;
  };
  const std::string song = "tempo 24\npattern p\n  C-4\nend\nsection s\n  0: p\nend\nplay s\n";
  const Case cases[] = {
      {"pattern p\n  C-4\nend\nsection s\n  0: p\nend\nplay s\n", "t.txt:7: no 'tempo' line"},
      {"tempi 24\n", "t.txt:1: unknown word 'tempi'"},
      {"tempo 24\ntempo 12\n", "t.txt:2: tempo given twice (first on line 1)"},
      {"tempo 24\npattern p\n  H-4\nend\n", "t.txt:3: cannot read 'H-4'"},
      {"tempo 24\npattern p\n  C-9\nend\n", "t.txt:3: note 'C-9' is 120, outside 12..119"},
      {"tempo 24\npattern p\n  Cb0\nend\n", "t.txt:3: note 'Cb0' is 11, outside 12..119"},
      {"\xEF\xBB\xBFtempi 24\n", "t.txt:1: unknown word 'tempi'"},
      {"tempo 24\npattern p\n  C-4 . . | C-4\nend\nbar 4\n",
       "t.txt:3: bar line after 3 steps of pattern 'p'"},
      {"tempo 24\nsection s\n  14: p\nend\n", "t.txt:3: track 14 has no instrument and never sounds"},
      {"tempo 24\npattern p\n  C-4\nend\nsection s\n  0: p\nend\nsection u\n  1: q\nend\nplay s\n",
       "t.txt:9: unknown pattern 'q'"},
      {"tempo 24\npattern p\n  C#\nend\n", "t.txt:3: cannot read 'C#'"},
      {"tempo 24\npattern p\n  . _\nend\n", "t.txt:3: '_' holds a note, but no note comes before it"},
      {"tempo 24\npattern p\n  C-4@0\nend\n", "t.txt:3: velocity 0 is out of range (1..127)"},
      {"tempo 24\npattern p\n  C-4:2:3\nend\n", "t.txt:3: cannot read 'C-4:2:3'"},
      {"tempo 24\nbar 4\npattern p\n  C-4 . . | C-4\nend\n",
       "t.txt:4: bar line after 3 steps of pattern 'p'"},
      {"tempo 24\npattern p\n  C-4\n", "t.txt:2: pattern 'p' has no 'end'"},
      {"tempo 24\npattern p\nend\n", "t.txt:2: pattern 'p' is empty"},
      {"tempo 24\npattern p\n C-4\nend\npattern p\n", "t.txt:5: pattern 'p' defined twice (first on line 2)"},
      {"tempo 24\nsection s\n  16: p\nend\n", "t.txt:3: track 16 is out of range (0..15)"},
      {"tempo 24\nsection s\n  0: p\nend\nplay s\n", "t.txt:3: unknown pattern 'p'"},
      {"tempo 24\nplay s\n", "t.txt:2: unknown section 's'"},
      {"tempo 24\npattern p\n  C-4\nend\n", "t.txt:4: no 'play' line"},
      {"tempo 24\npattern p\n  C-4:3\nend\nsection s length 2\n  0: p\nend\nplay s\n",
       "t.txt:5: section 's' has length 2 steps but a lane runs 3"},
      {"tempo 24\npattern p\n  C-8\nend\nsection s\n  0: p+12\nend\nplay s\n",
       "t.txt:6: pattern 'p' transposed by 12 puts the note of line 3 at 120"},
      {"end\n", "t.txt:1: 'end' without a pattern or section"},
      // The blob's limits, named at the note that breaks them.
      {"tempo 1000\npattern p\n  .:33 C-4\nend\nsection s\n  0: p\nend\nplay s\n",
       "t.txt:3 (pattern p in section s, lane line 6): track 0: 33000 ticks since the track's previous "
       "event"},
      {"tempo 1000\npattern p\n  C-4:30 C-4:30 C-4\nend\nsection s\n  5: p\nend\nplay s\n",
       "t.txt: the song's length of 61000 ticks plus its largest delta of 30000 ticks"},
      // Limits met while expanding, before the song is built: 86 bytes that
      // would make 5 million notes, a lane longer than a section may be, and
      // more events than a song may have (20 notes a step on 5 tracks).
      {"tempo 1\npattern p\n A-3\nend\nsection s\n 0: p*999 p*999 p*999 p*999 p*999\nend\nplay s*999\n",
       "t.txt:6: the song runs past tick 65535 (in section 's', pass 14)"},
      {"tempo 1\npattern p\n .:40000\nend\nsection s\n 0: p p\nend\nplay s\n",
       "t.txt:6: the lane runs past 65535 steps, the most a section may last"},
      {"tempo 1\npattern p\n "
       "C-1+D-1+E-1+F-1+G-1+A-1+B-1+C-2+D-2+E-2+F-2+G-2+A-2+B-2+C-3+D-3+E-3+F-3+G-3+A-3\nend\n"
       "section s\n 0: p*999 p*999 p*999 p*999 p*999\n 1: p*999 p*999 p*999 p*999 p*999\n"
       " 2: p*999 p*999 p*999 p*999 p*999\n 3: p*999 p*999 p*999 p*999 p*999\n"
       " 4: p*999 p*999 p*999 p*999 p*999\nend\nplay s*5\n",
       "t.txt:6: the song gets more than 1048576 events, the most a song compiles to"},
  };
  EXPECT_EQ(errorOf([&] { buildEvents(parseSongText(song, "t.txt"), "t.txt"); }), "(no error)");
  for (const Case& c : cases) {
    const std::string error = errorOf([&] { buildEvents(parseSongText(c.text, "t.txt"), "t.txt"); });
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.text << "\n  gave: " << error;
  }
}

// ---- Standard MIDI Files, written here byte by byte -------------------------

std::vector<uint8_t> vlq(uint32_t value) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(value & 0x7F)};
  while (value >>= 7) bytes.insert(bytes.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
  return bytes;
}

struct TrackWriter {
  std::vector<uint8_t> bytes;
  TrackWriter& at(uint32_t delta, std::initializer_list<uint8_t> event) {
    const std::vector<uint8_t> d = vlq(delta);
    bytes.insert(bytes.end(), d.begin(), d.end());
    bytes.insert(bytes.end(), event);
    return *this;
  }
  TrackWriter& tempo(uint32_t delta, uint32_t micros) {
    return at(delta, {0xFF, 0x51, 0x03, static_cast<uint8_t>(micros >> 16), static_cast<uint8_t>(micros >> 8),
                      static_cast<uint8_t>(micros)});
  }
  TrackWriter& end(uint32_t delta) { return at(delta, {0xFF, 0x2F, 0x00}); }
};

std::vector<uint8_t> smf(uint16_t format, uint16_t division,
                         const std::vector<std::vector<uint8_t>>& tracks) {
  auto be = [](std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int b = bytes - 1; b >= 0; --b) out.push_back(static_cast<uint8_t>(value >> (8 * b)));
  };
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
  be(file, 6, 4);
  be(file, format, 2);
  be(file, static_cast<uint32_t>(tracks.size()), 2);
  be(file, division, 2);
  for (const auto& track : tracks) {
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    be(file, static_cast<uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
  }
  return file;
}

// 96 MIDI ticks per quarter; 500000 us per quarter until tick 192, then 250000.
std::vector<uint8_t> roundTripFile() {
  TrackWriter conductor;
  conductor.tempo(0, 500000).tempo(192, 250000).end(0);
  TrackWriter melody;  // channel 1
  melody.at(0, {0x90, 60, 100})
      .at(96, {60, 0})  // running status, velocity 0: note-off
      .at(0, {62, 127})
      .at(48, {62, 80})       // the same pitch again while it sounds
      .at(48, {0x80, 62, 0})  // ends the first 62
      .at(48, {62, 0})        // ends the second
      .end(0);
  TrackWriter chords;  // channel 4: a note left without its note-off
  chords.at(200, {0x93, 64, 90}).at(0, {0xB3, 7, 100}).end(88);
  return smf(1, 96, {conductor.bytes, melody.bytes, chords.bytes});
}

TEST(SongMidi, RoundTripHonoursTheTempoMap) {
  // Song ticks = microseconds x 441 / 2200000, rounded once from the absolute time:
  // MIDI 96 = 500000 us = 100.2 ticks; 144 = 750000 us = 150.3; 192 = 1 s = 200.5 -> 200
  // (below half); 200 = 1020833 us = 204.6; 240 = 1125000 us = 225.5; 288 = 1250000 us = 250.6.
  const std::vector<uint8_t> file = roundTripFile();
  const SongEvents events =
      buildEvents(readMidiSong(file.data(), file.size(), "m.mid", MidiMapping::Channels), "m.mid");
  const std::vector<std::vector<Ev>> tracks = throughBlob(events);
  const std::vector<Ev> melody = {{0, ON, 60, 100},  {100, OFF, 60, 0}, {100, ON, 62, 127},
                                  {150, OFF, 62, 0}, {150, ON, 62, 80}, {226, OFF, 62, 0}};
  EXPECT_EQ(tracks[0], melody);
  const std::vector<Ev> chord = {{205, ON, 64, 90}, {251, OFF, 64, 0}};
  EXPECT_EQ(tracks[3], chord);

  const SongEvents byTrack =
      buildEvents(readMidiSong(file.data(), file.size(), "m.mid", MidiMapping::Tracks), "m.mid");
  EXPECT_EQ(plain(byTrack.tracks[0]), melody);
  EXPECT_EQ(plain(byTrack.tracks[1]), chord);
}

TEST(SongMidi, TimesDoNotDrift) {
  // 480 per quarter at 500000 us: one MIDI tick is 0.2088 song ticks, so
  // steps of 7 are 1.46 song ticks each. Note 1000 starts at MIDI tick 7000
  // = 7291666.7 us = 1461.6 song ticks; rounding every delta would say 1000.
  TrackWriter track;
  for (int k = 0; k <= 1000; ++k) track.at(k == 0 ? 0 : 6, {0x90, 60, 64}).at(1, {0x80, 60, 0});
  track.end(0);
  const std::vector<uint8_t> file = smf(0, 480, {track.bytes});
  const SongNotes notes = readMidiSong(file.data(), file.size(), "m.mid", MidiMapping::Channels);
  ASSERT_EQ(notes.tracks[0].size(), 1001u);
  EXPECT_EQ(notes.tracks[0][1000].start, 1462u);
  EXPECT_EQ(notes.tracks[0][500].start, 731u);  // 3645833 us = 730.8 ticks
}

TEST(SongMidi, BadFilesSayTrackAndOffset) {
  const std::vector<uint8_t> good = roundTripFile();
  auto patched = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> file = good;
    size_t i = at;
    for (uint8_t b : bytes) file[i++] = b;
    return file;
  };
  const std::vector<uint8_t> noStatus = smf(0, 96, {TrackWriter().at(0, {60, 100}).end(0).bytes});
  const std::vector<uint8_t> highNote = smf(0, 96, {TrackWriter().at(0, {0x90, 120, 100}).end(0).bytes});
  const std::vector<uint8_t> channel15 = smf(0, 96, {TrackWriter().at(0, {0x9E, 60, 100}).end(0).bytes});
  const std::vector<uint8_t> longNumber = smf(0, 96, {{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1}});
  const std::vector<uint8_t> noNotes = smf(1, 96, {TrackWriter().tempo(0, 400000).end(0).bytes});
  std::vector<uint8_t> missingTrack = good;
  missingTrack[11] = 4;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* message;
  };
  const Case cases[] = {
      {"no notes", noNotes, "m.mid: the file holds no notes"},
      {"not MIDI", std::vector<uint8_t>(good.begin(), good.begin() + 10),
       "m.mid: byte 0: not a Standard MIDI File"},
      {"format 2", patched(9, {2}), "m.mid: byte 8: format 2 is not supported"},
      {"SMPTE division", patched(12, {0xE7, 0x28}), "m.mid: byte 12: SMPTE time division is not supported"},
      {"chunk past the end", patched(18, {0, 0, 9, 0}),
       "m.mid: MIDI track 0, byte 14: chunk of 2304 bytes runs past"},
      {"missing track", missingTrack, "m.mid: byte 94: the header announces 4 tracks but the file holds 3"},
      {"no running status", noStatus, "m.mid: MIDI track 0, byte 23: data byte 0x3C with no running status"},
      {"note 120", highNote, "m.mid: MIDI track 0, byte 23: note 120 is above the highest note"},
      {"channel 15", channel15, "m.mid: MIDI track 0, byte 23: note on MIDI channel 15; channels 1..14"},
      {"number of 5 bytes", longNumber,
       "m.mid: MIDI track 0, byte 22: variable-length number longer than 4 bytes"},
  };
  for (const Case& c : cases) {
    const std::string error =
        errorOf([&] { readMidiSong(c.file.data(), c.file.size(), "m.mid", MidiMapping::Channels); });
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.name << "\n  gave: " << error;
  }
}

// ---- the command line -------------------------------------------------------

class SongcCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("songc_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  int run(const std::vector<std::string>& args) {
    out.clear();
    err.clear();
    return runSongc(args, out, err);
  }
  static std::string readAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  std::filesystem::path dir;
  std::string out, err;
};

TEST_F(SongcCommand, FailureLeavesNoOutputBehind) {
  const std::string bad = write("bad.txt", "tempo 24\npattern p\n  C-9\nend\n");
  const std::string blob = (dir / "song.bin").string();
  const std::string cpp = (dir / "song_data.cpp").string();
  EXPECT_EQ(run({bad, "--blob", blob, "--cpp", cpp}), 1);
  EXPECT_EQ(err.rfind(bad + ":3: note 'C-9'", 0), 0u) << err;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
            1);
  EXPECT_EQ(run({(dir / "missing.txt").string()}), 1);
  EXPECT_EQ(run({"--dump"}), 2);
}

TEST_F(SongcCommand, CompilesAndDumps) {
  const std::string text = write("s.txt",
                                 "tempo 50\npattern p\n  C-4 . E-4@127:2\nend\n"
                                 "section s\n  1: p\nend\nplay s\n");
  const std::string blob = (dir / "song.bin").string();
  const std::string cpp = (dir / "song_data.cpp").string();
  ASSERT_EQ(run({text, "--blob", blob, "--cpp", cpp}), 0) << err;
  std::ifstream source(cpp);
  std::string first;
  std::getline(source, first);
  EXPECT_EQ(first,
            "// Generated by vornadel-songc from " + text + "; do not edit, rebuild the `song_data` target.");

  ASSERT_EQ(run({"--dump", blob}), 0) << err;
  EXPECT_NE(out.find(" 1    100    50  on  E-4  vel 127\n"), std::string::npos) << out;
  EXPECT_NE(out.find("# events per track: 0 4 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("# length 200 ticks (0.998 s nominal), largest delta 100 ticks\n"), std::string::npos)
      << out;
  // Deltas of 0, 50, 50, 100 ticks: targets of 250, 500 and 1000 units, met
  // exactly at frames 11000, 22000 and 44000 (1100 frames are 25 units).
  EXPECT_NE(out.find("# frames per pass (sequencer clock): 44000 first, 44000 second"), std::string::npos)
      << out;
}

// A blob whose last event is neither note-on nor note-off (the validator
// accepts it, the player ignores it): its passes still end where the
// sequencer rewinds, as long as with a note-off there.
TEST_F(SongcCommand, DumpCountsPassesWhateverTheLastEventIs) {
  const std::string text = "tempo 50\npattern p\n  C-4 . E-4@127:2\nend\nsection s\n  1: p\nend\nplay s\n";
  std::vector<uint8_t> blob = encodeSongBlob(buildEvents(parseSongText(text, "s.txt"), "s.txt"), "s.txt");
  size_t at = readSongWord(blob.data() + 4 + 4 * 1);  // track 1
  uint32_t count = 0;
  for (;;) {
    uint32_t raw = blob[at];
    if (raw & 1u) raw += 256u * blob[++at];
    ++at;
    if (raw == SONG_TERMINATOR) break;
    ++count;
  }
  blob[at + count - 1] = 0xA0;  // the last status
  const std::string path = write("odd.bin", std::string(blob.begin(), blob.end()));
  ASSERT_EQ(run({"--dump", path}), 0) << err;
  EXPECT_NE(out.find("status 0xA0 note 64 vel 0 (ignored)"), std::string::npos) << out;
  EXPECT_NE(out.find("# frames per pass (sequencer clock): 44000 first, 44000 second"), std::string::npos)
      << out;
}

// The file system around the command: every case fails with a reason and
// leaves the files as they were, or writes where the path leads.
TEST_F(SongcCommand, FileSystemTargetsAndInputs) {
  const std::string song =
      write("s.txt", "tempo 50\npattern p\n  C-4\nend\nsection s\n  1: p\nend\nplay s\n");
  const std::string folder = (dir / "folder").string();
  std::filesystem::create_directory(folder);
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = (dir / "link").string();
  std::filesystem::create_symlink("linked.bin", link);
  const std::string x = (dir / "x").string();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;  // the start of the error
  };
  const Case cases[] = {
      {{folder}, 1, folder + ": is a directory"},
      {{"--dump", folder}, 1, folder + ": is a directory"},
      {{song, "--blob", x, "--cpp", x}, 1, x + ": given for two outputs"},
      {{song, "--blob", song}, 1, song + ": is also an input of this run"},
      {{song, "--blob", x, "--cpp", folder}, 1, folder + ": is a directory"},
      {{song, "--blob", fifo}, 1, fifo + ": is a FIFO that nobody reads"},
      {{song, "--blob", (dir / "none" / "x").string()},
       1,
       (dir / "none" / "x").string() + ": cannot create: no such file or directory"},
      {{song, "--blob", "/dev/null"}, 0, ""},
      {{song, "--blob", link}, 0, ""},
  };
  const std::string original = readAll(song);
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.args), c.code) << c.args.back() << ": " << err;
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    EXPECT_EQ(readAll(song), original);
    EXPECT_FALSE(std::filesystem::exists(x));
  }
  // The link is still a link, and its target holds the blob.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::file_size(dir / "linked.bin"), 108u);
  // Only what the cases made is there: no temporary file is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
            5);
}

}  // namespace
