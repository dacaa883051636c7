// The CLAP plugin in our own small host: the song's instruments over a
// whole pass against the renderer bit for bit at several block patterns (and
// after a pre-roll, with the transport), at 48000 Hz the same whatever the
// blocks, nothing allocated in process (also when automation moves a pad's
// settings), state saved and loaded as preset text, and the parameters with
// the parameter table's rows as ids; and Qtractor's scanner loading it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "data/param_table.h"
#include "data/preset_data.h"
#include "plugin/ports.h"
#include "records/params.h"
#include "tests/clap/clap_host.h"
#include "tests/lv2/song_driver.h"
#include "tests/plugin_host/allocation_count.h"
#include "tests/plugin_host/pad_automation.h"

namespace {

using songdriver::PAD_INSTRUMENT;
using songdriver::presetText;

// A session of the plugin in this build, counting what its audio calls allocate.
struct Session : claphost::Session {
  explicit Session(double rate = SAMPLE_RATE) : claphost::Session(VORNADEL_CLAP_PLUGIN, rate) {}
  void callProcess(const clap_process_t* data) override {
    const pluginhost::CountedCall counted(&processAllocations);
    claphost::Session::callProcess(data);
  }
  uint64_t processAllocations = 0;
};

class ClapBitExact : public testing::TestWithParam<songdriver::ExactCase> {};

TEST_P(ClapBitExact, SoloInstrumentEqualsTheRenderer) {
  Session session;
  ASSERT_TRUE(session.ok());
  ASSERT_TRUE(session.load(presetText(std::get<0>(GetParam()))));
  ASSERT_TRUE(session.start());
  songdriver::expectSoloPass(session, GetParam());
  EXPECT_EQ(session.processAllocations, 0u);
}

INSTANTIATE_TEST_SUITE_P(Song, ClapBitExact, testing::ValuesIn(songdriver::exactCases()),
                         songdriver::exactCaseName);

class ClapOtherRate : public testing::TestWithParam<songdriver::ExactCase> {};

TEST_P(ClapOtherRate, BlockPatternsGiveTheSamePass) {
  const int instrument = std::get<0>(GetParam());
  songdriver::expectSameAtOtherRate(GetParam(), [instrument](double rate) {
    auto session = std::make_unique<Session>(rate);
    if (!session->ok() || !session->load(presetText(instrument)) || !session->start()) session.reset();
    return session;
  });
}

INSTANTIATE_TEST_SUITE_P(Song, ClapOtherRate, testing::ValuesIn(songdriver::otherRateCases()),
                         songdriver::exactCaseName);

// A host's pre-roll: the instance plays a note and idles in blocks off the
// 100-frame grid while the transport stands, then the transport rolls from
// the song's start: the pass is the renderer's all the same.
TEST(ClapTransport, ARollFromTheSongStartIsExactAfterPreRoll) {
  Session session;
  ASSERT_TRUE(session.ok() && session.load(presetText(songdriver::GLIDE_INSTRUMENT)));
  ASSERT_TRUE(session.start());
  session.stop();
  session.run(1024, {{52, {songdriver::MIDI_NOTE_ON, 60, 100}}}, 0);
  for (uint32_t i = 0; i < 100; ++i) session.run(1000 + i, {}, 0);
  session.roll();
  songdriver::expectSoloPass(session, {songdriver::GLIDE_INSTRUMENT, "mixed"});
}

TEST(ClapPads, AutomatedPadSettingsAreBuiltOffTheAudioThread) {
  Session moved, kept;
  const clap_id harmonics = param::oscBase(0) + param::OSC_PAD_HARMONICS;
  pluginhost::expectPadBuiltOffTheAudioThread(
      moved, kept, presetText(PAD_INSTRUMENT), [&](Session& s, uint32_t count) {
        double now = 0.0;
        s.params()->get_value(s.plugin(), harmonics, &now);
        s.setParam(harmonics, now == PARAM_TABLE[harmonics].minimum ? PARAM_TABLE[harmonics].maximum
                                                                    : PARAM_TABLE[harmonics].minimum);
        s.run(count, {}, 0);
      });
  EXPECT_EQ(moved.processAllocations, 0u);
}

// A third-party host: Qtractor's plugin scanner (from Debian's qtractor)
// loads the plugin and lists what it offers as one line
// "CLAP|name|audio in:out|MIDI in:out|params in:out|flags|path|index|id".
TEST(ClapQtractor, ScannerLoadsThePluginAndCountsItsParameters) {
  const char* scanner = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan";
  if (!std::filesystem::exists(scanner)) GTEST_SKIP() << "Qtractor is not installed (package qtractor)";
  const std::string command = std::string("echo 'CLAP:") + VORNADEL_CLAP_PLUGIN + "' | " + scanner + " 2>&1";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_TRUE(out);
  std::string line;
  for (int c; (c = std::fgetc(out)) != EOF && c != '\n';) line += static_cast<char>(c);
  pclose(out);
  const std::string params = std::to_string(lv2port::paramPorts().size());
  EXPECT_EQ(line.rfind("CLAP|Vornadel|0:2|1:0|" + params + ":0|", 0), 0u) << line;
}

TEST(ClapParams, IdsAreTheParameterTableRowsAndStateRoundTrips) {
  Session session;
  ASSERT_TRUE(session.ok());
  const std::vector<lv2port::ParamPort> ports = lv2port::paramPorts();
  const clap_plugin_params_t* params = session.params();
  ASSERT_EQ(params->count(session.plugin()), ports.size());
  for (uint32_t i = 0; i < ports.size(); ++i) {
    clap_param_info_t info;
    ASSERT_TRUE(params->get_info(session.plugin(), i, &info));
    EXPECT_EQ(info.id, static_cast<clap_id>(ports[i].param));
    EXPECT_EQ(info.min_value, PARAM_TABLE[ports[i].param].minimum);
    EXPECT_EQ(info.max_value, PARAM_TABLE[ports[i].param].maximum);
    EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, ports[i].integral);
  }
  ASSERT_TRUE(session.load(presetText(PAD_INSTRUMENT)));
  ASSERT_TRUE(session.start());
  session.run(0, {}, 0);
  const std::string saved = session.save();
  Session restored;
  ASSERT_TRUE(restored.ok() && restored.load(saved));
  ASSERT_TRUE(restored.start());
  restored.run(0, {}, 0);
  EXPECT_EQ(restored.save(), saved);
  EXPECT_FALSE(restored.load("osc1_waveform = no such wave\n"));
}

}  // namespace
