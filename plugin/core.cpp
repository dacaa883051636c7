#include "plugin/core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/pads.h"
#include "data/preset_data.h"
#include "dsp/delay.h"
#include "plugin/pad_thread.h"
#include "plugin/resampler.h"
#include "records/preset_bytes.h"
#include "records/tables.h"
#include "sources/oscillator.h"
#include "support/detmath.h"
#include "support/runtime.h"
#include "synth/instrument_render.h"
#include "synth/restart.h"
#include "synth/voice.h"
#include "synth/warmup.h"
#include "tools/presetc.h"

namespace plugincore {
namespace {

constexpr uint8_t MIDI_NOTE_OFF = 0x80;
constexpr uint8_t MIDI_NOTE_ON = 0x90;
constexpr uint8_t MIDI_CONTROLLER = 0xB0;
constexpr uint8_t CC_ALL_SOUND_OFF = 120;
constexpr uint8_t CC_ALL_NOTES_OFF = 123;
constexpr int32_t MIDI_NOTES = 128;
constexpr double MIDI_VELOCITY_MAX = 127.0;

Instrument* createInstrument() {
  // Zeroed before construction, as the program makes its Instruments.
  Instrument* memory = heapArray<Instrument>(1);
  if (!memory) return nullptr;
  Instrument* instrument = new (memory) Instrument();
  instrument->setSampleRate();
  return instrument;
}

// Builds a pad table for the job into `pad` (any thread but the one that
// plays `pad`'s table meanwhile).
void buildInto(PadWavetable* pad, const PadJob& job) {
  pad->profile = job.profile;
  pad->bandwidth = job.bandwidth;
  pad->bandwidthScale = job.bandwidthScale;
  pad->rolloff = job.rolloff;
  pad->harmonics = job.harmonics;
  pad->sampleRate = SAMPLE_RATE;
  pad->dirty = 1;
  padRebuild(pad);
}

PadJob settingsOf(const PadWavetable& pad, int32_t k) {
  return PadJob{k, pad.profile, pad.bandwidth, pad.bandwidthScale, pad.rolloff, pad.harmonics};
}

void swapTables(PadWavetable* a, PadWavetable* b) {
  float* table = a->table;
  a->table = b->table;
  b->table = table;
}

void setBytes(ParamBank* bank, const uint8_t* bytes) {
  for (int32_t i = 0; i < PARAM_COUNT; ++i) setPosition(bank, i, presetPosition(bytes[i]));
}

}  // namespace

uint8_t midiVelocity(double velocity) {
  const double v = velocity * MIDI_VELOCITY_MAX + 0.5;
  if (!(v >= 1.0)) return 1;
  return v > MIDI_VELOCITY_MAX ? static_cast<uint8_t>(MIDI_VELOCITY_MAX) : static_cast<uint8_t>(v);
}

void valueText(const lv2port::ParamPort& port, double value, char* text, size_t size) {
  const long whole = static_cast<long>(value < 0.0 ? value - 0.5 : value + 0.5);
  if (isChoice(port.face.kind) && whole >= 0 && whole < static_cast<long>(port.face.words.size()))
    std::snprintf(text, size, "%s", port.face.words[static_cast<size_t>(whole)].c_str());
  else
    std::snprintf(text, size, "%s%s%s", lv2port::turtleNumber(port, static_cast<float>(value)).c_str(),
                  port.unit ? " " : "", port.unit ? port.unit : "");
}

bool valueFromText(const lv2port::ParamPort& port, const char* text, double* value) {
  for (size_t w = 0; w < port.face.words.size(); ++w)
    if (isChoice(port.face.kind) && port.face.words[w] == text) {
      *value = static_cast<double>(w);
      return true;
    }
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return end != text;
}

Core* Core::create(double rate) {
  if (!(rate > 0.0)) return nullptr;
#ifndef VORNADEL_RESAMPLE
  if (rate != SAMPLE_RATE) return nullptr;  // this build has no resampler
#endif
  PrecisionScope precision;
  Core* core = new (std::nothrow) Core(rate);
  if (core && !core->prepare()) {
    delete core;
    return nullptr;
  }
  return core;
}

bool Core::remake(Core** core, double rate) {
  if (*core && (*core)->hostRate_ == rate) return true;
  Core* made = create(rate);
  if (!made) return false;
  if (*core) made->restoreState((*core)->saveState(), nullptr);
  if (*core && (*core)->padThread_) made->startPadThread();
  delete *core;
  *core = made;
  return true;
}

Core::Core(double rate) : hostRate_(rate) {}

// Everything the audio path would otherwise make on first use: the effect
// scratch, the delay lines (whether or not the delay is on now), pad tables
// for every oscillator and its spare, and the Patch a restore builds in.
bool Core::prepare() {
  ports_ = lv2port::paramPorts();
  for (const lv2port::ParamPort& port : ports_) maps_.emplace_back(port);
  instrument_ = createInstrument();
  restorePatch_ = createPatch();
  if (!instrument_ || !restorePatch_) return false;
  patch_ = instrument_->patches[0];
  for (int32_t i = 0; i < PARAM_COUNT; ++i) applyByte(i, 0);
  prepareForPlayback(instrument_);
  prepareDelay(patch_->delay, instrument_->effects[0]->delay, instrument_->sampleRate);
  for (int32_t k = 0; k < OSCILLATOR_COUNT; ++k) {
    PadWavetable* pad = &patch_->oscillators[k]->pad;
    padConfigure(pad, 0, 0.0f, 0.0f, 0.0f, 0.0f, SAMPLE_RATE);
    pad->profile = -1;  // the first real settings count as a change
    pad->dirty = 0;
    tableFor_[k] = settingsOf(*pad, k);
    initPadWavetable(&spare_[k]);
    padConfigure(&spare_[k], 0, 0.0f, 0.0f, 0.0f, 0.0f, SAMPLE_RATE);
    spare_[k].dirty = 0;
  }
  padsMoved_ = true;
  if (hostRate_ != SAMPLE_RATE) {
    resampler_ = Resampler::create(hostRate_, pullPiece, this);
    if (!resampler_) return false;
    aheadFrames_ = resampler_->aheadFrames();
    latency_ = resampler_->latency();
  }
  return true;
}

// Everything goes back: a host that loads and removes the plugin keeps nothing.
Core::~Core() {
  delete padThread_;  // before the spare tables it may be building into
  delete resampler_;
  for (PadWavetable& spare : spare_) releasePadWavetable(&spare);
  destroyPatch(restorePatch_);
  destroyInstrument(instrument_);
}

// ---- parameters ----

void Core::applyByte(int32_t param, int byte) {
  bytes_[param] = static_cast<uint8_t>(byte);
  shown_[param].store(static_cast<uint8_t>(byte), std::memory_order_relaxed);
  setPosition(patch_->params, param, presetPosition(byte));
}

int Core::portOf(int param) const {
  for (size_t i = 0; i < ports_.size(); ++i)
    if (ports_[i].param == param) return static_cast<int>(i);
  return -1;
}

float Core::paramValue(size_t port) const {
  if (port >= ports_.size()) return 0.0f;
  return lv2port::portValue(ports_[port], shown_[ports_[port].param].load(std::memory_order_relaxed));
}

void Core::setParam(size_t port, float value) {
  if (port >= ports_.size()) return;
  const lv2port::ParamPort& p = ports_[port];
  // Clamped before any conversion: a float far outside an integer's range
  // has no integer to become.
  if (value != value) value = p.defaultValue;
  if (value < p.minimum) value = p.minimum;
  if (value > p.maximum) value = p.maximum;
  const int byte = maps_[port].byteFor(value);
  if (byte == bytes_[p.param]) return;
  applyByte(p.param, byte);
  padsMoved_ = true;
}

// ---- pad tables ----

PadJob Core::wantedPad(int32_t k) const { return settingsOf(patch_->oscillators[k]->pad, k); }

void Core::schedulePad(int32_t k) {
  const PadJob job = wantedPad(k);
  if (inFlight_[k]) return;  // its answer comes first, then this is looked at again
  if (worker_ && worker_->schedule(job)) {
    inFlight_[k] = true;
    return;
  }
  // A host without a worker: the build happens here, as it must somewhere.
  buildInto(&spare_[k], job);
  swapTables(&patch_->oscillators[k]->pad, &spare_[k]);
  tableFor_[k] = job;
}

// The pad tables whose settings moved go to the worker; the old table plays
// until the new one is swapped in.
void Core::requestPads() {
  padsMoved_ = false;
  PadWavetable* pads[OSCILLATOR_COUNT];
  const int32_t count = configurePatchPads(patch_, pads, 0);
  for (int32_t i = 0; i < count; ++i) pads[i]->dirty = 0;
  for (int32_t k = 0; k < OSCILLATOR_COUNT; ++k)
    if (intValue(patch_->params, param::oscBase(k) + param::OSC_WAVEFORM) == WAVE_PAD &&
        !(tableFor_[k] == wantedPad(k)))
      schedulePad(k);
}

void Core::buildPad(const PadJob& job) {
  if (job.oscillator < 0 || job.oscillator >= OSCILLATOR_COUNT) return;
  PrecisionScope precision;
  buildInto(&spare_[job.oscillator], job);
}

bool Core::startPadThread() {
  if (!padThread_) padThread_ = PadThread::start(this);
  if (padThread_) worker_ = padThread_;
  return padThread_ != nullptr;
}

void Core::padBuilt(const PadJob& job) {
  const int32_t k = job.oscillator;
  if (k < 0 || k >= OSCILLATOR_COUNT || !inFlight_[k]) return;
  inFlight_[k] = false;
  // Settings that moved on meanwhile make the table a stale one.
  if (job == wantedPad(k)) {
    swapTables(&patch_->oscillators[k]->pad, &spare_[k]);
    tableFor_[k] = job;
  }
  padsMoved_ = true;
}

// ---- state ----

// A restored state the audio thread has not taken yet is the state already:
// a host that restores and then saves (or changes the rate, which makes a new
// core from the saved text) before the first block keeps it.
std::string Core::saveState() const {
  presetc::Table table{};
  while (restoring_.test_and_set(std::memory_order_acquire)) {
  }
  const bool pending = mail_.load(std::memory_order_acquire) == READY;
  for (int32_t i = 0; i < PARAM_COUNT; ++i)
    table.bytes[PRESET_INSTRUMENTS * i] = pending ? mailBytes_[i] : shown_[i].load(std::memory_order_relaxed);
  restoring_.clear(std::memory_order_release);
  return presetc::dumpInstrument(table, 0);
}

bool Core::restoreState(const std::string& text, std::string* error) {
  const presetc::CompileResult result = presetc::compile({presetc::SourceFile{"state", text}});
  int column = -1;
  for (int j = 0; j < PRESET_INSTRUMENTS && column < 0; ++j)
    if (result.defined[j]) column = j;
  if (!result.ok || column < 0) {
    if (error) {
      *error = "state: no preset";
      for (const presetc::Diagnostic& d : result.diagnostics)
        if (d.error) {
          *error = presetc::formatDiagnostic(d);
          break;
        }
    }
    return false;
  }
  uint8_t bytes[PARAM_COUNT];
  for (int32_t i = 0; i < PARAM_COUNT; ++i) bytes[i] = result.table.bytes[PRESET_INSTRUMENTS * i + column];
  return restorePositions(bytes, sizeof bytes);
}

const char* factoryPresetName(int index) {
  static const char* const NAMES[] = {VORNADEL_PRESET_NAMES};
  static_assert(sizeof NAMES / sizeof *NAMES == PRESET_INSTRUMENTS, "one name per instrument");
  return index >= 0 && index < PRESET_INSTRUMENTS ? NAMES[index] : nullptr;
}

bool Core::loadFactoryPreset(int index) {
  if (index < 0 || index >= PRESET_INSTRUMENTS) return false;
  uint8_t bytes[PARAM_COUNT];
  for (int32_t i = 0; i < PARAM_COUNT; ++i) bytes[i] = PRESET_TABLE[PRESET_INSTRUMENTS * i + index];
  return restorePositions(bytes, sizeof bytes);
}

// Off the audio thread: the pad tables the state calls for are built here,
// in the restore Patch, and the audio thread swaps them in with the values.
bool Core::restorePositions(const uint8_t* bytes, size_t size) {
  if (presetBytesFault(bytes, size, PARAM_COUNT).any()) return false;
  while (restoring_.test_and_set(std::memory_order_acquire)) {
  }
  // Take back a state the audio thread has not taken; wait while it takes
  // one (it only copies the values and swaps table pointers).
  for (;;) {
    int expected = READY;
    if (mail_.compare_exchange_strong(expected, FREE, std::memory_order_acquire)) break;
    if (expected == FREE) break;  // the failed exchange read it with acquire order
  }
  PrecisionScope precision;
  std::memcpy(mailBytes_, bytes, PARAM_COUNT);
  // A host reads the values back as soon as the load returns (a CLAP host on
  // its rescan, a VST3 host after a program change), before the audio takes them.
  for (int32_t i = 0; i < PARAM_COUNT; ++i) shown_[i].store(mailBytes_[i], std::memory_order_relaxed);
  setBytes(restorePatch_->params, mailBytes_);
  PadWavetable* pads[OSCILLATOR_COUNT];
  const int32_t count = configurePatchPads(restorePatch_, pads, 0);
  for (int32_t i = 0; i < count; ++i) padRebuild(pads[i]);
  mail_.store(READY, std::memory_order_release);
  restoring_.clear(std::memory_order_release);
  return true;
}

bool Core::takeRestoredState() {
  int expected = READY;
  if (!mail_.compare_exchange_strong(expected, TAKING, std::memory_order_acquire)) return false;
  for (int32_t i = 0; i < PARAM_COUNT; ++i) applyByte(i, mailBytes_[i]);
  PadWavetable* pads[OSCILLATOR_COUNT];
  const int32_t count = configurePatchPads(patch_, pads, 0);
  for (int32_t i = 0; i < count; ++i) pads[i]->dirty = 0;
  for (int32_t k = 0; k < OSCILLATOR_COUNT; ++k) {
    PadWavetable* built = &restorePatch_->oscillators[k]->pad;
    const PadJob wanted = wantedPad(k);
    if (!built->table || !(settingsOf(*built, k) == wanted) || tableFor_[k] == wanted) continue;
    swapTables(&patch_->oscillators[k]->pad, built);
    tableFor_[k] = wanted;
    built->profile = -1;  // it holds the old table now: the next restore builds again
  }
  padsMoved_ = true;
  mail_.store(FREE, std::memory_order_release);
  return true;
}

// ---- MIDI ----

void Core::enqueue(int64_t frame, uint8_t status, uint8_t data1, uint8_t data2) {
  if (queueCount_ == QUEUE_CAPACITY) applyHead();
  const int32_t slot = (queueHead_ + queueCount_) % QUEUE_CAPACITY;
  queue_[slot] = QueuedEvent{frame, status, data1, data2};
  queueCount_ += 1;
}

void Core::applyHead() {
  const QueuedEvent& e = queue_[queueHead_];
  Instrument* instrument = instrument_;
  if (e.status == MIDI_NOTE_ON && e.data2 > 0) {
    instrument->noteOn(e.data1, e.data2);
  } else if (e.status == MIDI_NOTE_ON || e.status == MIDI_NOTE_OFF) {
    instrument->noteOff(e.data1);
  } else if (e.data1 == CC_ALL_NOTES_OFF) {
    for (int32_t note = 0; note < MIDI_NOTES; ++note) instrument->noteOff(static_cast<uint8_t>(note));
  } else {
    // All sound off: the voices, the echo and the reverb tails end here;
    // the 256-frame block under way is dropped, so the next piece is silent.
    restartInstrument(instrument);
  }
  queueHead_ = (queueHead_ + 1) % QUEUE_CAPACITY;
  queueCount_ -= 1;
}

void Core::midi(uint32_t offset, const uint8_t* msg, uint32_t size) {
  if (size < 3) return;
  const uint8_t type = msg[0] & 0xF0;
  const uint8_t data1 = msg[1] & 0x7F;
  const bool note = type == MIDI_NOTE_ON || type == MIDI_NOTE_OFF;
  // The pitch table ends at note 119 (the notes above would all sound at
  // its pitch): those notes are left out.
  if (note && data1 >= PITCH_TABLE_SIZE) return;
  if (!note && !(type == MIDI_CONTROLLER && (data1 == CC_ALL_NOTES_OFF || data1 == CC_ALL_SOUND_OFF))) return;
  if (offset > runCount_) offset = runCount_;
  // A full queue: the output up to this event first, which applies every
  // event due by then; only if it is still full does the oldest go early.
  if (queueCount_ == QUEUE_CAPACITY) renderUpTo(offset);
  enqueue(synthFrameOf(hostFrames_ + offset), type, data1, static_cast<uint8_t>(msg[2] & 0x7F));
}

// Host frame to the synthesizer's clock: the same frame at 44100 Hz, later
// by the resampler's look-ahead at other rates so no event comes too late.
int64_t Core::synthFrameOf(int64_t hostFrame) const {
  if (hostRate_ == SAMPLE_RATE) return hostFrame;
  return static_cast<int64_t>(static_cast<double>(hostFrame) * SAMPLE_RATE / hostRate_) + aheadFrames_;
}

// ---- transport ----

// The instrument restarts where the song starts: when the transport starts
// rolling, or jumps while rolling, the Instrument is put back to a new one's
// state and its clock set to the song's frame, so from the song's frame 0 the
// output is the program's whatever ran before (pre-roll, idle cycles, other
// notes). A start at a later frame puts the steps on the song's 100-frame grid
// from there, but the notes before it are not replayed: what sounds from that
// frame on is exact once every note still sounding there started after it (the
// renderer's --from replays the song from its start instead). Without a
// transport the clock starts at activation.
void Core::transport(uint32_t offset, int64_t songFrame, bool rolling) {
  if (offset > runCount_) offset = runCount_;
  const int64_t here = hostFrames_ + offset;
  const int64_t expected = rolling_ ? songBase_ + here : songBase_;
  const bool start = rolling && (!rolling_ || songFrame != expected);
  rolling_ = rolling;
  songBase_ = rolling ? songFrame - here : songFrame;
  if (!start) return;
  renderUpTo(offset);
  restartAt(songFrame);
  hostFrames_ = songFrame - offset;
  songBase_ = 0;
}

void Core::restartAt(int64_t songFrame) {
  restartInstrument(instrument_);
  queueHead_ = 0;
  queueCount_ = 0;
  const int64_t synthFrame =
      hostRate_ == SAMPLE_RATE
          ? songFrame
          : static_cast<int64_t>(static_cast<double>(songFrame) * SAMPLE_RATE / hostRate_);
  synthFrames_ = synthFrame - synthFrame % PUMP_FRAMES;
  pieceUsed_ = PUMP_FRAMES;
  if (resampler_) {
    resampler_->reset();
    return;
  }
  if (synthFrame % PUMP_FRAMES != 0) {
    renderPiece();
    pieceUsed_ = static_cast<int32_t>(synthFrame % PUMP_FRAMES);
  }
}

void Core::activate() {
  restartAt(0);
  hostFrames_ = 0;
  rolling_ = false;
  songBase_ = 0;
}

// ---- rendering ----

// The next 100-frame piece, after the events due at its first frame, as the
// program's sequencer hands them over between two pumps.
void Core::renderPiece() {
  if (padsMoved_) requestPads();
  while (queueCount_ > 0 && queue_[queueHead_].frame <= synthFrames_) applyHead();
  for (int32_t i = 0; i < PUMP_FRAMES; ++i) {
    pieceLeft_[i] = 0.0f;
    pieceRight_[i] = 0.0f;
  }
  instrument_->render(StereoBlock{pieceLeft_, pieceRight_});
  synthFrames_ += PUMP_FRAMES;
  pieceUsed_ = 0;
}

void Core::renderDirect(float* left, float* right, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    if (pieceUsed_ == PUMP_FRAMES) renderPiece();
    uint32_t n = static_cast<uint32_t>(PUMP_FRAMES - pieceUsed_);
    if (n > count - done) n = count - done;
    std::memcpy(left + done, pieceLeft_ + pieceUsed_, n * sizeof(float));
    std::memcpy(right + done, pieceRight_ + pieceUsed_, n * sizeof(float));
    pieceUsed_ += static_cast<int32_t>(n);
    done += n;
  }
}

void Core::renderUpTo(uint32_t offset) {
  if (offset <= runDone_ || !outLeft_ || !outRight_) return;
  const uint32_t n = offset - runDone_;
  if (resampler_)
    renderResampled(outLeft_ + runDone_, outRight_ + runDone_, n);
  else
    renderDirect(outLeft_ + runDone_, outRight_ + runDone_, n);
  runDone_ = offset;
}

bool Core::beginRun(float* left, float* right, uint32_t count) {
  outLeft_ = left;
  outRight_ = right;
  runCount_ = count;
  runDone_ = 0;
  if (padThread_) padThread_->deliver();
  return mail_.load(std::memory_order_relaxed) == READY && takeRestoredState();
}

void Core::endRun() {
  // Settings moved in a run without frames still start their pad builds.
  if (padsMoved_) requestPads();
  renderUpTo(runCount_);
  hostFrames_ += runCount_;
  outLeft_ = outRight_ = nullptr;
  runCount_ = runDone_ = 0;
}

// The resampler pulls whole pieces.
void Core::pullPiece(void* handle, float* piece) {
  Core* core = static_cast<Core*>(handle);
  core->renderPiece();
  for (int32_t i = 0; i < PUMP_FRAMES; ++i) {
    piece[2 * i] = core->pieceLeft_[i];
    piece[2 * i + 1] = core->pieceRight_[i];
  }
  core->pieceUsed_ = PUMP_FRAMES;
}

void Core::renderResampled(float* left, float* right, uint32_t count) {
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = count - done < Resampler::READ_CHUNK ? count - done : Resampler::READ_CHUNK;
    resampler_->read(interleavedOut_, n);
    for (uint32_t i = 0; i < n; ++i) {
      left[done + i] = interleavedOut_[2 * i];
      right[done + i] = interleavedOut_[2 * i + 1];
    }
    done += n;
  }
}

}  // namespace plugincore
