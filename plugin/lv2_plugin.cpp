// The instrument as an LV2 plugin: MIDI and the host's transport in, one
// control port per parameter, stereo out, the latency report; pad tables on
// the host's worker; state as preset text. The sound is the core's.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "plugin/core.h"
#include "plugin/ports.h"

namespace {

using plugincore::Core;
using plugincore::PadJob;

// Restore may run beside run (state:threadSafeRestore): the core builds the
// restored pad tables on the restoring thread and hands the state over at
// the next run.
// State: the parameters as preset text; sessions saved before kept one
// preset position per parameter under the second key, read still.
constexpr const char* PRESET_URI = "urn:vornadel:instrument#preset";
constexpr const char* POSITIONS_URI = "urn:vornadel:instrument#positions";

// URIDs mapped once in instantiate. The braces there fill these fields by position, so a new field
// needs its id(...) at the same place in that list.
struct Urids {
  LV2_URID midiEvent, atomChunk, atomString, atomObject, atomBlank, atomLong, atomInt, atomFloat, atomDouble;
  LV2_URID timePosition, timeFrame, timeSpeed, preset, positions;
};

// Hands pad jobs to the host's worker by value. The job's bytes are copied into the host's queue
// and come back to work and workResponse, which check the size before copying them out.
class Lv2Worker final : public plugincore::PadWorker {
 public:
  bool schedule(const PadJob& job) override {
    // False when the host lent no schedule feature or refused the job.
    return schedule_ && schedule_->schedule_work(schedule_->handle, sizeof job, &job) == LV2_WORKER_SUCCESS;
  }
  LV2_Worker_Schedule* schedule_ = nullptr;
};

// One per instance, owning the core. connectPort sets the port pointers, and any of them may stay
// null; run and the readers check for that.
struct Plugin {
  Core* core = nullptr;
  Urids urids{};
  Lv2Worker worker;
  // One pointer per core parameter, indexed by port number minus FIRST_PARAM. Each is null until
  // the host connects it.
  std::vector<const float*> controls;
  std::vector<float> lastControl;  // NaN until the port's first value is read
  const LV2_Atom_Sequence* midiIn = nullptr;
  float* outLeft = nullptr;
  float* outRight = nullptr;
  float* latencyOut = nullptr;
};

// Forwards only values that differ from the last one sent. NaN never equals itself, so the second
// test counts NaN after NaN as unchanged. A NaN after 0.5 is still forwarded, and so is a port's
// first real value, since lastControl starts as NaN.
void readControls(Plugin* plugin) {
  const size_t count = plugin->controls.size();
  const float* const* controls = plugin->controls.data();
  float* last = plugin->lastControl.data();
  for (size_t i = 0; i < count; ++i) {
    // An unconnected port is skipped, and its parameter keeps the core's value.
    if (!controls[i]) continue;
    const float v = *controls[i];
    if (v == last[i] || (v != v && last[i] != last[i])) continue;
    last[i] = v;
    plugin->core->setParam(i, v);
  }
}

// A time:Position object: the song frame and whether it rolls.
void readPosition(Plugin* plugin, uint32_t offset, const LV2_Atom_Object* object) {
  const Urids& u = plugin->urids;
  const LV2_Atom* frame = nullptr;
  const LV2_Atom* speed = nullptr;
  // Fetches both properties in one pass; the trailing 0 ends the key list.
  lv2_atom_object_get(object, u.timeFrame, &frame, u.timeSpeed, &speed, 0);
  // A position lacking either frame or speed is ignored, leaving the core's transport as it was.
  if (!frame || !speed) return;
  int64_t songFrame = 0;
  // The frame may come as Long or Int. The size check keeps the read within the atom's body.
  if (frame->type == u.atomLong && frame->size >= sizeof(int64_t))
    songFrame = reinterpret_cast<const LV2_Atom_Long*>(frame)->body;
  else if (frame->type == u.atomInt && frame->size >= sizeof(int32_t))
    songFrame = reinterpret_cast<const LV2_Atom_Int*>(frame)->body;
  else
    return;
  double rate = 0.0;
  if (speed->type == u.atomFloat && speed->size >= sizeof(float))
    rate = reinterpret_cast<const LV2_Atom_Float*>(speed)->body;
  else if (speed->type == u.atomDouble && speed->size >= sizeof(double))
    rate = reinterpret_cast<const LV2_Atom_Double*>(speed)->body;
  else
    return;
  // Any nonzero speed, negative included, counts as rolling: 0.5 or -1.0 pass true.
  plugin->core->transport(offset, songFrame, rate != 0.0);
}

void readEvents(Plugin* plugin, uint32_t sampleCount) {
  if (!plugin->midiIn) return;
  const Urids& u = plugin->urids;
  LV2_ATOM_SEQUENCE_FOREACH(plugin->midiIn, ev) {
    // Each offset is clamped into 0..sampleCount so the core never sees a frame outside this
    // block. In a 64-frame block, -3 becomes 0 and 70 becomes 64.
    int64_t offset = ev->time.frames;
    if (offset < 0) offset = 0;
    if (offset > static_cast<int64_t>(sampleCount)) offset = sampleCount;
    if (ev->body.type == u.midiEvent) {
      // The MIDI bytes follow the event header directly; body.size is their count.
      plugin->core->midi(static_cast<uint32_t>(offset), reinterpret_cast<const uint8_t*>(ev + 1),
                         ev->body.size);
    } else if (ev->body.type == u.atomObject || ev->body.type == u.atomBlank) {
      const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
      if (object->body.otype == u.timePosition) readPosition(plugin, static_cast<uint32_t>(offset), object);
    }
  }
}

// ---- the descriptor's functions ----

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
  LV2_URID_Map* map = nullptr;
  LV2_Worker_Schedule* schedule = nullptr;
  // The feature list is null-terminated; a null list leaves both pointers null.
  for (int i = 0; features && features[i]; ++i) {
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
      map = static_cast<LV2_URID_Map*>(features[i]->data);
    if (std::strcmp(features[i]->URI, LV2_WORKER__schedule) == 0)
      schedule = static_cast<LV2_Worker_Schedule*>(features[i]->data);
  }
  // Only the URID map is required. Without a worker schedule, Lv2Worker::schedule returns false.
  if (!map) return nullptr;
  // With nothrow, an allocation failure becomes a null handle instead of an exception crossing the
  // C interface.
  Plugin* plugin = new (std::nothrow) Plugin();
  if (!plugin) return nullptr;
  plugin->core = Core::create(rate);
  if (!plugin->core) {
    // The core could not be made; free the wrapper so nothing leaks.
    delete plugin;
    return nullptr;
  }
  auto id = [map](const char* uri) { return map->map(map->handle, uri); };
  plugin->urids =
      Urids{id(LV2_MIDI__MidiEvent), id(LV2_ATOM__Chunk),    id(LV2_ATOM__String), id(LV2_ATOM__Object),
            id(LV2_ATOM__Blank),     id(LV2_ATOM__Long),     id(LV2_ATOM__Int),    id(LV2_ATOM__Float),
            id(LV2_ATOM__Double),    id(LV2_TIME__Position), id(LV2_TIME__frame),  id(LV2_TIME__speed),
            id(PRESET_URI),          id(POSITIONS_URI)};
  plugin->worker.schedule_ = schedule;
  // The core keeps a pointer to this member. It stays valid because the Plugin is heap-allocated
  // and cleanup deletes the core before the Plugin.
  plugin->core->setPadWorker(&plugin->worker);
  const size_t ports = plugin->core->params().size();
  plugin->controls.assign(ports, nullptr);
  // Starting at NaN makes every connected port's first real value count as a change.
  plugin->lastControl.assign(ports, __builtin_nanf(""));
  return plugin;
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  Plugin* plugin = static_cast<Plugin*>(handle);
  switch (port) {
    case lv2port::MIDI_IN:
      plugin->midiIn = static_cast<const LV2_Atom_Sequence*>(data);
      return;
    case lv2port::OUT_LEFT:
      plugin->outLeft = static_cast<float*>(data);
      return;
    case lv2port::OUT_RIGHT:
      plugin->outRight = static_cast<float*>(data);
      return;
    case lv2port::LATENCY:
      plugin->latencyOut = static_cast<float*>(data);
      return;
    default:
      break;
  }
  // Unsigned subtraction: a port below FIRST_PARAM wraps to a huge index and fails the bound
  // check, as does one past the last parameter.
  const uint32_t i = port - lv2port::FIRST_PARAM;
  if (i < plugin->controls.size()) plugin->controls[i] = static_cast<const float*>(data);
}

void activate(LV2_Handle handle) { static_cast<Plugin*>(handle)->core->activate(); }

void run(LV2_Handle handle, uint32_t sampleCount) {
  Plugin* plugin = static_cast<Plugin*>(handle);
  PrecisionScope precision;
  // The core is given output buffers only when both channels are connected; otherwise it gets two
  // nulls.
  const bool out = plugin->outLeft && plugin->outRight;
  if (plugin->core->beginRun(out ? plugin->outLeft : nullptr, out ? plugin->outRight : nullptr,
                             sampleCount)) {
    // A restored state wins over the values the control ports hold now; a
    // control the host moves later takes over again.
    for (size_t i = 0; i < plugin->controls.size(); ++i)
      if (plugin->controls[i]) plugin->lastControl[i] = *plugin->controls[i];
  }
  // Runs after beginRun, so after a handover the ports read as unchanged and the restored values
  // stand.
  readControls(plugin);
  readEvents(plugin, sampleCount);
  plugin->core->endRun();
  // The latency is written after endRun on every call, so the host sees the core's latency as of
  // the end of this block.
  if (plugin->latencyOut) *plugin->latencyOut = static_cast<float>(plugin->core->latency());
}

void cleanup(LV2_Handle handle) {
  Plugin* plugin = static_cast<Plugin*>(handle);
  // The core goes first because it points at plugin->worker, which lives inside the Plugin.
  delete plugin->core;
  delete plugin;
}

// ---- worker ----

bool readJob(uint32_t size, const void* data, PadJob* job) {
  // Rejects any payload that is not exactly a PadJob. memcpy copies out of the host's buffer
  // without relying on its alignment.
  if (size != sizeof(PadJob)) return false;
  std::memcpy(job, data, sizeof *job);
  return true;
}

// Runs on the host's worker thread. The table is built there, then the same job is sent back so
// workResponse can pass it to the core from the host's run context.
LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle respondHandle, uint32_t size, const void* data) {
  PadJob job;
  if (!readJob(size, data, &job)) return LV2_WORKER_ERR_UNKNOWN;
  static_cast<Plugin*>(handle)->core->buildPad(job);
  return respond(respondHandle, sizeof job, &job);
}

LV2_Worker_Status workResponse(LV2_Handle handle, uint32_t size, const void* data) {
  PadJob job;
  if (!readJob(size, data, &job)) return LV2_WORKER_ERR_UNKNOWN;
  static_cast<Plugin*>(handle)->core->padBuilt(job);
  return LV2_WORKER_SUCCESS;
}

// ---- state ----

LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle stateHandle,
                           uint32_t, const LV2_Feature* const*) {
  Plugin* plugin = static_cast<Plugin*>(handle);
  const std::string text = plugin->core->saveState();
  // The text is stored with its terminating NUL (size + 1), which restoreState checks for.
  return store(stateHandle, plugin->urids.preset, text.c_str(), text.size() + 1, plugin->urids.atomString,
               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                              LV2_State_Handle stateHandle, uint32_t, const LV2_Feature* const*) {
  Plugin* plugin = static_cast<Plugin*>(handle);
  size_t size = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  bool restored = true;
  // The preset text key wins; the positions key is read only when no text was saved.
  if (const void* text = retrieve(stateHandle, plugin->urids.preset, &size, &type, &flags)) {
    const char* chars = static_cast<const char*>(text);
    // Must be a String ending in NUL. size - 1 drops that byte, so size 5 gives a four-character
    // string.
    if (type != plugin->urids.atomString || size == 0 || chars[size - 1] != '\0')
      return LV2_STATE_ERR_BAD_TYPE;
    restored = plugin->core->restoreState(std::string(chars, size - 1), nullptr);
  } else if (const void* bytes = retrieve(stateHandle, plugin->urids.positions, &size, &type, &flags)) {
    // Older sessions stored raw position bytes as a Chunk; any other type is refused.
    if (type != plugin->urids.atomChunk) return LV2_STATE_ERR_BAD_TYPE;
    restored = plugin->core->restorePositions(static_cast<const uint8_t*>(bytes), size);
  } else {
    return LV2_STATE_SUCCESS;  // nothing saved: the ports carry the values
  }
  // When the core rejects the data, the host is told the type was bad.
  return restored ? LV2_STATE_SUCCESS : LV2_STATE_ERR_BAD_TYPE;
}

const void* extensionData(const char* uri) {
  // Function-local statics are built once and stay valid for the life of the process, so returning
  // their addresses is fine.
  static const LV2_Worker_Interface worker = {work, workResponse, nullptr};
  static const LV2_State_Interface state = {saveState, restoreState};
  if (std::strcmp(uri, LV2_WORKER__interface) == 0) return &worker;
  if (std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
  return nullptr;
}

const LV2_Descriptor DESCRIPTOR = {
    lv2port::PLUGIN_URI, instantiate, connectPort, activate, run, nullptr, cleanup, extensionData};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  // The library holds one plugin. Index 0 returns it; any other index returns null, which ends the
  // host's enumeration.
  return index == 0 ? &DESCRIPTOR : nullptr;
}
