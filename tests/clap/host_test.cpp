// The CLAP plugin in our own small host: the song's instruments over a
// whole pass against the renderer bit for bit at several block patterns (and
// after a pre-roll, with the transport), at 48000 Hz the same whatever the
// blocks, nothing allocated in process (also when automation moves a pad's
// settings), state saved and loaded as preset text, the parameters with
// the parameter table's rows as ids, and the song's instruments as factory
// presets (discovered, then loaded by key); and Qtractor's scanner loading it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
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

// ---- factory presets ----

// The song's instruments by their preset files' names, in instrument order.
std::vector<std::string> presetFileNames() {
  std::set<std::string> names;
  for (const auto& f : std::filesystem::directory_iterator(VORNADEL_SOURCE_DIR "/music/presets"))
    if (f.path().extension() == ".preset") names.insert(f.path().stem().string());
  return {names.begin(), names.end()};
}

// What an indexer hears from the provider: its locations and its presets.
struct Indexed {
  struct Preset {
    std::string name, key;
    std::vector<std::string> pluginIds;  // "abi:id"
    uint32_t flags = 0;
  };
  std::vector<clap_preset_discovery_location_t> locations;
  std::vector<Preset> presets;
};

clap_preset_discovery_indexer_t indexerFor(Indexed* heard) {
  clap_preset_discovery_indexer_t indexer{};
  indexer.clap_version = CLAP_VERSION;
  indexer.name = "vornadel test indexer";
  indexer.vendor = indexer.url = indexer.version = "";
  indexer.indexer_data = heard;
  indexer.declare_filetype = [](const clap_preset_discovery_indexer_t*,
                                const clap_preset_discovery_filetype_t*) { return true; };
  indexer.declare_location = [](const clap_preset_discovery_indexer_t* i,
                                const clap_preset_discovery_location_t* l) {
    static_cast<Indexed*>(i->indexer_data)->locations.push_back(*l);
    return true;
  };
  indexer.declare_soundpack = [](const clap_preset_discovery_indexer_t*,
                                 const clap_preset_discovery_soundpack_t*) { return true; };
  indexer.get_extension = [](const clap_preset_discovery_indexer_t*, const char*) -> const void* {
    return nullptr;
  };
  return indexer;
}

clap_preset_discovery_metadata_receiver_t receiverFor(Indexed* heard) {
  using Receiver = clap_preset_discovery_metadata_receiver_t;
  static auto last = [](const Receiver* r) -> Indexed::Preset& {
    return static_cast<Indexed*>(r->receiver_data)->presets.back();
  };
  Receiver receiver{};
  receiver.receiver_data = heard;
  receiver.on_error = [](const Receiver*, int32_t, const char* message) { ADD_FAILURE() << message; };
  receiver.begin_preset = [](const Receiver* r, const char* name, const char* key) {
    static_cast<Indexed*>(r->receiver_data)->presets.push_back({name ? name : "", key ? key : "", {}, 0});
    return true;
  };
  receiver.add_plugin_id = [](const Receiver* r, const clap_universal_plugin_id_t* id) {
    last(r).pluginIds.push_back(std::string(id->abi) + ":" + id->id);
  };
  receiver.set_soundpack_id = [](const Receiver*, const char*) {};
  receiver.set_flags = [](const Receiver* r, uint32_t flags) { last(r).flags = flags; };
  receiver.add_creator = receiver.set_description =
      receiver.add_feature = [](const Receiver*, const char*) {};
  receiver.set_timestamps = [](const Receiver*, clap_timestamp, clap_timestamp) {};
  receiver.add_extra_info = [](const Receiver*, const char*, const char*) {};
  return receiver;
}

// The factory under both ids hosts ask for; one provider, whose one
// location is the plugin itself, holding the 14 instruments as factory
// content, each keyed by its name, for this plugin only.
TEST(ClapPresets, DiscoveryListsTheSongInstrumentsInsideThePlugin) {
  const clap_plugin_entry_t* entry = claphost::entry(VORNADEL_CLAP_PLUGIN);
  ASSERT_TRUE(entry);
  const auto* factory = static_cast<const clap_preset_discovery_factory_t*>(
      entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
  ASSERT_TRUE(factory);
  EXPECT_EQ(entry->get_factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT), factory);
  ASSERT_EQ(factory->count(factory), 1u);
  EXPECT_EQ(factory->get_descriptor(factory, 1), nullptr);
  const auto* plugins = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  const std::string pluginId = std::string("clap:") + plugins->get_plugin_descriptor(plugins, 0)->id;

  Indexed heard;
  const clap_preset_discovery_indexer_t indexer = indexerFor(&heard);
  const clap_preset_discovery_provider_t* provider =
      factory->create(factory, &indexer, factory->get_descriptor(factory, 0)->id);
  ASSERT_TRUE(provider);
  EXPECT_EQ(factory->create(factory, &indexer, "no.such.provider"), nullptr);
  ASSERT_TRUE(provider->init(provider));
  ASSERT_EQ(heard.locations.size(), 1u);
  EXPECT_EQ(heard.locations[0].kind, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN));
  EXPECT_EQ(heard.locations[0].location, nullptr);
  EXPECT_EQ(heard.locations[0].flags, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT));

  const clap_preset_discovery_metadata_receiver_t receiver = receiverFor(&heard);
  EXPECT_FALSE(
      provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/tmp/a.preset", &receiver));
  ASSERT_TRUE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, &receiver));
  const std::vector<std::string> names = presetFileNames();
  ASSERT_EQ(names.size(), static_cast<size_t>(PRESET_INSTRUMENTS));
  ASSERT_EQ(heard.presets.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(heard.presets[i].name, names[i]);
    EXPECT_EQ(heard.presets[i].key, names[i]);
    EXPECT_EQ(heard.presets[i].pluginIds, std::vector<std::string>{pluginId});
    EXPECT_EQ(heard.presets[i].flags, static_cast<uint32_t>(CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT));
  }
  provider->destroy(provider);
}

// A factory preset loaded by its key plays the renderer's solo of that
// instrument bit for bit: the drum, the pad (its tables built at the load)
// and the glide.
class ClapPresetLoad : public testing::TestWithParam<int> {};

TEST_P(ClapPresetLoad, KeyPlaysTheRenderersSolo) {
  const std::string key = songdriver::presetName(GetParam());
  Session session;
  ASSERT_TRUE(session.ok());
  ASSERT_TRUE(session.loadPreset(key.c_str()));
  EXPECT_EQ(session.presetsLoaded, std::vector<std::string>{key});
  EXPECT_TRUE(session.presetErrors.empty());
  ASSERT_TRUE(session.start());
  songdriver::expectSoloPass(session, {GetParam(), "mixed"});
  EXPECT_EQ(session.processAllocations, 0u);
}

INSTANTIATE_TEST_SUITE_P(Song, ClapPresetLoad,
                         testing::Values(0, PAD_INSTRUMENT, songdriver::GLIDE_INSTRUMENT),
                         [](const testing::TestParamInfo<int>& info) {
                           return "instrument" + std::to_string(info.param);
                         });

// A key, location or kind the plugin does not hold is an error to the host
// and changes nothing; a good one, while the plugin runs, shows its values
// to the host's rescan at once, before the next block takes them over.
TEST(ClapPresetLoadErrors, UnknownPresetChangesNothingAndAGoodOneShowsAtOnce) {
  Session session;
  ASSERT_TRUE(session.ok() && session.load(presetText(PAD_INSTRUMENT)));
  ASSERT_TRUE(session.start());
  session.run(0, {}, 0);
  const std::string before = session.save();
  const std::string lead = songdriver::presetName(songdriver::GLIDE_INSTRUMENT);
  const struct {
    uint32_t kind;
    const char* location;
    const char* key;
  } unknown[] = {{CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, "99-no-such"},
                 {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, ""},
                 {CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, "/presets", lead.c_str()},
                 {CLAP_PRESET_DISCOVERY_LOCATION_FILE, "/presets/09-lead.preset", lead.c_str()}};
  for (const auto& u : unknown) {
    session.presetErrors.clear();
    EXPECT_FALSE(session.loadPreset(u.kind, u.location, u.key)) << u.key;
    EXPECT_EQ(session.presetErrors, std::vector<std::string>{u.key});
  }
  EXPECT_TRUE(session.presetsLoaded.empty());
  EXPECT_EQ(session.rescans, 0);
  session.run(64, {}, 0);
  EXPECT_EQ(session.save(), before);

  Session byFile;
  ASSERT_TRUE(byFile.ok() && byFile.load(presetText(songdriver::GLIDE_INSTRUMENT)));
  ASSERT_TRUE(byFile.start());
  byFile.run(0, {}, 0);
  ASSERT_TRUE(session.loadPreset(lead.c_str()));
  EXPECT_EQ(session.rescans, 1);
  const clap_plugin_params_t* params = session.params();
  for (uint32_t i = 0; i < params->count(session.plugin()); ++i) {
    clap_param_info_t info;
    ASSERT_TRUE(params->get_info(session.plugin(), i, &info));
    double shown = 0.0, expected = 1.0;
    params->get_value(session.plugin(), info.id, &shown);
    params->get_value(byFile.plugin(), info.id, &expected);
    EXPECT_EQ(shown, expected) << info.name;
  }
  session.run(64, {}, 0);
  EXPECT_EQ(session.save(), byFile.save());
}

}  // namespace
