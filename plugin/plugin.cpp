// The synthesizer as an LV2 instrument: one instance is one Instrument of the
// program, fed by MIDI and by one control port per preset parameter, and
// played in the program's rhythm: 100-frame pieces cut from 256-frame blocks,
// each note applied at the first 100-frame step at or after its frame. At
// 44100 Hz the output is the program's, bit for bit, whatever the host's
// block sizes; at other rates it goes through a resampler.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstring>
#include <new>
#include <vector>

#include "app/pads.h"
#include "dsp/delay.h"
#include "plugin/ports.h"
#include "records/params.h"
#include "sources/oscillator.h"
#include "sources/pad.h"
#include "support/detmath.h"
#include "support/runtime.h"
#include "synth/instrument_render.h"
#include "synth/warmup.h"

#ifdef VORNADEL_LV2_RESAMPLE
#include <samplerate.h>
#endif

namespace {

using lv2port::ParamPort;
using lv2port::PositionMap;

constexpr const char* POSITIONS_URI = "urn:vornadel:instrument#positions";
constexpr int32_t QUEUE_CAPACITY = 4096;  // MIDI events waiting for their step
constexpr uint8_t CC_ALL_SOUND_OFF = 120;
constexpr uint8_t CC_ALL_NOTES_OFF = 123;
constexpr int32_t MIDI_NOTES = 128;
constexpr int32_t RESAMPLE_CHUNK = 256;  // host frames converted per call

// The synthesizer computes with the x87 unit at extended precision and SSE
// rounding to nearest without flushing denormals; hosts may run with other
// settings, so every entry point that computes sound sets them and puts the
// host's back on the way out.
class SynthPrecision {
 public:
  SynthPrecision() {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("fnstcw %0" : "=m"(x87_));
    __asm__ volatile("stmxcsr %0" : "=m"(sse_));
#endif
    setExtendedPrecision();
  }
  ~SynthPrecision() {
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("fldcw %0" : : "m"(x87_));
    __asm__ volatile("ldmxcsr %0" : : "m"(sse_));
#endif
  }
  SynthPrecision(const SynthPrecision&) = delete;
  SynthPrecision& operator=(const SynthPrecision&) = delete;

 private:
  uint16_t x87_ = 0;
  uint32_t sse_ = 0;
};

struct QueuedEvent {
  int64_t frame;  // on the synthesizer's 44100 Hz clock
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
};

// One pad wavetable build for the worker: the oscillator and the settings
// the table is built from.
struct PadJob {
  int32_t oscillator;
  int32_t profile;
  float bandwidth;
  float bandwidthScale;
  float rolloff;
  float harmonics;
};

struct Plugin {
  Instrument* instrument = nullptr;
  Patch* patch = nullptr;
  std::vector<ParamPort> ports;
  std::vector<PositionMap> maps;
  std::vector<const float*> controls;
  std::vector<float> lastControl;  // NaN until the port's first value is read
  uint8_t bytes[PARAM_COUNT] = {};

  const LV2_Atom_Sequence* midiIn = nullptr;
  float* outLeft = nullptr;
  float* outRight = nullptr;
  float* latencyOut = nullptr;

  // The piece being handed out; `pieceUsed` frames of it are gone.
  float pieceLeft[PUMP_FRAMES] = {};
  float pieceRight[PUMP_FRAMES] = {};
  int32_t pieceUsed = PUMP_FRAMES;
  int64_t synthFrames = 0;  // frames the Instrument has rendered
  int64_t hostFrames = 0;   // frames handed to the host

  QueuedEvent queue[QUEUE_CAPACITY];
  int32_t queueHead = 0;
  int32_t queueCount = 0;

  double hostRate = SAMPLE_RATE;
  int64_t aheadFrames = 0;  // events move this much later on the synthesizer's clock when resampling
  float latency = 0.0f;     // host frames
#ifdef VORNADEL_LV2_RESAMPLE
  SRC_STATE* resampler = nullptr;
  float interleavedPiece[2 * PUMP_FRAMES] = {};
  float interleavedOut[2 * RESAMPLE_CHUNK] = {};
#endif

  LV2_URID_Map* map = nullptr;
  LV2_URID midiEvent = 0;
  LV2_URID atomChunk = 0;
  LV2_URID positions = 0;
  LV2_Worker_Schedule* schedule = nullptr;
  PadWavetable spare[OSCILLATOR_COUNT];  // the worker builds here, run swaps it in
  bool padInFlight[OSCILLATOR_COUNT] = {};
  bool padAgain[OSCILLATOR_COUNT] = {};  // settings moved while a build was running
};

// ---- parameters ----

void applyByte(Plugin* plugin, int32_t param, int byte) {
  plugin->bytes[param] = static_cast<uint8_t>(byte);
  setPosition(plugin->patch->params, param, presetPosition(byte));
}

int32_t oscillatorOf(const Plugin* plugin, const PadWavetable* pad) {
  for (int32_t k = 0; k < OSCILLATOR_COUNT; ++k)
    if (&plugin->patch->oscillators[k]->pad == pad) return k;
  return -1;
}

PadJob jobFor(const Plugin* plugin, int32_t k) {
  const PadWavetable& pad = plugin->patch->oscillators[k]->pad;
  return PadJob{k, pad.profile, pad.bandwidth, pad.bandwidthScale, pad.rolloff, pad.harmonics};
}

// Builds into the spare table of the job's oscillator (any thread but the
// audio thread's run, which reads the other table meanwhile).
void buildSpare(Plugin* plugin, const PadJob& job) {
  PadWavetable* spare = &plugin->spare[job.oscillator];
  spare->profile = job.profile;
  spare->bandwidth = job.bandwidth;
  spare->bandwidthScale = job.bandwidthScale;
  spare->rolloff = job.rolloff;
  spare->harmonics = job.harmonics;
  spare->sampleRate = SAMPLE_RATE;
  spare->dirty = 1;
  padRebuild(spare);
}

void swapInSpare(Plugin* plugin, int32_t k) {
  PadWavetable& pad = plugin->patch->oscillators[k]->pad;
  float* table = pad.table;
  pad.table = plugin->spare[k].table;
  plugin->spare[k].table = table;
}

void schedulePad(Plugin* plugin, int32_t k) {
  const PadJob job = jobFor(plugin, k);
  if (plugin->padInFlight[k]) {
    plugin->padAgain[k] = true;
    return;
  }
  if (plugin->schedule &&
      plugin->schedule->schedule_work(plugin->schedule->handle, sizeof job, &job) == LV2_WORKER_SUCCESS) {
    plugin->padInFlight[k] = true;
    return;
  }
  // A host without a worker: the build happens here, as it must somewhere.
  buildSpare(plugin, job);
  swapInSpare(plugin, k);
}

// The pad tables whose settings moved go to the worker; the old table plays
// until the new one is swapped in.
void requestPads(Plugin* plugin) {
  PadWavetable* pads[OSCILLATOR_COUNT];
  const int32_t count = configurePatchPads(plugin->patch, pads, 0);
  for (int32_t i = 0; i < count; ++i) {
    pads[i]->dirty = 0;
    schedulePad(plugin, oscillatorOf(plugin, pads[i]));
  }
}

// Builds, right here, every pad table the settings call for (outside run).
// A table the worker is building meanwhile is built again when it is done.
void buildPadsNow(Plugin* plugin) {
  PadWavetable* pads[OSCILLATOR_COUNT];
  const int32_t count = configurePatchPads(plugin->patch, pads, 0);
  for (int32_t i = 0; i < count; ++i) {
    pads[i]->dirty = 0;
    const int32_t k = oscillatorOf(plugin, pads[i]);
    if (plugin->padInFlight[k]) {
      plugin->padAgain[k] = true;
      continue;
    }
    buildSpare(plugin, jobFor(plugin, k));
    swapInSpare(plugin, k);
  }
}

void readControls(Plugin* plugin) {
  bool changed = false;
  const size_t count = plugin->ports.size();
  for (size_t i = 0; i < count; ++i) {
    const float* port = plugin->controls[i];
    if (!port) continue;
    const float v = *port;
    if (v == plugin->lastControl[i] || v != v) continue;
    plugin->lastControl[i] = v;
    const int32_t param = plugin->ports[i].param;
    const int byte = plugin->maps[i].byteFor(v);
    if (byte == plugin->bytes[param]) continue;
    applyByte(plugin, param, byte);
    changed = true;
  }
  if (changed) requestPads(plugin);
}

// ---- MIDI ----

void enqueue(Plugin* plugin, int64_t frame, const uint8_t* msg, uint32_t size) {
  if (size < 3 || plugin->queueCount == QUEUE_CAPACITY) return;
  const uint8_t type = msg[0] & 0xF0;
  const bool wanted =
      type == LV2_MIDI_MSG_NOTE_ON || type == LV2_MIDI_MSG_NOTE_OFF ||
      (type == LV2_MIDI_MSG_CONTROLLER && (msg[1] == CC_ALL_NOTES_OFF || msg[1] == CC_ALL_SOUND_OFF));
  if (!wanted) return;
  const int32_t slot = (plugin->queueHead + plugin->queueCount) % QUEUE_CAPACITY;
  plugin->queue[slot] =
      QueuedEvent{frame, type, static_cast<uint8_t>(msg[1] & 0x7F), static_cast<uint8_t>(msg[2] & 0x7F)};
  plugin->queueCount += 1;
}

// Host frame to the synthesizer's clock: the same frame at 44100 Hz, later
// by the resampler's look-ahead at other rates so no event comes too late.
int64_t synthFrameOf(const Plugin* plugin, int64_t hostFrame) {
  if (plugin->hostRate == SAMPLE_RATE) return hostFrame;
  return static_cast<int64_t>(static_cast<double>(hostFrame) * SAMPLE_RATE / plugin->hostRate) +
         plugin->aheadFrames;
}

void readMidi(Plugin* plugin, uint32_t sampleCount) {
  if (!plugin->midiIn) return;
  LV2_ATOM_SEQUENCE_FOREACH(plugin->midiIn, ev) {
    if (ev->body.type != plugin->midiEvent) continue;
    int64_t offset = ev->time.frames;
    if (offset < 0) offset = 0;
    if (offset > static_cast<int64_t>(sampleCount)) offset = sampleCount;
    enqueue(plugin, synthFrameOf(plugin, plugin->hostFrames + offset),
            reinterpret_cast<const uint8_t*>(ev + 1), ev->body.size);
  }
}

void applyEvent(Instrument* instrument, const QueuedEvent& e) {
  if (e.status == LV2_MIDI_MSG_NOTE_ON && e.data2 > 0) {
    instrument->noteOn(e.data1, e.data2);
  } else if (e.status == LV2_MIDI_MSG_NOTE_ON || e.status == LV2_MIDI_MSG_NOTE_OFF) {
    instrument->noteOff(e.data1);
  } else if (e.data1 == CC_ALL_NOTES_OFF) {
    for (int32_t note = 0; note < MIDI_NOTES; ++note) instrument->noteOff(static_cast<uint8_t>(note));
  } else {
    for (int32_t note = 0; note < MIDI_NOTES; ++note) instrument->noteOff(static_cast<uint8_t>(note));
    for (int32_t slot = 0; slot < instrument->slotsUsed; ++slot) resetVoice(instrument->voices[slot]);
  }
}

// ---- rendering ----

// The next 100-frame piece, after the events due at its first frame, as the
// program's sequencer hands them over between two pumps.
void renderPiece(Plugin* plugin) {
  while (plugin->queueCount > 0 && plugin->queue[plugin->queueHead].frame <= plugin->synthFrames) {
    applyEvent(plugin->instrument, plugin->queue[plugin->queueHead]);
    plugin->queueHead = (plugin->queueHead + 1) % QUEUE_CAPACITY;
    plugin->queueCount -= 1;
  }
  for (int32_t i = 0; i < PUMP_FRAMES; ++i) {
    plugin->pieceLeft[i] = 0.0f;
    plugin->pieceRight[i] = 0.0f;
  }
  plugin->instrument->render(StereoBlock{plugin->pieceLeft, plugin->pieceRight});
  plugin->synthFrames += PUMP_FRAMES;
  plugin->pieceUsed = 0;
}

void renderDirect(Plugin* plugin, float* left, float* right, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    if (plugin->pieceUsed == PUMP_FRAMES) renderPiece(plugin);
    uint32_t n = static_cast<uint32_t>(PUMP_FRAMES - plugin->pieceUsed);
    if (n > count - done) n = count - done;
    std::memcpy(left + done, plugin->pieceLeft + plugin->pieceUsed, n * sizeof(float));
    std::memcpy(right + done, plugin->pieceRight + plugin->pieceUsed, n * sizeof(float));
    plugin->pieceUsed += static_cast<int32_t>(n);
    done += n;
  }
}

#ifdef VORNADEL_LV2_RESAMPLE
// The resampler pulls whole pieces.
long pullPiece(void* handle, float** data) {
  Plugin* plugin = static_cast<Plugin*>(handle);
  renderPiece(plugin);
  for (int32_t i = 0; i < PUMP_FRAMES; ++i) {
    plugin->interleavedPiece[2 * i] = plugin->pieceLeft[i];
    plugin->interleavedPiece[2 * i + 1] = plugin->pieceRight[i];
  }
  plugin->pieceUsed = PUMP_FRAMES;
  *data = plugin->interleavedPiece;
  return PUMP_FRAMES;
}

void renderResampled(Plugin* plugin, float* left, float* right, uint32_t count) {
  const double ratio = plugin->hostRate / SAMPLE_RATE;
  uint32_t done = 0;
  while (done < count) {
    long n = count - done < static_cast<uint32_t>(RESAMPLE_CHUNK) ? static_cast<long>(count - done)
                                                                  : RESAMPLE_CHUNK;
    n = src_callback_read(plugin->resampler, ratio, n, plugin->interleavedOut);
    if (n <= 0) {
      for (; done < count; ++done) left[done] = right[done] = 0.0f;
      return;
    }
    for (long i = 0; i < n; ++i) {
      left[done + i] = plugin->interleavedOut[2 * i];
      right[done + i] = plugin->interleavedOut[2 * i + 1];
    }
    done += static_cast<uint32_t>(n);
  }
}

// The impulse a fresh resampler is fed, and how far ahead of its output it
// pulls input: both measured once, off the audio thread.
struct Probe {
  float piece[2 * PUMP_FRAMES];
  int64_t pulled;
  bool impulseSent;
};

long pullProbe(void* handle, float** data) {
  Probe* probe = static_cast<Probe*>(handle);
  std::memset(probe->piece, 0, sizeof probe->piece);
  if (!probe->impulseSent) probe->piece[0] = probe->piece[1] = 1.0f;
  probe->impulseSent = true;
  probe->pulled += PUMP_FRAMES;
  *data = probe->piece;
  return PUMP_FRAMES;
}

// libsamplerate: its callback interface pulls the synthesizer's own
// 100-frame pieces as the output needs them, and converting allocates nothing
// once the converter exists. Its medium sinc converter gives 97 dB of
// signal to noise over 90 % of the band; with the look-ahead that keeps notes
// on their steps the latency is 377 frames (7.9 ms) at 48000 Hz.
constexpr int RESAMPLER_QUALITY = SRC_SINC_MEDIUM_QUALITY;
constexpr int32_t PROBE_FRAMES = 4096;

// Sets the look-ahead and the latency the host is told about.
bool measureResampler(Plugin* plugin) {
  const double ratio = plugin->hostRate / SAMPLE_RATE;
  int error = 0;
  Probe probe{};
  SRC_STATE* state = src_callback_new(pullProbe, RESAMPLER_QUALITY, 2, &error, &probe);
  if (!state) return false;
  float out[2];
  double ahead = 0.0;
  int32_t peakAt = 0;
  float peak = 0.0f;
  for (int32_t h = 0; h < PROBE_FRAMES; ++h) {
    if (src_callback_read(state, ratio, 1, out) != 1) break;
    const double lead = static_cast<double>(probe.pulled) - (h + 1) / ratio;
    if (lead > ahead) ahead = lead;
    if (out[0] > peak) peak = out[0], peakAt = h;
  }
  src_delete(state);
  // One piece more than measured: a long read may pull one piece early.
  plugin->aheadFrames = static_cast<int64_t>(ahead) + 1 + PUMP_FRAMES;
  plugin->latency = static_cast<float>(peakAt + static_cast<int64_t>(plugin->aheadFrames * ratio + 0.5));
  int created = 0;
  plugin->resampler = src_callback_new(pullPiece, RESAMPLER_QUALITY, 2, &created, plugin);
  return plugin->resampler != nullptr;
}
#endif

// ---- the descriptor's functions ----

Instrument* createInstrument() {
  // Zeroed before construction, as the program makes its Instruments.
  Instrument* memory = heapArray<Instrument>(1);
  Instrument* instrument = new (memory) Instrument();
  instrument->setSampleRate();
  return instrument;
}

// Everything the audio path would otherwise make on first use: the effect
// scratch, the delay lines (whether or not the delay is on now), and
// pad tables for every oscillator and its spare.
void prepareInstrument(Plugin* plugin) {
  Instrument* instrument = plugin->instrument;
  prepareForPlayback(instrument);
  prepareDelay(plugin->patch->delay, instrument->effects[0]->delay, instrument->sampleRate);
  for (int32_t k = 0; k < OSCILLATOR_COUNT; ++k) {
    PadWavetable* pad = &plugin->patch->oscillators[k]->pad;
    padConfigure(pad, 0, 0.0f, 0.0f, 0.0f, 0.0f, SAMPLE_RATE);
    pad->profile = -1;  // the first real settings count as a change
    pad->dirty = 0;
    initPadWavetable(&plugin->spare[k]);
    padConfigure(&plugin->spare[k], 0, 0.0f, 0.0f, 0.0f, 0.0f, SAMPLE_RATE);
    plugin->spare[k].dirty = 0;
  }
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) {
  LV2_URID_Map* map = nullptr;
  LV2_Worker_Schedule* schedule = nullptr;
  for (int i = 0; features && features[i]; ++i) {
    if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
      map = static_cast<LV2_URID_Map*>(features[i]->data);
    if (std::strcmp(features[i]->URI, LV2_WORKER__schedule) == 0)
      schedule = static_cast<LV2_Worker_Schedule*>(features[i]->data);
  }
  if (!map || !(rate > 0.0)) return nullptr;
#ifndef VORNADEL_LV2_RESAMPLE
  if (rate != SAMPLE_RATE) return nullptr;  // this build has no resampler
#endif
  SynthPrecision precision;
  Plugin* plugin = new (std::nothrow) Plugin();
  if (!plugin) return nullptr;
  plugin->map = map;
  plugin->schedule = schedule;
  plugin->midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
  plugin->atomChunk = map->map(map->handle, LV2_ATOM__Chunk);
  plugin->positions = map->map(map->handle, POSITIONS_URI);
  plugin->hostRate = rate;
  plugin->ports = lv2port::paramPorts();
  for (const ParamPort& port : plugin->ports) plugin->maps.emplace_back(port);
  plugin->controls.assign(plugin->ports.size(), nullptr);
  plugin->lastControl.assign(plugin->ports.size(), __builtin_nanf(""));
  plugin->instrument = createInstrument();
  plugin->patch = plugin->instrument->patches[0];
  for (int32_t i = 0; i < PARAM_COUNT; ++i) applyByte(plugin, i, 0);
  prepareInstrument(plugin);
#ifdef VORNADEL_LV2_RESAMPLE
  if (rate != SAMPLE_RATE && !measureResampler(plugin)) {
    delete plugin;
    return nullptr;
  }
#endif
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
  const uint32_t i = port - lv2port::FIRST_PARAM;
  if (i < plugin->controls.size()) plugin->controls[i] = static_cast<const float*>(data);
}

void activate(LV2_Handle handle) {
  Plugin* plugin = static_cast<Plugin*>(handle);
  plugin->queueHead = 0;
  plugin->queueCount = 0;
}

void run(LV2_Handle handle, uint32_t sampleCount) {
  Plugin* plugin = static_cast<Plugin*>(handle);
  SynthPrecision precision;
  readControls(plugin);
  readMidi(plugin, sampleCount);
  if (plugin->latencyOut) *plugin->latencyOut = plugin->latency;
  if (plugin->outLeft && plugin->outRight && sampleCount > 0) {
#ifdef VORNADEL_LV2_RESAMPLE
    if (plugin->resampler)
      renderResampled(plugin, plugin->outLeft, plugin->outRight, sampleCount);
    else
#endif
      renderDirect(plugin, plugin->outLeft, plugin->outRight, sampleCount);
  }
  plugin->hostFrames += sampleCount;
}

void cleanup(LV2_Handle handle) {
  Plugin* plugin = static_cast<Plugin*>(handle);
#ifdef VORNADEL_LV2_RESAMPLE
  if (plugin->resampler) src_delete(plugin->resampler);
#endif
  // The Instrument stays: the synthesizer's objects live on its heap for
  // the life of the process and have no teardown.
  delete plugin;
}

// ---- worker ----

LV2_Worker_Status work(LV2_Handle handle, LV2_Worker_Respond_Function respond,
                       LV2_Worker_Respond_Handle respondHandle, uint32_t size, const void* data) {
  Plugin* plugin = static_cast<Plugin*>(handle);
  if (size != sizeof(PadJob)) return LV2_WORKER_ERR_UNKNOWN;
  PadJob job;
  std::memcpy(&job, data, sizeof job);
  if (job.oscillator < 0 || job.oscillator >= OSCILLATOR_COUNT) return LV2_WORKER_ERR_UNKNOWN;
  {
    SynthPrecision precision;
    buildSpare(plugin, job);
  }
  return respond(respondHandle, sizeof job, &job);
}

LV2_Worker_Status workResponse(LV2_Handle handle, uint32_t size, const void* data) {
  Plugin* plugin = static_cast<Plugin*>(handle);
  if (size != sizeof(PadJob)) return LV2_WORKER_ERR_UNKNOWN;
  PadJob job;
  std::memcpy(&job, data, sizeof job);
  const int32_t k = job.oscillator;
  swapInSpare(plugin, k);
  plugin->padInFlight[k] = false;
  if (plugin->padAgain[k]) {
    plugin->padAgain[k] = false;
    schedulePad(plugin, k);
  }
  return LV2_WORKER_SUCCESS;
}

// ---- state: the preset positions of every parameter ----

LV2_State_Status saveState(LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle stateHandle,
                           uint32_t, const LV2_Feature* const*) {
  Plugin* plugin = static_cast<Plugin*>(handle);
  return store(stateHandle, plugin->positions, plugin->bytes, sizeof plugin->bytes, plugin->atomChunk,
               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status restoreState(LV2_Handle handle, LV2_State_Retrieve_Function retrieve,
                              LV2_State_Handle stateHandle, uint32_t, const LV2_Feature* const*) {
  Plugin* plugin = static_cast<Plugin*>(handle);
  size_t size = 0;
  uint32_t type = 0;
  uint32_t flags = 0;
  const void* value = retrieve(stateHandle, plugin->positions, &size, &type, &flags);
  if (!value) return LV2_STATE_SUCCESS;  // nothing saved: the ports carry the values
  if (size != sizeof plugin->bytes || type != plugin->atomChunk) return LV2_STATE_ERR_BAD_TYPE;
  const uint8_t* bytes = static_cast<const uint8_t*>(value);
  for (size_t i = 0; i < size; ++i)
    if (bytes[i] > PRESET_BYTE_MAX) return LV2_STATE_ERR_BAD_TYPE;
  SynthPrecision precision;
  for (int32_t i = 0; i < PARAM_COUNT; ++i) applyByte(plugin, i, bytes[i]);
  buildPadsNow(plugin);
  // The state wins over the values the control ports hold now; a control
  // the host moves later takes over again.
  for (size_t i = 0; i < plugin->controls.size(); ++i)
    if (plugin->controls[i]) plugin->lastControl[i] = *plugin->controls[i];
  return LV2_STATE_SUCCESS;
}

const void* extensionData(const char* uri) {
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
  return index == 0 ? &DESCRIPTOR : nullptr;
}
