// The instrument as a CLAP plugin, written on CLAP's own C headers (as
// Debian's dpf-source carries them): one note port (CLAP notes and MIDI),
// one stereo output, the parameters with the parameter table's rows as
// their ids, state as preset text, the latency, the host's transport, and
// the song's instruments as factory presets. The sound is the core's.
#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/note-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>
#include <clap/plugin-features.h>
#include <clap/plugin.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "plugin/clap_preset_abi.h"
#include "plugin/core.h"
#include "plugin/ports.h"

namespace {

using plugincore::Core;
using plugincore::PadJob;

// factoryCreate refuses any other id, and providerMetadata gives this id to the indexer as the
// plugin its presets belong to.
constexpr const char* PLUGIN_ID = "org.vornadel.instrument";
// Status bytes with a low nibble of zero, that is channel 1; CLAP note events are rebuilt as
// three-byte messages with them, so the core has a single way in for notes.
constexpr uint8_t MIDI_NOTE_ON = 0x90;
constexpr uint8_t MIDI_NOTE_OFF = 0x80;

// The list ends with nullptr, as CLAP's descriptor requires.
const char* FEATURES[] = {CLAP_PLUGIN_FEATURE_INSTRUMENT, CLAP_PLUGIN_FEATURE_SYNTHESIZER,
                          CLAP_PLUGIN_FEATURE_STEREO, nullptr};

// Fields in CLAP's order: version, id, name, vendor, url, manual url, support url, version string,
// description, features.
const clap_plugin_descriptor_t DESCRIPTOR = {
    CLAP_VERSION_INIT,
    PLUGIN_ID,
    "Vornadel",
    "Vornadel",
    "",
    "",
    "",
    "1.0.0",
    "The song's synthesizer: 100-frame steps, pad tables, the song's instruments",
    FEATURES};

// The host holds only clap; its plugin_data points back to this Plugin so every callback can find
// it. core stays null until init succeeds.
struct Plugin {
  clap_plugin_t clap;
  const clap_host_t* host;
  Core* core = nullptr;
};

Plugin* self(const clap_plugin_t* plugin) { return static_cast<Plugin*>(plugin->plugin_data); }

// ---- plugin ----

bool init(const clap_plugin_t* plugin) { return Core::remake(&self(plugin)->core, SAMPLE_RATE); }

// Deletes the core first (null when init failed), then the Plugin that factoryCreate allocated.
void destroy(const clap_plugin_t* plugin) {
  Plugin* p = self(plugin);
  delete p->core;
  delete p;
}

// Remakes the core at the host's sample rate; returning false tells the host that activation
// failed.
bool activate(const clap_plugin_t* plugin, double rate, uint32_t, uint32_t) {
  Plugin* p = self(plugin);
  if (!Core::remake(&p->core, rate)) return false;
  // CLAP lends no worker: pad tables that automation moves are built on
  // the core's own thread (or, failing one, in process).
  p->core->startPadThread();
  // The core's own block starts a restored state; one empty block takes it over now.
  p->core->beginRun(nullptr, nullptr, 0);
  // beginRun and endRun with no output and zero frames make a run that renders nothing, so a state
  // restored before activation takes effect before the first real block.
  p->core->endRun();
  // Called after that empty run, so the reset it performs applies to the restored state.
  p->core->activate();
  return true;
}

void deactivate(const clap_plugin_t*) {}
bool startProcessing(const clap_plugin_t*) { return true; }
void stopProcessing(const clap_plugin_t*) {}
// Reset is the same call activate ends with.
void reset(const clap_plugin_t* plugin) { self(plugin)->core->activate(); }

// Ids at or past PARAM_COUNT are refused before the core is asked; callers treat any negative
// result as an unknown id.
int portOf(const Core* core, clap_id id) {
  return id >= static_cast<clap_id>(PARAM_COUNT) ? -1 : core->portOf(static_cast<int>(id));
}

// Only the seconds timeline is used. song_pos_seconds is fixed point scaled by
// CLAP_SECTIME_FACTOR; the frame is rounded to nearest, halves away from zero: 1.5 s at 48000 Hz
// gives 72000, and -2.6 frames gives -3.
void applyTransport(Core* core, uint32_t offset, const clap_event_transport_t* t) {
  if (!(t->flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE)) return;
  const double seconds = static_cast<double>(t->song_pos_seconds) / static_cast<double>(CLAP_SECTIME_FACTOR);
  const double frame = seconds * core->rate();
  const int64_t songFrame = static_cast<int64_t>(frame < 0.0 ? frame - 0.5 : frame + 0.5);
  core->transport(offset, songFrame, (t->flags & CLAP_TRANSPORT_IS_PLAYING) != 0);
}

// Events outside CLAP's core space are ignored, as are any types not handled below.
void applyEvent(Plugin* p, const clap_event_header_t* e) {
  if (e->space_id != CLAP_CORE_EVENT_SPACE_ID) return;
  Core* core = p->core;
  switch (e->type) {
    case CLAP_EVENT_NOTE_ON:
    case CLAP_EVENT_NOTE_OFF: {
      const auto* n = reinterpret_cast<const clap_event_note_t*>(e);
      // Keys outside 0 to 127 are dropped, among them CLAP's -1 wildcard key.
      if (n->key < 0 || n->key > 127) return;
      // Note-on velocity goes through midiVelocity; note-off is sent with velocity 0 on channel 1,
      // whatever channel the event carried.
      const uint8_t msg[3] = {
          e->type == CLAP_EVENT_NOTE_ON ? MIDI_NOTE_ON : MIDI_NOTE_OFF, static_cast<uint8_t>(n->key),
          e->type == CLAP_EVENT_NOTE_ON ? plugincore::midiVelocity(n->velocity) : uint8_t{0}};
      core->midi(e->time, msg, 3);
      return;
    }
    case CLAP_EVENT_MIDI:
      // The host's three MIDI bytes are passed on as they are, at the event's frame offset.
      core->midi(e->time, reinterpret_cast<const clap_event_midi_t*>(e)->data, 3);
      return;
    case CLAP_EVENT_PARAM_VALUE: {
      // The id goes through portOf, and the double value is narrowed to float for the core.
      const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
      const int port = portOf(core, v->param_id);
      if (port >= 0) core->setParam(static_cast<size_t>(port), static_cast<float>(v->value));
      return;
    }
    case CLAP_EVENT_TRANSPORT:
      applyTransport(core, e->time, reinterpret_cast<const clap_event_transport_t*>(e));
      return;
    default:
      return;
  }
}

// Each block runs as beginRun, then the transport, then the events, then endRun.
clap_process_status process(const clap_plugin_t* plugin, const clap_process_t* process) {
  Plugin* p = self(plugin);
  PrecisionScope precision;
  float* left = nullptr;
  float* right = nullptr;
  // Output pointers stay null unless the first port has at least two channels and 32-bit buffers;
  // the core is then given nulls.
  if (process->audio_outputs_count > 0 && process->audio_outputs[0].channel_count >= 2 &&
      process->audio_outputs[0].data32) {
    left = process->audio_outputs[0].data32[0];
    right = process->audio_outputs[0].data32[1];
  }
  p->core->beginRun(left, right, process->frames_count);
  // The block's transport is applied at offset 0 before any event, so a transport event inside the
  // block, at a later offset, comes after it.
  if (process->transport) applyTransport(p->core, 0, process->transport);
  const clap_input_events_t* in = process->in_events;
  const uint32_t count = in ? in->size(in) : 0;
  // Events are applied in the host's order, each at its own frame offset.
  for (uint32_t i = 0; i < count; ++i) applyEvent(p, in->get(in, i));
  p->core->endRun();
  // Always asks to keep processing, whatever the block contained.
  return CLAP_PROCESS_CONTINUE;
}

// ---- parameters ----

uint32_t paramsCount(const clap_plugin_t* plugin) {
  // The count is the core's parameter list, which is also the index range paramsInfo accepts.
  return static_cast<uint32_t>(self(plugin)->core->params().size());
}

bool paramsInfo(const clap_plugin_t* plugin, uint32_t index, clap_param_info_t* info) {
  const auto& params = self(plugin)->core->params();
  if (index >= params.size()) return false;
  const lv2port::ParamPort& port = params[index];
  std::memset(info, 0, sizeof *info);
  // The id is the parameter table row, not the index, so ids can have gaps while indexes run from
  // 0 to count minus 1.
  info->id = static_cast<clap_id>(port.param);
  info->flags = CLAP_PARAM_IS_AUTOMATABLE | (port.integral ? CLAP_PARAM_IS_STEPPED : 0);
  std::snprintf(info->name, sizeof info->name, "%s", port.face.symbol.c_str());
  // The module is the symbol up to its first underscore: "filter_cutoff" gives module "filter"
  // with the full symbol as name, and a symbol with no underscore gives an empty module. snprintf
  // cuts either to its field.
  const size_t cut = port.face.symbol.find('_');
  std::snprintf(info->module, sizeof info->module, "%s",
                cut == std::string::npos ? "" : port.face.symbol.substr(0, cut).c_str());
  info->min_value = port.minimum;
  info->max_value = port.maximum;
  info->default_value = port.defaultValue;
  return true;
}

// Unknown ids return false and leave value untouched.
bool paramsValue(const clap_plugin_t* plugin, clap_id id, double* value) {
  const int port = portOf(self(plugin)->core, id);
  if (port < 0) return false;
  *value = self(plugin)->core->paramValue(static_cast<size_t>(port));
  return true;
}

bool paramsToText(const clap_plugin_t* plugin, clap_id id, double value, char* text, uint32_t size) {
  const Core* core = self(plugin)->core;
  const int port = portOf(core, id);
  if (port < 0) return false;
  // Formatting is the core's valueText for that port, the same rules that valueFromText parses
  // back.
  plugincore::valueText(core->params()[static_cast<size_t>(port)], value, text, size);
  return true;
}

bool paramsFromText(const clap_plugin_t* plugin, clap_id id, const char* text, double* value) {
  const Core* core = self(plugin)->core;
  const int port = portOf(core, id);
  if (port < 0) return false;
  return plugincore::valueFromText(core->params()[static_cast<size_t>(port)], text, value);
}

// Applies the parameter changes the host sends outside process, through the same applyEvent; every
// other event type is skipped and nothing is sent back.
void paramsFlush(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t*) {
  Plugin* p = self(plugin);
  const uint32_t count = in ? in->size(in) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const clap_event_header_t* e = in->get(in, i);
    if (e->space_id == CLAP_CORE_EVENT_SPACE_ID && e->type == CLAP_EVENT_PARAM_VALUE) applyEvent(p, e);
  }
}

// The callbacks in the order of CLAP's params struct.
const clap_plugin_params_t PARAMS = {paramsCount,  paramsInfo,     paramsValue,
                                     paramsToText, paramsFromText, paramsFlush};

// ---- state: preset text ----

bool stateSave(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
  // The stream may take part of the text per call, so writing loops; a zero or negative count is
  // treated as failure.
  const std::string text = self(plugin)->core->saveState();
  size_t done = 0;
  while (done < text.size()) {
    const int64_t n = stream->write(stream, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads in 4096-byte pieces until a read returns 0 (the end); a negative read fails. The whole
// text goes to restoreState at once.
bool stateLoad(const clap_plugin_t* plugin, const clap_istream_t* stream) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const int64_t n = stream->read(stream, buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return self(plugin)->core->restoreState(text, nullptr);
}

// Save and load, in the order of CLAP's state struct.
const clap_plugin_state_t STATE = {stateSave, stateLoad};

// ---- factory presets: the song's instruments, inside the plugin ----

// A preset's load key is its name: a host that keeps the key in a project
// finds the same instrument after presets are added.
int factoryPresetOf(uint32_t kind, const char* location, const char* key) {
  // Only the plugin-location kind with a null or empty location and a non-null key is looked up;
  // the name list ends at the first null name, and the first equal name wins, so key "06-pad"
  // gives that preset's index.
  if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || (location && *location) || !key) return -1;
  for (int i = 0; plugincore::factoryPresetName(i); ++i)
    if (std::strcmp(plugincore::factoryPresetName(i), key) == 0) return i;
  return -1;
}

// On the main thread, as the preset-load extension requires.
bool presetLoad(const clap_plugin_t* plugin, uint32_t kind, const char* location, const char* key) {
  Plugin* p = self(plugin);
  // The host's final preset-load extension is preferred; a host that only knows the draft id is
  // answered through that one.
  const void* found = p->host->get_extension(p->host, CLAP_EXT_PRESET_LOAD);
  const auto* reply = static_cast<const clap_host_preset_load_t*>(
      found ? found : p->host->get_extension(p->host, CLAP_EXT_PRESET_LOAD_COMPAT));
  const int index = factoryPresetOf(kind, location, key);
  if (index < 0 || !p->core->loadFactoryPreset(index)) {
    // Both an unknown key and a core that fails to load the preset reach the host's on_error, with
    // os_error 0.
    if (reply && reply->on_error)
      reply->on_error(p->host, kind, location, key, 0,
                      "not a factory preset of the plugin (those are inside it, keyed by name: 06-pad)");
    return false;
  }
  const auto* params =
      static_cast<const clap_host_params_t*>(p->host->get_extension(p->host, CLAP_EXT_PARAMS));
  // Loading a preset changes parameter values, so the host is asked to read them again before it
  // hears loaded.
  if (params && params->rescan) params->rescan(p->host, CLAP_PARAM_RESCAN_VALUES);
  if (reply && reply->loaded) reply->loaded(p->host, kind, location, key);
  return true;
}

const clap_plugin_preset_load_t PRESET_LOAD = {presetLoad};

// ---- ports and latency ----

uint32_t audioPortsCount(const clap_plugin_t*, bool input) { return input ? 0 : 1; }
// One stereo output at index 0, marked main and not paired for in-place processing.
bool audioPortsGet(const clap_plugin_t*, uint32_t index, bool input, clap_audio_port_info_t* info) {
  if (input || index != 0) return false;
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  std::snprintf(info->name, sizeof info->name, "Out");
  info->flags = CLAP_AUDIO_PORT_IS_MAIN;
  info->channel_count = 2;
  info->port_type = CLAP_PORT_STEREO;
  info->in_place_pair = CLAP_INVALID_ID;
  return true;
}
const clap_plugin_audio_ports_t AUDIO_PORTS = {audioPortsCount, audioPortsGet};

uint32_t notePortsCount(const clap_plugin_t*, bool input) { return input ? 1 : 0; }
// One note input, accepting both dialects and preferring MIDI, which is what applyEvent turns CLAP
// notes into anyway.
bool notePortsGet(const clap_plugin_t*, uint32_t index, bool input, clap_note_port_info_t* info) {
  if (!input || index != 0) return false;
  std::memset(info, 0, sizeof *info);
  info->id = 0;
  info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
  info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
  std::snprintf(info->name, sizeof info->name, "Notes");
  return true;
}
const clap_plugin_note_ports_t NOTE_PORTS = {notePortsCount, notePortsGet};

uint32_t latencyGet(const clap_plugin_t* plugin) {
  // The core's latency in frames rounded to nearest: 99.5 is reported as 100.
  return static_cast<uint32_t>(self(plugin)->core->latency() + 0.5);
}
const clap_plugin_latency_t LATENCY = {latencyGet};

const void* extension(const clap_plugin_t*, const char* id) {
  if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &PARAMS;
  if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &STATE;
  if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &AUDIO_PORTS;
  if (std::strcmp(id, CLAP_EXT_NOTE_PORTS) == 0) return &NOTE_PORTS;
  if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &LATENCY;
  // Both ids return the same table, since their layouts are the same.
  if (std::strcmp(id, CLAP_EXT_PRESET_LOAD) == 0 || std::strcmp(id, CLAP_EXT_PRESET_LOAD_COMPAT) == 0)
    return &PRESET_LOAD;
  return nullptr;
}

// Nothing to do on the main thread, since the plugin never requests a callback there.
void onMainThread(const clap_plugin_t*) {}

// ---- factory and entry ----

uint32_t factoryCount(const clap_plugin_factory_t*) { return 1; }
const clap_plugin_descriptor_t* factoryDescriptor(const clap_plugin_factory_t*, uint32_t index) {
  return index == 0 ? &DESCRIPTOR : nullptr;
}
const clap_plugin_t* factoryCreate(const clap_plugin_factory_t*, const clap_host_t* host, const char* id) {
  // Refuses a host whose CLAP version is incompatible or an id other than PLUGIN_ID; nothrow new
  // turns a failed allocation into a null return instead of an exception crossing the C interface.
  if (!clap_version_is_compatible(host->clap_version) || std::strcmp(id, PLUGIN_ID) != 0) return nullptr;
  Plugin* p = new (std::nothrow) Plugin();
  if (!p) return nullptr;
  p->host = host;
  // Filled in clap_plugin_t's order: descriptor, plugin_data, then init through on_main_thread.
  p->clap = {&DESCRIPTOR,    p,     init,    destroy,   activate,    deactivate, startProcessing,
             stopProcessing, reset, process, extension, onMainThread};
  return &p->clap;
}
const clap_plugin_factory_t FACTORY = {factoryCount, factoryDescriptor, factoryCreate};

// One provider that declares one location, the plugin itself, and its presets there.
const clap_preset_discovery_provider_descriptor_t PROVIDER_DESCRIPTOR = {
    CLAP_VERSION_INIT, "org.vornadel.instrument.presets", "Vornadel song instruments", "Vornadel"};
// The plugin kind with a null location: the one case factoryPresetOf and providerMetadata accept.
const clap_preset_discovery_location_t PRESET_LOCATION = {CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT,
                                                          "Song instruments",
                                                          CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr};

// Like Plugin, the host holds clap, and its provider_data leads back here.
struct Provider {
  clap_preset_discovery_provider_t clap;
  const clap_preset_discovery_indexer_t* indexer;  // the host's, outliving the provider
};

Provider* providerOf(const clap_preset_discovery_provider_t* provider) {
  return static_cast<Provider*>(provider->provider_data);
}

// Declares the single location; the host's answer becomes init's result.
bool providerInit(const clap_preset_discovery_provider_t* provider) {
  const clap_preset_discovery_indexer_t* indexer = providerOf(provider)->indexer;
  return indexer->declare_location(indexer, &PRESET_LOCATION);
}

void providerDestroy(const clap_preset_discovery_provider_t* provider) { delete providerOf(provider); }

// The same location test as factoryPresetOf. Each name is both the preset's name and its load key;
// the loop stops when the receiver declines a preset, and still returns true.
bool providerMetadata(const clap_preset_discovery_provider_t*, uint32_t kind, const char* location,
                      const clap_preset_discovery_metadata_receiver_t* receiver) {
  if (kind != CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN || (location && *location)) return false;
  const clap_universal_plugin_id_t plugin = {"clap", PLUGIN_ID};
  for (int i = 0; plugincore::factoryPresetName(i); ++i) {
    const char* name = plugincore::factoryPresetName(i);
    if (!receiver->begin_preset(receiver, name, name)) break;
    receiver->add_plugin_id(receiver, &plugin);
    receiver->set_flags(receiver, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
  }
  return true;
}

// The provider offers no extensions.
const void* providerExtension(const clap_preset_discovery_provider_t*, const char*) { return nullptr; }

uint32_t presetFactoryCount(const clap_preset_discovery_factory_t*) { return 1; }
const clap_preset_discovery_provider_descriptor_t* presetFactoryDescriptor(
    const clap_preset_discovery_factory_t*, uint32_t index) {
  return index == 0 ? &PROVIDER_DESCRIPTOR : nullptr;
}
const clap_preset_discovery_provider_t* presetFactoryCreate(const clap_preset_discovery_factory_t*,
                                                            const clap_preset_discovery_indexer_t* indexer,
                                                            const char* id) {
  // A null indexer or another provider id gives null before anything is allocated.
  if (!indexer || std::strcmp(id, PROVIDER_DESCRIPTOR.id) != 0) return nullptr;
  Provider* p = new (std::nothrow) Provider();
  if (!p) return nullptr;
  p->clap = {&PROVIDER_DESCRIPTOR, p, providerInit, providerDestroy, providerMetadata, providerExtension};
  p->indexer = indexer;
  return &p->clap;
}
const clap_preset_discovery_factory_t PRESET_FACTORY = {presetFactoryCount, presetFactoryDescriptor,
                                                        presetFactoryCreate};

// Nothing to set up or tear down for the whole library.
bool entryInit(const char*) { return true; }
void entryDeinit() {}
// Answers the plugin factory, plus the final and the draft preset discovery ids with the same
// factory.
const void* entryFactory(const char* id) {
  if (std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0) return &FACTORY;
  if (std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0 ||
      std::strcmp(id, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
    return &PRESET_FACTORY;
  return nullptr;
}

}  // namespace

// The symbol hosts look up in the library; extern "C" keeps its name unmangled.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, entryInit, entryDeinit,
                                                               entryFactory};
