// The instrument every plugin format wraps: one Instrument of the program,
// fed by MIDI and by the parameter table, played in the program's rhythm:
// 100-frame pieces cut from 256-frame blocks, each note applied at the first
// 100-frame step at or after its frame. At 44100 Hz the output is the
// program's, bit for bit, whatever the host's block sizes; at other rates it
// goes through a resampler. The formats (LV2, CLAP, VST3) only translate
// their host's calls into the calls below.
//
// Threads: the audio calls come from one audio thread at a time; buildPad
// from any worker thread; the state calls from any other thread, also while
// audio runs. The audio calls allocate nothing and take no lock.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "plugin/ports.h"
#include "plugin/resampler.h"
#include "records/constants.h"
#include "records/params.h"
#include "records/records.h"
#include "sources/pad.h"
#include "support/detmath.h"
#include "support/precision_scope.h"

struct Instrument;
struct Patch;

namespace plugincore {

// One pad wavetable build: the oscillator and the settings it is built from.
struct PadJob {
  int32_t oscillator;
  int32_t profile;
  float bandwidth;
  float bandwidthScale;
  float rolloff;
  float harmonics;
  bool operator==(const PadJob&) const = default;
};

class PadThread;

// A format's way to run a pad build off the audio thread: `schedule` hands
// the job to a worker that calls Core::buildPad and then, on the audio
// thread again, Core::padBuilt. False: the core builds it itself.
class PadWorker {
 public:
  virtual bool schedule(const PadJob& job) = 0;

 protected:
  ~PadWorker() = default;
};

// MIDI events waiting for their step. A run with more events than this
// applies the oldest waiting event at once (up to one step early) to make
// room: no event, note-off or other, is ever dropped.
constexpr int32_t QUEUE_CAPACITY = 4096;

struct QueuedEvent {
  int64_t frame;  // on the synthesizer's 44100 Hz clock
  uint8_t status;
  uint8_t data1;
  uint8_t data2;
};

// The song's instruments as every format's factory presets, named after
// their preset files ("06-pad"); null past the last of PRESET_INSTRUMENTS.
const char* factoryPresetName(int index);

// A format's note velocity (0..1) as MIDI's 1..127: a note-on is never a note-off.
uint8_t midiVelocity(double velocity);
// A parameter value as a host shows it (a choice's word, else the number
// and its unit), and back; false when the text is neither.
void valueText(const lv2port::ParamPort& port, double value, char* text, size_t size);
bool valueFromText(const lv2port::ParamPort& port, const char* text, double* value);

class Core {
 public:
  // Null when the rate cannot be played (or memory is short).
  static Core* create(double rate);
  // `*core` (which may be null) made for `rate`, keeping its parameters:
  // they go over as preset text. False, with `*core` unchanged, when the
  // rate cannot be played.
  static bool remake(Core** core, double rate);
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  // ---- any thread ----
  const std::vector<lv2port::ParamPort>& params() const { return ports_; }
  // The value parameter `port` shows now (the nearest preset position).
  float paramValue(size_t port) const;
  // The port of a parameter table row, or -1: the row is every format's
  // stable parameter id.
  int portOf(int param) const;
  double rate() const { return hostRate_; }
  // Host frames the output lags behind the notes (0 at 44100 Hz).
  double latency() const { return latency_; }

  // ---- state, off the audio thread ----
  // The parameters as preset text (music/presets/README.md).
  std::string saveState() const;
  // Preset text in; false with `error` set when it does not compile. The
  // new values take over at the next audio block, with their pad tables
  // built here first; paramValue shows them at once.
  bool restoreState(const std::string& text, std::string* error);
  // One preset position per parameter, in the parameter table's order.
  bool restorePositions(const uint8_t* bytes, size_t size);
  bool loadFactoryPreset(int index);

  // ---- worker ----
  void buildPad(const PadJob& job);

  // ---- off the audio thread ----
  // For hosts that lend no worker: a thread of the core's own builds the
  // pad tables from now on (it goes over to a remade core). False: none
  // could be made, and the builds stay on the audio thread.
  bool startPadThread();

  // ---- audio thread ----
  void setPadWorker(PadWorker* worker) { worker_ = worker; }
  // A new start: silent, waiting events gone, the clock at 0.
  void activate();
  // Any float: clamped into the range, NaN gives the default.
  void setParam(size_t port, float value);
  // One host block: begin, the events in time order, end.
  // True when a restored state took over at this block.
  bool beginRun(float* left, float* right, uint32_t count);
  void midi(uint32_t offset, const uint8_t* message, uint32_t size);
  // The host's transport at `offset`: the song frame there and whether it
  // rolls. A start (or a jump while rolling) restarts the instrument with
  // its clock on the song's frame (see the .cpp).
  void transport(uint32_t offset, int64_t songFrame, bool rolling);
  void endRun();
  void padBuilt(const PadJob& job);

 private:
  explicit Core(double rate);
  bool prepare();
  void applyByte(int32_t param, int byte);
  PadJob wantedPad(int32_t k) const;
  void schedulePad(int32_t k);
  void requestPads();
  bool takeRestoredState();
  void enqueue(int64_t frame, uint8_t status, uint8_t data1, uint8_t data2);
  void applyHead();
  void renderPiece();
  void renderUpTo(uint32_t offset);
  void renderDirect(float* left, float* right, uint32_t count);
  void restartAt(int64_t synthFrame);
  int64_t synthFrameOf(int64_t hostFrame) const;
  void renderResampled(float* left, float* right, uint32_t count);
  static void pullPiece(void* handle, float* piece);

  Instrument* instrument_ = nullptr;
  Patch* patch_ = nullptr;
  std::vector<lv2port::ParamPort> ports_;
  std::vector<lv2port::PositionMap> maps_;
  uint8_t bytes_[PARAM_COUNT] = {};               // audio thread
  std::atomic<uint8_t> shown_[PARAM_COUNT] = {};  // the same, for other threads

  // The piece being handed out; `pieceUsed_` frames of it are gone.
  float pieceLeft_[PUMP_FRAMES] = {};
  float pieceRight_[PUMP_FRAMES] = {};
  int32_t pieceUsed_ = PUMP_FRAMES;
  int64_t synthFrames_ = 0;  // frames the Instrument has rendered
  int64_t hostFrames_ = 0;   // host frames handed out since the clock's start

  QueuedEvent queue_[QUEUE_CAPACITY];
  int32_t queueHead_ = 0;
  int32_t queueCount_ = 0;

  // The block under way.
  float* outLeft_ = nullptr;
  float* outRight_ = nullptr;
  uint32_t runCount_ = 0;
  uint32_t runDone_ = 0;

  // The transport as last reported: the song frame is songBase_ plus the
  // host frame while it rolls, songBase_ while it stands.
  bool rolling_ = false;
  int64_t songBase_ = 0;

  double hostRate_ = SAMPLE_RATE;
  int64_t aheadFrames_ = 0;  // events move this much later on the synthesizer's clock when resampling
  double latency_ = 0.0;
  Resampler* resampler_ = nullptr;  // null at 44100 Hz
  float interleavedOut_[2 * Resampler::READ_CHUNK] = {};

  // Pad tables. The live ones belong to the audio thread; `spare_[k]` to
  // the worker while a job for k is in flight; `tableFor_[k]` is what the
  // live table of k was built for.
  PadWorker* worker_ = nullptr;
  PadThread* padThread_ = nullptr;
  PadWavetable spare_[OSCILLATOR_COUNT] = {};
  PadJob tableFor_[OSCILLATOR_COUNT] = {};
  bool inFlight_[OSCILLATOR_COUNT] = {};
  bool padsMoved_ = false;

  // A restored state on its way to the audio thread: the restoring thread
  // fills it while it is FREE and marks it READY; the audio thread takes it
  // (TAKING) at the start of a block and frees it again. The restoring
  // thread builds the pad tables into `restorePatch_`, whose tables the
  // audio thread swaps in.
  enum MailState : int { FREE, READY, TAKING };
  // One restore (or save) at a time: a lock the restoring threads spin on
  // (never the audio thread).
  mutable std::atomic_flag restoring_ = ATOMIC_FLAG_INIT;
  std::atomic<int> mail_{FREE};
  uint8_t mailBytes_[PARAM_COUNT] = {};
  Patch* restorePatch_ = nullptr;
};

}  // namespace plugincore
