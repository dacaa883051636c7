// The VST3 plugin in our own small host: the song's instruments over a
// whole pass against the renderer bit for bit at several block patterns
// (notes as VST3 note events, the transport rolling from the song's start,
// also after a pre-roll), at 48000 Hz the same whatever the blocks, nothing
// allocated in process (also when automation moves a pad's settings), state
// saved and loaded as preset text, the parameters with the parameter
// table's rows as ids, the song's instruments as programs, and the two MIDI
// controllers that end notes and sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "plugin/ports.h"
#include "records/params.h"
#include "tests/lv2/song_driver.h"
#include "tests/plugin_host/allocation_count.h"
#include "tests/plugin_host/pad_automation.h"
#include "tests/vst3/vst3_host.h"

namespace {

using songdriver::PAD_INSTRUMENT;
using songdriver::presetText;
using vst3host::CHANGES;
using vst3host::Changes;
using vst3host::MAX_BLOCK;
using vst3host::QUEUE;
using vst3host::utf8;

// A session of the plugin in this build, counting what its audio calls allocate.
struct Session : vst3host::Session {
  explicit Session(double rate = SAMPLE_RATE) : vst3host::Session(VORNADEL_VST3_PLUGIN, rate) {}
  void callProcess(v3_process_data* data) override {
    const pluginhost::CountedCall counted(&processAllocations);
    vst3host::Session::callProcess(data);
  }
  uint64_t processAllocations = 0;
};
constexpr v3_param_id EXTRA_PARAM_BASE = 0x100000;  // the plugin's ids past the table's rows
constexpr v3_param_id PROGRAM_PARAM = EXTRA_PARAM_BASE;
constexpr int16_t CC_ALL_SOUND_OFF = 120;
constexpr int16_t CC_ALL_NOTES_OFF = 123;

class Vst3BitExact : public testing::TestWithParam<songdriver::ExactCase> {};

TEST_P(Vst3BitExact, SoloInstrumentEqualsTheRenderer) {
  Session session;
  ASSERT_TRUE(session.ok());
  ASSERT_TRUE(session.load(presetText(std::get<0>(GetParam()))));
  ASSERT_TRUE(session.start());
  songdriver::expectSoloPass(session, GetParam());
  EXPECT_EQ(session.processAllocations, 0u);
}

INSTANTIATE_TEST_SUITE_P(Song, Vst3BitExact, testing::ValuesIn(songdriver::exactCases()),
                         songdriver::exactCaseName);

class Vst3OtherRate : public testing::TestWithParam<songdriver::ExactCase> {};

TEST_P(Vst3OtherRate, BlockPatternsGiveTheSamePass) {
  const int instrument = std::get<0>(GetParam());
  songdriver::expectSameAtOtherRate(GetParam(), [instrument](double rate) {
    auto session = std::make_unique<Session>(rate);
    if (!session->ok() || !session->load(presetText(instrument)) || !session->start()) session.reset();
    return session;
  });
}

INSTANTIATE_TEST_SUITE_P(Song, Vst3OtherRate, testing::ValuesIn(songdriver::otherRateCases()),
                         songdriver::exactCaseName);

// A host's pre-roll: the instance plays a note and idles in blocks off the
// 100-frame grid while the transport stands, then the transport rolls from
// the song's start: the pass is the renderer's all the same.
TEST(Vst3Transport, ARollFromTheSongStartIsExactAfterPreRoll) {
  Session session;
  ASSERT_TRUE(session.ok() && session.load(presetText(songdriver::GLIDE_INSTRUMENT)));
  ASSERT_TRUE(session.start());
  session.stop();
  session.block(1024, {{52, 60, 100}});
  for (uint32_t i = 0; i < 100; ++i) session.block(1000 + i, {});
  session.roll();
  songdriver::expectSoloPass(session, {songdriver::GLIDE_INSTRUMENT, "mixed"});
}

TEST(Vst3Params, IdsAreTheParameterTableRowsAndStateRoundTrips) {
  Session session;
  ASSERT_TRUE(session.ok());
  const std::vector<lv2port::ParamPort> ports = lv2port::paramPorts();
  v3_edit_controller** c = session.controller();
  ASSERT_GE(v3_cpp_obj(c)->get_parameter_count(c), static_cast<int32_t>(ports.size()));
  for (size_t i = 0; i < ports.size(); ++i) {
    v3_param_info info;
    ASSERT_EQ(v3_cpp_obj(c)->get_parameter_info(c, static_cast<int32_t>(i), &info), V3_OK);
    EXPECT_EQ(info.param_id, static_cast<v3_param_id>(ports[i].param));
    EXPECT_EQ(utf8(info.title), ports[i].face.symbol);
    EXPECT_EQ(info.step_count,
              ports[i].integral ? static_cast<int32_t>(ports[i].maximum - ports[i].minimum) : 0);
    EXPECT_EQ(v3_cpp_obj(c)->normalised_parameter_to_plain(c, info.param_id, 0.0), ports[i].minimum);
    EXPECT_EQ(v3_cpp_obj(c)->normalised_parameter_to_plain(c, info.param_id, 1.0), ports[i].maximum);
  }
  ASSERT_TRUE(session.load(presetText(PAD_INSTRUMENT)));
  ASSERT_TRUE(session.start());
  session.block(0, {});
  const std::string saved = session.save();
  Session restored;
  ASSERT_TRUE(restored.ok() && restored.load(saved));
  ASSERT_TRUE(restored.start());
  restored.block(0, {});
  EXPECT_EQ(restored.save(), saved);
  EXPECT_FALSE(restored.load("osc1_waveform = no such wave\n"));
}

// A program chosen through the controller is the instrument's preset file.
TEST(Vst3Params, ProgramsAreTheSongInstruments) {
  Session byFile;
  ASSERT_TRUE(byFile.ok() && byFile.load(presetText(PAD_INSTRUMENT)));
  ASSERT_TRUE(byFile.start());
  byFile.block(0, {});
  Session byProgram;
  ASSERT_TRUE(byProgram.ok());
  v3_edit_controller** c = byProgram.controller();
  v3_unit_information** units = nullptr;
  v3_cpp_obj_query_interface(c, v3_unit_information_iid, &units);
  ASSERT_TRUE(units);
  v3_program_list_info list;
  ASSERT_EQ(v3_cpp_obj(units)->get_program_list_info(units, 0, &list), V3_OK);
  EXPECT_EQ(list.programCount, PRESET_INSTRUMENTS);
  v3_str_128 name;
  ASSERT_EQ(v3_cpp_obj(units)->get_program_name(units, list.id, PAD_INSTRUMENT, name), V3_OK);
  EXPECT_EQ(utf8(name), "06-pad");
  v3_cpp_obj_unref(units);
  const double normalised = v3_cpp_obj(c)->plain_parameter_to_normalised(c, PROGRAM_PARAM, PAD_INSTRUMENT);
  ASSERT_EQ(v3_cpp_obj(c)->set_parameter_normalised(c, PROGRAM_PARAM, normalised), V3_OK);
  ASSERT_TRUE(byProgram.start());
  byProgram.block(0, {});
  EXPECT_EQ(byProgram.save(), byFile.save());
}

TEST(Vst3Pads, AutomatedPadSettingsAreBuiltOffTheAudioThread) {
  Session moved, kept;
  const v3_param_id harmonics = param::oscBase(0) + param::OSC_PAD_HARMONICS;
  pluginhost::expectPadBuiltOffTheAudioThread(
      moved, kept, presetText(PAD_INSTRUMENT), [&](Session& s, uint32_t count) {
        v3_edit_controller** controller = s.controller();
        const double other =
            v3_cpp_obj(controller)->get_parameter_normalised(controller, harmonics) == 0.0 ? 1.0 : 0.0;
        Changes changes{&CHANGES, {}};
        changes.queues.push_back({&QUEUE, harmonics, {{0, other}}});
        s.block(count, {}, &changes);
      });
  EXPECT_EQ(moved.processAllocations, 0u);
}

// A held pad chord with its reverb, then one of the two controllers the
// host maps to parameters: all sound off ends everything within the next
// 100-frame step; all notes off lets the tails ring.
TEST(Vst3Controllers, AllSoundOffSilencesAndAllNotesOffKeepsTails) {
  for (const int16_t controller : {CC_ALL_SOUND_OFF, CC_ALL_NOTES_OFF}) {
    SCOPED_TRACE(controller);
    Session session;
    ASSERT_TRUE(session.ok() && session.load(presetText(PAD_INSTRUMENT)));
    ASSERT_TRUE(session.start());
    v3_midi_mapping** mapping = nullptr;
    v3_cpp_obj_query_interface(session.controller(), v3_midi_mapping_iid, &mapping);
    ASSERT_TRUE(mapping);
    v3_param_id id = 0;
    ASSERT_EQ(v3_cpp_obj(mapping)->get_midi_controller_assignment(mapping, 0, 0, controller, &id), V3_OK);
    v3_cpp_obj_unref(mapping);
    session.block(MAX_BLOCK, {{0, 57, 100}, {0, 60, 100}, {0, 64, 100}});
    for (int i = 0; i < 10; ++i) session.block(MAX_BLOCK, {});
    Changes changes{&CHANGES, {}};
    changes.queues.push_back({&QUEUE, id, {{0, 0.0}}});
    session.block(MAX_BLOCK, {}, &changes);
    float loudest = 0.0f;
    for (int32_t i = PUMP_FRAMES; i < MAX_BLOCK; ++i)
      loudest = std::max({loudest, std::fabs(session.left()[i]), std::fabs(session.right()[i])});
    if (controller == CC_ALL_SOUND_OFF)
      EXPECT_EQ(loudest, 0.0f);
    else
      EXPECT_GT(loudest, 1e-4f);
  }
}

}  // namespace
