// The library's engine: the program's Player driven block by block on the
// caller's thread. The sequencer's wait is turned inside out (the program's
// sequencer pumps the output until an event is due; here each block asks the
// sequencer first), so a render call returns after its frames instead of
// running on a thread of its own, and the blocks are the program's blocks.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/player.h"
#include "records/constants.h"
#include "records/params.h"
#include "tools/song_schedule.h"
#include "tools/songc.h"

namespace vornadel {

// Every instrument's preset bytes, the 14 columns of a table and two more
// for the tracks a table has no column for (they play at position 0).
struct PresetBytes {
  uint8_t bytes[INSTRUMENT_COUNT][PARAM_COUNT];
};
PresetBytes presetBytesOf(const uint8_t* table);

// A compiled song as a player copies it: the blob, its bars, its presets and
// what the first pass looks like (worked out once, when the player is made).
struct SongData {
  std::vector<uint8_t> blob;
  SongGrid grid{0, 0};
  std::string name;
  PresetBytes presets;
};

// The sequencer's place between two blocks.
struct SequencerSteps {
  bool pending = false;  // an event taken from its track waits for its time
  uint32_t track = 0;
  SongEvent event{};
  uint32_t target = 0;   // its time, in units of 44 frames
  uint32_t reached = 0;  // the clock, in units
  uint64_t frames = 0;   // frames rendered
  uint64_t passStart = 0;
  bool finished = false;  // a pass rendered nothing: no event comes any more
};

// One playback from the song's start: the Player with its Instruments, the
// sequencer's steps, the mix of the block last rendered.
class Engine {
 public:
  explicit Engine(const SongData& song);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Renders the next block into left/right (the pump's sum of the audible
  // instruments) and each instrument's peak; `mix` false renders the
  // Instruments only (fast-forward).
  void renderBlock(const bool audible[INSTRUMENT_COUNT], bool mix);
  // The Instruments were brought to block `block` elsewhere (a snapshot
  // store), with the events due before it: the sequencer starts again from
  // the song's start and steps silently up to the block, its events at the
  // block still to come.
  void followTo(int64_t block);
  // Takes the next block as the parallel path mixed it: the sequencer steps
  // over it without sending notes (the Instruments had them there).
  void passBlock(const float* mixedLeft, const float* mixedRight);
  // Instrument `k` starts again as made, with `bytes` for its preset (an
  // edit to hear from the song's start); returns the one it was, for the
  // caller to destroy once nothing refers to it.
  Instrument* renewInstrument(int32_t k, const uint8_t bytes[PARAM_COUNT]);
  int64_t frames() const { return static_cast<int64_t>(steps.frames); }
  Instrument* const* instruments() const { return player->instruments; }
  uint32_t passesCompleted() const { return player->passesCompleted; }
  Instrument* instrument(int32_t k) { return player->instruments[k]; }

  float left[PUMP_FRAMES];
  float right[PUMP_FRAMES];
  float peaks[INSTRUMENT_COUNT];

 private:
  void dispatchDue();
  bool silentEvents = false;  // the sequencer moves on, its notes reach nobody

  AudioOutput output;
  Player* player;
  SequencerSteps steps;
  float ownLeft[PUMP_FRAMES];
  float ownRight[PUMP_FRAMES];
};

// The first pass of a song: its length and the frame of every bar.
struct SongPlan {
  int64_t passFrames = 0;
  std::vector<int64_t> barFrames;  // bar b (1-based) starts at barFrames[b - 1]
  SongSchedule firstPass;
};
SongPlan planSong(const SongData& song);

// The plan of the first `blocks` blocks of the song's playback, passes
// looping, for the parallel path.
SongSchedule planBlocks(const std::vector<uint8_t>& blob, int64_t blocks);

// Builds the process-wide tables once, whichever thread comes first.
void buildSharedTables();

// Loads one instrument's bytes and builds what the settings call for: pad
// tables, delay lines, distortion curve.
void applyPreset(Instrument* instrument, const uint8_t bytes[PARAM_COUNT]);

// Parameter rows and values as the preset files and the plugin's controls
// show them. -1: no parameter of that name (or a row no preset can set).
int32_t parameterRow(const char* symbol);
bool settableRow(int32_t row);
// The byte a preset would store for `value` on `row`: the nearest position.
uint8_t byteForValue(int32_t row, double value);

}  // namespace vornadel
