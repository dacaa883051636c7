// A song and its presets read from what the musician edits: a song text, a
// Standard MIDI File or a blob; a folder of preset files, one preset file or
// a preset table. The compilers' own code reads them, so their messages
// (file and line) are the ones the musician knows. Places in the song
// (`41`, a bar; `1:23.5`, a time) are turned into frames here too.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "data/preset_data.h"
#include "tools/presetc.h"
#include "tools/render.h"
#include "tools/song_schedule.h"
#include "tools/songc.h"

struct SongSource {
  std::vector<uint8_t> blob;
  SongGrid grid{0, 0};             // ticksPerStep 0: the file gives no bars (MIDI, blob)
  std::string name;                // for messages
  std::vector<std::string> files;  // what was read, for watching
};

struct PresetSource {
  std::vector<uint8_t> table;  // RENDER_PRESET_BYTES
  std::vector<std::string> warnings;
  std::vector<std::string> files;             // what was read, for watching (a folder: the folder too)
  std::string definedBy[PRESET_INSTRUMENTS];  // the file of each instrument's preset; empty: carried
};

// A song text, a Standard MIDI File or a blob, decided by content; `name` is
// used in messages. Throws RenderError with the compiler's message.
SongSource compileSongSource(const std::vector<uint8_t>& data, const std::string& name);
// Empty path: the carried song, with the bars of music/song.txt when that
// text is still what the carried song was compiled from. Throws RenderError
// with the compiler's message.
SongSource loadSongSource(const std::string& path);
// Empty path: the carried table. A folder compiles every *.preset in it
// (hidden files and links to nothing are left out); a file of 3626 bytes of
// 0..100 is a table, as is any binary file (which must then be one); a text
// file is a preset file. Presets replace the carried columns of their
// instruments.
PresetSource loadPresetSource(const std::string& path);
// The *.preset files of a folder, sorted; throws RenderError when there are none.
std::vector<std::string> presetFilesIn(const std::string& folder);
// Compiles preset texts: each preset replaces its instrument's column of
// presets->table, warnings join presets->warnings. Throws RenderError with the
// compiler's messages (`what` names the sources when there is none).
void compilePresetSources(const std::vector<presetc::SourceFile>& files, const std::string& what,
                          PresetSource* presets);

// A name the folder's presets may have: "*.preset", not hidden.
bool isPresetFileName(const std::string& name);

// A place in the song: a bar number (1 is the first) or a time.
struct SongPlace {
  int32_t bar = 0;       // > 0: a bar
  double seconds = 0.0;  // else this time from the start
};
// "41", "1:23.5", "83.5s"; throws RenderError naming `option`.
SongPlace parseSongPlace(const std::string& text, const std::string& option);
// Bars as the song text counts them (the first pass only): the frame where
// the bar starts, or with `barEnd` where it ends (the last bar ends with the
// pass). Times round to the nearest frame. `firstPass` covers the first pass.
int64_t frameOfPlace(const SongPlace& place, const SongSource& song, const SongSchedule& firstPass,
                     const std::string& option, bool barEnd = false);
// Bar (1-based) and beat (1-based) sounding at `frame` of the first pass;
// false when the song has no bars or the frame is past its last bar.
bool barAndBeatAt(const SongSource& song, const SongSchedule& firstPass, int64_t frame, int32_t* bar,
                  int32_t* beat);
