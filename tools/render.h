// vornadel-render: the song to a WAV file as fast as the processor allows,
// through the library's public interface (include/vornadel.h).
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

// A run of frames as the player rendered them, cut to the requested range:
// `frames` interleaved stereo frames of 16-bit PCM as the output's pump
// converts them, and the mix before the conversion, interleaved alike.
struct RenderBlock {
  const int16_t* pcm;
  const float* samples;
  int32_t frames;
  int64_t firstFrame;  // frames rendered before this block
};

struct RenderJob {
  // Length: exactly one of them is positive.
  int64_t frames = 0;                 // stop after this many frames
  int32_t passes = 0;                 // or after this many whole passes of the song
  std::vector<uint8_t> songBlob;      // empty: the carried song
  std::vector<uint8_t> presetTable;   // empty: the carried presets
  bool sounding[RENDER_INSTRUMENTS];  // false: the instrument is muted (it still plays its notes)
  // Frames before this one are rendered (silently) but not delivered; the
  // frames limit above still counts from the song's start.
  int64_t firstFrame = 0;
  // 1: the player renders on the calling thread. More: the Instruments
  // render on this many threads from the song's plan (the library's
  // parallel path), bit for bit the same blocks.
  int32_t threads = 1;
  // A render of a length counts the events sent before its end (from the
  // song's plan, which takes a moment); passes count theirs anyway.
  bool countEvents = true;

  // Called on the calling thread after every run of frames.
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
  double seconds = 0.0;       // wall time of the render
  double blockSeconds = 0.0;  // of which spent in onBlock
};

// Makes a player of the song and renders the job's range with it, the song
// looping. `progress` (may be empty) is called about ten times a second
// with the frames rendered so far (counted from the song's start).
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
