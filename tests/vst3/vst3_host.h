// Our small VST3 host, natively and built with MinGW for Wine: the host's
// side of the interfaces as plain objects, and a Session that loads the
// plugin, gives it preset text and plays blocks of notes with the transport
// rolling from the song's start (or standing there).
#pragma once
#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/unit.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "tests/plugin_host/library.h"

namespace vst3host {

using pluginhost::MidiEvent;

// The largest block the Session prepares the plugin for, and the length of its two output buffers,
// so no call to block may ask for more frames than this.
constexpr int32_t MAX_BLOCK = 4096;

// ---- the host's side: plain objects owned by the test, each a pointer to
// its table of functions first ----

template <class Interface>
struct Table : v3_funknown {
  // Puts the three query and reference-count functions ahead of the interface's own, so a host
  // object whose first member points here looks like a VST3 object to the plugin.
  Interface functions;
};

// Every interface query is answered with the object itself, whatever id is asked for; fixedRef
// always reports one reference, so nothing the plugin does frees an object the test owns.
inline v3_result V3_API queryOwn(void* self, const v3_tuid, void** obj) {
  *obj = self;
  return V3_OK;
}
inline uint32_t V3_API fixedRef(void*) { return 1; }
constexpr v3_funknown OWNED = {queryOwn, fixedRef, fixedRef};

// A memory stream over a string: reads start at `at`, and writes always append at the end.
struct Stream {
  const void* table;
  std::string bytes;
  size_t at = 0;
  static Stream* of(void* self) { return static_cast<Stream*>(self); }
  static v3_result V3_API read(void* self, void* buffer, int32_t size, int32_t* done) {
    Stream* s = of(self);
    // Reads are cut short at the end of the text: with 10 bytes, `at` 8 and size 4, n is 2 and
    // done reports 2.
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
  // The seek mode is ignored, so `pos` is always taken as an absolute position.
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

// The plugin's input events, served from a vector; add refuses, so the plugin can only read the
// list.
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

// One parameter's changes within a block, as pairs of sample offset and normalised value.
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
  // Hands out the Queue's own address as the interface pointer, which works because `table` is its
  // first member.
  static v3_param_value_queue** V3_API get(void* self, int32_t index) {
    return reinterpret_cast<v3_param_value_queue**>(&of(self)->queues[static_cast<size_t>(index)]);
  }
  static v3_param_value_queue** V3_API add(void*, v3_param_id*, int32_t*) { return nullptr; }
};
const Table<v3_param_changes> CHANGES = {OWNED, {Changes::count, Changes::get, Changes::add}};

// Reads a host object, whose first member is its table pointer, as the VST3 interface pointer the
// plugin expects.
template <class T>
inline T** as(void* object) {
  return reinterpret_cast<T**>(object);
}

// ---- the plugin ----

// The plugin's factory, its library entered once per process.
inline v3_plugin_factory** factory(const char* path) {
  // Caches the factory by path: asking again for the same path returns the cached pointer, so the
  // library is entered only once. After a failure the cached pointer stays null, and later calls
  // with that path return null without opening the library again.
  static std::string loaded;
  static v3_plugin_factory** f = nullptr;
  if (loaded == path) return f;
  loaded = path;
  f = nullptr;
  void* library = pluginhost::openLibrary(path);
  if (!library) return nullptr;
  auto get = pluginhost::symbolOf<void* (*)()>(library, "GetPluginFactory");
#ifdef _WIN32
  auto entry = pluginhost::symbolOf<bool (*)()>(library, "InitDll");
  if (!get || !entry || !entry()) return nullptr;
#else
  auto entry = pluginhost::symbolOf<bool (*)(void*)>(library, "ModuleEntry");
  if (!get || !entry || !entry(library)) return nullptr;
#endif
  return f = static_cast<v3_plugin_factory**>(get());
}

// Keeps only the low byte of each 16-bit unit and stops at the first zero, so only ASCII names
// come through unchanged.
inline std::string utf8(const int16_t* text) {
  std::string s;
  for (; *text; ++text) s += static_cast<char>(*text);
  return s;
}

// `offset` is the frame within the block at which the note is delivered.
struct Note {
  int32_t offset;
  int16_t pitch;
  uint8_t velocity;  // 0: a note-off
};

class Session {
 public:
  // Uses the factory's first class. Any failed step returns early and leaves ok() false; the
  // output buffers are only sized once both interfaces are found.
  explicit Session(const char* path, double rate = 44100.0) : rate_(rate) {
    v3_plugin_factory** f = factory(path);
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
  // Processing stops and the component is deactivated before the interfaces are released, and the
  // component is terminated last.
  virtual ~Session() {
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
  // Gives an empty string when get_state fails.
  std::string save() {
    Stream stream{&STREAM, ""};
    return v3_cpp_obj(component_)->get_state(component_, as<v3_bstream>(&stream)) == V3_OK ? stream.bytes
                                                                                           : "";
  }
  bool start() {
    v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, MAX_BLOCK, rate_};
    // The && chain stops at the first call that fails, so active_ is true only when all three
    // succeed, and only then does the destructor switch processing off.
    active_ = v3_cpp_obj(processor_)->setup_processing(processor_, &setup) == V3_OK &&
              v3_cpp_obj(component_)->set_active(component_, true) == V3_OK &&
              v3_cpp_obj(processor_)->set_processing(processor_, true) == V3_OK;
    return active_;
  }

  // The transport: it stands at the song's start, or rolls from there.
  void stop() {
    // Standing puts the position back at the song's start; roll keeps whatever position stop left.
    rolling_ = false;
    frames_ = 0;
  }
  void roll() { rolling_ = true; }

  // One block: the notes, the parameter changes, the transport.
  void block(uint32_t count, const std::vector<Note>& notes, Changes* changes = nullptr) {
    Events events{&EVENTS, {}};
    for (const Note& n : notes) {
      v3_event e{};
      e.sample_offset = n.offset;
      if (n.velocity > 0) {
        e.type = V3_EVENT_NOTE_ON;
        // Velocity is scaled to 0..1 (100 becomes about 0.787); the note id of -1 leaves the note
        // identified by its pitch alone.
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
    // Without the playing flag the plugin sees a transport that stands at project time frames_.
    context.state = rolling_ ? V3_PROCESS_CTX_PLAYING : 0;
    context.sample_rate = rate_;
    context.project_time_in_samples = frames_;
    v3_process_data data{};
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.nframes = static_cast<int32_t>(count);
    data.num_output_buses = 1;
    data.outputs = &out;
    // No Changes object means the block carries no parameter changes at all.
    data.input_params = changes ? as<v3_param_changes>(changes) : nullptr;
    data.input_events = as<v3_event_list>(&events);
    data.ctx = &context;
    callProcess(&data);
    // Only a rolling transport advances, so a standing one reports the same position on every
    // block.
    if (rolling_) frames_ += count;
  }

  // The driver's block: the song's events due in it, from index `next`.
  size_t run(uint32_t count, const std::vector<MidiEvent>& events, size_t next) {
    std::vector<Note> notes;
    // Takes each event due before the block's end and makes its frame relative to the block: with
    // frames_ 1000 and count 100, an event at frame 1050 plays at offset 50, and one at 1100 waits
    // for the next call.
    for (; next < events.size() && events[next].frame < frames_ + count; ++next) {
      const MidiEvent& e = events[next];
      // Both a note-on with velocity 0 and any status other than note-on are sent as a note-off.
      const bool on = (e.bytes[0] & 0xF0) == pluginhost::MIDI_NOTE_ON && e.bytes[2] > 0;
      notes.push_back({static_cast<int32_t>(e.frame - frames_), e.bytes[1], on ? e.bytes[2] : uint8_t{0}});
    }
    block(count, notes);
    // The index of the first event not yet due, for the caller to pass back on the next call.
    return next;
  }
  const float* left() const { return left_.data(); }
  const float* right() const { return right_.data(); }

 protected:
  // The audio call, for a host that watches it.
  virtual void callProcess(v3_process_data* data) { v3_cpp_obj(processor_)->process(processor_, data); }

 private:
  double rate_;
  v3_component** component_ = nullptr;
  v3_audio_processor** processor_ = nullptr;
  v3_edit_controller** controller_ = nullptr;
  bool active_ = false;
  // A fresh Session rolls from frame 0 until stop is called.
  bool rolling_ = true;
  // Advanced by each rolling block's count and set back to 0 by stop.
  int64_t frames_ = 0;  // the song's frame: the transport's position
  std::vector<float> left_;
  std::vector<float> right_;
};

}  // namespace vst3host
