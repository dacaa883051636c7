// The CLAP plugin in our own small host: the song's instruments over a
// whole pass against the renderer bit for bit at several block patterns,
// state saved and loaded as preset text, the parameters with the parameter
// table's rows as ids, and all sound off.
#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "data/param_table.h"
#include "data/preset_data.h"
#include "plugin/ports.h"
#include "tests/lv2/song_driver.h"

namespace {

using songdriver::MidiEvent;

using songdriver::PAD_INSTRUMENT;
using songdriver::presetText;

constexpr uint32_t MAX_BLOCK = 4096;

const clap_plugin_entry_t* entry() {
  static const clap_plugin_entry_t* e = [] {
    void* module = dlopen(VORNADEL_CLAP_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!module) return static_cast<const clap_plugin_entry_t*>(nullptr);
    auto* found = static_cast<const clap_plugin_entry_t*>(dlsym(module, "clap_entry"));
    if (found && !found->init(VORNADEL_CLAP_PLUGIN)) return static_cast<const clap_plugin_entry_t*>(nullptr);
    return found;
  }();
  return e;
}

struct Events {
  clap_input_events_t in{this, &Events::size, &Events::get};
  std::vector<clap_event_midi_t> midi;
  static uint32_t size(const clap_input_events_t* list) {
    return static_cast<uint32_t>(static_cast<const Events*>(list->ctx)->midi.size());
  }
  static const clap_event_header_t* get(const clap_input_events_t* list, uint32_t index) {
    return &static_cast<const Events*>(list->ctx)->midi[index].header;
  }
};

class Session {
 public:
  explicit Session(double rate = 44100.0) {
    host_.clap_version = CLAP_VERSION;
    host_.name = "vornadel test host";
    host_.vendor = host_.url = host_.version = "";
    host_.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
    host_.request_restart = host_.request_process = host_.request_callback = [](const clap_host_t*) {};
    const clap_plugin_entry_t* e = entry();
    if (!e) return;
    auto* factory = static_cast<const clap_plugin_factory_t*>(e->get_factory(CLAP_PLUGIN_FACTORY_ID));
    plugin_ = factory->create_plugin(factory, &host_, factory->get_plugin_descriptor(factory, 0)->id);
    if (!plugin_ || !plugin_->init(plugin_)) return;
    state_ = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    params_ = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    rate_ = rate;
    left_.resize(MAX_BLOCK);
    right_.resize(MAX_BLOCK);
  }
  ~Session() {
    if (!plugin_) return;
    if (active_) {
      plugin_->stop_processing(plugin_);
      plugin_->deactivate(plugin_);
    }
    plugin_->destroy(plugin_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return plugin_ && state_ && params_; }
  const clap_plugin_params_t* params() const { return params_; }
  const clap_plugin_t* plugin() const { return plugin_; }

  bool load(const std::string& text) {
    struct Reader {
      clap_istream_t stream;
      const std::string* text;
      size_t at;
    } reader{{nullptr, nullptr}, &text, 0};
    reader.stream.ctx = &reader;
    reader.stream.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
      auto* r = static_cast<Reader*>(s->ctx);
      const size_t n = std::min<size_t>(size, r->text->size() - r->at);
      std::memcpy(buffer, r->text->data() + r->at, n);
      r->at += n;
      return static_cast<int64_t>(n);
    };
    return state_->load(plugin_, &reader.stream);
  }
  std::string save() {
    std::string text;
    clap_ostream_t stream{&text, [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
                            static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(buffer), size);
                            return static_cast<int64_t>(size);
                          }};
    return state_->save(plugin_, &stream) ? text : "";
  }
  void start() {
    ASSERT_TRUE(plugin_->activate(plugin_, rate_, 1, MAX_BLOCK));
    ASSERT_TRUE(plugin_->start_processing(plugin_));
    active_ = true;
  }

  // One block with the events from index `next` that fall into it.
  size_t run(uint32_t count, const std::vector<MidiEvent>& events, size_t next) {
    Events list;
    for (; next < events.size() && events[next].frame < frames_ + count; ++next) {
      clap_event_midi_t m{};
      m.header = {sizeof m, static_cast<uint32_t>(events[next].frame - frames_), CLAP_CORE_EVENT_SPACE_ID,
                  CLAP_EVENT_MIDI, 0};
      std::memcpy(m.data, events[next].bytes, 3);
      list.midi.push_back(m);
    }
    float* channels[2] = {left_.data(), right_.data()};
    clap_audio_buffer_t out{};
    out.data32 = channels;
    out.channel_count = 2;
    clap_output_events_t outEvents{
        nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
    clap_process_t process{};
    process.steady_time = frames_;
    process.frames_count = count;
    process.audio_outputs = &out;
    process.audio_outputs_count = 1;
    process.in_events = &list.in;
    process.out_events = &outEvents;
    plugin_->process(plugin_, &process);
    frames_ += count;
    return next;
  }
  const float* left() const { return left_.data(); }
  const float* right() const { return right_.data(); }

 private:
  clap_host_t host_{};
  const clap_plugin_t* plugin_ = nullptr;
  const clap_plugin_state_t* state_ = nullptr;
  const clap_plugin_params_t* params_ = nullptr;
  double rate_ = 44100.0;
  bool active_ = false;
  int64_t frames_ = 0;
  std::vector<float> left_;
  std::vector<float> right_;
};

class ClapBitExact : public testing::TestWithParam<songdriver::ExactCase> {};

TEST_P(ClapBitExact, SoloInstrumentEqualsTheRenderer) {
  Session session;
  ASSERT_TRUE(session.ok());
  ASSERT_TRUE(session.load(presetText(std::get<0>(GetParam()))));
  session.start();
  songdriver::expectSoloPass(session, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Song, ClapBitExact, testing::ValuesIn(songdriver::exactCases()),
                         songdriver::exactCaseName);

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
  session.start();
  session.run(0, {}, 0);
  const std::string saved = session.save();
  Session restored;
  ASSERT_TRUE(restored.ok() && restored.load(saved));
  restored.start();
  restored.run(0, {}, 0);
  EXPECT_EQ(restored.save(), saved);
  EXPECT_FALSE(restored.load("osc1_waveform = no such wave\n"));
}

}  // namespace
