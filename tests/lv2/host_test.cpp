// The LV2 plugin in a host built on lilv: its ports against the parameter
// table, the song's instruments bit for bit against the offline renderer
// whatever the host's block sizes, a held note at 48000 Hz, MIDI messages,
// saved state, and a pad rebuild on the worker while notes play, with no
// allocation in run.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "app/player.h"
#include "app/sequencer.h"
#include "data/param_table.h"
#include "data/song_data.h"
#include "plugin/ports.h"
#include "plugin/urid_map.h"
#include "support/detmath.h"
#include "tests/lv2/song_driver.h"
#include "tests/plugin_host/allocation_count.h"

namespace {

// Output buffers are sized to this many frames, and runBlock writes `count` frames into them, so
// every block count that a test passes must stay at or below 4096.
constexpr int32_t MAX_BLOCK = 4096;
// 1 << 18 is 262144 bytes. midi_ holds them as 32768 uint64_t values, which gives the 8-byte
// alignment that atoms need. Each MIDI event takes lv2_atom_pad_size(16 + 3) = 24 bytes, so one
// block can carry about 10900 events.
constexpr size_t MIDI_BUFFER_BYTES = 1 << 18;
using songdriver::GLIDE_INSTRUMENT;
using songdriver::PAD_INSTRUMENT;
constexpr uint8_t NOTE_A4 = 69;  // A-4, as in MIDI and the song

// The LV2 preset of instrument n: the bundle's file whose name starts with "NN-".
std::string presetPath(int instrument) {
  // "%02d-" gives three characters plus the terminator, so 8 bytes is enough. For example,
  // instrument 3 gives "03-".
  char prefix[8];
  std::snprintf(prefix, sizeof prefix, "%02d-", instrument);
  // rfind(prefix, 0) == 0 tests whether the name starts with the prefix. directory_iterator has no
  // set order, so if several files match, any one of them may be returned.
  for (const auto& entry : std::filesystem::directory_iterator(VORNADEL_LV2_PRESETS))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return entry.path().string();
  // When nothing matches, the returned path names no file. lilv_state_new_from_file then gives
  // null, and loadPreset's assertion prints this path with "(missing)" in it.
  return std::string(VORNADEL_LV2_PRESETS) + "/" + prefix + "(missing).ttl";
}

// ---- the host ----

struct World {
  // Owned by the World, which is never freed, so it lives until the process ends.
  LilvWorld* world;
  // This is null when the bundle has no plugin with lv2port::PLUGIN_URI. Lv2Ports checks for that.
  const LilvPlugin* plugin;
  // One map shared by lilv and every Session. URIDs in loaded presets and saved state therefore
  // agree with the ones the instances see.
  UridMap urids;
};

// Loaded once: the bundle in the build tree, nothing from the system.
World& world() {
  // The lambda runs on the first call only, and C++ makes that first initialisation of a static
  // local happen once. The World is deliberately leaked so it outlives every Session.
  static World* w = [] {
    auto* made = new World();
    made->world = lilv_world_new();
    // The trailing slash makes this a directory URI, which is the form lilv expects for a bundle.
    LilvNode* bundle = lilv_new_file_uri(made->world, nullptr, VORNADEL_LV2_BUNDLE "/");
    // Only the specifications and this one bundle are loaded. No lilv_world_load_all call is made,
    // so plugins installed on the system stay out of the tests.
    lilv_world_load_specifications(made->world);
    lilv_world_load_bundle(made->world, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(made->world, lv2port::PLUGIN_URI);
    // If the URI is not in the loaded bundle, the lookup gives null and plugin stays null.
    made->plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(made->world), uri);
    lilv_node_free(uri);
    return made;
  }();
  return *w;
}

using songdriver::blockPattern;
using songdriver::MidiEvent;
using songdriver::soloRender;
using songdriver::songEvents;

// A host's transport report: at `frame` of the session, the song's frame and speed.
struct TransportEvent {
  // This is a session frame, counted like Session::frames_. runBlock compares it with frames_ +
  // count to pick the block that carries the report.
  int64_t frame;
  // Written as the time:frame property, as a 64-bit atom:Long.
  int64_t songFrame;
  // Written as the time:speed property. The transport test uses 0 for stopped and 1 for playing.
  float speed;
};

// One plugin instance with its port buffers, a worker that runs a job right
// after the run call that asked for it, and the allocation count of run.
class Session {
 public:
  // The order matters: features, then instantiate, then the URIDs and worker interface, then all
  // ports connected, then activate. If instantiation fails, the constructor returns early with
  // instance_ null, and ok() reports false.
  explicit Session(double rate) {
    World& w = world();
    // The schedule handle is `this`. The plugin may call back into it during any run, which is why
    // copying is deleted below.
    schedule_ = {this, &Session::scheduleWork};
    scheduleFeature_ = {LV2_WORKER__schedule, &schedule_};
    const LV2_Feature* features[] = {w.urids.feature(), &scheduleFeature_, nullptr};
    instance_ = lilv_plugin_instantiate(w.plugin, rate, features);
    if (!instance_) return;
    // URIDs are mapped here once, so runBlock never calls the map, and its allocations stay out of
    // the run count.
    midiEvent_ = w.urids.map()->map(w.urids.map()->handle, LV2_MIDI__MidiEvent);
    sequenceType_ = w.urids.map()->map(w.urids.map()->handle, LV2_ATOM__Sequence);
    // This is null if the plugin offers no worker interface, and ok() is then false.
    worker_ = static_cast<const LV2_Worker_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
    ports_ = lv2port::paramPorts();
    controls_.resize(ports_.size());
    for (size_t i = 0; i < ports_.size(); ++i) {
      // Every control starts at its port default. loadPreset or setControl overwrite the value
      // later, and it takes effect at the next run.
      controls_[i] = ports_[i].defaultValue;
      // Parameter ports follow the fixed ports in table order. Lv2Ports checks that this numbering
      // matches the plugin's own ports.
      lilv_instance_connect_port(instance_, lv2port::FIRST_PARAM + static_cast<uint32_t>(i), &controls_[i]);
    }
    midi_.resize(MIDI_BUFFER_BYTES / sizeof(uint64_t));
    // scheduleWork runs inside the counted run call, so the job vector must never grow there. It
    // refuses work once these 64 slots are full.
    jobs_.reserve(64);
    left_.resize(MAX_BLOCK);
    right_.resize(MAX_BLOCK);
    lilv_instance_connect_port(instance_, lv2port::MIDI_IN, midi_.data());
    lilv_instance_connect_port(instance_, lv2port::OUT_LEFT, left_.data());
    lilv_instance_connect_port(instance_, lv2port::OUT_RIGHT, right_.data());
    lilv_instance_connect_port(instance_, lv2port::LATENCY, &latency_);
    // The instance is activated only after every port is connected, since run may touch any port.
    lilv_instance_activate(instance_);
  }
  ~Session() {
    if (!instance_) return;
    // Deactivate comes before free, as LV2 requires of a host.
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
  }
  // A copy would share instance_ and free it twice, and its schedule handle would still point at
  // the original.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // A session without the worker interface counts as failed, because the pad tests depend on it.
  bool ok() const { return instance_ && worker_; }

  // Only the first port with this symbol is set. An unknown symbol marks the test failed but does
  // not stop it.
  void setControl(const std::string& symbol, float value) {
    for (size_t i = 0; i < ports_.size(); ++i)
      if (ports_[i].face.symbol == symbol) {
        controls_[i] = value;
        return;
      }
    ADD_FAILURE() << "no port " << symbol;
  }
  // One of the song's presets as a host loads it: the LV2 preset that
  // vornadel-presetc wrote into the build tree, read by lilv.
  void loadPreset(int instrument) {
    // ASSERT_NE here returns from loadPreset only, not from the calling test. A test that goes on
    // then runs with the default controls.
    World& w = world();
    const std::string path = presetPath(instrument);
    LilvState* state = lilv_state_new_from_file(w.world, w.urids.map(), nullptr, path.c_str());
    ASSERT_NE(state, nullptr) << path;
    // The Float and Int URIDs must be known before the values are emitted, because setPortValue
    // compares each value's type with them.
    floatType_ = w.urids.map()->map(w.urids.map()->handle, LV2_ATOM__Float);
    intType_ = w.urids.map()->map(w.urids.map()->handle, LV2_ATOM__Int);
    // Each port value in the preset file arrives through setPortValue into controls_. The plugin
    // sees the values at the next run.
    lilv_state_emit_port_values(state, &Session::setPortValue, this);
    lilv_state_free(state);
  }

  // Runs one block of `count` frames with the events of `events` from index
  // `next` that fall into it; returns the index after them.
  size_t runBlock(uint32_t count, const std::vector<MidiEvent>& events, size_t next) {
    // The sequence is rebuilt from scratch on every call. Its header is an LV2_Atom followed by
    // the unit/pad body, and atom.size counts the body plus all events after it.
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(midi_.data());
    sequence->atom.type = sequenceType_;
    sequence->body.unit = 0;
    sequence->body.pad = 0;
    uint32_t used = sizeof(LV2_Atom_Sequence_Body);
    // bytes points at the sequence body. used starts at the body's size, so the first event lands
    // right after the header.
    auto* bytes = reinterpret_cast<uint8_t*>(midi_.data()) + sizeof(LV2_Atom);
    // The events must be sorted by frame. The loop takes every event before the block's end, so
    // with count 0 it only takes events earlier than frames_.
    for (; next < events.size() && events[next].frame < frames_ + count; ++next) {
      // Transport reports at or before an event's frame are written first. The plugin therefore
      // knows the song position before a note at the same frame, and time stamps stay in order.
      for (; nextTransport_ < transport_.size() && transport_[nextTransport_].frame <= events[next].frame;
           ++nextTransport_)
        used += writeTransport(bytes + used, transport_[nextTransport_]);
      auto* event = reinterpret_cast<LV2_Atom_Event*>(bytes + used);
      // Event times are relative to the block start. For example, with frames_ = 512 an event at
      // frame 600 gets 88.
      event->time.frames = events[next].frame - frames_;
      event->body.type = midiEvent_;
      event->body.size = 3;
      std::memcpy(event + 1, events[next].bytes, 3);
      // 16 header bytes plus 3 MIDI bytes make 19, padded to 24, which keeps the next event 8-byte
      // aligned.
      used += lv2_atom_pad_size(sizeof(LV2_Atom_Event) + 3);
    }
    // Reports that fall after the last event, but still inside this block, go at the end of the
    // sequence.
    for (; nextTransport_ < transport_.size() && transport_[nextTransport_].frame < frames_ + count;
         ++nextTransport_)
      used += writeTransport(bytes + used, transport_[nextTransport_]);
    sequence->atom.size = used;
    {
      // Only the plugin's run call is inside the counted scope. Building the sequence and
      // delivering work are excluded.
      const pluginhost::CountedCall counted(&runAllocations_);
      lilv_instance_run(instance_, count);
    }
    // frames_ advances before the worker runs. Jobs asked for in this run are done, and their
    // answers handed over, before the next run, so timing is the same on every machine.
    frames_ += count;
    deliverWork();
    return next;
  }

  // Transport reports, sent with the blocks they fall into.
  void setTransport(std::vector<TransportEvent> transport) {
    // The index restarts at the first report. Report frames are compared with frames_, which is
    // never reset.
    transport_ = std::move(transport);
    nextTransport_ = 0;
  }
  // A host that stops the plugin and starts it again.
  void reactivate() {
    // Ports stay connected and frames_ keeps counting. Later events must therefore use session
    // frames, as Lv2Activation does with shifted().
    lilv_instance_deactivate(instance_);
    lilv_instance_activate(instance_);
  }
  int64_t frames() const { return frames_; }

  // The worker's jobs, then their responses, as a host does between runs.
  void deliverWork() {
    // The jobs are copied rather than swapped, so jobs_ keeps its reserved capacity of 64 after
    // clear(). A swap would leave an empty vector that could allocate in the next run.
    const std::vector<Job> jobs = jobs_;
    jobs_.clear();
    for (const Job& job : jobs) {
      // One count per job given to work. The worker test uses this count to see exactly one
      // rebuild.
      workDone_ += 1;
      worker_->work(lilv_instance_get_handle(instance_), &Session::respond, this, job.size, job.data);
    }
    // The swap comes after the jobs have run, so answers produced by this call's jobs reach the
    // plugin in the same call.
    std::vector<std::vector<uint8_t>> responses;
    responses.swap(responses_);
    for (const std::vector<uint8_t>& r : responses)
      worker_->work_response(lilv_instance_get_handle(instance_), static_cast<uint32_t>(r.size()), r.data());
  }

  const float* left() const { return left_.data(); }
  const float* right() const { return right_.data(); }
  // Starts at -1, so a plugin that never writes the latency port fails the exact latency checks.
  float latency() const { return latency_; }
  uint64_t runAllocations() const { return runAllocations_; }
  int workDone() const { return workDone_; }
  LilvInstance* instance() { return instance_; }

 private:
  // Only 4-byte Float values and 4-byte Int values are accepted, and Int values are converted to
  // float. Anything else fails the test and leaves the control as it was.
  static void setPortValue(const char* symbol, void* data, const void* value, uint32_t size, uint32_t type) {
    auto* self = static_cast<Session*>(data);
    if (type == self->floatType_ && size == sizeof(float))
      self->setControl(symbol, *static_cast<const float*>(value));
    else if (type == self->intType_ && size == sizeof(int32_t))
      self->setControl(symbol, static_cast<float>(*static_cast<const int32_t*>(value)));
    else
      ADD_FAILURE() << "port " << symbol << " has a value of type " << type;
  }
  // Called inside run: it must not allocate either, or the count would blame the plugin.
  static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
    // Inside run, a job is refused rather than stored when its payload exceeds 256 bytes or the
    // reserved slots are used up. Either growth would allocate.
    auto* self = static_cast<Session*>(handle);
    if (size > sizeof(Job::data) || self->jobs_.size() == self->jobs_.capacity())
      return LV2_WORKER_ERR_NO_SPACE;
    Job job{size, {}};
    std::memcpy(job.data, data, size);
    self->jobs_.push_back(job);
    return LV2_WORKER_SUCCESS;
  }
  // Responses are copied into a new vector, which allocates. That is acceptable because work is
  // called from deliverWork, outside the counted run.
  static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
    auto* self = static_cast<Session*>(handle);
    const auto* bytes = static_cast<const uint8_t*>(data);
    self->responses_.emplace_back(bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
  }

  // A time:Position object with the song's frame and speed, as hosts send it.
  uint32_t writeTransport(uint8_t* at, const TransportEvent& t) {
    // The layout is a 16-byte event header, then an object (8-byte header, 8-byte id/otype), then
    // two properties of 16 bytes each. They carry an 8-byte Long and a float padded to 8.
    LV2_URID_Map* map = world().urids.map();
    auto id = [map](const char* uri) { return map->map(map->handle, uri); };
    auto* event = reinterpret_cast<LV2_Atom_Event*>(at);
    // Like MIDI events, the report's time is relative to the block start.
    event->time.frames = t.frame - frames_;
    auto* object = reinterpret_cast<LV2_Atom_Object*>(&event->body);
    object->atom.type = id(LV2_ATOM__Object);
    object->body.id = 0;
    object->body.otype = id(LV2_TIME__Position);
    auto* frame = reinterpret_cast<LV2_Atom_Property_Body*>(object + 1);
    frame->key = id(LV2_TIME__frame);
    frame->context = 0;
    frame->value = {sizeof(int64_t), id(LV2_ATOM__Long)};
    std::memcpy(frame + 1, &t.songFrame, sizeof(int64_t));
    // The speed property starts right after the 8-byte Long value of the frame property.
    auto* speed = reinterpret_cast<LV2_Atom_Property_Body*>(reinterpret_cast<uint8_t*>(frame + 1) + 8);
    speed->key = id(LV2_TIME__speed);
    speed->context = 0;
    speed->value = {sizeof(float), id(LV2_ATOM__Float)};
    std::memcpy(speed + 1, &t.speed, sizeof(float));
    // The atom size excludes its own 8-byte header: 8 + 2 × 16 + 8 + 8 = 56. The function returns
    // pad(16 + 56) = 72 bytes used.
    object->atom.size =
        static_cast<uint32_t>(sizeof(LV2_Atom_Object_Body) + 2 * sizeof(LV2_Atom_Property_Body) + 8 +
                              lv2_atom_pad_size(sizeof(float)));
    return lv2_atom_pad_size(sizeof(LV2_Atom_Event) + object->atom.size);
  }

  LilvInstance* instance_ = nullptr;
  const LV2_Worker_Interface* worker_ = nullptr;
  std::vector<TransportEvent> transport_;
  size_t nextTransport_ = 0;
  LV2_Worker_Schedule schedule_{};
  LV2_Feature scheduleFeature_{};
  LV2_URID midiEvent_ = 0;
  LV2_URID sequenceType_ = 0;
  LV2_URID floatType_ = 0;
  LV2_URID intType_ = 0;
  std::vector<lv2port::ParamPort> ports_;
  std::vector<float> controls_;
  std::vector<uint64_t> midi_;
  std::vector<float> left_;
  std::vector<float> right_;
  float latency_ = -1.0f;
  int64_t frames_ = 0;
  uint64_t runAllocations_ = 0;
  int workDone_ = 0;
  // Holds a job payload of up to 256 bytes by value, so queuing a job during run needs no
  // allocation.
  struct Job {
    uint32_t size;
    uint8_t data[256];
  };
  std::vector<Job> jobs_;
  std::vector<std::vector<uint8_t>> responses_;
};

// ---- tests ----

std::string lilvString(const LilvNode* node) { return node ? lilv_node_as_string(node) : ""; }

// Every named entry of PARAM_TABLE must have exactly one port, in order, after the fixed ports,
// with the same range, default, integer/enumeration properties and labels.
TEST(Lv2Ports, EveryPortMatchesTheParameterTable) {
  World& w = world();
  ASSERT_NE(w.plugin, nullptr) << "plugin not found in " VORNADEL_LV2_BUNDLE;
  const std::vector<lv2port::ParamPort> ports = lv2port::paramPorts();
  int named = 0;
  // Entries without a name have no port, so only named entries are counted.
  for (int i = 0; i < PARAM_COUNT; ++i) named += PARAM_TABLE[i].name != nullptr;
  ASSERT_EQ(static_cast<int>(ports.size()), named);
  // Fixed ports plus parameter ports must be all of the plugin's ports, so no extra port can slip
  // in.
  ASSERT_EQ(lilv_plugin_get_num_ports(w.plugin), lv2port::FIRST_PARAM + ports.size());
  LilvNode* integer = lilv_new_uri(w.world, LV2_CORE__integer);
  LilvNode* enumeration = lilv_new_uri(w.world, LV2_CORE__enumeration);
  for (size_t i = 0; i < ports.size(); ++i) {
    const lv2port::ParamPort& expected = ports[i];
    const ParamInfo& info = PARAM_TABLE[expected.param];
    const LilvPort* port =
        lilv_plugin_get_port_by_index(w.plugin, lv2port::FIRST_PARAM + static_cast<uint32_t>(i));
    const std::string symbol = lilvString(lilv_port_get_symbol(w.plugin, port));
    SCOPED_TRACE(symbol);
    EXPECT_EQ(symbol, expected.face.symbol);
    LilvNode* def = nullptr;
    LilvNode* min = nullptr;
    LilvNode* max = nullptr;
    lilv_port_get_range(w.plugin, port, &def, &min, &max);
    ASSERT_TRUE(def && min && max);
    EXPECT_EQ(lilv_node_as_float(min), info.minimum);
    EXPECT_EQ(lilv_node_as_float(max), info.maximum);
    // The default is compared with what portValue gives for a raw value of 0.
    EXPECT_EQ(lilv_node_as_float(def), lv2port::portValue(expected, 0));
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
    const bool words = isChoice(expected.face.kind);
    EXPECT_EQ(lilv_port_has_property(w.plugin, port, integer), expected.integral);
    EXPECT_EQ(lilv_port_has_property(w.plugin, port, enumeration), words);
    LilvScalePoints* points = lilv_port_get_scale_points(w.plugin, port);
    std::map<int, std::string> labels;
    LILV_FOREACH(scale_points, it, points) {
      const LilvScalePoint* p = lilv_scale_points_get(points, it);
      // Labels are keyed by their integer value, so the map comparison ignores the order in which
      // lilv lists them.
      labels[lilv_node_as_int(lilv_scale_point_get_value(p))] =
          lilv_node_as_string(lilv_scale_point_get_label(p));
    }
    lilv_scale_points_free(points);
    std::map<int, std::string> wanted;
    // Word n labels value n, but only up to the table maximum. For example, 5 words with maximum 3
    // expect labels for 0 to 3.
    if (words)
      for (size_t n = 0; n < expected.face.words.size() && n <= info.maximum; ++n)
        wanted[static_cast<int>(n)] = expected.face.words[n];
    EXPECT_EQ(labels, wanted);
  }
  lilv_node_free(integer);
  lilv_node_free(enumeration);
}

// (instrument, block pattern)
class Lv2BitExact : public testing::TestWithParam<std::tuple<int, std::string>> {};

// The plugin's stereo output is compared bit for bit with the interleaved L/R reference while it
// plays the instrument's song events in the given block pattern. memcmp also tells +0.0 from -0.0.
TEST_P(Lv2BitExact, SoloInstrumentEqualsTheRenderer) {
  const int instrument = std::get<0>(GetParam());
  const std::vector<uint32_t> pattern = blockPattern(std::get<1>(GetParam()));
  const std::vector<float>& reference = soloRender(instrument);
  const int64_t frames = static_cast<int64_t>(reference.size() / 2);
  // The reference must be longer than 44100 frames.
  ASSERT_GT(frames, 44100);
  const std::vector<MidiEvent> events = songEvents(instrument);
  ASSERT_FALSE(events.empty());

  Session session(SAMPLE_RATE);
  ASSERT_TRUE(session.ok());
  session.loadPreset(instrument);
  // No frames: the settings arrive and the pad tables are built before the first note.
  session.runBlock(0, events, 0);
  // At SAMPLE_RATE the latency must be exactly zero, unlike the 48000 Hz test where it must be
  // positive.
  EXPECT_EQ(session.latency(), 0.0f);

  int64_t done = 0;
  size_t next = 0;
  int64_t mismatches = 0;
  int64_t firstMismatch = -1;
  for (size_t b = 0; done < frames; ++b) {
    // The last block is cut to what remains. For example, 100000 frames in blocks of 256 give 390
    // full blocks and a final block of 160.
    uint32_t count = pattern[b % pattern.size()];
    if (count > frames - done) count = static_cast<uint32_t>(frames - done);
    next = session.runBlock(count, events, next);
    for (uint32_t i = 0; i < count; ++i) {
      const float* want = &reference[2 * (done + i)];
      if (std::memcmp(&session.left()[i], &want[0], sizeof(float)) != 0 ||
          std::memcmp(&session.right()[i], &want[1], sizeof(float)) != 0) {
        if (firstMismatch < 0) firstMismatch = done + i;
        ++mismatches;
      }
    }
    done += count;
  }
  std::printf("instrument %d, blocks %s: %lld frames compared, %zu events, %lld differ\n", instrument,
              std::get<1>(GetParam()).c_str(), static_cast<long long>(frames), events.size(),
              static_cast<long long>(mismatches));
  EXPECT_EQ(mismatches, 0) << "first differing frame " << firstMismatch;
  // Every song event must have been sent by the end of the reference.
  EXPECT_EQ(next, events.size());
  EXPECT_EQ(session.runAllocations(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Song, Lv2BitExact,
                         testing::Combine(testing::Values(PAD_INSTRUMENT, GLIDE_INSTRUMENT),
                                          testing::Values("1", "17", "100", "256", "1000", "varying")),
                         [](const testing::TestParamInfo<std::tuple<int, std::string>>& info) {
                           // Test names are built only from letters, digits and underscores, which
                           // gtest requires.
                           return "instrument" + std::to_string(std::get<0>(info.param)) + "_blocks_" +
                                  std::get<1>(info.param);
                         });

// A plain sine on osc1 at gain 0.1, no envelope.
void setSine(Session& session) {
  // Only these controls change. Every other port keeps its default.
  session.setControl("volume", 0.0f);
  session.setControl("polyphony", 1.0f);
  session.setControl("osc1_waveform", 1.0f);
  session.setControl("osc1_level", 1.0f);
  session.setControl("osc1_octave", 0.0f);
  session.setControl("osc1_semitone", 0.0f);
  session.setControl("osc1_fine_left", 0.0f);
  session.setControl("osc1_fine_right", 0.0f);
  session.setControl("osc1_pan", 0.5f);
}

// Playing at a rate other than SAMPLE_RATE, the held A4 must keep its pitch and show no jumps,
// with positive but small latency and no allocation in run.
TEST(Lv2Resampled, HeldA4At48000HzIsInTuneAndContinuous) {
  constexpr double RATE = 48000.0;
  Session session(RATE);
  ASSERT_TRUE(session.ok());
  setSine(session);
  const std::vector<MidiEvent> events = {{0, {LV2_MIDI_MSG_NOTE_ON, NOTE_A4, 100}}};
  const std::vector<uint32_t> pattern = blockPattern("varying");
  std::vector<float> left;
  size_t next = 0;
  // Blocks are collected until 3 × 48000 = 144000 frames. The last block may overshoot, and it is
  // kept.
  for (size_t b = 0; left.size() < static_cast<size_t>(3 * RATE); ++b) {
    next = session.runBlock(pattern[b % pattern.size()], events, next);
    left.insert(left.end(), session.left(), session.left() + pattern[b % pattern.size()]);
  }
  EXPECT_GT(session.latency(), 0.0f);
  // 0.02 × 48000 allows less than 960 frames.
  EXPECT_LT(session.latency(), 0.02f * RATE) << "latency in frames";
  EXPECT_EQ(session.runAllocations(), 0u);
  // The steady part: from 0.5 s to the end.
  const size_t from = static_cast<size_t>(0.5 * RATE);
  float peak = 0.0f;
  for (size_t i = from; i < left.size(); ++i) peak = std::max(peak, std::fabs(left[i]));
  ASSERT_GT(peak, 0.01f);
  // Rising zero crossings, placed between samples by linear interpolation.
  double first = -1.0, last = -1.0;
  int crossings = 0;
  float largestStep = 0.0f;
  for (size_t i = from; i + 1 < left.size(); ++i) {
    largestStep = std::max(largestStep, std::fabs(left[i + 1] - left[i]));
    if (left[i] < 0.0f && left[i + 1] >= 0.0f) {
      // Linear interpolation places the crossing between samples. For example, left[i] = -0.1 and
      // left[i+1] = 0.3 give t = i + 0.25.
      const double t = static_cast<double>(i) + left[i] / (left[i] - left[i + 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  // There are crossings - 1 whole periods between the first and last crossing. Dividing by their
  // distance in frames and multiplying by the rate gives Hz.
  const double hz = (crossings - 1) / (last - first) * RATE;
  std::printf("held A4 at 48000 Hz: %.4f Hz, latency %.0f frames, largest step %.5f of peak %.5f\n", hz,
              session.latency(), largestStep, peak);
  EXPECT_NEAR(hz, 439.96, 0.005);
  // A sine's largest step between samples is 2 pi f / rate of its peak (0.0576);
  // a seam between pieces or a dropped sample would show as a larger one.
  EXPECT_LT(largestStep, 1.05 * 2.0 * M_PI * 439.96 / RATE * peak);
}

// Renders `blocks` blocks of 256 frames with these events into one array per side.
std::vector<float> play(Session& session, const std::vector<MidiEvent>& events, int blocks) {
  // Each block appends 256 left samples and then 256 right samples, so the result is
  // block-interleaved, not frame-interleaved. Event frames count from the session's current frame.
  constexpr uint32_t BLOCK = 256;
  std::vector<float> out;
  size_t next = 0;
  for (int b = 0; b < blocks; ++b) {
    next = session.runBlock(BLOCK, events, next);
    out.insert(out.end(), session.left(), session.left() + BLOCK);
    out.insert(out.end(), session.right(), session.right() + BLOCK);
  }
  return out;
}

// Each case plays `tried` and `plain` in two fresh sessions with the same preset. The outputs must
// be identical and must actually sound.
TEST(Lv2Midi, MessagesActAsTheirPlainEquivalents) {
  constexpr uint8_t ON = LV2_MIDI_MSG_NOTE_ON;
  constexpr uint8_t OFF = LV2_MIDI_MSG_NOTE_OFF;
  constexpr uint8_t CC = LV2_MIDI_MSG_CONTROLLER;
  struct Case {
    const char* name;
    std::vector<MidiEvent> tried;
    std::vector<MidiEvent> plain;
  };
  const Case cases[] = {
      {"velocity-0 note-on",
       {{0, {ON, 69, 100}}, {22050, {ON, 69, 0}}},
       {{0, {ON, 69, 100}}, {22050, {OFF, 69, 64}}}},
      {"all notes off",
       {{0, {ON, 69, 100}}, {0, {ON, 76, 90}}, {22050, {CC, 123, 0}}},
       {{0, {ON, 69, 100}}, {0, {ON, 76, 90}}, {22050, {OFF, 69, 64}}, {22050, {OFF, 76, 64}}}},
      {"any channel; pitch bend and volume ignored",
       {{0, {ON | 5, 69, 100}}, {300, {0xE0, 0, 80}}, {500, {CC, 7, 20}}, {22050, {OFF | 9, 69, 0}}},
       {{0, {ON, 69, 100}}, {22050, {OFF, 69, 64}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session tried(SAMPLE_RATE);
    Session plain(SAMPLE_RATE);
    ASSERT_TRUE(tried.ok() && plain.ok());
    tried.loadPreset(PAD_INSTRUMENT);
    plain.loadPreset(PAD_INSTRUMENT);
    // 200 blocks of 256 frames is 51200 frames, well past the events at 22050.
    const std::vector<float> a = play(tried, c.tried, 200);
    const std::vector<float> b = play(plain, c.plain, 200);
    EXPECT_TRUE(a == b);
    EXPECT_GT(*std::max_element(a.begin(), a.end()), 0.01f);
  }
  // All sound off: silent once the 256-frame block under way has been handed out.
  Session session(SAMPLE_RATE);
  ASSERT_TRUE(session.ok());
  setSine(session);
  const std::vector<float> out =
      play(session, {{0, {ON, 69, 100}}, {0, {ON, 76, 100}}, {22000, {CC, 120, 0}}}, 200);
  // No sample may be non-zero from this many frames onward.
  constexpr size_t SILENT_FROM = 22000 + BLOCK_SIZE + PUMP_FRAMES;  // frames
  float before = 0.0f, after = 0.0f;
  for (size_t frame = 0; frame < out.size() / 2; ++frame) {
    // This maps a frame to its place in play's layout. For example, frame 300 is block 1, offset
    // 44, so at = 556, and the right sample is at 812.
    const size_t at = (frame / 256) * 512 + frame % 256;  // left; right 256 later
    const float x = std::max(std::fabs(out[at]), std::fabs(out[at + 256]));
    if (frame < 22000) before = std::max(before, x);
    if (frame >= SILENT_FROM) after = std::max(after, x);
  }
  EXPECT_GT(before, 0.01f);
  EXPECT_EQ(after, 0.0f);
}

// Gives no value for any port, so the saved state holds only what the plugin stores itself.
const void* noPortValues(const char*, void*, uint32_t* size, uint32_t* type) {
  *size = 0;
  *type = 0;
  return nullptr;
}

// Plugin state saved from a preset-loaded instance and restored into a fresh one must make the two
// instances sound the same, with no allocation in the restored instance's run.
TEST(Lv2State, SavedStateBringsBackTheSound) {
  World& w = world();
  Session saved(SAMPLE_RATE);
  ASSERT_TRUE(saved.ok());
  saved.loadPreset(PAD_INSTRUMENT);
  // A zero-frame run lets the plugin take in the preset's port values before its state is saved.
  saved.runBlock(0, {}, 0);
  // The plugin's own state only: the restored instance's ports keep their defaults.
  LilvState* state = lilv_state_new_from_instance(w.plugin, saved.instance(), w.urids.map(), nullptr, nullptr,
                                                  nullptr, nullptr, noPortValues, nullptr,
                                                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
  ASSERT_NE(state, nullptr);
  Session restored(SAMPLE_RATE);
  ASSERT_TRUE(restored.ok());
  // The restore is given no port setter, so the restored ports stay at their defaults.
  lilv_state_restore(state, restored.instance(), nullptr, nullptr, 0, nullptr);
  lilv_state_free(state);
  const std::vector<MidiEvent> notes = {{0, {LV2_MIDI_MSG_NOTE_ON, 69, 100}},
                                        {30000, {LV2_MIDI_MSG_NOTE_OFF, 69, 0}}};
  const std::vector<float> a = play(saved, notes, 200);
  const std::vector<float> b = play(restored, notes, 200);
  EXPECT_GT(*std::max_element(a.begin(), a.end()), 0.01f);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(restored.runAllocations(), 0u);
}

// Two sessions play the same chord. At block 100 one of them changes a control, and that must cost
// exactly one more worker job, change the sound within two blocks, and allocate nothing in run.
TEST(Lv2Worker, PadChangeRebuildsOnTheWorkerWithoutAllocationInRun) {
  constexpr uint32_t BLOCK = 256;
  constexpr int CHANGE_AT_BLOCK = 100;
  Session changed(SAMPLE_RATE);
  Session kept(SAMPLE_RATE);
  ASSERT_TRUE(changed.ok() && kept.ok());
  const std::vector<MidiEvent> events = {{0, {LV2_MIDI_MSG_NOTE_ON, NOTE_A4, 100}},
                                         {0, {LV2_MIDI_MSG_NOTE_ON, NOTE_A4 + 7, 100}}};
  size_t nextChanged = 0, nextKept = 0;
  for (Session* s : {&changed, &kept}) {
    s->loadPreset(PAD_INSTRUMENT);
    // The zero-frame run applies the preset. Its worker jobs run in the same runBlock, which is
    // what buildsBefore counts.
    s->runBlock(0, events, 0);
  }
  const int buildsBefore = changed.workDone();
  EXPECT_GE(buildsBefore, 1);
  int firstDifferentBlock = -1;
  for (int b = 0; b < CHANGE_AT_BLOCK + 20; ++b) {
    if (b == CHANGE_AT_BLOCK) changed.setControl("osc1_pulse_width", 0.3f);  // the pad's bandwidth
    nextChanged = changed.runBlock(BLOCK, events, nextChanged);
    nextKept = kept.runBlock(BLOCK, events, nextKept);
    const bool same = std::memcmp(changed.left(), kept.left(), BLOCK * sizeof(float)) == 0 &&
                      std::memcmp(changed.right(), kept.right(), BLOCK * sizeof(float)) == 0;
    if (!same && firstDifferentBlock < 0) firstDifferentBlock = b;
  }
  // Exactly one job follows the single control change.
  EXPECT_EQ(changed.workDone(), buildsBefore + 1);
  EXPECT_GE(firstDifferentBlock, CHANGE_AT_BLOCK);
  // The first difference may lag by up to two blocks, the worker's answer reaching the plugin one
  // run later.
  EXPECT_LE(firstDifferentBlock, CHANGE_AT_BLOCK + 2);
  EXPECT_EQ(changed.runAllocations(), 0u);
  EXPECT_EQ(kept.runAllocations(), 0u);
}

// ---- what outside hosts do ----

const lv2port::ParamPort& portNamed(const std::vector<lv2port::ParamPort>& ports, const std::string& symbol) {
  // After a failure, the first port is returned so the caller still gets a reference. ports must
  // not be empty.
  for (const lv2port::ParamPort& port : ports)
    if (port.face.symbol == symbol) return port;
  ADD_FAILURE() << "no port " << symbol;
  return ports.front();
}

// A control set far outside its range, or to NaN, plays as the nearest end
// of the range, or as the default.
TEST(Lv2Controls, ValuesOutsideTheRangeActAsTheRangeEnds) {
  // For four controls, the out-of-range and NaN values in `cases` must sound exactly like the
  // plain value paired with them, over a three-note chord.
  const std::vector<lv2port::ParamPort> ports = lv2port::paramPorts();
  const std::vector<MidiEvent> chord = {{0, {LV2_MIDI_MSG_NOTE_ON, 57, 100}},
                                        {0, {LV2_MIDI_MSG_NOTE_ON, 64, 100}},
                                        {0, {LV2_MIDI_MSG_NOTE_ON, 69, 100}}};
  const float inf = std::numeric_limits<float>::infinity();
  for (const char* symbol : {"polyphony", "osc1_waveform", "osc1_level", "osc1_octave"}) {
    const lv2port::ParamPort& port = portNamed(ports, symbol);
    const struct {
      float tried;
      float plain;
    } cases[] = {{3e9f, port.maximum},
                 {inf, port.maximum},
                 {-3e9f, port.minimum},
                 {-inf, port.minimum},
                 {std::nanf(""), port.defaultValue}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(symbol) + " = " + std::to_string(c.tried));
      Session tried(SAMPLE_RATE);
      Session plain(SAMPLE_RATE);
      ASSERT_TRUE(tried.ok() && plain.ok());
      for (Session* s : {&tried, &plain}) {
        s->loadPreset(PAD_INSTRUMENT);
        // First a value inside the range and off the default, so NaN has to move it.
        s->setControl(symbol, port.defaultValue == port.maximum ? port.minimum : port.maximum);
        s->runBlock(0, {}, 0);
      }
      tried.setControl(symbol, c.tried);
      plain.setControl(symbol, c.plain);
      // 40 blocks, which is 10240 frames.
      const std::vector<float> a = play(tried, chord, 40);
      const std::vector<float> b = play(plain, chord, 40);
      EXPECT_TRUE(a == b);
    }
  }
}

// True only when every sample is exactly zero. An empty vector counts as silent.
bool silent(const std::vector<float>& samples) {
  return std::all_of(samples.begin(), samples.end(), [](float x) { return x == 0.0f; });
}

// Takes the events by value and returns the copy with every frame moved by `by`.
std::vector<MidiEvent> shifted(std::vector<MidiEvent> events, int64_t by) {
  for (MidiEvent& e : events) e.frame += by;
  return events;
}

// A note held across deactivate and activate ends there; afterwards the
// instance plays as a new one does.
TEST(Lv2Activation, ActivationStartsSilentAndFresh) {
  // After a deactivate and activate, no note or tail may survive, and the instance must then play
  // exactly like a fresh one.
  Session used(SAMPLE_RATE);
  Session fresh(SAMPLE_RATE);
  ASSERT_TRUE(used.ok() && fresh.ok());
  used.loadPreset(9);
  fresh.loadPreset(9);
  // Both notes are left held, with no note-off, across 99 blocks.
  play(used, {{0, {LV2_MIDI_MSG_NOTE_ON, NOTE_A4, 100}}, {300, {LV2_MIDI_MSG_NOTE_ON, 76, 100}}}, 99);
  used.reactivate();
  // 100 blocks after reactivation must be all zeros, so nothing held before carries over.
  EXPECT_TRUE(silent(play(used, {}, 100)));
  const std::vector<MidiEvent> notes = {{1234, {LV2_MIDI_MSG_NOTE_ON, 64, 90}},
                                        {20000, {LV2_MIDI_MSG_NOTE_OFF, 64, 0}}};
  used.reactivate();
  // frames_ keeps counting across reactivation, so the notes are shifted to session frames, while
  // the fresh session gets them as they are.
  const std::vector<float> a = play(used, shifted(notes, used.frames()), 150);
  const std::vector<float> b = play(fresh, notes, 150);
  EXPECT_FALSE(silent(a));
  EXPECT_TRUE(a == b);
}

// More events in one run than the queue holds: the last note still ends.
TEST(Lv2Midi, OneRunWithMoreEventsThanTheQueueLeavesNoStuckNote) {
  // 2100 note-on/note-off pairs at frames i / 20 (0 to 104) all fall into the first block, 4202
  // events in all. A last note follows at 200 and ends at 250.
  Session session(SAMPLE_RATE);
  ASSERT_TRUE(session.ok());
  setSine(session);
  std::vector<MidiEvent> events;
  for (int i = 0; i < 2100; ++i) {
    events.push_back({i / 20, {LV2_MIDI_MSG_NOTE_ON, 60, 100}});
    events.push_back({i / 20, {LV2_MIDI_MSG_NOTE_OFF, 60, 0}});
  }
  // 4202 events take 4202 × 24 = 100848 bytes, which fits the MIDI buffer.
  events.push_back({200, {LV2_MIDI_MSG_NOTE_ON, 64, 100}});
  events.push_back({250, {LV2_MIDI_MSG_NOTE_OFF, 64, 0}});
  const std::vector<float> out = play(session, events, 100);
  EXPECT_FALSE(silent(out));
  // 20 more blocks must be all zeros, so no note is left sounding.
  EXPECT_TRUE(silent(play(session, {}, 20)));
}

// All sound off ends the echo and the reverb too, within the block under
// way; all notes off releases the notes and lets the tails ring.
TEST(Lv2Midi, AllSoundOffEndsTheTailsAndAllNotesOffKeepsThem) {
  constexpr int LEAD = 9;  // echo and reverb
  constexpr int64_t AT = 22000;
  constexpr int64_t SILENT_FROM = AT + BLOCK_SIZE + PUMP_FRAMES;
  // 120 is All Sound Off and 123 is All Notes Off. Only 120 must silence the output from
  // SILENT_FROM on.
  for (const uint8_t controller : {120, 123}) {
    SCOPED_TRACE(controller);
    Session session(SAMPLE_RATE);
    ASSERT_TRUE(session.ok());
    session.loadPreset(LEAD);
    const std::vector<float> out = play(
        session, {{0, {LV2_MIDI_MSG_NOTE_ON, NOTE_A4, 100}}, {AT, {LV2_MIDI_MSG_CONTROLLER, controller, 0}}},
        200);
    float after = 0.0f;
    for (size_t frame = SILENT_FROM; frame < out.size() / 2; ++frame) {
      const size_t at = (frame / 256) * 512 + frame % 256;
      after = std::max({after, std::fabs(out[at]), std::fabs(out[at + 256])});
    }
    if (controller == 120)
      EXPECT_EQ(after, 0.0f);
    else
      EXPECT_GT(after, 0.001f);
  }
}

// The synthesizer's pitch table ends at note 119; the notes above it are
// not played at a wrong pitch but left out.
TEST(Lv2Midi, NotesAbove119AreLeftOut) {
  // A fresh session for each note from 119 to 127: note 119 must sound and every higher note must
  // give silence.
  for (int note = 119; note < 128; ++note) {
    SCOPED_TRACE(note);
    Session session(SAMPLE_RATE);
    ASSERT_TRUE(session.ok());
    setSine(session);
    const uint8_t n = static_cast<uint8_t>(note);
    const std::vector<float> out =
        play(session, {{0, {LV2_MIDI_MSG_NOTE_ON, n, 100}}, {10000, {LV2_MIDI_MSG_NOTE_OFF, n, 0}}}, 60);
    EXPECT_EQ(silent(out), note > 119);
  }
}

// A host that ran the instance before the song (pre-roll, idle cycles, notes
// played and held) and then starts its transport at the song's frame 0 in
// the middle of a block: from there the output is the renderer's, bit for bit.
class Lv2Transport : public testing::TestWithParam<int> {};

// Before the song starts, the session plays its own notes, and note 67 is never released. The
// song's events are then shifted to START, and the output from START on must match the reference
// bit for bit.
TEST_P(Lv2Transport, SongStartOnTheTransportEqualsTheRenderer) {
  const int instrument = GetParam();
  constexpr uint32_t BLOCK = 1024;
  // 100 × 1024 + 300 = 102700, so the song starts 300 frames into block 101.
  constexpr int64_t START = 100 * BLOCK + 300;  // the session frame of the song's frame 0
  const std::vector<float>& reference = soloRender(instrument);
  const int64_t frames = static_cast<int64_t>(reference.size() / 2);
  std::vector<MidiEvent> events = {{1000, {LV2_MIDI_MSG_NOTE_ON, 60, 100}},
                                   {30000, {LV2_MIDI_MSG_NOTE_ON, 67, 100}},
                                   {50000, {LV2_MIDI_MSG_NOTE_OFF, 60, 0}}};
  const std::vector<MidiEvent> song = shifted(songEvents(instrument), START);
  events.insert(events.end(), song.begin(), song.end());

  Session session(SAMPLE_RATE);
  ASSERT_TRUE(session.ok());
  session.loadPreset(instrument);
  // First a stopped transport at song frame 777, then a moving one at song frame 0 from START.
  session.setTransport({{0, 777, 0.0f}, {START, 0, 1.0f}});
  // A zero-frame run applies the preset before the first block.
  session.runBlock(0, events, 0);
  size_t next = 0;
  while (session.frames() + BLOCK <= START) next = session.runBlock(BLOCK, events, next);
  std::vector<float> out;
  while (static_cast<int64_t>(out.size() / 2) < frames) {
    // from is the session frame of this block's first sample.
    const int64_t from = session.frames();
    next = session.runBlock(BLOCK, events, next);
    for (uint32_t i = 0; i < BLOCK; ++i)
      if (from + i >= START) out.insert(out.end(), {session.left()[i], session.right()[i]});
  }
  int64_t mismatches = 0, firstMismatch = -1;
  for (int64_t i = 0; i < frames; ++i)
    if (std::memcmp(&out[2 * i], &reference[2 * i], 2 * sizeof(float)) != 0) {
      if (firstMismatch < 0) firstMismatch = i;
      ++mismatches;
    }
  EXPECT_EQ(mismatches, 0) << "first differing frame " << firstMismatch;
}

// Instrument 0 runs here too, besides the pad and glide instruments.
INSTANTIATE_TEST_SUITE_P(Song, Lv2Transport, testing::Values(0, PAD_INSTRUMENT, GLIDE_INSTRUMENT));

}  // namespace
