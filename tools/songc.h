// vornadel-songc: turns a song (our text format or a Standard MIDI File)
// into the blob the player carries, checks every invariant of the blob first,
// and dumps blobs for reading.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

constexpr int32_t SONGC_TRACKS = 16;
constexpr int32_t SONGC_MIDI_TRACKS = 14;  // song tracks 0..13 carry instruments with presets
constexpr int32_t SONGC_HIGHEST_NOTE = 119;
constexpr int32_t FRAMES_PER_TICK = 220;           // at 44100 Hz
constexpr int32_t SONGC_LOWEST_WRITTEN_NOTE = 12;  // C-0, the lowest note name of the text format
// Limits of the text format, checked while a song is expanded; no real song
// comes near them. A section (and a pattern) lasts at most 65535 steps, a
// song less than 65535 ticks (the blob's limit); a song has at most 2^20
// events, which keeps the compiler's memory near 300 MB (about 300 bytes per
// event while the events are built) and stays below the 2^24 events per
// track that the player accepts in a blob.
constexpr uint64_t SONGC_MAX_SECTION_STEPS = 65535;
constexpr uint64_t SONGC_MAX_SONG_EVENTS = 1u << 20;

// Every error the compiler reports: "where: what", where is "file:line" or
// "file: MIDI track K, byte N".
class SongError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One note as written: from `start` to `end` in ticks.
struct SongNote {
  uint32_t start;
  uint32_t end;
  uint8_t note;      // 0..119
  uint8_t velocity;  // 1..127
  std::string where;
};

struct SongNotes {
  std::vector<SongNote> tracks[SONGC_TRACKS];
};

// One event of a track, at an absolute time in ticks.
struct TrackEvent {
  uint32_t tick;
  uint8_t status;  // 0x90 or 0x80
  uint8_t note;
  uint8_t velocity;  // 0 for note-offs
  std::string where;
};

struct SongEvents {
  std::vector<TrackEvent> tracks[SONGC_TRACKS];
};

// Bars as the text counts them: `bar` steps of `tempo` ticks each.
constexpr uint32_t SONGC_DEFAULT_BAR_STEPS = 16;  // a 4/4 bar of sixteenth steps
struct SongGrid {
  uint32_t ticksPerStep;
  uint32_t stepsPerBar;
};

// Text format (see music/README.md). `name` is used in messages; `grid`, when
// given, receives the song's bar grid.
SongNotes parseSongText(const std::string& text, const std::string& name, SongGrid* grid = nullptr);

enum class MidiMapping { Channels, Tracks };
// Standard MIDI File, format 0 or 1.
SongNotes readMidiSong(const uint8_t* data, size_t size, const std::string& name, MidiMapping mapping);

// Notes to events: a note of a pitch already sounding in its track ends the
// earlier one; at equal times note-offs go before note-ons, so every note-on
// has its note-off. Then checks every invariant of the blob (throws).
SongEvents buildEvents(const SongNotes& notes, const std::string& name);
void checkEvents(const SongEvents& events, const std::string& name);
// The blob; validated and decoded again before it is returned.
std::vector<uint8_t> encodeSongBlob(const SongEvents& events, const std::string& name);
// data/song_data.cpp for the blob and its bar grid (0 and 0 without bars); the
// first line names the tool and `source`.
std::string songBlobSource(const std::vector<uint8_t>& blob, const SongGrid& grid, const std::string& source);
// Decoded events and a summary (events per track, length, largest delta, frames per pass).
std::string dumpSongBlob(const std::vector<uint8_t>& blob, const std::string& name);
// The frames of the first two passes of a valid blob on the player's own
// sequencer clock; fewer when a pass renders no frame (the song then ends).
std::vector<int64_t> songPassFrames(const std::vector<uint8_t>& blob);

// Note names: "C-4" is 60 (middle C), "A#3" is 58, octaves 0..8 (C-0 = 12).
std::string noteName(int32_t note);

// The command line; returns the exit code. Messages go to `out` and `err`.
int runSongc(const std::vector<std::string>& args, std::string& out, std::string& err);
