// The VST3 plugin in our own small host: the song's instruments over a
// whole pass against the renderer bit for bit at several block patterns
// (notes as VST3 note events, the transport rolling from the song's start),
// state saved and loaded as preset text, the parameters with the parameter
// table's rows as ids, the song's instruments as programs, and the two MIDI
// controllers that end notes and sound.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/unit.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "plugin/ports.h"
#include "tests/lv2/song_driver.h"

namespace {

using songdriver::MidiEvent;
using songdriver::PAD_INSTRUMENT;
using songdriver::presetText;

constexpr int32_t MAX_BLOCK = 4096;
constexpr v3_param_id EXTRA_PARAM_BASE = 0x100000;  // the plugin's ids past the table's rows
constexpr v3_param_id PROGRAM_PARAM = EXTRA_PARAM_BASE;
constexpr int16_t CC_ALL_SOUND_OFF = 120;
constexpr int16_t CC_ALL_NOTES_OFF = 123;

// ---- the host's side: plain objects owned by the test, each a pointer to
// its table of functions first ----

template <class Interface>
struct Table : v3_funknown {
  Interface functions;
};

v3_result V3_API queryOwn(void* self, const v3_tuid, void** obj) {
  *obj = self;
  return V3_OK;
}
uint32_t V3_API fixedRef(void*) { return 1; }
constexpr v3_funknown OWNED = {queryOwn, fixedRef, fixedRef};

struct Stream {
  const void* table;
  std::string bytes;
  size_t at = 0;
  static Stream* of(void* self) { return static_cast<Stream*>(self); }
  static v3_result V3_API read(void* self, void* buffer, int32_t size, int32_t* done) {
    Stream* s = of(self);
    const size_t n = std::min<size_t>(static_cast<size_t>(size), s->bytes.size() - s->at);
    std::memcpy(buffer, s->bytes.data() + s->at, n);
    s->at += n;
    *done = static_cast<int32_t>(n);
    return V3_OK;
  }
  static v3_result V3_API write(void* self, void* buffer, int32_t size, int32_t* done) {
    of(self)->bytes.append(static_cast<const char*>(buffer), static_cast<size_t>(size));
    *done = size;
    return V3_OK;
  }
  static v3_result V3_API seek(void* self, int64_t pos, int32_t, int64_t* result) {
    of(self)->at = static_cast<size_t>(pos);
    if (result) *result = pos;
    return V3_OK;
  }
  static v3_result V3_API tell(void* self, int64_t* pos) {
    *pos = static_cast<int64_t>(of(self)->at);
    return V3_OK;
  }
};
const Table<v3_bstream> STREAM = {OWNED, {Stream::read, Stream::write, Stream::seek, Stream::tell}};

struct Events {
  const void* table;
  std::vector<v3_event> list;
  static Events* of(void* self) { return static_cast<Events*>(self); }
  static uint32_t V3_API count(void* self) { return static_cast<uint32_t>(of(self)->list.size()); }
  static v3_result V3_API get(void* self, int32_t index, v3_event* e) {
    *e = of(self)->list[static_cast<size_t>(index)];
    return V3_OK;
  }
  static v3_result V3_API add(void*, v3_event*) { return V3_NOT_IMPLEMENTED; }
};
const Table<v3_event_list> EVENTS = {OWNED, {Events::count, Events::get, Events::add}};

struct Queue {
  const void* table;
  v3_param_id id;
  std::vector<std::pair<int32_t, double>> points;
  static Queue* of(void* self) { return static_cast<Queue*>(self); }
  static v3_param_id V3_API id_(void* self) { return of(self)->id; }
  static int32_t V3_API count(void* self) { return static_cast<int32_t>(of(self)->points.size()); }
  static v3_result V3_API get(void* self, int32_t index, int32_t* offset, double* value) {
    *offset = of(self)->points[static_cast<size_t>(index)].first;
    *value = of(self)->points[static_cast<size_t>(index)].second;
    return V3_OK;
  }
  static v3_result V3_API add(void*, int32_t, double, int32_t*) { return V3_NOT_IMPLEMENTED; }
};
const Table<v3_param_value_queue> QUEUE = {OWNED, {Queue::id_, Queue::count, Queue::get, Queue::add}};

struct Changes {
  const void* table;
  std::deque<Queue> queues;  // their addresses stay
  static Changes* of(void* self) { return static_cast<Changes*>(self); }
  static int32_t V3_API count(void* self) { return static_cast<int32_t>(of(self)->queues.size()); }
  static v3_param_value_queue** V3_API get(void* self, int32_t index) {
    return reinterpret_cast<v3_param_value_queue**>(&of(self)->queues[static_cast<size_t>(index)]);
  }
  static v3_param_value_queue** V3_API add(void*, v3_param_id*, int32_t*) { return nullptr; }
};
const Table<v3_param_changes> CHANGES = {OWNED, {Changes::count, Changes::get, Changes::add}};

template <class T>
T** as(void* object) {
  return reinterpret_cast<T**>(object);
}

// ---- the plugin ----

v3_plugin_factory** factory() {
  static v3_plugin_factory** f = [] {
    void* module = dlopen(VORNADEL_VST3_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!module) return static_cast<v3_plugin_factory**>(nullptr);
    auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(module, "ModuleEntry"));
    auto get = reinterpret_cast<void* (*)()>(dlsym(module, "GetPluginFactory"));
    if (!entry || !get || !entry(module)) return static_cast<v3_plugin_factory**>(nullptr);
    return static_cast<v3_plugin_factory**>(get());
  }();
  return f;
}

std::string utf8(const int16_t* text) {
  std::string s;
  for (; *text; ++text) s += static_cast<char>(*text);
  return s;
}

struct Note {
  int32_t offset;
  int16_t pitch;
  uint8_t velocity;  // 0: a note-off
};

class Session {
 public:
  explicit Session(double rate = 44100.0) : rate_(rate) {
    v3_plugin_factory** f = factory();
    if (!f) return;
    v3_class_info info;
    if (v3_cpp_obj(f)->get_class_info(f, 0, &info) != V3_OK) return;
    void* object = nullptr;
    if (v3_cpp_obj(f)->create_instance(f, info.class_id, v3_component_iid, &object) != V3_OK) return;
    component_ = as<v3_component>(object);
    v3_cpp_obj_query_interface(component_, v3_audio_processor_iid, &processor_);
    v3_cpp_obj_query_interface(component_, v3_edit_controller_iid, &controller_);
    if (!processor_ || !controller_) return;
    v3_cpp_obj_initialize(component_, nullptr);
    left_.resize(MAX_BLOCK);
    right_.resize(MAX_BLOCK);
  }
  ~Session() {
    if (active_) {
      v3_cpp_obj(processor_)->set_processing(processor_, false);
      v3_cpp_obj(component_)->set_active(component_, false);
    }
    if (controller_) v3_cpp_obj_unref(controller_);
    if (processor_) v3_cpp_obj_unref(processor_);
    if (component_) {
      v3_cpp_obj_terminate(component_);
      v3_cpp_obj_unref(component_);
    }
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return component_ && processor_ && controller_; }
  v3_component** component() const { return component_; }
  v3_edit_controller** controller() const { return controller_; }

  bool load(const std::string& text) {
    Stream stream{&STREAM, text};
    return v3_cpp_obj(component_)->set_state(component_, as<v3_bstream>(&stream)) == V3_OK;
  }
  std::string save() {
    Stream stream{&STREAM, ""};
    return v3_cpp_obj(component_)->get_state(component_, as<v3_bstream>(&stream)) == V3_OK ? stream.bytes : "";
  }
  void start() {
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, MAX_BLOCK, rate_};
    ASSERT_EQ(v3_cpp_obj(processor_)->setup_processing(processor_, &setup), V3_OK);
    ASSERT_EQ(v3_cpp_obj(component_)->set_active(component_, true), V3_OK);
    ASSERT_EQ(v3_cpp_obj(processor_)->set_processing(processor_, true), V3_OK);
    active_ = true;
  }

  // One block: the notes, the parameter changes, the transport rolling from 0.
  void block(uint32_t count, const std::vector<Note>& notes, Changes* changes = nullptr) {
    Events events{&EVENTS, {}};
    for (const Note& n : notes) {
      v3_event e{};
      e.sample_offset = n.offset;
      if (n.velocity > 0) {
        e.type = V3_EVENT_NOTE_ON;
        e.note_on = {0, n.pitch, 0.0f, n.velocity / 127.0f, 0, -1};
      } else {
        e.type = V3_EVENT_NOTE_OFF;
        e.note_off = {0, n.pitch, 0.0f, -1, 0.0f};
      }
      events.list.push_back(e);
    }
    float* channels[2] = {left_.data(), right_.data()};
    v3_audio_bus_buffers out{};
    out.num_channels = 2;
    out.channel_buffers_32 = channels;
    v3_process_context context{};
    context.state = V3_PROCESS_CTX_PLAYING;
    context.sample_rate = rate_;
    context.project_time_in_samples = frames_;
    v3_process_data data{};
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = static_cast<int32_t>(count);
    data.num_output_buses = 1;
    data.outputs = &out;
    data.input_params = changes ? as<v3_param_changes>(changes) : nullptr;
    data.input_events = as<v3_event_list>(&events);
    data.ctx = &context;
    v3_cpp_obj(processor_)->process(processor_, &data);
    frames_ += count;
  }

  // The driver's block: the song's events due in it, from index `next`.
  size_t run(uint32_t count, const std::vector<MidiEvent>& events, size_t next) {
    std::vector<Note> notes;
    for (; next < events.size() && events[next].frame < frames_ + count; ++next) {
      const MidiEvent& e = events[next];
      const bool on = (e.bytes[0] & 0xF0) == songdriver::MIDI_NOTE_ON && e.bytes[2] > 0;
      notes.push_back({static_cast<int32_t>(e.frame - frames_), e.bytes[1], on ? e.bytes[2] : uint8_t{0}});
    }
    block(count, notes);
    return next;
  }
  const float* left() const { return left_.data(); }
  const float* right() const { return right_.data(); }

 private:
  double rate_;
  v3_component** component_ = nullptr;
  v3_audio_processor** processor_ = nullptr;
  v3_edit_controller** controller_ = nullptr;
  bool active_ = false;
  int64_t frames_ = 0;
  std::vector<float> left_;
  std::vector<float> right_;
};

class Vst3BitExact : public testing::TestWithParam<songdriver::ExactCase> {};

TEST_P(Vst3BitExact, SoloInstrumentEqualsTheRenderer) {
  Session session;
  ASSERT_TRUE(session.ok());
  ASSERT_TRUE(session.load(presetText(std::get<0>(GetParam()))));
  session.start();
  songdriver::expectSoloPass(session, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Song, Vst3BitExact, testing::ValuesIn(songdriver::exactCases()), songdriver::exactCaseName);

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
    EXPECT_EQ(info.step_count, ports[i].integral ? static_cast<int32_t>(ports[i].maximum - ports[i].minimum) : 0);
    EXPECT_EQ(v3_cpp_obj(c)->normalised_parameter_to_plain(c, info.param_id, 0.0), ports[i].minimum);
    EXPECT_EQ(v3_cpp_obj(c)->normalised_parameter_to_plain(c, info.param_id, 1.0), ports[i].maximum);
  }
  ASSERT_TRUE(session.load(presetText(PAD_INSTRUMENT)));
  session.start();
  session.block(0, {});
  const std::string saved = session.save();
  Session restored;
  ASSERT_TRUE(restored.ok() && restored.load(saved));
  restored.start();
  restored.block(0, {});
  EXPECT_EQ(restored.save(), saved);
  EXPECT_FALSE(restored.load("osc1_waveform = no such wave\n"));
}

// A program chosen through the controller is the instrument's preset file.
TEST(Vst3Params, ProgramsAreTheSongInstruments) {
  Session byFile;
  ASSERT_TRUE(byFile.ok() && byFile.load(presetText(PAD_INSTRUMENT)));
  byFile.start();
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
  byProgram.start();
  byProgram.block(0, {});
  EXPECT_EQ(byProgram.save(), byFile.save());
}

// A held pad chord with its reverb, then one of the two controllers the
// host maps to parameters: all sound off ends everything within the next
// 100-frame step; all notes off lets the tails ring.
TEST(Vst3Controllers, AllSoundOffSilencesAndAllNotesOffKeepsTails) {
  for (const int16_t controller : {CC_ALL_SOUND_OFF, CC_ALL_NOTES_OFF}) {
    SCOPED_TRACE(controller);
    Session session;
    ASSERT_TRUE(session.ok() && session.load(presetText(PAD_INSTRUMENT)));
    session.start();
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
