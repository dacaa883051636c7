// Our small CLAP host, natively and built with MinGW for Wine: a Session
// that loads the plugin, gives it preset text as state or a factory preset
// by its key, and plays blocks of MIDI events.
#pragma once
#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/clap_preset_abi.h"
#include "tests/plugin_host/library.h"

namespace claphost {

using pluginhost::MidiEvent;

// The largest block that run may take: activate passes it as the maximum frame count, and the
// output buffers hold this many frames.
constexpr uint32_t MAX_BLOCK = 4096;

// The plugin's entry, its library initialised once per process.
inline const clap_plugin_entry_t* entry(const char* path) {
  // Caches the last path and its entry; a new path loads and initialises its library, and a path
  // that failed keeps giving null without another try.
  static std::string loaded;
  static const clap_plugin_entry_t* e = nullptr;
  if (loaded == path) return e;
  loaded = path;
  e = nullptr;
  void* library = pluginhost::openLibrary(path);
  if (!library) return nullptr;
  auto* found = pluginhost::symbolOf<const clap_plugin_entry_t*>(library, "clap_entry");
  return e = found && found->init(path) ? found : nullptr;
}

// The block's parameter values (all at its first frame), then its MIDI.
struct Events {
  // ctx points at this Events, so a list must stay where it was built while the plugin reads it.
  clap_input_events_t in{this, &Events::size, &Events::get};
  std::vector<clap_event_param_value_t> values;
  std::vector<clap_event_midi_t> midi;
  static uint32_t size(const clap_input_events_t* list) {
    const Events* e = static_cast<const Events*>(list->ctx);
    return static_cast<uint32_t>(e->values.size() + e->midi.size());
  }
  static const clap_event_header_t* get(const clap_input_events_t* list, uint32_t index) {
    const Events* e = static_cast<const Events*>(list->ctx);
    // Indexes below values.size() are parameter events and the rest are MIDI: with 2 values, index
    // 3 is midi[1].
    return index < e->values.size() ? &e->values[index].header : &e->midi[index - e->values.size()].header;
  }
};

class Session {
 public:
  explicit Session(const char* path, double rate = 44100.0) {
    host_.clap_version = CLAP_VERSION;
    host_.name = "vornadel test host";
    host_.vendor = host_.url = host_.version = "";
    // The static callbacks recover this Session through of(); copying is deleted so that this
    // pointer stays valid.
    host_.host_data = this;
    // Only the preset-load and params extensions are offered; every other id gets null.
    host_.get_extension = [](const clap_host_t*, const char* id) -> const void* {
      if (std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0) return &PRESET_LOAD;
      return std::strcmp(id, CLAP_EXT_PARAMS) == 0 ? &PARAMS : nullptr;
    };
    host_.request_restart = host_.request_process = host_.request_callback = [](const clap_host_t*) {};
    const clap_plugin_entry_t* e = entry(path);
    // On an early return state_ and params_ stay null, so ok() reports false.
    if (!e) return;
    auto* factory = static_cast<const clap_plugin_factory_t*>(e->get_factory(CLAP_PLUGIN_FACTORY_ID));
    // The plugin created is the factory's first descriptor.
    plugin_ = factory->create_plugin(factory, &host_, factory->get_plugin_descriptor(factory, 0)->id);
    if (!plugin_ || !plugin_->init(plugin_)) return;
    state_ = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    params_ = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
    presetLoad_ =
        static_cast<const clap_plugin_preset_load_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PRESET_LOAD));
    rate_ = rate;
    left_.resize(MAX_BLOCK);
    right_.resize(MAX_BLOCK);
  }
  virtual ~Session() {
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

  // Feeds text to the plugin's state load in whatever chunk sizes it asks for; each read copies at
  // most what remains, and returns 0 once all of it has been read.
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
  // A preset from the plugin's preset-load: what the host heard back is in
  // `presetsLoaded` and `presetErrors` (the load keys), and `rescans`.
  bool loadPreset(uint32_t kind, const char* location, const char* key) {
    return presetLoad_ && presetLoad_->from_location(plugin_, kind, location, key);
  }
  // The short form loads a preset that the plugin itself holds, with no location.
  bool loadPreset(const char* key) { return loadPreset(CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, key); }
  std::vector<std::string> presetsLoaded;
  std::vector<std::string> presetErrors;
  int rescans = 0;

  // The stream appends every chunk to text; a failed save yields an empty string.
  std::string save() {
    std::string text;
    clap_ostream_t stream{&text, [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
                            static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(buffer), size);
                            return static_cast<int64_t>(size);
                          }};
    return state_->save(plugin_, &stream) ? text : "";
  }
  bool start() {
    // active_ is set by activate alone, and the destructor uses it to stop and deactivate.
    active_ = plugin_->activate(plugin_, rate_, 1, MAX_BLOCK);
    return active_ && plugin_->start_processing(plugin_);
  }

  // A transport from here on (none before): it stands at the song's start,
  // or rolls from there.
  void stop() {
    // While standing, frames_ stays at 0, so every later block again reports position 0 and event
    // offsets count from the song's start.
    transport_ = STANDING;
    frames_ = 0;
  }
  void roll() { transport_ = ROLLING; }

  // A parameter's value for the next block, at its first frame.
  void setParam(clap_id id, double value) {
    clap_event_param_value_t v{};
    v.header = {sizeof v, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    v.param_id = id;
    v.note_id = -1;
    v.port_index = v.channel = v.key = -1;
    v.value = value;
    values_.push_back(v);
  }

  // One block with the events from index `next` that fall into it.
  size_t run(uint32_t count, const std::vector<MidiEvent>& events, size_t next) {
    Events list;
    // Swapping hands the queued parameter values to this block only and leaves values_ empty for
    // the next.
    list.values.swap(values_);
    // events must be in frame order, with none before frames_; each event inside the block gets
    // its offset from the block's first frame, so frame 300 with frames_ at 256 is offset 44.
    for (; next < events.size() && events[next].frame < frames_ + count; ++next) {
      clap_event_midi_t m{};
      m.header = {sizeof m, static_cast<uint32_t>(events[next].frame - frames_), CLAP_CORE_EVENT_SPACE_ID,
                  CLAP_EVENT_MIDI, 0};
      std::memcpy(m.data, events[next].bytes, 3);
      list.midi.push_back(m);
    }
    // count must not exceed MAX_BLOCK, since the plugin writes count frames into these buffers.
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
    clap_event_transport_t transport{};
    // With no transport set, process.transport stays null.
    if (transport_ != NONE) {
      transport.header = {sizeof transport, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
      transport.flags =
          CLAP_TRANSPORT_HAS_SECONDS_TIMELINE | (transport_ == ROLLING ? CLAP_TRANSPORT_IS_PLAYING : 0);
      // CLAP seconds are fixed point: frames_ 22050 at 44100 Hz is 0.5 × CLAP_SECTIME_FACTOR,
      // rounded to the nearest unit by the + 0.5.
      const double seconds = static_cast<double>(frames_) / rate_ * static_cast<double>(CLAP_SECTIME_FACTOR);
      transport.song_pos_seconds = static_cast<clap_sectime>(seconds + 0.5);
      process.transport = &transport;
    }
    callProcess(&process);
    // Time advances when there is no transport and when it is rolling.
    if (transport_ != STANDING) frames_ += count;
    return next;
  }
  // Both buffers hold the last run's output, count frames of it.
  const float* left() const { return left_.data(); }
  const float* right() const { return right_.data(); }

 protected:
  // The audio call, for a host that watches it.
  virtual void callProcess(const clap_process_t* process) { plugin_->process(plugin_, process); }

 private:
  static Session* of(const clap_host_t* host) { return static_cast<Session*>(host->host_data); }
  // Every error and every loaded preset is recorded by its key, and a null key as "(null)".
  static constexpr clap_host_preset_load_t PRESET_LOAD = {
      [](const clap_host_t* host, uint32_t, const char*, const char* key, int32_t, const char*) {
        of(host)->presetErrors.push_back(key ? key : "(null)");
      },
      [](const clap_host_t* host, uint32_t, const char*, const char* key) {
        of(host)->presetsLoaded.push_back(key ? key : "(null)");
      }};
  // A rescan request only counts up rescans; clear and flush requests are ignored.
  static constexpr clap_host_params_t PARAMS = {
      [](const clap_host_t* host, clap_param_rescan_flags) { ++of(host)->rescans; },
      [](const clap_host_t*, clap_id, clap_param_clear_flags) {}, [](const clap_host_t*) {}};

  clap_host_t host_{};
  const clap_plugin_t* plugin_ = nullptr;
  const clap_plugin_state_t* state_ = nullptr;
  const clap_plugin_params_t* params_ = nullptr;
  const clap_plugin_preset_load_t* presetLoad_ = nullptr;
  double rate_ = 44100.0;
  bool active_ = false;
  // NONE until stop() or roll() is first called.
  enum { NONE, STANDING, ROLLING } transport_ = NONE;
  int64_t frames_ = 0;  // since activation, or the transport's position
  // Filled by setParam and emptied by the next run.
  std::vector<clap_event_param_value_t> values_;
  std::vector<float> left_;
  std::vector<float> right_;
};

}  // namespace claphost
