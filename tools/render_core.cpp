// The offline render on the library's public interface: a player over the
// song, rendered chunk by chunk on the calling thread (and, with more than
// one thread, the library's parallel path inside each chunk), the chunks
// converted to 16-bit PCM as the output's pump converts.
#include <time.h>

#include <algorithm>
#include <vector>

#include "app/song.h"
#include "audio/pcm.h"
#include "data/song_data.h"
#include "include/vornadel.h"
#include "records/constants.h"
#include "support/precision_scope.h"
#include "tools/render.h"
#include "tools/song_schedule.h"
#include "tools/songc.h"

namespace {

// The longest render: 13.5 hours, what the options allow at most.
constexpr int64_t FRAME_LIMIT = INT32_MAX - 2 * PUMP_FRAMES;
// One render call: 30 s, long enough that the worker threads it starts
// spend next to nothing filling and draining their rounds, short enough
// for a progress report about twice a second.
constexpr int64_t CHUNK_FRAMES = 13230 * PUMP_FRAMES;
// A pass ends between two blocks, and a later pass may be a few blocks
// longer or shorter than the first: near its expected end the render goes
// block by block, so that the block that starts the next pass is seen.
constexpr int64_t PASS_MARGIN_FRAMES = 20 * PUMP_FRAMES;

double now() {
  timespec at{};
  clock_gettime(CLOCK_MONOTONIC, &at);
  return static_cast<double>(at.tv_sec) + 1e-9 * static_cast<double>(at.tv_nsec);
}

// The library's handles, given back however the render ends.
struct Handles {
  vornadel_song* song = nullptr;
  vornadel_player* player = nullptr;
  ~Handles() {
    vornadel_player_destroy(player);
    vornadel_song_destroy(song);
  }
};

void check(vornadel_status status, const char* message) {
  if (status == VORNADEL_ERROR_MEMORY) throw RenderError{"out of memory"};
  if (status != VORNADEL_OK) throw RenderError{message};
}

int32_t passesOf(const vornadel_player* player) {
  vornadel_position place{};
  vornadel_player_position(player, &place);
  return place.passes;
}

}  // namespace

RenderSummary renderSong(const RenderJob& job, const std::function<void(int64_t)>& progress) {
  RenderSummary summary;
  const uint8_t* blob = job.songBlob.empty() ? SONG_BLOB : job.songBlob.data();
  const size_t blobSize = job.songBlob.empty() ? SONG_BLOB_SIZE : job.songBlob.size();
  summary.eventsPerPass = readSongWord(blob) / SONG_EVENT_WEIGHT;
  if (summary.eventsPerPass == 0) throw RenderError{"the song has no events; nothing to render"};
  summary.passFrames.reserve(job.passes > 0 ? static_cast<size_t>(job.passes) : 256u);

  Handles handles;
  check(vornadel_song_create(&handles.song), "the song could not be made");
  if (!job.songBlob.empty() && vornadel_song_load(handles.song, blob, blobSize, "song") != VORNADEL_OK)
    throw RenderError{vornadel_song_error(handles.song)};
  if (!job.presetTable.empty() && vornadel_song_load_preset_table(handles.song, job.presetTable.data(),
                                                                  job.presetTable.size()) != VORNADEL_OK) {
    throw RenderError{vornadel_song_error(handles.song)};
  }
  check(vornadel_player_create(handles.song, job.threads, &handles.player), "the player could not be made");
  vornadel_player* player = handles.player;
  for (int32_t i = 0; i < RENDER_INSTRUMENTS; ++i) {
    if (!job.sounding[i]) vornadel_player_set_mute(player, i, 1);
  }
  int64_t firstPass = 0;
  vornadel_player_pass_frames(player, &firstPass);

  const double begin = now();
  if (job.firstFrame > 0 && vornadel_player_seek_frame(player, job.firstFrame) != VORNADEL_OK)
    throw RenderError{vornadel_player_error(player)};

  std::vector<float> samples(2 * CHUNK_FRAMES);
  std::vector<int16_t> pcm(2 * CHUNK_FRAMES);
  int64_t position = job.firstFrame;
  int64_t passStart = 0;
  int32_t passes = passesOf(player);
  if (passes > 0) {
    // The range starts after a pass's end: the plan says where it ended.
    const PrecisionScope precision;
    for (const int64_t passEnd : scheduleSong(blob, 0, passes).passEnds) {
      summary.passFrames.push_back(passEnd * PUMP_FRAMES - passStart);
      summary.events += summary.eventsPerPass;
      passStart = passEnd * PUMP_FRAMES;
    }
  }
  const int64_t end = std::min(job.frames > 0 ? job.frames : FRAME_LIMIT, FRAME_LIMIT);
  // The first pass has a length (a song whose pass renders nothing does
  // not loop): passes are counted, and the render stops after the last.
  while (position < end && (job.passes == 0 || (firstPass > 0 && passes < job.passes))) {
    // Whole blocks: one at a time near a pass's end, else a chunk up to it.
    const int64_t blockStart = position - position % PUMP_FRAMES;
    int64_t until = blockStart + PUMP_FRAMES;
    const int64_t nearEnd = passStart + firstPass - PASS_MARGIN_FRAMES;
    if (firstPass > 0 && until + PUMP_FRAMES <= nearEnd) {
      until = std::min(nearEnd - nearEnd % PUMP_FRAMES, blockStart + CHUNK_FRAMES);
    } else if (firstPass == 0) {
      until = std::min(blockStart + CHUNK_FRAMES, end);
    }
    const int64_t frames = std::min(until, end) - position;
    vornadel_player_render_float(player, samples.data(), static_cast<size_t>(frames));
    const int32_t completed = passesOf(player);
    if (completed != passes) {
      // The block this call made starts the next pass.
      if (completed != passes + 1 || frames > PUMP_FRAMES)
        throw RenderError{"the song's passes changed their length beyond what the render expects"};
      const int64_t passEnd = (position + frames - 1) / PUMP_FRAMES * PUMP_FRAMES;
      summary.passFrames.push_back(passEnd - passStart);
      summary.events += summary.eventsPerPass;
      passStart = passEnd;
      passes = completed;
      if (job.passes > 0 && passes >= job.passes) break;
    }
    for (int64_t i = 0; i < 2 * frames; ++i) pcm[i] = toPcm(samples[i]);
    if (job.onBlock) {
      const double before = now();
      job.onBlock(RenderBlock{pcm.data(), samples.data(), static_cast<int32_t>(frames), position});
      summary.blockSeconds += now() - before;
    }
    summary.frames += frames;
    position += frames;
    if (progress) progress(position);
  }
  summary.seconds = now() - begin;
  if (job.countEvents && job.frames > 0) {
    // Those the sequencer sent before the block in which the render ended.
    const PrecisionScope precision;
    const int64_t endBlock = (end + PUMP_FRAMES - 1) / PUMP_FRAMES;
    const SongSchedule plan = scheduleSong(blob, endBlock, 0);
    summary.events = std::count_if(plan.events.begin(), plan.events.end(),
                                   [endBlock](const ScheduledEvent& e) { return e.block < endBlock; });
  }
  return summary;
}

int64_t nominalPassFrames(const std::vector<uint8_t>& songBlob) {
  const uint8_t* blob = songBlob.empty() ? SONG_BLOB : songBlob.data();
  Song* song = decodeSong(blob);
  int64_t longest = 0;
  for (const SongTrack& track : song->tracks) {
    int64_t ticks = 0;
    for (uint32_t j = 0; j < track.eventCount; ++j) ticks += track.events[j].delta;
    if (ticks > longest) longest = ticks;
  }
  freeSong(song);
  return longest * FRAMES_PER_TICK;
}
