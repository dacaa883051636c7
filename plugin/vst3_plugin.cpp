// The instrument as a VST3 plugin, written on the plain C interface headers
// Debian's dpf-source carries: one object that is both the processor and its
// edit controller (a host finds the controller by asking the component for
// it), one event input, one stereo output, the parameters with the
// parameter table's rows as their ids, state as preset text, the latency,
// the host's transport and the song's instruments as a program list. The
// sound is the core's.
//
// An object the host holds is a pointer to a table of functions; ours are
// the entries of `Plugin::faces`, one per interface, each handed out by
// query_interface and led back to its Plugin by its index.
#include <travesty/audio_processor.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/unit.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "data/preset_data.h"
#include "plugin/core.h"
#include "plugin/ports.h"

#ifdef _WIN32
// Both forms export the entry points unmangled so a host can look them up by name. Windows uses
// dllexport and other platforms use default visibility.
#define VORNADEL_VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define VORNADEL_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using plugincore::Core;

// Status bytes with a zero low nibble, so every message goes out on the first MIDI channel. 120
// and 123 are the channel-mode controllers for all sound off and all notes off.
constexpr uint8_t MIDI_NOTE_ON = 0x90;
constexpr uint8_t MIDI_NOTE_OFF = 0x80;
constexpr uint8_t MIDI_CONTROLLER = 0xB0;
constexpr int16_t CC_ALL_SOUND_OFF = 120;
constexpr int16_t CC_ALL_NOTES_OFF = 123;

// Ids past the parameter table's rows: the song's instruments as a program
// choice, and the two MIDI controllers a host turns into parameter changes
// through the MIDI mapping (each point of theirs is one controller message).
constexpr v3_param_id EXTRA_PARAM_BASE = 0x100000;
// The program id is the base itself. Each controller sits at base plus its controller number, for
// example 0x100000 + 123 for all notes off, so process and controllerAssignment convert by adding
// or subtracting the base.
constexpr v3_param_id PROGRAM_PARAM = EXTRA_PARAM_BASE;
constexpr v3_param_id ALL_SOUND_OFF_PARAM = EXTRA_PARAM_BASE + CC_ALL_SOUND_OFF;
constexpr v3_param_id ALL_NOTES_OFF_PARAM = EXTRA_PARAM_BASE + CC_ALL_NOTES_OFF;
// Counts the three ids above. parameterInfo lists them after the table's ports.
constexpr int32_t EXTRA_PARAMS = 3;
constexpr int32_t PROGRAM_LIST = 1;
constexpr uint32_t INFINITE_TAIL = 0xFFFFFFFFu;  // the reverb decides when it is silent
// The factory flag that tells the host the classes also give their texts as UTF-16.
constexpr int32_t FACTORY_UNICODE = 0x10;
// The class cardinality, meaning any number of instances.
constexpr int32_t MANY_INSTANCES = 0x7FFFFFFF;

// Reported by every class-info call and compared in createInstance; any other id gets no object.
const v3_tuid CLASS_ID = V3_ID(0x56524E44, 0x454C0001, 0x494E5354, 0x524D4E54);
constexpr const char* NAME = "Vornadel";
constexpr const char* VERSION = "1.0.0";

// Each value is a slot of Plugin::faces. The initialiser in createInstance must list the tables in
// this order, because self<F> steps back F slots from a face to find the object.
enum Face { COMPONENT, PROCESSOR, CONTROLLER, MIDI_MAPPING, UNITS, CONTEXT_NEEDS, FACE_COUNT };

// One allocation per instance serves every interface. refs counts the references handed out
// through all faces together, and the object is freed when it reaches zero.
struct Plugin {
  const void* faces[FACE_COUNT];  // first: a face's address leads back here
  std::atomic<uint32_t> refs;
  Core* core;
  // Starts at -1, so the first program chosen is loaded even when it is number 0.
  std::atomic<int32_t> program;
  // The host's component handler, held with one reference of ours that setHandler or release gives
  // back.
  v3_component_handler** handler;
};

// A face pointer is &faces[F]; going back F slots reaches faces[0], which is the Plugin's address
// because faces comes first. For example, a controller pointer minus two slots gives the object.
// This is only right when F is the face's own slot.
template <Face F>
Plugin* self(void* face) {
  return reinterpret_cast<Plugin*>(static_cast<const void**>(face) - F);
}

// Each byte widens to one 16-bit unit, so the texts passed here are ASCII. size counts 16-bit
// units, and the copy stops at size - 1 so the terminator always fits.
void toUtf16(int16_t* out, size_t size, const char* text) {
  size_t i = 0;
  for (; i + 1 < size && text[i]; ++i) out[i] = static_cast<unsigned char>(text[i]);
  out[i] = 0;
}

// snprintf cuts the text to size - 1 bytes and terminates it; "%s" keeps any '%' in the text from
// being read as a format.
void copyText(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text); }

// ---- the common face: identity and lifetime ----

v3_result V3_API queryInterface(Plugin* p, const v3_tuid iid, void** obj) {
  // Maps each interface id to the face that serves it. FUnknown and the plugin base both resolve
  // to the component face.
  const struct {
    const uint8_t* iid;
    Face face;
  } known[] = {{v3_funknown_iid, COMPONENT},         {v3_plugin_base_iid, COMPONENT},
               {v3_component_iid, COMPONENT},        {v3_audio_processor_iid, PROCESSOR},
               {v3_edit_controller_iid, CONTROLLER}, {v3_midi_mapping_iid, MIDI_MAPPING},
               {v3_unit_information_iid, UNITS},     {v3_process_context_requirements_iid, CONTEXT_NEEDS}};
  for (const auto& k : known)
    if (v3_tuid_match(iid, k.iid)) {
      // A pointer handed out carries a reference, which the caller gives back through unref on any
      // face.
      p->refs.fetch_add(1, std::memory_order_relaxed);
      *obj = &p->faces[k.face];
      return V3_OK;
    }
  *obj = nullptr;
  return V3_NO_INTERFACE;
}

uint32_t release(Plugin* p) {
  // fetch_sub returns the old count, so left is the new one. acq_rel makes every other thread's
  // earlier work visible to the thread that does the deleting.
  const uint32_t left = p->refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    // The handler reference is given back before the core and the object are deleted.
    if (p->handler) v3_cpp_obj_unref(p->handler);
    delete p->core;
    delete p;
  }
  return left;
}

template <Face F>
v3_result V3_API faceQuery(void* face, const v3_tuid iid, void** obj) {
  return queryInterface(self<F>(face), iid, obj);
}
template <Face F>
uint32_t V3_API faceRef(void* face) {
  // Every face shares one count, so a reference taken through one face may be released through
  // another.
  return self<F>(face)->refs.fetch_add(1, std::memory_order_relaxed) + 1;
}
template <Face F>
uint32_t V3_API faceUnref(void* face) {
  return release(self<F>(face));
}
template <Face F>
constexpr v3_funknown UNKNOWN = {faceQuery<F>, faceRef<F>, faceUnref<F>};

// Both the component and the controller are initialised by the host; the
// core was made with the object, so there is nothing left to do.
v3_result V3_API initialize(void*, v3_funknown**) { return V3_OK; }
v3_result V3_API terminate(void*) { return V3_OK; }

// ---- component ----

v3_result V3_API controllerClassId(void*, v3_tuid) { return V3_NOT_IMPLEMENTED; }
v3_result V3_API setIoMode(void*, int32_t) { return V3_OK; }

// There is one audio output bus and one event input bus. Any type other than audio is counted as
// the event bus.
int32_t V3_API busCount(void*, int32_t type, int32_t direction) {
  if (type == V3_AUDIO) return direction == V3_OUTPUT ? 1 : 0;
  return direction == V3_INPUT ? 1 : 0;
}

v3_result V3_API busInfo(void*, int32_t type, int32_t direction, int32_t index, v3_bus_info* info) {
  // busCount ignores its object, so nullptr is passed. Only index 0 of a bus that exists is
  // described.
  if (index != 0 || busCount(nullptr, type, direction) == 0) return V3_INVALID_ARG;
  std::memset(info, 0, sizeof *info);
  info->media_type = type;
  info->direction = direction;
  // The event bus reports the 16 MIDI channels.
  info->channel_count = type == V3_AUDIO ? 2 : 16;
  toUtf16(info->bus_name, 128, type == V3_AUDIO ? "Out" : "Notes");
  info->bus_type = V3_MAIN;
  info->flags = V3_DEFAULT_ACTIVE;
  return V3_OK;
}

v3_result V3_API routingInfo(void*, v3_routing_info*, v3_routing_info*) { return V3_NOT_IMPLEMENTED; }
v3_result V3_API activateBus(void*, int32_t, int32_t, int32_t, v3_bool) { return V3_OK; }

// Activation starts silent with the clock at 0; a restored state takes over
// first, through one empty block.
v3_result V3_API setActive(void* face, v3_bool state) {
  Plugin* p = self<COMPONENT>(face);
  if (!state) return V3_OK;
  p->core->beginRun(nullptr, nullptr, 0);
  p->core->endRun();
  p->core->activate();
  return V3_OK;
}

// Reads 4096-byte pieces until a read fails or returns nothing, gathering the whole preset text
// before restoreState parses it. A text that does not restore gives V3_FALSE.
v3_result V3_API setState(void* face, v3_bstream** stream) {
  if (!stream) return V3_INVALID_ARG;
  std::string text;
  char buffer[4096];
  for (;;) {
    int32_t got = 0;
    if (v3_cpp_obj(stream)->read(stream, buffer, sizeof buffer, &got) != V3_OK || got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return self<COMPONENT>(face)->core->restoreState(text, nullptr) ? V3_OK : V3_FALSE;
}

v3_result V3_API getState(void* face, v3_bstream** stream) {
  if (!stream) return V3_INVALID_ARG;
  std::string text = self<COMPONENT>(face)->core->saveState();
  size_t done = 0;
  // A short write loops on with the rest. An error or a zero-byte write stops with V3_FALSE, and
  // part of the text may already be in the stream.
  while (done < text.size()) {
    int32_t wrote = 0;
    if (v3_cpp_obj(stream)->write(stream, text.data() + done, static_cast<int32_t>(text.size() - done),
                                  &wrote) != V3_OK ||
        wrote <= 0)
      return V3_FALSE;
    done += static_cast<size_t>(wrote);
  }
  return V3_OK;
}

// The entries follow the v3_component_cpp layout: unknown, plugin base, then the component's own
// calls.
const v3_component_cpp COMPONENT_FACE = {UNKNOWN<COMPONENT>,
                                         {initialize, terminate},
                                         {controllerClassId, setIoMode, busCount, busInfo, routingInfo,
                                          activateBus, setActive, setState, getState}};

// ---- parameters: a host sees every value normalised to 0..1 ----

const lv2port::ParamPort* portOf(const Core* core, v3_param_id id) {
  // Ids at or above the base are never table rows. core->portOf turns a table row into a port
  // index, with a negative value meaning no port.
  const int port = id >= EXTRA_PARAM_BASE ? -1 : core->portOf(static_cast<int>(id));
  return port < 0 ? nullptr : &core->params()[static_cast<size_t>(port)];
}

// NaN and values below 0 become 0. Integral ports round half away from zero, so on a range of
// 0..4, 0.6 gives 2.4 and then 2, while 0.625 gives 2.5 and then 3.
double toPlain(const lv2port::ParamPort& p, double normalised) {
  if (!(normalised >= 0.0)) normalised = 0.0;
  if (normalised > 1.0) normalised = 1.0;
  const double plain = p.minimum + normalised * (static_cast<double>(p.maximum) - p.minimum);
  return p.integral ? static_cast<double>(static_cast<long>(plain + (plain < 0.0 ? -0.5 : 0.5))) : plain;
}

double toNormalised(const lv2port::ParamPort& p, double plain) {
  const double span = static_cast<double>(p.maximum) - p.minimum;
  // A port whose minimum equals its maximum always reads 0 instead of dividing by zero.
  if (!(span > 0.0)) return 0.0;
  const double n = (plain - p.minimum) / span;
  return n < 0.0 ? 0.0 : n > 1.0 ? 1.0 : n;
}

// Spreads the instruments evenly over 0..1. With five instruments, program 1 is 0.25, and
// programOf(0.3) gives 0.3 × 4 + 0.5 = 1.7, which truncates to 1.
double programNormalised(int32_t program) { return program / static_cast<double>(PRESET_INSTRUMENTS - 1); }
int32_t programOf(double normalised) {
  const double n = normalised < 0.0 ? 0.0 : normalised > 1.0 ? 1.0 : normalised;
  return static_cast<int32_t>(n * (PRESET_INSTRUMENTS - 1) + 0.5);
}

// ---- processor ----

v3_result V3_API setArrangements(void*, v3_speaker_arrangement*, int32_t inputs,
                                 v3_speaker_arrangement* outputs, int32_t outputCount) {
  // Accepts only the layout the plugin has: no inputs and one stereo output.
  return inputs == 0 && outputCount == 1 && outputs[0] == (V3_SPEAKER_L | V3_SPEAKER_R) ? V3_OK : V3_FALSE;
}

v3_result V3_API getArrangement(void*, int32_t direction, int32_t index,
                                v3_speaker_arrangement* arrangement) {
  if (direction != V3_OUTPUT || index != 0) return V3_INVALID_ARG;
  *arrangement = V3_SPEAKER_L | V3_SPEAKER_R;
  return V3_OK;
}

v3_result V3_API canProcessSize(void*, int32_t size) { return size == V3_SAMPLE_32 ? V3_OK : V3_FALSE; }

uint32_t V3_API latencySamples(void* face) {
  // Adds 0.5 so the core's fractional latency rounds to the nearest frame.
  return static_cast<uint32_t>(self<PROCESSOR>(face)->core->latency() + 0.5);
}

v3_result V3_API setupProcessing(void* face, v3_process_setup* setup) {
  if (setup->symbolic_sample_size != V3_SAMPLE_32) return V3_FALSE;
  Core** core = &self<PROCESSOR>(face)->core;
  // remake works through the Plugin's own core pointer, so every face sees the core rebuilt for
  // the host's rate.
  if (!Core::remake(core, setup->sample_rate)) return V3_FALSE;
  // VST3 lends no worker: pad tables that automation moves are built on
  // the core's own thread (or, failing one, in process).
  (*core)->startPadThread();
  return V3_OK;
}

v3_result V3_API setProcessing(void*, v3_bool) { return V3_OK; }

// The points of one controller's parameter queue, handed to the core in
// time order among the notes.
struct ControllerPoints {
  v3_param_value_queue** queue = nullptr;
  uint8_t controller = 0;
  // count is the queue's point total; next is the first point not yet sent.
  int32_t count = 0;
  int32_t next = 0;
};

// Repeatedly sends the earliest unsent point, across all queues, whose time is at or before
// offset; ties go to the lower list. Each point becomes one controller message whatever its value.
// For example, with queue A at 10 and 50, queue B at 30, and offset 40, it sends A@10 and then
// B@30, and A@50 waits.
void sendControllersUpTo(Core* core, ControllerPoints* points, int32_t lists, int32_t offset) {
  for (;;) {
    int32_t earliest = -1, at = 0;
    for (int32_t i = 0; i < lists; ++i) {
      if (points[i].next >= points[i].count) continue;
      int32_t when = 0;
      double value = 0.0;
      v3_cpp_obj(points[i].queue)->get_point(points[i].queue, points[i].next, &when, &value);
      if (when <= offset && (earliest < 0 || when < at)) earliest = i, at = when;
    }
    if (earliest < 0) return;
    const uint8_t message[3] = {MIDI_CONTROLLER, points[earliest].controller, 0};
    core->midi(static_cast<uint32_t>(at < 0 ? 0 : at), message, 3);
    points[earliest].next += 1;
  }
}

void applyEvent(Core* core, const v3_event& e) {
  // Negative offsets play at the block's start, pitches outside 0..127 are dropped, and other
  // event types are ignored.
  const uint32_t offset = static_cast<uint32_t>(e.sample_offset < 0 ? 0 : e.sample_offset);
  if (e.type == V3_EVENT_NOTE_ON && e.note_on.pitch >= 0 && e.note_on.pitch < 128) {
    const uint8_t message[3] = {MIDI_NOTE_ON, static_cast<uint8_t>(e.note_on.pitch),
                                plugincore::midiVelocity(e.note_on.velocity)};
    core->midi(offset, message, 3);
  } else if (e.type == V3_EVENT_NOTE_OFF && e.note_off.pitch >= 0 && e.note_off.pitch < 128) {
    const uint8_t message[3] = {MIDI_NOTE_OFF, static_cast<uint8_t>(e.note_off.pitch), 0};
    core->midi(offset, message, 3);
  }
}

v3_result V3_API process(void* face, v3_process_data* data) {
  Plugin* p = self<PROCESSOR>(face);
  Core* core = p->core;
  // Held for the whole call, so rendering runs under it.
  PrecisionScope precision;
  float* left = nullptr;
  float* right = nullptr;
  if (data->num_output_buses > 0 && data->outputs && data->outputs[0].num_channels >= 2 &&
      data->outputs[0].channel_buffers_32) {
    left = data->outputs[0].channel_buffers_32[0];
    right = data->outputs[0].channel_buffers_32[1];
    // Clearing the bitset tells the host that both channels carry sound.
    data->outputs[0].channel_silence_bitset = 0;
  }
  // A negative frame count is treated as an empty block.
  const int32_t frames = data->nframes > 0 ? data->nframes : 0;
  core->beginRun(left, right, static_cast<uint32_t>(frames));
  if (data->ctx)
    core->transport(0, data->ctx->project_time_in_samples, (data->ctx->state & V3_PROCESS_CTX_PLAYING) != 0);

  // Parameter values take over at the block's start, as the core's steps
  // are 100 frames long anyway; the program choice is the controller's (a
  // preset load builds pad tables, which the audio thread must not).
  ControllerPoints controllers[2];
  int32_t controllerLists = 0;
  v3_param_changes** changes = data->input_params;
  const int32_t changed = changes ? v3_cpp_obj(changes)->get_param_count(changes) : 0;
  for (int32_t i = 0; i < changed; ++i) {
    v3_param_value_queue** queue = v3_cpp_obj(changes)->get_param_data(changes, i);
    if (!queue) continue;
    const v3_param_id id = v3_cpp_obj(queue)->get_param_id(queue);
    const int32_t points = v3_cpp_obj(queue)->get_point_count(queue);
    // Only two controller queues fit, one for each id. The controller number is recovered by
    // subtracting the base.
    if ((id == ALL_SOUND_OFF_PARAM || id == ALL_NOTES_OFF_PARAM) && controllerLists < 2) {
      controllers[controllerLists++] = {queue, static_cast<uint8_t>(id - EXTRA_PARAM_BASE), points, 0};
      continue;
    }
    const int port = id >= EXTRA_PARAM_BASE ? -1 : core->portOf(static_cast<int>(id));
    int32_t when = 0;
    double value = 0.0;
    // Only the last point of each queue counts. The program id and unknown ids fail the port
    // lookup and are skipped here.
    if (port < 0 || points <= 0 || v3_cpp_obj(queue)->get_point(queue, points - 1, &when, &value) != V3_OK)
      continue;
    core->setParam(static_cast<size_t>(port), static_cast<float>(toPlain(core->params()[port], value)));
  }

  v3_event_list** events = data->input_events;
  const uint32_t count = events ? v3_cpp_obj(events)->get_event_count(events) : 0;
  for (uint32_t i = 0; i < count; ++i) {
    v3_event e;
    if (v3_cpp_obj(events)->get_event(events, static_cast<int32_t>(i), &e) != V3_OK) continue;
    // Controllers due at or before a note go first. An all-notes-off at 32 reaches the core before
    // a note-on at 40.
    sendControllersUpTo(core, controllers, controllerLists, e.sample_offset);
    applyEvent(core, e);
  }
  // Sends the controller points left after the last event, up to the block's end.
  sendControllersUpTo(core, controllers, controllerLists, frames);
  core->endRun();
  return V3_OK;
}

uint32_t V3_API tailSamples(void*) { return INFINITE_TAIL; }

const v3_audio_processor_cpp PROCESSOR_FACE = {
    UNKNOWN<PROCESSOR>,
    {setArrangements, getArrangement, canProcessSize, latencySamples, setupProcessing, setProcessing, process,
     tailSamples}};

// ---- edit controller: the same object, so the core is the controller's too ----

v3_result V3_API setComponentState(void*, v3_bstream**) { return V3_OK; }
// The controller shares the component's core, so there is no separate controller state to read or
// write; this one function fills both state slots of the table.
v3_result V3_API controllerState(void*, v3_bstream**) { return V3_OK; }

int32_t V3_API parameterCount(void* face) {
  return static_cast<int32_t>(self<CONTROLLER>(face)->core->params().size()) + EXTRA_PARAMS;
}

// Indices below the port count are the ports in port order. After them come the program, all sound
// off, and all notes off.
v3_result V3_API parameterInfo(void* face, int32_t index, v3_param_info* info) {
  const Core* core = self<CONTROLLER>(face)->core;
  const int32_t ports = static_cast<int32_t>(core->params().size());
  if (index < 0 || index >= ports + EXTRA_PARAMS) return V3_INVALID_ARG;
  std::memset(info, 0, sizeof *info);
  if (index >= ports) {
    const int32_t extra = index - ports;
    info->param_id = extra == 0 ? PROGRAM_PARAM : extra == 1 ? ALL_SOUND_OFF_PARAM : ALL_NOTES_OFF_PARAM;
    toUtf16(info->title, 128, extra == 0 ? "Instrument" : extra == 1 ? "All sound off" : "All notes off");
    toUtf16(info->short_title, 128, extra == 0 ? "Instrument" : extra == 1 ? "Sound off" : "Notes off");
    // The program offers one step per instrument. The two controllers are hidden on/off switches.
    info->step_count = extra == 0 ? PRESET_INSTRUMENTS - 1 : 1;
    info->flags = extra == 0 ? (V3_PARAM_PROGRAM_CHANGE | V3_PARAM_IS_LIST) : V3_PARAM_IS_HIDDEN;
    return V3_OK;
  }
  const lv2port::ParamPort& p = core->params()[static_cast<size_t>(index)];
  // The id is the table row, not the port index, so an id still names the same parameter when rows
  // without ports are skipped.
  info->param_id = static_cast<v3_param_id>(p.param);
  toUtf16(info->title, 128, p.face.symbol.c_str());
  toUtf16(info->short_title, 128, p.face.symbol.c_str());
  toUtf16(info->units, 128, p.unit ? p.unit : "");
  // A range of 0..3 gives 3 steps, which is four values.
  info->step_count = p.integral ? static_cast<int32_t>(p.maximum - p.minimum) : 0;
  info->default_normalised_value = toNormalised(p, p.defaultValue);
  info->flags = V3_PARAM_CAN_AUTOMATE | (isChoice(p.face.kind) ? V3_PARAM_IS_LIST : 0);
  return V3_OK;
}

v3_result V3_API stringForValue(void* face, v3_param_id id, double normalised, v3_str_128 output) {
  char text[128];
  if (id == PROGRAM_PARAM) {
    copyText(text, sizeof text, plugincore::factoryPresetName(programOf(normalised)));
  } else {
    const lv2port::ParamPort* p = portOf(self<CONTROLLER>(face)->core, id);
    if (!p) return V3_INVALID_ARG;
    plugincore::valueText(*p, toPlain(*p, normalised), text, sizeof text);
  }
  toUtf16(output, 128, text);
  return V3_OK;
}

// UTF-16 is narrowed to ASCII with other units as '?', and cut at 127 characters. The program and
// controller ids have no port and give V3_INVALID_ARG.
v3_result V3_API valueForString(void* face, v3_param_id id, int16_t* input, double* output) {
  const lv2port::ParamPort* p = portOf(self<CONTROLLER>(face)->core, id);
  if (!p) return V3_INVALID_ARG;
  char text[128];
  size_t i = 0;
  for (; i + 1 < sizeof text && input[i]; ++i)
    text[i] = input[i] > 0 && input[i] < 128 ? static_cast<char>(input[i]) : '?';
  text[i] = 0;
  double plain = 0.0;
  if (!plugincore::valueFromText(*p, text, &plain)) return V3_FALSE;
  *output = toNormalised(*p, plain);
  return V3_OK;
}

double V3_API normalisedToPlain(void* face, v3_param_id id, double normalised) {
  if (id == PROGRAM_PARAM) return programOf(normalised);
  const lv2port::ParamPort* p = portOf(self<CONTROLLER>(face)->core, id);
  return p ? toPlain(*p, normalised) : normalised;
}

double V3_API plainToNormalised(void* face, v3_param_id id, double plain) {
  // The plain program is an index. Dividing and then rounding through programOf snaps it, so 2.4
  // becomes program 2. Unknown ids pass through unchanged.
  if (id == PROGRAM_PARAM) return programNormalised(programOf(plain / (PRESET_INSTRUMENTS - 1)));
  const lv2port::ParamPort* p = portOf(self<CONTROLLER>(face)->core, id);
  return p ? toNormalised(*p, plain) : plain;
}

double V3_API getNormalised(void* face, v3_param_id id) {
  Plugin* plugin = self<CONTROLLER>(face);
  if (id == PROGRAM_PARAM) return programNormalised(plugin->program.load(std::memory_order_relaxed));
  const Core* core = plugin->core;
  const int port = id >= EXTRA_PARAM_BASE ? -1 : core->portOf(static_cast<int>(id));
  if (port < 0) return 0.0;
  return toNormalised(core->params()[static_cast<size_t>(port)], core->paramValue(static_cast<size_t>(port)));
}

// The values reach the sound through process(); a program choice loads its
// preset here, off the audio thread. The host is not called back from inside
// this call: Ardour 7 holds its processor lock while it sets the program,
// and its restartComponent waits for that same lock, so the call never
// returns. The host asked for the program and reads the new values back.
v3_result V3_API setNormalised(void* face, v3_param_id id, double normalised) {
  Plugin* p = self<CONTROLLER>(face);
  if (id != PROGRAM_PARAM) return V3_OK;
  const int32_t program = programOf(normalised);
  // Choosing the program already stored does nothing. The -1 start makes the first choice load.
  if (program == p->program.exchange(program, std::memory_order_relaxed)) return V3_OK;
  return p->core->loadFactoryPreset(program) ? V3_OK : V3_FALSE;
}

v3_result V3_API setHandler(void* face, v3_component_handler** handler) {
  Plugin* p = self<CONTROLLER>(face);
  // The new handler is referenced before the old one is released, so passing the same handler
  // again cannot free it in between.
  if (handler) v3_cpp_obj_ref(handler);
  if (p->handler) v3_cpp_obj_unref(p->handler);
  p->handler = handler;
  return V3_OK;
}

v3_plugin_view** V3_API createView(void*, const char*) { return nullptr; }

const v3_edit_controller_cpp CONTROLLER_FACE = {
    UNKNOWN<CONTROLLER>,
    {initialize, terminate},
    {setComponentState, controllerState, controllerState, parameterCount, parameterInfo, stringForValue,
     valueForString, normalisedToPlain, plainToNormalised, getNormalised, setNormalised, setHandler,
     createView}};

// ---- MIDI controllers the host maps to parameters ----

v3_result V3_API controllerAssignment(void*, int32_t bus, int16_t, int16_t controller, v3_param_id* id) {
  // Only bus 0 maps, on any channel, and only controllers 120 and 123. Each maps to the hidden id
  // that process turns back into a message.
  if (bus != 0 || (controller != CC_ALL_SOUND_OFF && controller != CC_ALL_NOTES_OFF)) return V3_FALSE;
  *id = EXTRA_PARAM_BASE + static_cast<v3_param_id>(controller);
  return V3_OK;
}

const v3_midi_mapping_cpp MIDI_MAPPING_FACE = {UNKNOWN<MIDI_MAPPING>, {controllerAssignment}};

// ---- the song's instruments as one program list on the root unit ----

int32_t V3_API unitCount(void*) { return 1; }
// One root unit, with parent -1, carries the instrument list.
v3_result V3_API unitInfo(void*, int32_t index, v3_unit_info* info) {
  if (index != 0) return V3_INVALID_ARG;
  info->id = 0;
  info->parent_unit_id = -1;
  toUtf16(info->name, 128, NAME);
  info->program_list_id = PROGRAM_LIST;
  return V3_OK;
}
int32_t V3_API programListCount(void*) { return 1; }
v3_result V3_API programListInfo(void*, int32_t index, v3_program_list_info* info) {
  if (index != 0) return V3_INVALID_ARG;
  info->id = PROGRAM_LIST;
  toUtf16(info->name, 128, "Song instruments");
  info->programCount = PRESET_INSTRUMENTS;
  return V3_OK;
}
v3_result V3_API programName(void*, int32_t list, int32_t index, v3_str_128 name) {
  if (list != PROGRAM_LIST || index < 0 || index >= PRESET_INSTRUMENTS) return V3_INVALID_ARG;
  toUtf16(name, 128, plugincore::factoryPresetName(index));
  return V3_OK;
}
v3_result V3_API programInfo(void*, int32_t, int32_t, const char*, v3_str_128) { return V3_FALSE; }
v3_result V3_API pitchNames(void*, int32_t, int32_t) { return V3_FALSE; }
v3_result V3_API pitchName(void*, int32_t, int32_t, int16_t, v3_str_128) { return V3_FALSE; }
int32_t V3_API selectedUnit(void*) { return 0; }
v3_result V3_API selectUnit(void*, int32_t) { return V3_OK; }
v3_result V3_API unitByBus(void*, int32_t, int32_t, int32_t, int32_t, int32_t* unit) {
  *unit = 0;
  return V3_OK;
}
v3_result V3_API unitProgramData(void*, int32_t, int32_t, v3_bstream**) { return V3_NOT_IMPLEMENTED; }

const v3_unit_information_cpp UNITS_FACE = {
    UNKNOWN<UNITS>,
    {unitCount, unitInfo, programListCount, programListInfo, programName, programInfo, pitchNames, pitchName,
     selectedUnit, selectUnit, unitByBus, unitProgramData}};

uint32_t V3_API contextNeeds(void*) {
  // The two context fields that process reads.
  return V3_PROCESS_CTX_NEED_PROJECT_TIME | V3_PROCESS_CTX_NEED_TRANSPORT_STATE;
}
const v3_process_context_requirements_cpp CONTEXT_NEEDS_FACE = {UNKNOWN<CONTEXT_NEEDS>, {contextNeeds}};

// ---- factory and entry ----

struct Factory {
  const void* face;
};

// One table serves FUnknown and all three factory versions, since FACTORY_FACE carries the parts
// of each. No count is kept.
v3_result V3_API factoryQuery(void* face, const v3_tuid iid, void** obj) {
  if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_factory_iid) ||
      v3_tuid_match(iid, v3_plugin_factory_2_iid) || v3_tuid_match(iid, v3_plugin_factory_3_iid)) {
    *obj = face;
    return V3_OK;
  }
  *obj = nullptr;
  return V3_NO_INTERFACE;
}
uint32_t V3_API factoryRef(void*) { return 1; }  // the factory lives as long as the library

v3_result V3_API factoryInfo(void*, v3_factory_info* info) {
  std::memset(info, 0, sizeof *info);
  copyText(info->vendor, sizeof info->vendor, NAME);
  info->flags = FACTORY_UNICODE;
  return V3_OK;
}
int32_t V3_API classCount(void*) { return 1; }

// The three class-info structures share these fields; only the name and text widths differ among
// the callers.
template <class Info>
void fillClass(Info* info) {
  std::memset(info, 0, sizeof *info);
  std::memcpy(info->class_id, CLASS_ID, sizeof(v3_tuid));
  info->cardinality = MANY_INSTANCES;
  copyText(info->category, sizeof info->category, "Audio Module Class");
}

v3_result V3_API classInfo(void*, int32_t index, v3_class_info* info) {
  if (index != 0) return V3_INVALID_ARG;
  fillClass(info);
  copyText(info->name, sizeof info->name, NAME);
  return V3_OK;
}

v3_result V3_API createInstance(void*, const v3_tuid classId, const v3_tuid iid, void** instance) {
  *instance = nullptr;
  if (!v3_tuid_match(classId, CLASS_ID)) return V3_NO_INTERFACE;
  // The tables must be listed in the order of Face. refs starts at 1, for this function's own
  // hold.
  Plugin* p = new (std::nothrow) Plugin{{&COMPONENT_FACE, &PROCESSOR_FACE, &CONTROLLER_FACE,
                                         &MIDI_MAPPING_FACE, &UNITS_FACE, &CONTEXT_NEEDS_FACE},
                                        {1},
                                        nullptr,
                                        {-1},
                                        nullptr};
  if (!p) return V3_NOMEM;
  // The core starts at the synthesizer's own rate; setupProcessing remakes it at the host's.
  if (!Core::remake(&p->core, SAMPLE_RATE)) {
    delete p;
    return V3_NOMEM;
  }
  // A successful query adds the host's reference, and release then drops this function's. The host
  // ends up holding the only reference, while a failed query frees the object.
  const v3_result result = queryInterface(p, iid, instance);
  release(p);
  return result;
}

v3_result V3_API classInfo2(void*, int32_t index, v3_class_info_2* info) {
  if (index != 0) return V3_INVALID_ARG;
  fillClass(info);
  copyText(info->name, sizeof info->name, NAME);
  copyText(info->sub_categories, sizeof info->sub_categories, "Instrument|Synth");
  copyText(info->vendor, sizeof info->vendor, NAME);
  copyText(info->version, sizeof info->version, VERSION);
  copyText(info->sdk_version, sizeof info->sdk_version, "VST 3.7");
  return V3_OK;
}

v3_result V3_API classInfoUtf16(void*, int32_t index, v3_class_info_3* info) {
  if (index != 0) return V3_INVALID_ARG;
  fillClass(info);
  toUtf16(info->name, 64, NAME);
  copyText(info->sub_categories, sizeof info->sub_categories, "Instrument|Synth");
  toUtf16(info->vendor, 64, NAME);
  toUtf16(info->version, 64, VERSION);
  toUtf16(info->sdk_version, 64, "VST 3.7");
  return V3_OK;
}

v3_result V3_API setHostContext(void*, v3_funknown**) { return V3_OK; }

// Ref and unref are the same constant function, because the factory is static and never freed.
const v3_plugin_factory_cpp FACTORY_FACE = {{factoryQuery, factoryRef, factoryRef},
                                            {factoryInfo, classCount, classInfo, createInstance},
                                            {classInfo2},
                                            {classInfoUtf16, setHostContext}};
Factory factory{&FACTORY_FACE};

}  // namespace

// The host treats &factory.face as an object pointer whose first word leads to the table.
VORNADEL_VST3_EXPORT void* GetPluginFactory() { return &factory.face; }
#ifdef _WIN32
VORNADEL_VST3_EXPORT bool InitDll() { return true; }
VORNADEL_VST3_EXPORT bool ExitDll() { return true; }
#else
// Module entry and exit have nothing to do, since all state lives in static tables or in each
// instance.
VORNADEL_VST3_EXPORT bool ModuleEntry(void*) { return true; }
VORNADEL_VST3_EXPORT bool ModuleExit() { return true; }
#endif
