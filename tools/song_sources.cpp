// Reading the musician's sources through the compilers, and places in the
// song as frames.
#include "tools/song_sources.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/sequencer.h"
#include "app/song.h"
#include "data/preset_data.h"
#include "data/song_data.h"
#include "records/constants.h"
#include "records/preset_bytes.h"
#include "support/floatbits.h"
#include "tools/presetc.h"
#include "tools/tool_files.h"

namespace {

constexpr uint32_t STEPS_PER_BEAT = 4;  // a beat is a quarter note of sixteenth steps

bool isDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Text holds no NUL and no control bytes other than tab, CR and LF; a blob
// always has NULs in its header.
bool looksLikeText(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) {
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
  }
  return true;
}

bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool looksLikeTable(const std::vector<uint8_t>& bytes) {
  return !presetBytesFault(bytes.data(), bytes.size(), PRESET_TABLE_SIZE).any();
}

// The preset compiler's words for a second preset of one instrument
// ("instrument 4 already has a preset (FILE)").
constexpr char DUPLICATE_PRESET[] = " already has a preset (";

}  // namespace

SongSource compileSongSource(const std::vector<uint8_t>& data, const std::string& name) {
  SongSource song;
  song.name = name;
  try {
    const bool midi = data.size() >= 4 && std::memcmp(data.data(), "MThd", 4) == 0;
    if (!midi && !looksLikeText(data)) {
      checkSongBlob(data, name);
      song.blob = data;
      return song;
    }
    const SongNotes notes = midi ? readMidiSong(data.data(), data.size(), name, MidiMapping::Channels)
                                 : parseSongText(std::string(data.begin(), data.end()), name, &song.grid);
    song.blob = encodeSongBlob(buildEvents(notes, name), name);
  } catch (const SongError& error) {
    throw RenderError{error.what()};
  }
  return song;
}

SongSource loadSongSource(const std::string& path) {
  if (!path.empty()) {
    SongSource song = compileSongSource(readRenderInput(path), path);
    if (readSongWord(song.blob.data()) == 0)
      throw RenderError{path + ": the song has no events; nothing to render"};
    song.files.push_back(path);
    return song;
  }
  SongSource song;
  song.name = "the carried song";
  song.blob.assign(SONG_BLOB, SONG_BLOB + SONG_BLOB_SIZE);
  // The bars come from the text the carried song is compiled from, if it is
  // at hand and unchanged since.
  try {
    const std::string text = std::string(VORNADEL_SOURCE_DIR) + "/music/song.txt";
    const SongSource carried = compileSongSource(readRenderInput(text), text);
    if (carried.blob == song.blob) song.grid = carried.grid;
  } catch (const RenderError&) {
  }
  return song;
}

bool isPresetFileName(const std::string& name) {
  return name.size() > 7 && name[0] != '.' && name.compare(name.size() - 7, 7, ".preset") == 0;
}

PresetSource loadPresetSource(const std::string& path) {
  PresetSource presets;
  presets.table.assign(PRESET_TABLE, PRESET_TABLE + PRESET_TABLE_SIZE);
  if (path.empty()) return presets;
  std::vector<std::string> paths;
  if (isDirectory(path)) {
    paths = presetFilesIn(path);
    presets.files.push_back(path);
  } else {
    const std::vector<uint8_t> bytes = readRenderInput(path);
    presets.files.push_back(path);
    // A table is told by its size and its bytes (each 0..100), not by
    // looking unprintable: a table may hold only bytes of 32 and above.
    if (looksLikeTable(bytes) || !looksLikeText(bytes)) {
      presets.table = loadPresetFile(path);
      return presets;
    }
    paths.push_back(path);
  }
  std::vector<presetc::SourceFile> files;
  for (const std::string& file : paths) {
    const std::vector<uint8_t> bytes = readRenderInput(file);
    files.push_back({file, std::string(bytes.begin(), bytes.end())});
    if (file != path) presets.files.push_back(file);
  }
  compilePresetSources(files, path, &presets);
  return presets;
}

std::vector<std::string> presetFilesIn(const std::string& folder) {
  std::vector<std::string> paths;
  DIR* dir = opendir(folder.c_str());
  if (!dir) throw RenderError{folder + ": " + toolfiles::reason(errno)};
  for (dirent* entry; (entry = readdir(dir));) {
    const std::string name = entry->d_name;
    // Editors keep hidden files beside the one being edited (a lock file
    // is often a link to nothing): neither is a preset of the folder.
    if (!isPresetFileName(name) || !exists(folder + "/" + name)) continue;
    paths.push_back(folder + "/" + name);
  }
  closedir(dir);
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) throw RenderError{folder + ": no .preset files in this folder"};
  return paths;
}

void compilePresetSources(const std::vector<presetc::SourceFile>& files, const std::string& what,
                          PresetSource* presets) {
  const presetc::CompileResult result = presetc::compile(files);
  std::string errors;
  for (const presetc::Diagnostic& d : result.diagnostics) {
    (d.error ? errors : presets->warnings.emplace_back()) +=
        presetc::formatDiagnostic(d) + (d.error ? "\n" : "");
    const size_t duplicate = d.error ? d.message.find(DUPLICATE_PRESET) : std::string::npos;
    if (duplicate != std::string::npos) {
      // Which two files: a backup copy beside the preset is the usual cause.
      const size_t other = duplicate + std::strlen(DUPLICATE_PRESET);
      errors += d.file + " and " + d.message.substr(other, d.message.size() - other - 1) +
                " both hold a preset of " + d.message.substr(0, duplicate) +
                "; keep one of them in the folder\n";
    }
  }
  if (!result.ok) {
    if (!errors.empty() && errors.back() == '\n') errors.pop_back();
    throw RenderError{errors.empty() ? what + ": the presets do not compile" : errors};
  }
  // Which file gave each instrument its preset: each file compiled alone.
  for (const presetc::SourceFile& file : files) {
    const presetc::CompileResult alone = presetc::compile({file});
    for (int32_t column = 0; column < PRESET_INSTRUMENTS; ++column) {
      if (alone.defined[column]) presets->definedBy[column] = file.name;
    }
  }
  for (int32_t column = 0; column < PRESET_INSTRUMENTS; ++column) {
    if (!result.defined[column]) continue;
    for (int32_t row = 0; row < PRESET_TABLE_SIZE / PRESET_INSTRUMENTS; ++row) {
      presets->table[PRESET_INSTRUMENTS * row + column] =
          result.table.bytes[PRESET_INSTRUMENTS * row + column];
    }
  }
}

SongPlace parseSongPlace(const std::string& text, const std::string& option) {
  auto bad = [&]() {
    return RenderError{option + " " + text + ": expected a bar (41) or a time (1:23.5 or 83.5s)"};
  };
  SongPlace place;
  if (text.empty()) throw bad();
  const size_t colon = text.find(':');
  const bool timed = colon != std::string::npos || text.back() == 's' || text.find('.') != std::string::npos;
  if (!timed) {
    char* end = nullptr;
    const long bar = std::strtol(text.c_str(), &end, 10);
    if (*end || bar < 1 || bar > 100000 || !std::isdigit(static_cast<unsigned char>(text[0]))) throw bad();
    place.bar = static_cast<int32_t>(bar);
    return place;
  }
  std::string rest = text.back() == 's' ? text.substr(0, text.size() - 1) : text;
  // Plain decimal digits only: strtod alone would take a sign, hex and
  // exponents ("-0:05", "0x10s", "1e1s").
  auto decimal = [](const std::string& part, bool point) {
    if (part.empty() || !std::isdigit(static_cast<unsigned char>(part[0]))) return false;
    for (char c : part) {
      if (c == '.' && point) {
        point = false;
      } else if (!std::isdigit(static_cast<unsigned char>(c))) {
        return false;
      }
    }
    return true;
  };
  double minutes = 0.0;
  if (colon != std::string::npos) {
    const std::string head = rest.substr(0, colon);
    if (!decimal(head, false)) throw bad();
    minutes = std::strtod(head.c_str(), nullptr);
    rest = rest.substr(colon + 1);
  }
  if (!decimal(rest, true)) throw bad();
  const double seconds = std::strtod(rest.c_str(), nullptr);
  if (colon != std::string::npos && seconds >= 60.0) throw bad();
  place.seconds = 60.0 * minutes + seconds;
  if (place.seconds > RENDER_MAX_SECONDS) throw bad();
  return place;
}

int64_t frameOfPlace(const SongPlace& place, const SongSource& song, const SongSchedule& firstPass,
                     const std::string& option, bool barEnd) {
  if (place.bar <= 0) return std::llround(place.seconds * SAMPLE_RATE);
  if (song.grid.ticksPerStep == 0) {
    throw RenderError{option + " " + std::to_string(place.bar) + ": " + song.name +
                      " has no bars (only a song text has them); give a time such as 1:23.5"};
  }
  const uint64_t barTicks = static_cast<uint64_t>(song.grid.ticksPerStep) * song.grid.stepsPerBar;
  const uint64_t tick = static_cast<uint64_t>(barEnd ? place.bar : place.bar - 1) * barTicks;
  uint32_t lastTick = 0;
  for (const ScheduledEvent& event : firstPass.events) {
    if (event.pass == 0) lastTick = event.tick;
  }
  // A bar to start from begins before the song's last event.
  const bool inside = barEnd ? tick <= lastTick : tick < lastTick;
  const int64_t frame = inside ? frameOfTick(firstPass, static_cast<uint32_t>(tick)) : -1;
  if (frame >= 0) return frame;
  const uint64_t bars = (lastTick + barTicks - 1) / barTicks;
  // The last bar may end in silence after the song's last event: the pass ends it.
  if (barEnd && static_cast<uint64_t>(place.bar) == bars && !firstPass.passEnds.empty()) {
    return firstPass.passEnds[0] * PUMP_FRAMES;
  }
  throw RenderError{option + " " + std::to_string(place.bar) + ": " + song.name + " has " +
                    std::to_string(bars) + " bars"};
}

bool barAndBeatAt(const SongSource& song, const SongSchedule& firstPass, int64_t frame, int32_t* bar,
                  int32_t* beat) {
  if (song.grid.ticksPerStep == 0 || firstPass.passEnds.empty()) return false;
  // Later passes sound as the first does, give or take a block.
  frame %= firstPass.passEnds[0] * PUMP_FRAMES;
  const ScheduledEvent* last = nullptr;
  for (const ScheduledEvent& event : firstPass.events) {
    if (event.pass != 0 || event.block * PUMP_FRAMES > frame) break;
    last = &event;
  }
  // The sequencer's clock there, and the ticks it has gone past the last
  // event as the sequencer counts them towards the next.
  const int64_t clock = roundToInt(static_cast<double>(frame) * static_cast<double>(UNITS_PER_FRAME));
  const int64_t since = last ? clock - last->reached : clock;
  const uint64_t tick =
      (last ? last->tick : 0) + static_cast<uint64_t>(since > 0 ? since / UNITS_PER_TICK : 0);
  const uint64_t barTicks = static_cast<uint64_t>(song.grid.ticksPerStep) * song.grid.stepsPerBar;
  *bar = static_cast<int32_t>(tick / barTicks) + 1;
  *beat = static_cast<int32_t>(tick % barTicks /
                               (static_cast<uint64_t>(song.grid.ticksPerStep) * STEPS_PER_BEAT)) +
          1;
  return true;
}
