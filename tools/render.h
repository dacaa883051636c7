// vornadel-render: the song to a WAV file as fast as the processor allows,
// through the program's own Player, sequencer, Instruments and output pump,
// with a capture device standing behind the DirectSound calls.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr int32_t RENDER_INSTRUMENTS = 16;
constexpr int32_t RENDER_MAX_PASSES = 150;        // frames stay below 2^31 with the clock's int32
constexpr double RENDER_MAX_SECONDS = 40000.0;    // 1.76e9 frames, below 2^31
constexpr size_t RENDER_PRESET_BYTES = 259 * 14;  // 3626: 259 parameters x 14 instruments

// Every error the renderer reports, already worded for the user.
struct RenderError {
  std::string message;
};

// One block as it left the pump, cut to the requested length: `frames`
// interleaved stereo frames of 16-bit PCM as the device received them, and
// the mix before the conversion (left and right arrays).
struct RenderBlock {
  const int16_t* pcm;
  const float* left;
  const float* right;
  int32_t frames;
  int64_t firstFrame;  // frames rendered before this block
};

struct RenderJob {
  // Length: exactly one of them is positive.
  int64_t frames = 0;                 // stop after this many frames
  int32_t passes = 0;                 // or after this many whole passes of the song
  std::vector<uint8_t> songBlob;      // empty: the carried song
  std::vector<uint8_t> presetTable;   // empty: the carried presets
  bool sounding[RENDER_INSTRUMENTS];  // false: the instrument is not registered with the output
  // Frames before this one are rendered (silently) but not delivered; the
  // frames limit above still counts from the song's start.
  int64_t firstFrame = 0;
  // 1: the program's pump renders on the sequencer thread. More: the
  // Instruments render on this many threads from the song's plan, bit for
  // bit the same blocks.
  int32_t threads = 1;

  int32_t clockStart = 0;  // the output's frame count at the start; tests start it just below its wrap

  // Called on the sequencer thread after every block (the thread that renders).
  std::function<void(const RenderBlock&)> onBlock;

  RenderJob() {
    for (bool& s : sounding) s = true;
  }
};

struct RenderSummary {
  int64_t frames = 0;               // frames delivered to onBlock
  std::vector<int64_t> passFrames;  // frames of every pass completed within the render
  int64_t events = 0;               // events dispatched before the end of the render
  uint32_t eventsPerPass = 0;
  double seconds = 0.0;       // wall time from start to the thread's end
  double blockSeconds = 0.0;  // of which spent in onBlock
  // On several threads (0 on one): the processor time of the Instruments
  // and the mix, all threads together, and of the sequencer thread's own
  // part beside them (the sequencer, the conversion, onBlock).
  double workSeconds = 0.0;
  double callerSeconds = 0.0;
};

// Builds a Player and starts it as the program does (startPlayback:
// song, presets, looping, output, pads, thread), then waits for the thread.
// `progress` (may be empty) is called on the calling thread about ten times a
// second with the frames rendered so far.
RenderSummary renderSong(const RenderJob& job, const std::function<void(int64_t)>& progress);

// Frames of one pass as the song's ticks count them (220 frames a tick); the
// sequencer's clock makes a pass a little longer. For progress estimates.
int64_t nominalPassFrames(const std::vector<uint8_t>& songBlob);

// The whole of an input file; throws RenderError naming the file and the
// system's reason (a folder: "is a directory").
std::vector<uint8_t> readRenderInput(const std::string& path);
// Checks a song blob read from `name`; throws RenderError naming it and the
// byte offset where the data is wrong.
void checkSongBlob(const std::vector<uint8_t>& blob, const std::string& name);
// Reads and checks a preset table from a file; throws RenderError naming the
// file (and the byte where the data is wrong).
std::vector<uint8_t> loadPresetFile(const std::string& path);
// The same check of a table's bytes; `path` names it in the message.
void checkPresetTable(const std::vector<uint8_t>& table, const std::string& path);
// Byte offset at which validateSongBlob's check fails on this blob.
size_t songFaultOffset(const uint8_t* blob, size_t size);

// "3", "0,2,5-7": instrument numbers 0..15; throws RenderError.
std::vector<int32_t> parseInstrumentList(const std::string& text, const std::string& option);

// FNV-1a, 64 bits, continued from `hash` over `bytes`.
constexpr uint64_t FNV_OFFSET_BASIS = 0xcbf29ce484222325ull;
uint64_t fnv1a64(uint64_t hash, const void* bytes, size_t size);

// The command line; returns the exit code. The summary and the digest go to
// `out`, errors to `err`; `progressTerminal` draws a progress bar on stderr.
int runRender(const std::vector<std::string>& args, std::string& out, std::string& err,
              bool progressTerminal);
