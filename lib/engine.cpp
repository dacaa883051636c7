// The library's engine: the program's sequencer, step by step, and the
// pump's sum, block by block.
#include "lib/engine.h"

#include <mutex>
#include <new>

#include "app/pads.h"
#include "app/sequencer.h"
#include "data/preset_data.h"
#include "plugin/ports.h"
#include "records/tables.h"
#include "support/runtime.h"
#include "synth/warmup.h"
#include "tools/song_sources.h"

namespace vornadel {

namespace {

// The plan of a song runs the program's sequencer on one Player shared by
// the process; plans made on two threads at once take turns.
std::mutex planning;

// The plugin's ports: one per parameter a preset can set, each with the
// positions its values map to. Made once, before any handle needs them.
struct ParameterFaces {
  std::vector<lv2port::ParamPort> ports;
  std::vector<lv2port::PositionMap> maps;
  int32_t portOfRow[PARAM_COUNT];

  ParameterFaces() : ports(lv2port::paramPorts()) {
    for (int32_t& port : portOfRow) port = -1;
    maps.reserve(ports.size());
    for (size_t i = 0; i < ports.size(); ++i) {
      maps.emplace_back(ports[i]);
      portOfRow[ports[i].param] = static_cast<int32_t>(i);
    }
  }
};

const ParameterFaces& faces() {
  static const ParameterFaces* made = new ParameterFaces();
  return *made;
}

}  // namespace

void buildSharedTables() {
  static std::once_flag built;
  std::call_once(built, [] {
    buildTables();
    faces();
  });
}

PresetBytes presetBytesOf(const uint8_t* table) {
  PresetBytes presets{};
  for (int32_t column = 0; column < PRESET_INSTRUMENTS; ++column) {
    for (int32_t row = 0; row < PARAM_COUNT; ++row)
      presets.bytes[column][row] = table[PRESET_INSTRUMENTS * row + column];
  }
  return presets;
}

void applyPreset(Instrument* instrument, const uint8_t bytes[PARAM_COUNT]) {
  Patch* patch = instrument->patches[0];
  for (int32_t row = 0; row < PARAM_COUNT; ++row) setPosition(patch->params, row, presetPosition(bytes[row]));
  precomputePatchPads(patch);
  prepareForPlayback(instrument);
}

Engine::Engine(const SongData& song) : output(), player(nullptr), steps() {
  buildSharedTables();
  player = heapCreate<Player>(&output);
  player->loadSong(song.blob.data());
  for (int32_t k = 0; k < INSTRUMENT_COUNT; ++k) {
    Patch* patch = player->instruments[k]->patches[0];
    for (int32_t row = 0; row < PARAM_COUNT; ++row)
      setPosition(patch->params, row, presetPosition(song.presets.bytes[k][row]));
  }
  player->setLooping();
  player->precomputePads();
  for (Instrument* instrument : player->instruments) prepareForPlayback(instrument);
  player->passesCompleted = 0;
  for (float& peak : peaks) peak = 0.0f;
  fillBytes(left, 0, sizeof left);
  fillBytes(right, 0, sizeof right);
}

Engine::~Engine() { destroyPlayer(player); }

Instrument* Engine::renewInstrument(int32_t k, const uint8_t bytes[PARAM_COUNT]) {
  Instrument* memory = heapArray<Instrument>(1);
  if (!memory) throw std::bad_alloc();
  Instrument* fresh = new (memory) Instrument();
  fresh->setSampleRate();
  applyPreset(fresh, bytes);
  Instrument* old = player->instruments[k];
  player->instruments[k] = fresh;
  return old;
}

// What runSequencer and dispatchEvent do between two pumps: events whose
// time has come go out, a pass that has ended rewinds, until the next event
// waits for the clock (or no event will come any more).
void Engine::dispatchDue() {
  while (!steps.finished) {
    if (steps.pending) {
      if (before(steps.reached, steps.target)) return;
      Instrument* instrument = player->instruments[steps.track];
      if (!silentEvents && steps.event.status == STATUS_NOTE_ON) {
        instrument->noteOn(steps.event.note, steps.event.velocity);
      } else if (!silentEvents && steps.event.status == STATUS_NOTE_OFF) {
        instrument->noteOff(steps.event.note);
      }
      player->songPosition += SONG_EVENT_WEIGHT;
      if (player->songPosition >= player->songEnd) player->songEnded.store(true);
      steps.pending = false;
      continue;
    }
    if (player->songEnded.load()) {
      // A looping pass that rendered nothing would repeat without end.
      if (steps.frames == steps.passStart) {
        steps.finished = true;
        return;
      }
      player->passesCompleted += 1;
      rewind(player);
      steps.passStart = steps.frames;
      continue;
    }
    const DueEvent due = nextEvent(player);
    if (due.track == NO_TRACK) {
      player->songEnded.store(true);
      continue;
    }
    advanceOthers(player, due.track, due.pendingTime);
    SongTrack& track = player->song->tracks[due.track];
    steps.event = track.events[track.position];
    track.position += 1;
    steps.track = due.track;
    steps.target = steps.reached + UNITS_PER_TICK * due.pendingTime;
    steps.pending = true;
  }
}

// The pump's sum, each Instrument through a block of its own so its peak can
// be read: silence plus one source is that source exactly, and the sources
// are added in slot order as the pump adds them.
void Engine::renderBlock(const bool audible[INSTRUMENT_COUNT], bool mix) {
  dispatchDue();
  if (mix) {
    fillBytes(left, 0, sizeof left);
    fillBytes(right, 0, sizeof right);
  }
  const StereoBlock own{ownLeft, ownRight};
  for (int32_t k = 0; k < INSTRUMENT_COUNT; ++k) {
    fillBytes(ownLeft, 0, sizeof ownLeft);
    fillBytes(ownRight, 0, sizeof ownRight);
    player->instruments[k]->render(own);
    if (!mix) continue;
    float peak = 0.0f;
    for (int32_t i = 0; i < PUMP_FRAMES; ++i) {
      const float l = __builtin_fabsf(ownLeft[i]);
      const float r = __builtin_fabsf(ownRight[i]);
      peak = l > peak ? l : peak;
      peak = r > peak ? r : peak;
    }
    peaks[k] = peak;
    if (!audible[k]) continue;
    for (int32_t i = 0; i < PUMP_FRAMES; ++i) {
      left[i] += ownLeft[i];
      right[i] += ownRight[i];
    }
  }
  steps.frames += PUMP_FRAMES;
  steps.reached = measureTime(steps.frames);
}

void Engine::passBlock(const float* mixedLeft, const float* mixedRight) {
  silentEvents = true;
  dispatchDue();
  silentEvents = false;
  copyBytes(left, mixedLeft, sizeof left);
  copyBytes(right, mixedRight, sizeof right);
  steps.frames += PUMP_FRAMES;
  steps.reached = measureTime(steps.frames);
}

void Engine::followTo(int64_t block) {
  rewind(player);
  steps = SequencerSteps{};
  player->passesCompleted = 0;
  silentEvents = true;
  while (frames() < block * PUMP_FRAMES) {
    dispatchDue();
    steps.frames += PUMP_FRAMES;
    steps.reached = measureTime(steps.frames);
  }
  silentEvents = false;
}

SongSchedule planBlocks(const std::vector<uint8_t>& blob, int64_t blocks) {
  const std::lock_guard<std::mutex> hold(planning);
  return scheduleSong(blob.data(), blocks, 0);
}

SongPlan planSong(const SongData& song) {
  SongPlan plan;
  {
    const std::lock_guard<std::mutex> hold(planning);
    plan.firstPass = scheduleSong(song.blob.data(), 0, 1);
  }
  if (!plan.firstPass.passEnds.empty()) plan.passFrames = plan.firstPass.passEnds[0] * PUMP_FRAMES;
  if (song.grid.ticksPerStep == 0) return plan;
  SongSource source;
  source.blob = song.blob;
  source.grid = song.grid;
  source.name = song.name;
  uint32_t lastTick = 0;
  for (const ScheduledEvent& event : plan.firstPass.events) {
    if (event.pass == 0) lastTick = event.tick;
  }
  const uint64_t barTicks = static_cast<uint64_t>(song.grid.ticksPerStep) * song.grid.stepsPerBar;
  const uint64_t bars = (lastTick + barTicks - 1) / barTicks;
  for (uint64_t bar = 1; bar <= bars; ++bar) {
    SongPlace place;
    place.bar = static_cast<int32_t>(bar);
    plan.barFrames.push_back(frameOfPlace(place, source, plan.firstPass, "bar"));
  }
  return plan;
}

int32_t parameterRow(const char* symbol) {
  const ParameterFaces& all = faces();
  for (const lv2port::ParamPort& port : all.ports) {
    if (port.face.symbol.compare(symbol) == 0) return port.param;
  }
  return -1;
}

bool settableRow(int32_t row) { return row >= 0 && row < PARAM_COUNT && faces().portOfRow[row] >= 0; }

uint8_t byteForValue(int32_t row, double value) {
  const ParameterFaces& all = faces();
  return static_cast<uint8_t>(
      all.maps[static_cast<size_t>(all.portOfRow[row])].byteFor(static_cast<float>(value)));
}

}  // namespace vornadel
