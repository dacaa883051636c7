// The preset compiler: rejected inputs and their messages, values checked
// against the program's own value rules, and the dump round trip.
#include "tools/presetc.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "records/params.h"

namespace {

using presetc::compile;
using presetc::CompileResult;
using presetc::Diagnostic;
using presetc::encodeValue;
using presetc::SourceFile;
using presetc::Table;

// Builds the program's own Param for row `index` from PARAM_TABLE's bounds and the position
// presetPosition gives the stored byte, so tests decode a compiled byte with paramIntValue or
// paramValue rather than trusting the compiler's arithmetic.
Param paramAt(int index, int byte) {
  return Param{PARAM_TABLE[index].minimum, PARAM_TABLE[index].maximum, presetPosition(byte)};
}

// Formats every diagnostic, warnings included, one per line; failing expectations print it, and
// the warning test compares it whole.
std::string messages(const CompileResult& r) {
  std::string s;
  for (const Diagnostic& d : r.diagnostics) s += presetc::formatDiagnostic(d) + "\n";
  return s;
}

// The table is parameter-major: each parameter row holds PRESET_INSTRUMENTS bytes, one per
// instrument. With the 14 instruments the cases below allow (0..13), parameter 41 of instrument 7
// is byte 14 × 41 + 7 = 581.
uint8_t byteOf(const CompileResult& r, int index, int instrument) {
  return r.table.bytes[PRESET_INSTRUMENTS * index + instrument];
}

// Each case is compiled alone; it passes when some error-level diagnostic names the case's file
// and line and contains its message as a substring, so the expected messages may be fragments.
TEST(PresetCompiler, RejectsBadInputsWithFileLineAndReason) {
  struct Case {
    const char* text;
    int line;
    const char* message;
    // The default name starts with 05, so the file name gives the instrument; cases named
    // "bank.preset" carry no number and must set `instrument =` themselves.
    const char* file = "05-test.preset";
  };
  const Case cases[] = {
      {"volum = 1", 1, "unknown parameter 'volum'"},
      {"[osc1]\nwavefrom = sine", 2, "unknown parameter 'osc1.wavefrom'"},
      {"lfo1.combine = add", 1, "unknown parameter 'lfo1.combine'"},
      {"osc_waveform = sine", 1, "belongs to a numbered section"},
      {"volume = 1.2\nvolume = 2", 2, "volume is set twice (first at line 1)"},
      {"[osc1]\nwaveform = sine\n[global]\nosc1.waveform = saw_up", 4, "set twice (first at line 2)"},
      {"volume = 1.2.3", 1, "malformed number '1.2.3'"},
      {"volume = 1e3", 1, "malformed number"},
      {"volume = -", 1, "malformed number"},
      {"unison.voices = 2.5", 1, "malformed whole number '2.5'"},
      {"polyphony = four", 1, "malformed voice count"},
      {"volume = 1 2", 1, "malformed value '1 2'"},
      {"volume 3", 1, "expected 'name = value'"},
      {"volume = 20.5", 1, "volume = 20.5 is out of range -20..20"},
      {"[osc2]\noctave = -9", 2, "osc_octave = -9 is out of range -8..8"},
      {"polyphony = 17", 1, "out of range 1..16"},
      {"[noise]\nlevel = -0.01", 2, "out of range 0..1"},
      {"[osc1]\nlevel_env = lfo1", 2,
       "osc_level_env selects an envelope (none, env1, env2, env3, env4), not an LFO"},
      {"flt_lp_cutoff_lfo = env2", 1, "flt_lp_cutoff_lfo selects an LFO"},
      {"osc1.waveform = square", 1, "unknown value 'square' for osc_waveform"},
      {"osc1.pad_profile = on", 1, "unknown value 'on'"},
      {"delay.left_ms = 255", 1, "no position of delay_left_ms gives 255; nearest storable: 250 or 260"},
      {"volume = @101", 1, "beyond @100"},
      {"volume = @-1", 1, "malformed position"},
      {"[osc4]", 1, "no section [osc4]"},
      {"[osc0]", 1, "no section [osc0]"},
      {"[filter]", 1, "unknown section [filter]"},
      {"[osc1", 1, "malformed section header"},
      {"Volume = 1", 1, "malformed name 'Volume'"},
      {"instrument = 14", 1, "instrument 14 is out of range 0..13", "bank.preset"},
      {"\nvolume = 1", 2, "no instrument number", "bank.preset"},
      {"instrument = 4", 1, "instrument 4 in a file named for instrument 3", "03-hat.preset"},
      {"instrument = 2\nvolume = 1\ninstrument = 2", 3, "instrument 2 already has a preset", "bank.preset"},
      {"", 0, "the file name gives instrument 20", "20-extra.preset"},
  };
  for (const Case& c : cases) {
    // One SourceFile per compile, so a failure in one case cannot leak diagnostics into the next.
    const CompileResult r = compile({SourceFile{c.file, c.text}});
    EXPECT_FALSE(r.ok) << c.text;
    bool found = false;
    // `d.error` is required: a warning with the same text would not satisfy a case that expects
    // rejection.
    for (const Diagnostic& d : r.diagnostics)
      found = found || (d.error && d.file == c.file && d.line == c.line &&
                        d.message.find(c.message) != std::string::npos);
    EXPECT_TRUE(found) << c.text << "\n  wanted line " << c.line << ": " << c.message << "\n  got:\n"
                       << messages(r);
  }
}

// Both file names give instrument 1; the second file is the one reported, naming the first in
// parentheses, and the formatted message carries no line because the clash belongs to the whole
// file.
TEST(PresetCompiler, OneInstrumentPerPresetAcrossFiles) {
  const CompileResult r =
      compile({{"music/01-a.preset", "volume = 1.2"}, {"music/01-b.preset", "volume = 2"}});
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(presetc::formatDiagnostic(r.diagnostics.at(0)),
            "music/01-b.preset: error: instrument 1 already has a preset (music/01-a.preset)");
}

// Each case gives the parameter row and the integer the program reads back; "00-x.preset" puts the
// result in instrument 0's column.
TEST(PresetCompiler, IntegerValuesAreThoseTheProgramReads) {
  struct Case {
    const char* text;
    int index;
    int expected;
  };
  const Case cases[] = {
      {"osc1.waveform = pad", 18, 6},
      {"osc3.waveform = table7", 64, 13},
      {"osc2.mode = fm", 40, 2},
      {"osc1.semitone = 7", 33, 7},
      {"osc2.semitone = -6", 56, -6},
      {"osc1.octave = -1", 32, -1},
      {"lfo2.combine = multiply", 239, 2},
      {"lfo4.shape = triangle", 148, 5},
      {"noise.mode = pink", 86, 2},
      {"flt_lp_cutoff_env = env4", 180, 4},
      {"osc3.pan_lfo = lfo3", 84, 3},
      {"unison.voices = 9", 5, 9},
      {"delay.left_ms = 250", 221, 250},
      {"osc3.pad_profile = gauss", 251, 3},
      {"ignore_notes = on", 94, 1},
      {"flt_routing = parallel", 1, 1},
      {"osc2.pan_law = equal_power", 60, 1},
  };
  for (const Case& c : cases) {
    const CompileResult r = compile({{"00-x.preset", c.text}});
    ASSERT_TRUE(r.ok) << messages(r);
    // The compiled byte goes through paramAt and paramIntValue, the program's own reading; e.g.
    // "osc1.waveform = pad" must store a byte that reads back as 6 in row 18.
    EXPECT_EQ(paramIntValue(paramAt(c.index, byteOf(r, c.index, 0))), c.expected) << c.text;
  }
  // Every whole number of the shifts, where negative non-integers round down.
  for (int index : {32, 33}) {
    // Rows 32 and 33 are osc1's octave and semitone (see the cases above); every whole number from
    // the row's minimum to its maximum must survive encodeValue and decode to itself.
    for (int n = static_cast<int>(PARAM_TABLE[index].minimum); n <= PARAM_TABLE[index].maximum; ++n) {
      const presetc::Encoded e = encodeValue(index, std::to_string(n));
      // encodeValue signals failure with a negative byte and puts the reason in `message`.
      ASSERT_GE(e.byte, 0) << e.message;
      EXPECT_EQ(paramIntValue(paramAt(index, e.byte)), n) << index << " " << n;
    }
  }
}

TEST(PresetCompiler, PolyphonyCountsTheVoicesThatMaySound) {
  // A new voice starts while polyphony > the count sounding, so value v allows ceil(v).
  for (int n = 1; n <= 16; ++n) {
    // Row 2 is polyphony; each count 1..16 is encoded directly, without compiling a file.
    const presetc::Encoded e = encodeValue(2, std::to_string(n));
    ASSERT_GE(e.byte, 0) << e.message;
    const double v = paramValue(paramAt(2, e.byte));
    // The stored value must lie in (n - 1, n]: for n = 4, a value of 3.9 passes (ceil is 4), while
    // 4.1 would allow a fifth voice and 3.0 only three.
    EXPECT_LE(v, n);
    EXPECT_GT(v, n - 1);
  }
}

// Each case gives the byte expected in instrument 0's row and a warning fragment; an empty
// fragment means no diagnostic at all.
TEST(PresetCompiler, RealValuesTakeTheNearestStepAndWarnWhenOff) {
  struct Case {
    const char* text;
    int index;
    int byte;
    const char* warning;  // empty: none
  };
  const Case cases[] = {
      {"volume = 4", 0, 60, ""},
      {"volume = -20", 0, 0, ""},
      {"flt_lp_resonance = 0.1", 178, 0, ""},  // the float minimum 0.1f is just above 0.1
      {"osc1.pulse_width = 0.01", 20, 0, ""},
      {"osc1.pulse_width = 0.5", 20, 100, ""},
      {"flt_lp_cutoff = 40.48", 177, 38, ""},
      {"osc1.level = 0.333", 26, 33,
       "osc_level = 0.333 falls between the steps (0 + n x 0.01); stored 0.33 (@33)"},
      {"flt_lp_cutoff = 40.2", 177, 38, "stored 40.48 (@38)"},
      {"lfo1.shape = @47", 136, 47, ""},
  };
  for (const Case& c : cases) {
    const CompileResult r = compile({{"00-x.preset", c.text}});
    ASSERT_TRUE(r.ok) << messages(r);
    EXPECT_EQ(byteOf(r, c.index, 0), c.byte) << c.text;
    // Tests the first character, so "" means the case must compile silently.
    if (*c.warning == 0) {
      EXPECT_TRUE(r.diagnostics.empty()) << messages(r);
    } else {
      ASSERT_EQ(r.diagnostics.size(), 1u) << c.text;
      EXPECT_EQ(r.diagnostics[0].line, 1);
      EXPECT_NE(r.diagnostics[0].message.find(c.warning), std::string::npos) << messages(r);
    }
  }
}

// The same settings written with section headers and with dotted names must give byte-identical
// tables. Comments and trailing comments are ignored, and the `instrument = 7` line agrees with
// the 07 in both file names.
TEST(PresetCompiler, SectionsDottedNamesAndHeadersMeanTheSame) {
  const char* sections =
      "# comment\ninstrument = 7\nvolume = 2  # trailing comment\n[osc2]\nwaveform = saw_up\n"
      "[env4]\nattack = 0.5\n[flt_lp]\ncutoff = 52\n";
  const char* dotted = "volume = 2\nosc2.waveform = saw_up\nenv4.attack = 0.5\nflt_lp.cutoff = 52\n";
  const CompileResult a = compile({{"x/07-a.preset", sections}});
  const CompileResult b = compile({{"x/07-b.preset", dotted}});
  ASSERT_TRUE(a.ok && b.ok) << messages(a) << messages(b);
  // The whole table is compared, not just instrument 7's column, so both spellings must also leave
  // every other instrument alike.
  EXPECT_EQ(std::memcmp(a.table.bytes, b.table.bytes, PRESET_TABLE_SIZE), 0);
  EXPECT_EQ(byteOf(a, 41, 7), 15);  // oscillator 1 of the program: saw_up, 2 of 0..13
  EXPECT_EQ(byteOf(a, 170, 7), 50);
  // `defined` marks only the instruments some file gave a preset; 6 stays unset.
  EXPECT_TRUE(a.defined[7]);
  EXPECT_FALSE(a.defined[6]);
}

// osc2 and noise are given levels but leave semitone and pan unset; osc3 is switched off and so
// draws no warning.
TEST(PresetCompiler, WarnsWhenASoundingSourceLeavesAnEssentialAtItsMinimum) {
  const CompileResult r = compile({{"04-x.preset",
                                    "[osc2]\nlevel = 1\nwaveform = saw_up\noctave = 0\nfine_left = 0\n"
                                    "fine_right = 0\npan = 0.5\n[noise]\nmode = white\nlevel = 1\n"
                                    "[osc3]\nwaveform = off\n"}});
  ASSERT_TRUE(r.ok) << messages(r);
  // Exact text: each warning sits on the line that sets the source's waveform or mode (3 and 9),
  // and no other diagnostic may appear.
  EXPECT_EQ(messages(r),
            "04-x.preset:3: warning: osc2 is on but does not set semitone, which sits at its minimum -12\n"
            "04-x.preset:9: warning: noise is on but does not set pan, which sits at its minimum 0\n");
}

// Tables whose rows hold every byte 0..100 somewhere.
Table patternTable(int k) {
  // (k × 14 + j + 3i) % 101 keeps every byte within 0..100. Shifting by j and 3i spreads the
  // positions over all rows and instruments, and each k gives a different table.
  Table t;
  for (int i = 0; i < PARAM_COUNT; ++i)
    for (int j = 0; j < PRESET_INSTRUMENTS; ++j)
      t.bytes[PRESET_INSTRUMENTS * i + j] = (k * 14 + j + 3 * i) % 101;
  return t;
}

// Eight pattern tables plus a copy of the built-in PRESET_TABLE must each dump and compile back
// byte for byte, with no warning; the message is cut at 2000 characters because a full table's
// diagnostics run long.
TEST(PresetDump, CompilesBackToTheSameBytesWithoutWarnings) {
  std::vector<Table> tables;
  for (int k = 0; k < 8; ++k) tables.push_back(patternTable(k));
  Table carried;
  std::memcpy(carried.bytes, PRESET_TABLE, PRESET_TABLE_SIZE);
  tables.push_back(carried);
  for (const Table& t : tables) {
    const CompileResult r = compile({{"dump.preset", presetc::dumpTable(t)}});
    ASSERT_TRUE(r.ok) << messages(r);
    EXPECT_TRUE(r.diagnostics.empty()) << messages(r).substr(0, 2000);
    // ASSERT stops at the first differing byte, whose parameter and instrument are recovered from
    // its index.
    for (int b = 0; b < PRESET_TABLE_SIZE; ++b)
      ASSERT_EQ(r.table.bytes[b], t.bytes[b])
          << "parameter " << b / PRESET_INSTRUMENTS << " instrument " << b % PRESET_INSTRUMENTS;
  }
  // One file per instrument works the same way.
  std::vector<SourceFile> files;
  // The file names "i0", "i1", … carry no instrument number, so each dump's own `instrument =`
  // line places it; dumpInstrument is found through its Table argument in presetc.
  for (int j = 0; j < PRESET_INSTRUMENTS; ++j)
    files.push_back({"i" + std::to_string(j), dumpInstrument(carried, j)});
  const CompileResult r = compile(files);
  ASSERT_TRUE(r.ok) << messages(r);
  EXPECT_EQ(std::memcmp(r.table.bytes, carried.bytes, PRESET_TABLE_SIZE), 0);
}

// The expected dump lists every row of each section that was set, including unset siblings at
// their stored values. It shows `row7 = @3` as 0.03, and a waveform position with no name as `@47`
// with its nearest name in a comment.
TEST(PresetDump, ShowsReadableValues) {
  const CompileResult r =
      compile({{"09-lead.preset",
                "volume = 4\nrow7 = @3\npolyphony = 1\n[osc1]\nwaveform = pulse\nlevel_env = env1\n"
                "octave = -1\n[osc2]\nwaveform = @47\n[lfo2]\ncombine = add\n"}});
  ASSERT_TRUE(r.ok) << messages(r);
  EXPECT_EQ(
      presetc::dumpInstrument(r.table, 9),
      "instrument = 9\n\nvolume = 4\nrow7 = 0.03\n\n"
      "[osc1]\nwaveform = pulse\nlevel = 0\nlevel_env = env1\noctave = -1\nsemitone = -12\nfine_left = -1\n"
      "fine_right = -1\npan = 0\n\n"
      "[osc2]\nwaveform = @47  # pad\nlevel = 0\noctave = -8\nsemitone = -12\nfine_left = -1\nfine_right = "
      "-1\n"
      "pan = 0\n\n"
      "[lfo2]\ncombine = add\n");
}

class PresetTool : public ::testing::Test {
 protected:
  // remove_all first, so files left by an earlier run cannot satisfy or spoil this one.
  void SetUp() override {
    // One folder per test: ctest runs the tests side by side.
    dir_ =
        std::filesystem::path(VORNADEL_BINARY_DIR) /
        ("presetc_tool_test_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  std::string path(const char* name) const { return (dir_ / name).string(); }
  void write(const char* name, const std::string& text) const {
    // Binary mode keeps the bytes exact, so table comparisons are not disturbed by newline
    // translation.
    std::ofstream(path(name), std::ios::binary) << text;
  }
  std::string read(const char* name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Builds argv with the tool's name first; the pointers refer into `args`, which outlives the
  // call. Clearing both streams makes each call's output stand alone.
  int run(std::vector<std::string> args) {
    std::vector<const char*> argv{"vornadel-presetc"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    out_.str("");
    err_.str("");
    return presetc::run(static_cast<int>(argv.size()), argv.data(), out_, err_);
  }
  std::filesystem::path dir_;
  std::ostringstream out_, err_;
};

// The second input sets volume twice, so the run fails, and neither output may appear or change:
// the old table keeps its bytes and no "table.bin.tmp" remains.
TEST_F(PresetTool, ErrorsLeaveNoOutputBehind) {
  write("00-good.preset", "volume = 4\n");
  write("01-bad.preset", "volume = 4\nvolume = 5\n");
  write("table.bin", "old");
  EXPECT_NE(run({"--table", path("table.bin"), "--source", path("out.cpp"), path("00-good.preset"),
                 path("01-bad.preset")}),
            0);
  EXPECT_NE(err_.str().find("01-bad.preset:2: error: volume is set twice"), std::string::npos) << err_.str();
  EXPECT_EQ(read("table.bin"), "old");
  EXPECT_FALSE(std::filesystem::exists(path("out.cpp")));
  EXPECT_FALSE(std::filesystem::exists(path("table.bin.tmp")));
}

// Compiles two presets to a table and a generated source, dumps the table one file per instrument,
// and recompiles all of them; the two tables must match.
TEST_F(PresetTool, TableDumpedToFilesCompilesToTheSameTable) {
  write("00-good.preset", "volume = 4\n[osc3]\nwaveform = pad\nsemitone = -5\n");
  write("12-more.preset", "[reverb]\nenable = on\nwet = 0.15\n");
  ASSERT_EQ(run({"--table", path("a.bin"), "--source", path("a.cpp"), path("00-good.preset"),
                 path("12-more.preset")}),
            0)
      << err_.str();
  EXPECT_EQ(read("a.bin").size(), static_cast<size_t>(PRESET_TABLE_SIZE));
  EXPECT_EQ(read("a.cpp").rfind("// Generated by vornadel-presetc from the presets in ", 0), 0u);

  std::filesystem::create_directories(dir_ / "dumped");
  ASSERT_EQ(run({"--dump", path("a.bin"), "--dump-dir", path("dumped")}), 0) << err_.str();
  std::vector<std::string> args{"--table", path("b.bin")};
  for (int j = 0; j < PRESET_INSTRUMENTS; ++j)
    args.push_back((dir_ / "dumped" / ((j < 10 ? "0" : "") + std::to_string(j) + ".preset")).string());
  ASSERT_EQ(run(args), 0) << err_.str();
  EXPECT_EQ(read("a.bin"), read("b.bin"));

  // The stream form too.
  ASSERT_EQ(run({"--dump", path("a.bin")}), 0) << err_.str();
  write("stream.preset", out_.str());
  ASSERT_EQ(run({"--table", path("c.bin"), path("stream.preset")}), 0) << err_.str();
  EXPECT_EQ(read("a.bin"), read("c.bin"));
}

// A table is rejected unless it is exactly PRESET_TABLE_SIZE bytes and every byte is a position
// 0..100; 0x65 is 101, one past the top.
TEST_F(PresetTool, RejectsTablesThatAreNotPresetTables) {
  write("short.bin", "abc");
  EXPECT_NE(run({"--dump", path("short.bin")}), 0);
  EXPECT_NE(err_.str().find("a preset table has 3626 bytes"), std::string::npos) << err_.str();
  write("wide.bin", std::string(PRESET_TABLE_SIZE, '\x65'));
  EXPECT_NE(run({"--dump", path("wide.bin")}), 0);
  EXPECT_NE(err_.str().find("byte 0 is 101, beyond 100"), std::string::npos) << err_.str();
}

// The file system around the command: every case fails with a reason and
// leaves the files as they were, or writes where the path leads.
TEST_F(PresetTool, FileSystemTargetsAndInputs) {
  write("00-a.preset", "volume = 4\n");
  std::filesystem::create_directory(dir_ / "folder");
  // Opening a FIFO for writing blocks until a reader appears, so the tool must refuse it before
  // opening.
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  // The link points at a file that does not exist yet; a successful write must go through it and
  // create linked.bin.
  std::filesystem::create_symlink("linked.bin", dir_ / "link");
  // An all-zero table is a valid table to dump.
  write("table.bin", std::string(PRESET_TABLE_SIZE, '\0'));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;  // the start of the error
  };
  const Case cases[] = {
      {{path("folder")}, 1, path("folder") + ": error: is a directory"},
      {{"--dump", path("folder")}, 1, path("folder") + ": error: is a directory"},
      {{"--table", path("x"), "--source", path("x"), path("00-a.preset")},
       1,
       path("x") + ": error: given for two outputs"},
      {{"--table", path("00-a.preset"), path("00-a.preset")},
       1,
       path("00-a.preset") + ": error: is also an input"},
      {{"--table", path("x"), "--source", path("folder"), path("00-a.preset")},
       1,
       path("folder") + ": error: is a directory"},
      {{"--source", path("fifo"), path("00-a.preset")},
       1,
       path("fifo") + ": error: is a FIFO that nobody reads"},
      {{"--table", path("none/x"), path("00-a.preset")},
       1,
       path("none/x") + ": error: cannot create: no such file or directory"},
      {{"--dump", path("table.bin"), "--dump-dir", path("none")},
       1,
       path("none/00.preset") + ": error: cannot create"},
      {{"--table", "/dev/null", path("00-a.preset")}, 0, ""},
      {{"--table", path("link"), path("00-a.preset")}, 0, ""},
  };
  // Each case must end with its exit code and with stderr beginning with its message (rfind at 0
  // tests a prefix; "" matches any output).
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.args), c.code) << c.args.back() << ": " << err_.str();
    EXPECT_EQ(err_.str().rfind(c.message, 0), 0u) << err_.str();
    // Whatever a case does, the input stays as written and the shared-name output "x" is never
    // created.
    EXPECT_EQ(read("00-a.preset"), "volume = 4\n");
    EXPECT_FALSE(std::filesystem::exists(path("x")));
  }
  // The link is still a link, replaced neither by a file nor by a temporary. The six entries left
  // are the input, folder, fifo, link, table.bin and linked.bin.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link"));
  EXPECT_EQ(read("linked.bin").size(), static_cast<size_t>(PRESET_TABLE_SIZE));
  // Only what the cases made is there: no temporary file is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()),
            6);
}

}  // namespace
