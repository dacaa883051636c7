// The C interface: argument checks, errors kept on the handle, and no
// exception, abort or print ever reaching the host.
#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "app/pads.h"
#include "audio/pcm.h"
#include "data/preset_data.h"
#include "data/song_data.h"
#include "include/vornadel.h"
#include "lib/engine.h"
#include "plugin/resampler.h"
#include "support/precision_scope.h"
#include "support/runtime.h"
#include "synth/warmup.h"
#include "tools/parallel_render.h"
#include "tools/presetc.h"
#include "tools/snapshots.h"
#include "tools/song_sources.h"

using vornadel::Engine;
using vornadel::SongData;

namespace {

constexpr int64_t FRAME_LIMIT = INT32_MAX - 1000;  // the sequencer's clock is an int32 of frames
constexpr double SECONDS_LIMIT = 40000.0;
constexpr int32_t THREAD_LIMIT = INSTRUMENT_COUNT;
constexpr int32_t EVENT_ROOM = 256;
constexpr int32_t RATE_LOWEST = 8000;
constexpr int32_t RATE_HIGHEST = 192000;
// The most a player's snapshots take (the carried song's take 158 MB
// natively); a browser's tab has less to spare.
#ifdef __EMSCRIPTEN__
constexpr int64_t SNAPSHOT_BUDGET_BYTES = 128ll << 20;
#else
constexpr int64_t SNAPSHOT_BUDGET_BYTES = SnapshotStore::DEFAULT_BUDGET_BYTES;
#endif
// Fewer blocks than this in one render call are not worth starting threads.
constexpr int64_t PARALLEL_MIN_BLOCKS = ParallelRender::MIX_BLOCKS;

// The header's numbers are the engine's, spelled for C.
static_assert(VORNADEL_SAMPLE_RATE == SAMPLE_RATE, "the header's rate is the engine's");
static_assert(VORNADEL_PCM_SCALE == PCM_SCALE, "the header's PCM scale is audio/pcm.h's");
static_assert(VORNADEL_INSTRUMENTS == INSTRUMENT_COUNT, "the header counts the engine's instruments");
static_assert(VORNADEL_PARAMETERS == PARAM_COUNT, "the header counts the engine's parameters");
static_assert(VORNADEL_PRESET_TABLE_BYTES == PRESET_TABLE_SIZE, "the header's table is the engine's");

// Runs `work`; whatever it throws becomes a status and the handle's message.
template <typename Work>
vornadel_status guarded(std::string& error, Work work) {
  try {
    work();
    return VORNADEL_OK;
  } catch (const RenderError& e) {
    error = e.message;
    return VORNADEL_ERROR_INPUT;
  } catch (const SongError& e) {
    error = e.what();
    return VORNADEL_ERROR_INPUT;
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return VORNADEL_ERROR_MEMORY;
  } catch (const std::exception& e) {
    error = e.what();
    return VORNADEL_ERROR_INPUT;
  } catch (...) {
    error = "unexpected failure";
    return VORNADEL_ERROR_INPUT;
  }
}

vornadel_status fail(std::string& error, vornadel_status status, const char* message) {
  // Assigning into the capacity kept from earlier messages; a short message
  // fits the string's own room, so argument errors do not allocate either.
  error.assign(message);
  return status;
}

// Hands out `frames` frames from 100-frame blocks: `next` makes a block when
// the last is used up, `copy(at, from, run)` copies run frames of it.
template <typename Next, typename Copy>
void deliverFrames(int32_t& used, size_t frames, Next next, Copy copy) {
  for (size_t done = 0; done < frames;) {
    if (used == PUMP_FRAMES) next();
    const size_t run = std::min(frames - done, static_cast<size_t>(PUMP_FRAMES - used));
    copy(done, static_cast<size_t>(used), run);
    used += static_cast<int32_t>(run);
    done += run;
  }
}

// Interleaves run frames of a block pair into samples from frame `at`.
void interleave(float* samples, size_t at, const float* left, const float* right, size_t run) {
  for (size_t i = 0; i < run; ++i) {
    samples[2 * (at + i)] = left[i];
    samples[2 * (at + i) + 1] = right[i];
  }
}

SongData carriedSong() {
  SongData song;
  song.blob.assign(SONG_BLOB, SONG_BLOB + SONG_BLOB_SIZE);
  song.grid = SongGrid{SONG_TICKS_PER_STEP, SONG_STEPS_PER_BAR};
  song.name = "the carried song";
  song.presets = vornadel::presetBytesOf(PRESET_TABLE);
  return song;
}

// One preset text compiled to one instrument's bytes; the `instrument =`
// line only says which column the compiler puts it in.
void compileOnePreset(const vornadel_preset_text& preset, uint8_t bytes[PARAM_COUNT]) {
  const std::string name = preset.name ? preset.name : "preset";
  const presetc::CompileResult result = presetc::compile({{name, std::string(preset.text, preset.size)}});
  std::string errors;
  for (const presetc::Diagnostic& d : result.diagnostics) {
    if (d.error) errors += (errors.empty() ? "" : "\n") + presetc::formatDiagnostic(d);
  }
  if (!result.ok) throw RenderError{errors.empty() ? name + ": the preset does not compile" : errors};
  for (int32_t column = 0; column < PRESET_INSTRUMENTS; ++column) {
    if (!result.defined[column]) continue;
    for (int32_t row = 0; row < PARAM_COUNT; ++row)
      bytes[row] = result.table.bytes[PRESET_INSTRUMENTS * row + column];
    return;
  }
  throw RenderError{name + ": no preset in this text"};
}

bool validText(const vornadel_preset_text* preset) { return preset && preset->text && preset->size > 0; }

}  // namespace

struct vornadel_song {
  SongData data;
  std::string error;
};

struct vornadel_player {
  SongData song;
  vornadel::SongPlan plan;
  SongSource source;  // the song as the bar and beat lookup reads it
  Engine* engine = nullptr;
  int32_t threads = 1;
  bool solo[INSTRUMENT_COUNT] = {};
  bool mute[INSTRUMENT_COUNT] = {};
  bool audible[INSTRUMENT_COUNT] = {};
  int16_t pcm[2 * PUMP_FRAMES] = {};
  int32_t used = PUMP_FRAMES;  // frames of the engine's last block handed out
  // Snapshots of the engine's Instruments at the bar lines of the first pass
  // (`marks`), made by the first seek or vornadel_player_prepare_seeks() over
  // an engine at the song's start; every later seek restores from them.
  SnapshotStore* store = nullptr;
  std::vector<int64_t> marks;
  // The store knows where the Instruments are: nothing has rendered them
  // since it last moved them or was told.
  bool tracked = false;
  // Instruments edited since they started: no longer those of a render from
  // the start, and the store's snapshots of them are not theirs.
  bool edited[INSTRUMENT_COUNT] = {};
  // Render calls take the snapshots of the bar lines they pass.
  bool keep = false;
  std::string error;
  // The parallel path of one render call: the plan from the song's start
  // (kept, it only grows), and the workers rendering up to `parallelEnd`.
  SongSchedule ahead;
  ParallelRender* parallel = nullptr;
  int64_t parallelEnd = 0;
  // Another output rate: the resampler, its output on the way to 16 bits,
  // and the place it left the song at (elsewhere: a seek moved the player).
  plugincore::Resampler* resampler = nullptr;
  float resampled[2 * plugincore::Resampler::READ_CHUNK] = {};
  int64_t resampledTo = 0;

  ~vornadel_player() {
    delete resampler;
    delete parallel;
    delete store;
    delete engine;
  }

  int64_t frame() const { return engine->frames() - (PUMP_FRAMES - used); }

  void nextBlock() {
    if (parallel && parallel->position() < parallelEnd) {
      const float* left = nullptr;
      const float* right = nullptr;
      parallel->nextBlock(&left, &right);
      engine->passBlock(left, right);
      tracked = false;
    } else {
      engine->renderBlock(audible, true);
      tracked = false;
      keepSnapshot();
    }
    for (int32_t i = 0; i < PUMP_FRAMES; ++i) {
      pcm[2 * i] = toPcm(engine->left[i]);
      pcm[2 * i + 1] = toPcm(engine->right[i]);
    }
    used = 0;
  }

  // The blocks a render of `frames` needs, but its last, go to the worker
  // threads; the last renders here, so the levels are its own. Only while
  // every instrument sounds: the parallel path renders no muted instrument,
  // and one that is not rendered would come back changed. While snapshots
  // are kept, the workers stop at the next bar line without one, where the
  // snapshot is taken. Returns the frames of this stretch.
  size_t startWorkers(size_t frames) {
    const size_t waiting = static_cast<size_t>(PUMP_FRAMES - used);
    if (threads < 2 || frames <= waiting) return frames;
    for (bool sounds : audible) {
      if (!sounds) return frames;
    }
    const int64_t first = engine->frames() / PUMP_FRAMES;
    const int64_t blocks = static_cast<int64_t>((frames - waiting + PUMP_FRAMES - 1) / PUMP_FRAMES);
    int64_t end = first + blocks - 1;
    size_t stretch = frames;
    if (keep && store && !store->full() && !anyEdited()) {
      for (auto mark = std::upper_bound(marks.begin(), marks.end(), first);
           mark != marks.end() && *mark <= end; ++mark) {
        if (store->holdsAll(*mark)) continue;
        end = *mark;
        stretch = waiting + static_cast<size_t>(end - first) * PUMP_FRAMES;
        break;
      }
    }
    if (end - first < PARALLEL_MIN_BLOCKS) return stretch;
    try {
      if (ahead.blocks < end) ahead = vornadel::planBlocks(song.blob, std::max(end, 2 * ahead.blocks));
      parallel = new ParallelRender(engine->instruments(), audible, ahead, threads, first, end);
      parallelEnd = end;
    } catch (...) {
      // No memory or no thread: the caller's thread renders it all.
      stopWorkers();
    }
    return stretch;
  }

  void stopWorkers() {
    delete parallel;
    parallel = nullptr;
  }

  // Hands out `frames` frames, block by block, through `copy(at, from, run)`.
  template <typename Copy>
  void render(size_t frames, Copy copy) {
    for (size_t done = 0; done < frames;) {
      const size_t stretch = startWorkers(frames - done);
      deliverFrames(
          used, stretch, [&] { nextBlock(); },
          [&](size_t at, size_t from, size_t run) { copy(done + at, from, run); });
      if (parallel) {
        stopWorkers();
        keepSnapshot();
      }
      done += stretch;
    }
  }

  // The resampler's input: the next 100 frames of the song from the place.
  static void pullFrames(void* owner, float* piece) {
    vornadel_player* self = static_cast<vornadel_player*>(owner);
    self->render(PUMP_FRAMES, [&](size_t at, size_t from, size_t run) {
      interleave(piece, at, self->engine->left + from, self->engine->right + from, run);
    });
  }

  void resample(float* samples, size_t frames) {
    if (frame() != resampledTo) resampler->reset();
    for (size_t done = 0; done < frames;) {
      const size_t run = std::min<size_t>(frames - done, UINT32_MAX);
      resampler->read(samples + 2 * done, static_cast<uint32_t>(run));
      done += run;
    }
    resampledTo = frame();
  }

  void updateAudible() {
    bool anySolo = false;
    for (bool s : solo) anySolo |= s;
    for (int32_t k = 0; k < INSTRUMENT_COUNT; ++k) audible[k] = (!anySolo || solo[k]) && !mute[k];
  }

  // A bar line passed on this thread, by an engine that renders the song
  // from its start: its snapshot, if the store has none there yet.
  void keepSnapshot() {
    if (!keep || anyEdited() || !store) return;
    const int64_t block = engine->frames() / PUMP_FRAMES;
    if (std::binary_search(marks.begin(), marks.end(), block)) {
      store->followed(block, true);
      tracked = true;
    }
  }

  bool anyEdited() const {
    return std::find(edited, edited + INSTRUMENT_COUNT, true) != edited + INSTRUMENT_COUNT;
  }

  // The store, over an engine at the song's start when it is made; an edited
  // instrument is made again with its edits, at the song's start, and loses
  // its snapshots alone. True when the Instruments have left the engine's
  // place (the place is then to be sought again).
  bool readyStore() {
    if (store) {
      if (!tracked) store->followed(engine->frames() / PUMP_FRAMES, false);
      tracked = true;
      bool renewed = false;
      for (int32_t k = 0; k < INSTRUMENT_COUNT; ++k) {
        if (!edited[k]) continue;
        Instrument* old = engine->renewInstrument(k, song.presets.bytes[k]);
        try {
          store->replaceInstrument(k, engine->instrument(k));
        } catch (...) {
          // Without its snapshot at the start the store is of no use: the
          // next seek starts the engine again.
          destroyInstrument(old);
          delete store;
          store = nullptr;
          throw;
        }
        destroyInstrument(old);
        edited[k] = false;
        renewed = true;
      }
      return renewed;
    }
    const bool restart = anyEdited() || engine->frames() != 0;
    if (restart) {
      stopWorkers();
      delete engine;
      engine = nullptr;
      engine = new Engine(song);
      used = PUMP_FRAMES;
      std::fill(edited, edited + INSTRUMENT_COUNT, false);
    }
    if (marks.empty()) marks = barBlocks(source, plan.firstPass, UNBARRED_MARK_BLOCKS);
    bool sounding[INSTRUMENT_COUNT];
    std::fill(sounding, sounding + INSTRUMENT_COUNT, true);
    store = new SnapshotStore(engine->instruments(), sounding, plan.firstPass, marks, SNAPSHOT_BUDGET_BYTES);
    tracked = true;
    return restart;
  }

  // Exact: the Instruments restore their nearest snapshots at or before the
  // block and render the rest silently; the sequencer steps up to it.
  // `force`: the Instruments are not at the engine's place.
  void seek(int64_t target, bool force = false) {
    const bool here = !force && !anyEdited();
    if (here && target == frame()) return;
    const int64_t block = target / PUMP_FRAMES;
    const int32_t offset = static_cast<int32_t>(target - block * PUMP_FRAMES);
    // Further on in the block last rendered: its frames are there.
    if (here && target > frame() && engine->frames() == (block + 1) * PUMP_FRAMES) {
      used = offset;
      return;
    }
    readyStore();
    // The store's plan is the first pass; a later one plays on from its end.
    const int64_t reach = std::min(block, store->blocks());
    store->seek(reach, threads);
    engine->followTo(reach);
    while (engine->frames() < block * PUMP_FRAMES) {
      engine->renderBlock(audible, false);
      tracked = false;
    }
    used = PUMP_FRAMES;
    if (offset > 0) {
      nextBlock();
      used = offset;
    }
  }

  // The pre-pass, `bars` bar lines of it at most; the place stays.
  // Returns the bar lines whose snapshots are still to be taken.
  int32_t prepareSeeks(int32_t bars) {
    const int64_t place = frame();
    bool moved = readyStore();
    keep = true;
    int64_t last = -1;
    int32_t left = 0;
    for (int64_t mark : marks) {
      if (mark > store->blocks() || store->holdsAll(mark)) continue;
      if (left++ < bars) last = mark;
    }
    if (last > 0 && !store->full()) {
      store->seek(last, threads);
      moved = true;
      left = 0;
      for (int64_t mark : marks) left += mark <= store->blocks() && !store->holdsAll(mark) ? 1 : 0;
    }
    if (moved) seek(place, true);
    return store->full() ? 0 : left;
  }

  void adopt(const SongData& data) {
    song = data;
    marks.clear();
    ahead = SongSchedule{};
    plan = vornadel::planSong(song);
    source.blob = song.blob;
    source.grid = song.grid;
    source.name = song.name;
  }
};

struct vornadel_instrument {
  struct Event {
    uint64_t piece;
    uint8_t status;
    uint8_t note;
    uint8_t velocity;
  };
  Instrument* instrument = nullptr;
  float left[PUMP_FRAMES] = {};
  float right[PUMP_FRAMES] = {};
  int32_t used = PUMP_FRAMES;
  uint64_t pieces = 0;  // 100-frame pieces rendered
  Event events[EVENT_ROOM] = {};
  int32_t queued = 0;
  std::string error;

  ~vornadel_instrument() { destroyInstrument(instrument); }

  // The piece an offset from the next render call falls in; a piece already
  // begun plays the event from the next one.
  uint64_t pieceAt(uint32_t offset) const {
    const uint64_t delivered = pieces * PUMP_FRAMES - static_cast<uint64_t>(PUMP_FRAMES - used);
    const uint64_t piece = (delivered + offset) / PUMP_FRAMES;
    return piece < pieces ? pieces : piece;
  }

  void nextPiece() {
    int32_t kept = 0;
    for (int32_t i = 0; i < queued; ++i) {
      const Event& e = events[i];
      if (e.piece > pieces) {
        events[kept++] = e;
      } else if (e.status == STATUS_NOTE_ON) {
        instrument->noteOn(e.note, e.velocity);
      } else {
        instrument->noteOff(e.note);
      }
    }
    queued = kept;
    fillBytes(left, 0, sizeof left);
    fillBytes(right, 0, sizeof right);
    instrument->render(StereoBlock{left, right});
    pieces += 1;
    used = 0;
  }

  vornadel_status queue(uint8_t status, int32_t note, int32_t velocity, uint32_t offset) {
    if (note < 0 || note > 127 || velocity < 1 || velocity > 127)
      return fail(error, VORNADEL_ERROR_ARGUMENT, "note 0..127 and velocity 1..127");
    if (queued == EVENT_ROOM) return fail(error, VORNADEL_ERROR_ARGUMENT, "256 events wait: render first");
    events[queued++] =
        Event{pieceAt(offset), status, static_cast<uint8_t>(note), static_cast<uint8_t>(velocity)};
    return VORNADEL_OK;
  }
};

namespace {

// A parameter's new byte into its Instrument; pads and lines as it calls for.
void setByte(Instrument* instrument, int32_t row, uint8_t byte) {
  Patch* patch = instrument->patches[0];
  setPosition(patch->params, row, presetPosition(byte));
  precomputePatchPads(patch);
  prepareForPlayback(instrument);
}

vornadel_status checkRow(std::string& error, const char* symbol, int32_t* row) {
  if (!symbol) return fail(error, VORNADEL_ERROR_ARGUMENT, "symbol is null");
  *row = vornadel::parameterRow(symbol);
  if (*row < 0) return fail(error, VORNADEL_ERROR_ARGUMENT, "no parameter of that name");
  return VORNADEL_OK;
}

}  // namespace

extern "C" {

const char* vornadel_version(void) {
#define VORNADEL_TEXT(x) #x
#define VORNADEL_VERSION_TEXT(a, b, c) VORNADEL_TEXT(a) "." VORNADEL_TEXT(b) "." VORNADEL_TEXT(c)
  return VORNADEL_VERSION_TEXT(VORNADEL_VERSION_MAJOR, VORNADEL_VERSION_MINOR, VORNADEL_VERSION_PATCH);
}

const char* vornadel_status_text(vornadel_status status) {
  switch (status) {
    case VORNADEL_OK:
      return "done";
    case VORNADEL_ERROR_ARGUMENT:
      return "an argument is out of its range";
    case VORNADEL_ERROR_INPUT:
      return "the song or preset data do not compile";
    case VORNADEL_ERROR_MEMORY:
      return "out of memory";
    case VORNADEL_ERROR_STATE:
      return "the call does not apply";
  }
  return "unknown status";
}

// ---- Songs

vornadel_status vornadel_song_create(vornadel_song** song) {
  if (!song) return VORNADEL_ERROR_ARGUMENT;
  *song = nullptr;
  try {
    *song = new vornadel_song{carriedSong(), std::string()};
  } catch (...) {
    return VORNADEL_ERROR_MEMORY;
  }
  return VORNADEL_OK;
}

void vornadel_song_destroy(vornadel_song* song) { delete song; }

const char* vornadel_song_error(const vornadel_song* song) { return song ? song->error.c_str() : ""; }

vornadel_status vornadel_song_load(vornadel_song* song, const void* bytes, size_t size, const char* name) {
  if (!song) return VORNADEL_ERROR_ARGUMENT;
  if (!bytes || size == 0) return fail(song->error, VORNADEL_ERROR_ARGUMENT, "no song bytes");
  return guarded(song->error, [&] {
    const std::string source = name ? name : "song";
    const auto* begin = static_cast<const uint8_t*>(bytes);
    const SongSource compiled = compileSongSource(std::vector<uint8_t>(begin, begin + size), source);
    if (readSongWord(compiled.blob.data()) == 0) throw RenderError{source + ": the song has no events"};
    song->data.blob = compiled.blob;
    song->data.grid = compiled.grid;
    song->data.name = source;
  });
}

vornadel_status vornadel_song_load_presets(vornadel_song* song, const vornadel_preset_text* presets,
                                           size_t count) {
  if (!song) return VORNADEL_ERROR_ARGUMENT;
  if (!presets || count == 0) return fail(song->error, VORNADEL_ERROR_ARGUMENT, "no presets");
  for (size_t i = 0; i < count; ++i) {
    if (!presets[i].text && presets[i].size > 0)
      return fail(song->error, VORNADEL_ERROR_ARGUMENT, "a preset's text is null");
  }
  return guarded(song->error, [&] {
    std::vector<presetc::SourceFile> files;
    for (size_t i = 0; i < count; ++i) {
      const char* text = presets[i].text ? presets[i].text : "";
      files.push_back({presets[i].name ? presets[i].name : "preset " + std::to_string(i + 1),
                       std::string(text, presets[i].size)});
    }
    PresetSource merged;
    merged.table.assign(PRESET_TABLE_SIZE, 0);
    for (int32_t column = 0; column < PRESET_INSTRUMENTS; ++column) {
      for (int32_t row = 0; row < PARAM_COUNT; ++row)
        merged.table[PRESET_INSTRUMENTS * row + column] = song->data.presets.bytes[column][row];
    }
    compilePresetSources(files, "presets", &merged);
    const vornadel::PresetBytes compiled = vornadel::presetBytesOf(merged.table.data());
    for (int32_t column = 0; column < PRESET_INSTRUMENTS; ++column) {
      for (int32_t row = 0; row < PARAM_COUNT; ++row)
        song->data.presets.bytes[column][row] = compiled.bytes[column][row];
    }
  });
}

vornadel_status vornadel_song_load_preset_folder(vornadel_song* song, const char* folder) {
  if (!song) return VORNADEL_ERROR_ARGUMENT;
  if (!folder || !*folder) return fail(song->error, VORNADEL_ERROR_ARGUMENT, "no folder");
  std::vector<std::string> names;
  std::vector<std::vector<uint8_t>> texts;
  const vornadel_status found = guarded(song->error, [&] {
    names = presetFilesIn(folder);
    for (const std::string& name : names) texts.push_back(readRenderInput(name));
  });
  if (found != VORNADEL_OK) return found;
  std::vector<vornadel_preset_text> presets;
  for (size_t i = 0; i < names.size(); ++i) {
    presets.push_back({names[i].c_str(), reinterpret_cast<const char*>(texts[i].data()), texts[i].size()});
  }
  return vornadel_song_load_presets(song, presets.data(), presets.size());
}

vornadel_status vornadel_song_load_preset_table(vornadel_song* song, const void* table, size_t size) {
  if (!song) return VORNADEL_ERROR_ARGUMENT;
  if (!table) return fail(song->error, VORNADEL_ERROR_ARGUMENT, "table is null");
  if (size != PRESET_TABLE_SIZE)
    return fail(song->error, VORNADEL_ERROR_ARGUMENT, "a preset table is 3626 bytes");
  return guarded(song->error, [&] {
    const auto* bytes = static_cast<const uint8_t*>(table);
    checkPresetTable(std::vector<uint8_t>(bytes, bytes + size), "preset table");
    const vornadel::PresetBytes loaded = vornadel::presetBytesOf(bytes);
    for (int32_t column = 0; column < PRESET_INSTRUMENTS; ++column) {
      for (int32_t row = 0; row < PARAM_COUNT; ++row)
        song->data.presets.bytes[column][row] = loaded.bytes[column][row];
    }
  });
}

// ---- Players

vornadel_status vornadel_player_create(const vornadel_song* song, int32_t threads, vornadel_player** player) {
  if (!player) return VORNADEL_ERROR_ARGUMENT;
  *player = nullptr;
  if (!song || threads < 1 || threads > THREAD_LIMIT) return VORNADEL_ERROR_ARGUMENT;
  const PrecisionScope precision;
  vornadel_player* made = nullptr;
  try {
    made = new vornadel_player();
    made->threads = threads;
    made->adopt(song->data);
    made->updateAudible();
    made->engine = new Engine(made->song);
  } catch (...) {
    delete made;
    return VORNADEL_ERROR_MEMORY;
  }
  *player = made;
  return VORNADEL_OK;
}

void vornadel_player_destroy(vornadel_player* player) { delete player; }

const char* vornadel_player_error(const vornadel_player* player) {
  return player ? player->error.c_str() : "";
}

vornadel_status vornadel_player_render_float(vornadel_player* player, float* samples, size_t frames) {
  if (!player) return VORNADEL_ERROR_ARGUMENT;
  if (!samples && frames > 0) return fail(player->error, VORNADEL_ERROR_ARGUMENT, "samples is null");
  const PrecisionScope precision;
  if (player->resampler) {
    player->resample(samples, frames);
    return VORNADEL_OK;
  }
  player->render(frames, [&](size_t at, size_t from, size_t run) {
    interleave(samples, at, player->engine->left + from, player->engine->right + from, run);
  });
  return VORNADEL_OK;
}

vornadel_status vornadel_player_render_s16(vornadel_player* player, int16_t* samples, size_t frames) {
  if (!player) return VORNADEL_ERROR_ARGUMENT;
  if (!samples && frames > 0) return fail(player->error, VORNADEL_ERROR_ARGUMENT, "samples is null");
  const PrecisionScope precision;
  if (player->resampler) {
    const size_t chunk = plugincore::Resampler::READ_CHUNK;
    for (size_t done = 0; done < frames; done += chunk) {
      const size_t run = std::min(chunk, frames - done);
      player->resample(player->resampled, run);
      for (size_t i = 0; i < 2 * run; ++i) samples[2 * done + i] = toPcm(player->resampled[i]);
    }
    return VORNADEL_OK;
  }
  player->render(frames, [&](size_t at, size_t from, size_t run) {
    copyBytes(samples + 2 * at, player->pcm + 2 * from, static_cast<uint32_t>(run * 2 * sizeof(int16_t)));
  });
  return VORNADEL_OK;
}

vornadel_status vornadel_player_seek_frame(vornadel_player* player, int64_t frame) {
  if (!player) return VORNADEL_ERROR_ARGUMENT;
  if (frame < 0 || frame > FRAME_LIMIT)
    return fail(player->error, VORNADEL_ERROR_ARGUMENT, "frame out of range");
  const PrecisionScope precision;
  return guarded(player->error, [&] { player->seek(frame); });
}

vornadel_status vornadel_player_seek_seconds(vornadel_player* player, double seconds) {
  if (!player) return VORNADEL_ERROR_ARGUMENT;
  if (!(seconds >= 0.0 && seconds <= SECONDS_LIMIT))
    return fail(player->error, VORNADEL_ERROR_ARGUMENT, "time out of range (0..40000 s)");
  return vornadel_player_seek_frame(player, std::llround(seconds * SAMPLE_RATE));
}

vornadel_status vornadel_player_seek_bar(vornadel_player* player, int32_t bar) {
  int64_t frame = 0;
  const vornadel_status status = vornadel_player_bar_frame(player, bar, &frame);
  if (status != VORNADEL_OK) return status;
  return vornadel_player_seek_frame(player, frame);
}

vornadel_status vornadel_player_prepare_seeks(vornadel_player* player, int32_t bars, int32_t* left) {
  if (!player) return VORNADEL_ERROR_ARGUMENT;
  if (bars < 0) return fail(player->error, VORNADEL_ERROR_ARGUMENT, "bars is negative");
  const PrecisionScope precision;
  int32_t still = 0;
  const vornadel_status status = guarded(player->error, [&] { still = player->prepareSeeks(bars); });
  if (left) *left = still;
  return status;
}

vornadel_status vornadel_player_pass_frames(const vornadel_player* player, int64_t* frames) {
  if (!player || !frames) return VORNADEL_ERROR_ARGUMENT;
  *frames = player->plan.passFrames;
  return VORNADEL_OK;
}

vornadel_status vornadel_player_bar_count(const vornadel_player* player, int32_t* bars) {
  if (!player || !bars) return VORNADEL_ERROR_ARGUMENT;
  *bars = static_cast<int32_t>(player->plan.barFrames.size());
  return VORNADEL_OK;
}

vornadel_status vornadel_player_bar_frame(const vornadel_player* player, int32_t bar, int64_t* frame) {
  if (!player) return VORNADEL_ERROR_ARGUMENT;
  auto* self = const_cast<vornadel_player*>(player);
  if (!frame) return fail(self->error, VORNADEL_ERROR_ARGUMENT, "frame is null");
  if (player->plan.barFrames.empty())
    return fail(self->error, VORNADEL_ERROR_STATE, "the song has no bars (only a song text has them)");
  if (bar < 1 || static_cast<size_t>(bar) > player->plan.barFrames.size())
    return fail(self->error, VORNADEL_ERROR_ARGUMENT, "no bar of that number");
  *frame = player->plan.barFrames[static_cast<size_t>(bar - 1)];
  return VORNADEL_OK;
}

vornadel_status vornadel_player_position(const vornadel_player* player, vornadel_position* position) {
  if (!player || !position) return VORNADEL_ERROR_ARGUMENT;
  position->frame = player->frame();
  position->seconds = static_cast<double>(position->frame) / SAMPLE_RATE;
  position->passes = static_cast<int32_t>(player->engine->passesCompleted());
  position->bar = 0;
  position->beat = 0;
  if (!barAndBeatAt(player->source, player->plan.firstPass, position->frame, &position->bar,
                    &position->beat)) {
    position->bar = 0;
    position->beat = 0;
  }
  return VORNADEL_OK;
}

namespace {

// Solo and mute are one switch per instrument; what sounds follows both.
using InstrumentSwitches = bool (vornadel_player::*)[INSTRUMENT_COUNT];
vornadel_status setInstrumentSwitch(vornadel_player* player, InstrumentSwitches switches, int32_t instrument,
                                    int32_t on) {
  if (!player) return VORNADEL_ERROR_ARGUMENT;
  if (instrument < 0 || instrument >= INSTRUMENT_COUNT)
    return fail(player->error, VORNADEL_ERROR_ARGUMENT, "instrument 0..15");
  (player->*switches)[instrument] = on != 0;
  player->updateAudible();
  return VORNADEL_OK;
}

}  // namespace

vornadel_status vornadel_player_set_solo(vornadel_player* player, int32_t instrument, int32_t on) {
  return setInstrumentSwitch(player, &vornadel_player::solo, instrument, on);
}

vornadel_status vornadel_player_set_mute(vornadel_player* player, int32_t instrument, int32_t on) {
  return setInstrumentSwitch(player, &vornadel_player::mute, instrument, on);
}

vornadel_status vornadel_player_levels(const vornadel_player* player, float* levels, size_t count) {
  if (!player || !levels || count == 0 || count > INSTRUMENT_COUNT) return VORNADEL_ERROR_ARGUMENT;
  for (size_t k = 0; k < count; ++k) levels[k] = player->engine->peaks[k];
  return VORNADEL_OK;
}

vornadel_status vornadel_player_set_param_index(vornadel_player* player, int32_t instrument, int32_t index,
                                                double value) {
  if (!player) return VORNADEL_ERROR_ARGUMENT;
  if (instrument < 0 || instrument >= INSTRUMENT_COUNT)
    return fail(player->error, VORNADEL_ERROR_ARGUMENT, "instrument 0..15");
  if (!vornadel::settableRow(index))
    return fail(player->error, VORNADEL_ERROR_ARGUMENT, "no such parameter row");
  if (!std::isfinite(value)) return fail(player->error, VORNADEL_ERROR_ARGUMENT, "value is not finite");
  const PrecisionScope precision;
  const uint8_t byte = vornadel::byteForValue(index, value);
  // Kept with the song, so a seek back (a fresh start) keeps the edit too.
  player->song.presets.bytes[instrument][index] = byte;
  player->edited[instrument] = true;
  return guarded(player->error, [&] { setByte(player->engine->instrument(instrument), index, byte); });
}

vornadel_status vornadel_player_set_param(vornadel_player* player, int32_t instrument, const char* symbol,
                                          double value) {
  if (!player) return VORNADEL_ERROR_ARGUMENT;
  int32_t row = -1;
  const vornadel_status status = checkRow(player->error, symbol, &row);
  if (status != VORNADEL_OK) return status;
  return vornadel_player_set_param_index(player, instrument, row, value);
}

vornadel_status vornadel_player_set_preset(vornadel_player* player, int32_t instrument,
                                           const vornadel_preset_text* preset) {
  if (!player) return VORNADEL_ERROR_ARGUMENT;
  if (instrument < 0 || instrument >= INSTRUMENT_COUNT)
    return fail(player->error, VORNADEL_ERROR_ARGUMENT, "instrument 0..15");
  if (!validText(preset)) return fail(player->error, VORNADEL_ERROR_ARGUMENT, "no preset text");
  const PrecisionScope precision;
  return guarded(player->error, [&] {
    uint8_t bytes[PARAM_COUNT];
    compileOnePreset(*preset, bytes);
    copyBytes(player->song.presets.bytes[instrument], bytes, PARAM_COUNT);
    player->edited[instrument] = true;
    vornadel::applyPreset(player->engine->instrument(instrument), bytes);
  });
}

vornadel_status vornadel_player_set_rate(vornadel_player* player, int32_t rate) {
  if (!player) return VORNADEL_ERROR_ARGUMENT;
  if (rate < RATE_LOWEST || rate > RATE_HIGHEST)
    return fail(player->error, VORNADEL_ERROR_ARGUMENT, "rate 8000..192000");
  const PrecisionScope precision;
  plugincore::Resampler* made = nullptr;
  if (rate != SAMPLE_RATE) {
    made = plugincore::Resampler::create(rate, vornadel_player::pullFrames, player);
    if (!made) return fail(player->error, VORNADEL_ERROR_STATE, "this build plays 44100 Hz only");
  }
  delete player->resampler;
  player->resampler = made;
  player->resampledTo = player->frame();
  return VORNADEL_OK;
}

vornadel_status vornadel_player_replace_song(vornadel_player* player, const vornadel_song* song) {
  if (!player) return VORNADEL_ERROR_ARGUMENT;
  if (!song) return fail(player->error, VORNADEL_ERROR_ARGUMENT, "song is null");
  const PrecisionScope precision;
  return guarded(player->error, [&] {
    const int64_t place = player->frame();
    player->adopt(song->data);
    delete player->store;
    player->store = nullptr;
    delete player->engine;
    player->engine = nullptr;
    player->engine = new Engine(player->song);
    player->used = PUMP_FRAMES;
    std::fill(player->edited, player->edited + INSTRUMENT_COUNT, false);
    player->seek(place);
  });
}

// ---- Instruments

vornadel_status vornadel_instrument_create(vornadel_instrument** instrument) {
  if (!instrument) return VORNADEL_ERROR_ARGUMENT;
  *instrument = nullptr;
  const PrecisionScope precision;
  try {
    vornadel::buildSharedTables();
    auto* made = new vornadel_instrument();
    Instrument* memory = heapArray<Instrument>(1);
    if (!memory) {
      delete made;
      return VORNADEL_ERROR_MEMORY;
    }
    made->instrument = new (memory) Instrument();
    made->instrument->setSampleRate();
    prepareForPlayback(made->instrument);
    *instrument = made;
  } catch (...) {
    return VORNADEL_ERROR_MEMORY;
  }
  return VORNADEL_OK;
}

void vornadel_instrument_destroy(vornadel_instrument* instrument) { delete instrument; }

const char* vornadel_instrument_error(const vornadel_instrument* instrument) {
  return instrument ? instrument->error.c_str() : "";
}

vornadel_status vornadel_instrument_load_preset(vornadel_instrument* instrument,
                                                const vornadel_preset_text* preset) {
  if (!instrument) return VORNADEL_ERROR_ARGUMENT;
  if (!validText(preset)) return fail(instrument->error, VORNADEL_ERROR_ARGUMENT, "no preset text");
  const PrecisionScope precision;
  return guarded(instrument->error, [&] {
    uint8_t bytes[PARAM_COUNT];
    compileOnePreset(*preset, bytes);
    vornadel::applyPreset(instrument->instrument, bytes);
  });
}

vornadel_status vornadel_instrument_note_on(vornadel_instrument* instrument, int32_t note, int32_t velocity,
                                            uint32_t frame_offset) {
  if (!instrument) return VORNADEL_ERROR_ARGUMENT;
  return instrument->queue(STATUS_NOTE_ON, note, velocity, frame_offset);
}

vornadel_status vornadel_instrument_note_off(vornadel_instrument* instrument, int32_t note,
                                             uint32_t frame_offset) {
  if (!instrument) return VORNADEL_ERROR_ARGUMENT;
  return instrument->queue(STATUS_NOTE_OFF, note, 1, frame_offset);
}

vornadel_status vornadel_instrument_all_notes_off(vornadel_instrument* instrument) {
  if (!instrument) return VORNADEL_ERROR_ARGUMENT;
  const PrecisionScope precision;
  instrument->queued = 0;
  Instrument* synth = instrument->instrument;
  for (int32_t slot = 0; slot < synth->slotsUsed; ++slot) {
    const Voice* voice = synth->voices[slot];
    if (voice->held) synth->noteOff(voice->note);
  }
  return VORNADEL_OK;
}

vornadel_status vornadel_instrument_render_float(vornadel_instrument* instrument, float* samples,
                                                 size_t frames) {
  if (!instrument) return VORNADEL_ERROR_ARGUMENT;
  if (!samples && frames > 0) return fail(instrument->error, VORNADEL_ERROR_ARGUMENT, "samples is null");
  const PrecisionScope precision;
  deliverFrames(
      instrument->used, frames, [&] { instrument->nextPiece(); },
      [&](size_t at, size_t from, size_t run) {
        interleave(samples, at, instrument->left + from, instrument->right + from, run);
      });
  return VORNADEL_OK;
}

vornadel_status vornadel_instrument_set_param(vornadel_instrument* instrument, const char* symbol,
                                              double value) {
  if (!instrument) return VORNADEL_ERROR_ARGUMENT;
  int32_t row = -1;
  const vornadel_status status = checkRow(instrument->error, symbol, &row);
  if (status != VORNADEL_OK) return status;
  if (!std::isfinite(value)) return fail(instrument->error, VORNADEL_ERROR_ARGUMENT, "value is not finite");
  const PrecisionScope precision;
  return guarded(instrument->error,
                 [&] { setByte(instrument->instrument, row, vornadel::byteForValue(row, value)); });
}

vornadel_status vornadel_instrument_get_positions(const vornadel_instrument* instrument, float* positions,
                                                  size_t count) {
  if (!instrument || !positions || count != PARAM_COUNT) return VORNADEL_ERROR_ARGUMENT;
  const ParamBank* bank = instrument->instrument->patches[0]->params;
  for (int32_t row = 0; row < PARAM_COUNT; ++row) positions[row] = bank->params[row].position;
  return VORNADEL_OK;
}

vornadel_status vornadel_instrument_set_positions(vornadel_instrument* instrument, const float* positions,
                                                  size_t count) {
  if (!instrument) return VORNADEL_ERROR_ARGUMENT;
  if (!positions || count != PARAM_COUNT)
    return fail(instrument->error, VORNADEL_ERROR_ARGUMENT, "259 positions are needed");
  for (size_t row = 0; row < count; ++row) {
    if (!(positions[row] >= 0.0f && positions[row] <= 1.0f))
      return fail(instrument->error, VORNADEL_ERROR_ARGUMENT, "a position is outside 0..1");
  }
  const PrecisionScope precision;
  return guarded(instrument->error, [&] {
    Patch* patch = instrument->instrument->patches[0];
    for (int32_t row = 0; row < PARAM_COUNT; ++row) setPosition(patch->params, row, positions[row]);
    precomputePatchPads(patch);
    prepareForPlayback(instrument->instrument);
  });
}

}  // extern "C"
