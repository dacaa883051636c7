// LV2 presets from vornadel-presetc: every preset of music/presets goes to an
// LV2 preset and back to the same bytes, and a preset from a host with values
// off a position, or with ports the plugin lacks, gets the compiler's messages.
// Also the plugin's mapping of a control value to the nearest preset position.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "plugin/ports.h"
#include "tools/presetc_lv2.h"

namespace {

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string writeTemp(const std::string& name, const std::string& text) {
  const std::filesystem::path path = std::filesystem::path(VORNADEL_LV2_WORK) / name;
  std::ofstream(path, std::ios::binary) << text;
  return path.string();
}

TEST(Lv2Presets, EverySongPresetRoundTripsToTheSameBytes) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(VORNADEL_SOURCE_DIR "/music/presets"))
    if (entry.path().extension() == ".preset") files.push_back(entry.path());
  ASSERT_EQ(files.size(), 14u);
  for (const std::filesystem::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const int instrument = std::stoi(file.filename().string().substr(0, 2));
    const presetc::CompileResult original = presetc::compile({{file.string(), readText(file)}});
    ASSERT_TRUE(original.ok);
    const std::string label = file.stem().string();
    const std::string lv2 =
        writeTemp(label + ".ttl", presetc::lv2PresetText(original.table, instrument, label));
    const presetc::Lv2ReadResult back = presetc::readLv2Preset(lv2);
    ASSERT_TRUE(back.ok);
    EXPECT_TRUE(back.diagnostics.empty()) << presetc::formatDiagnostic(back.diagnostics.front());
    // The preset file it gives compiles to the original column.
    presetc::Table table{};
    for (int i = 0; i < PARAM_COUNT; ++i)
      table.bytes[PRESET_INSTRUMENTS * i + instrument] = back.column.bytes[i];
    const presetc::CompileResult again =
        presetc::compile({{label + ".preset", presetc::dumpInstrument(table, instrument)}});
    ASSERT_TRUE(again.ok);
    for (int i = 0; i < PARAM_COUNT; ++i)
      ASSERT_EQ(again.table.bytes[PRESET_INSTRUMENTS * i + instrument],
                original.table.bytes[PRESET_INSTRUMENTS * i + instrument])
          << "parameter " << i;
    // The bundle the build wrote holds the same preset.
    EXPECT_EQ(readText(std::filesystem::path(VORNADEL_LV2_PRESETS) / (label + ".ttl")), readText(lv2));
  }
}

TEST(Lv2Controls, AValueReachesTheSynthAsTheNearestPresetPosition) {
  for (const lv2port::ParamPort& port : lv2port::paramPorts()) {
    SCOPED_TRACE(port.face.symbol);
    const lv2port::PositionMap map(port);
    for (int b = 0; b < lv2port::POSITIONS; ++b) {
      // What a position shows leads back to a position showing the same.
      const float shown = lv2port::portValue(port, b);
      ASSERT_EQ(lv2port::portValue(port, map.byteFor(shown)), shown) << "position " << b;
      if (port.integral || b == lv2port::POSITIONS - 1) continue;
      // A knob a third of the way to the next position plays this one, two thirds the next.
      const float next = lv2port::portValue(port, b + 1);
      ASSERT_EQ(map.byteFor(shown + (next - shown) / 3), b);
      ASSERT_EQ(map.byteFor(shown + 2 * (next - shown) / 3), b + 1);
    }
    // Beyond the range: the end positions.
    EXPECT_EQ(map.byteFor(port.minimum - 1000.0f), map.byteFor(port.minimum));
    EXPECT_EQ(map.byteFor(port.maximum + 1000.0f), map.byteFor(port.maximum));
  }
}

const char HOST_PRESET_HEAD[] =
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "<> a pset:Preset ; lv2:appliesTo <urn:vornadel:instrument> ;\n";

TEST(Lv2Presets, ValuesOffAPositionWarnAndUnknownPortsFail) {
  struct Case {
    const char* ports;
    bool ok;
    const char* message;  // part of the one diagnostic
    int param;
    int byte;
  };
  const Case cases[] = {
      // 0.104 lies between 0.1 (@10) and 0.11 (@11): stored at the nearer one, with a warning.
      {"lv2:port [ lv2:symbol \"glide_time\" ; pset:value 0.104 ] .", true, "falls between the steps", 3, 10},
      {"lv2:port [ lv2:symbol \"osc1_waveform\" ; pset:value 6.4 ] .", true, "not a whole number", 18, 46},
      {"lv2:port [ lv2:symbol \"osc9_level\" ; pset:value 1.0 ] .", false, "unknown port 'osc9_level'", 0, 0},
      {"lv2:port [ lv2:symbol \"volume\" ; pset:value 25.0 ] .", false, "out of range", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ports);
    const std::string path = writeTemp("host.ttl", std::string(HOST_PRESET_HEAD) + c.ports + "\n");
    const presetc::Lv2ReadResult r = presetc::readLv2Preset(path);
    EXPECT_EQ(r.ok, c.ok);
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_NE(r.diagnostics[0].message.find(c.message), std::string::npos) << r.diagnostics[0].message;
    EXPECT_EQ(r.diagnostics[0].file, path);
    if (c.ok) {
      EXPECT_EQ(r.column.bytes[c.param], c.byte);
    }
  }
}

struct CommandResult {
  int status;
  std::string out;
  std::string err;
};

CommandResult command(std::vector<std::string> args) {
  args.insert(args.begin(), "vornadel-presetc");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  const int status = presetc::runLv2(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

TEST(Lv2Presets, CommandLineWritesWholeBundlesAndNamesTheFileInErrors) {
  const std::string work = VORNADEL_LV2_WORK;
  const std::string bundle = work + "/cli.lv2";
  std::filesystem::remove_all(bundle);
  const std::string good = writeTemp("04-good.preset", "volume = 0\n");
  const std::string bad = writeTemp("05-bad.preset", "volume = 0\nvolume = 1\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // part of the error stream
  };
  const Case cases[] = {
      {{"--lv2-presets", bundle, good, bad}, 1, "05-bad.preset:2: error: volume is set twice"},
      {{"--from-lv2", work + "/missing.ttl"}, 2, "missing.ttl: error: give the instrument"},
      {{"--from-lv2", work + "/missing.ttl", "--instrument", "3"},
       1,
       "missing.ttl: error: no such file or directory"},
      {{"--from-lv2", work, "--instrument", "3"}, 1, ": error: is a directory"},
      {{"--from-lv2", work + "/x.ttl", "--instrument", "14"}, 2, "--instrument takes a number 0..13"},
      {{"--lv2-presets", bundle}, 2, "usage:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const CommandResult r = command(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // Nothing written by the failed run, then a bundle from the good preset, read back.
  EXPECT_FALSE(std::filesystem::exists(bundle));
  ASSERT_EQ(command({"--lv2-presets", bundle, good}).status, 0);
  EXPECT_TRUE(std::filesystem::exists(bundle + "/manifest.ttl"));
  const CommandResult back = command({"--from-lv2", bundle + "/04-good.ttl"});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, "instrument = 4\n\nvolume = 0\n");
}

}  // namespace
