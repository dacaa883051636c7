// The offline render: the program's Player with a capture device behind the
// DirectSound calls. The output is a DirectSoundOutput whose pump is the
// program's own; the renderer only looks around each call (what the device
// received, how far the song got) and asks the Player to stop at the end.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "app/player.h"
#include "app/song.h"
#include "data/preset_data.h"
#include "data/song_data.h"
#include "platform/sound_devices.h"
#include "records/tables.h"
#include "support/detmath.h"
#include "support/runtime.h"
#include "tools/parallel_render.h"
#include "tools/render.h"

namespace {

constexpr int32_t PCM_BYTES_PER_FRAME = 4;  // 16-bit stereo
constexpr int64_t FRAMES_PER_TICK = 220;    // at 44100 Hz
constexpr DWORD PROGRESS_INTERVAL_MS = 100;
// The longest render: 13.5 hours, what the options allow at most.
constexpr int64_t CLOCK_LIMIT_FRAMES = INT32_MAX - 2 * PUMP_FRAMES;

double secondsBetween(const timespec& begin, const timespec& end) {
  return static_cast<double>(end.tv_sec - begin.tv_sec) +
         1e-9 * static_cast<double>(end.tv_nsec - begin.tv_nsec);
}

class RenderOutput final : public DirectSoundOutput {
 public:
  RenderOutput(CaptureSoundDevice* capture_, const RenderJob& job_, RenderSummary& summary_)
      : capture(capture_), job(job_), summary(summary_) {}

  // The clock starts where the job says (0 as in the program; tests start
  // it just below its wrap). With several threads the Instruments leave the
  // Player for the parallel render once prepared; the sequencer's notes then
  // reach silent stand-ins, and the blocks come from the render, which
  // follows the plan.
  bool start() override {
    if (schedule) {
      planner->join();
      parallel = new ParallelRender(player->instruments, job.sounding, *schedule, job.threads);
      for (Instrument*& instrument : player->instruments) instrument = heapArray<Instrument>(1);
    }
    const bool started = DirectSoundOutput::start();
    framesRendered = job.clockStart;
    lastClock = static_cast<uint32_t>(framesRendered);
    return started;
  }

  // Before the block: count the events dispatched since the last block and
  // note a finished pass (the sequencer counts its rewinds). Between two
  // blocks at most one pass can end, since a pass that renders nothing ends
  // the sequencer instead of rewinding.
  bool pump() override {
    if (finished) return false;
    // Frames since the start, from the int32 clock read modulo 2^32.
    const uint32_t clock = static_cast<uint32_t>(framePosition());
    position += clock - lastClock;
    lastClock = clock;
    const uint32_t songPosition = player->songPosition;
    if (player->passesCompleted != passesSeen) {
      passesSeen = player->passesCompleted;
      // Its last events sounded at this block boundary: they close the pass.
      summary.events += (player->songEnd - lastSongPosition) / SONG_EVENT_WEIGHT;
      summary.passFrames.push_back(position - passStart);
      passStart = position;
      lastSongPosition = 0;
    }
    const bool done = (job.passes > 0 && static_cast<int32_t>(summary.passFrames.size()) >= job.passes) ||
                      (job.frames > 0 && position >= job.frames) || position >= CLOCK_LIMIT_FRAMES;
    if (done) {
      // Ends the sequencer's wait at once; nothing more is rendered.
      finished = true;
      player->stopRequested.store(true);
      return false;
    }
    summary.events += (songPosition - lastSongPosition) / SONG_EVENT_WEIGHT;
    lastSongPosition = songPosition;

    const bool rendered = parallel ? pumpParallel(position) : DirectSoundOutput::pump();
    // What the device received for this block; 400 bytes (none before the range).
    std::vector<uint8_t>& written = capture->written;
    const int64_t received = static_cast<int64_t>(written.size()) / PCM_BYTES_PER_FRAME;
    int64_t frames = received;
    if (job.frames > 0 && position + frames > job.frames) frames = job.frames - position;
    // The range may begin inside this block.
    const int64_t skipped = job.firstFrame > position ? std::min(job.firstFrame - position, received) : 0;
    frames -= skipped;
    if (frames > 0) {
      if (job.onBlock) {
        const RenderBlock block{reinterpret_cast<const int16_t*>(written.data()) + 2 * skipped,
                                left + skipped, right + skipped, static_cast<int32_t>(frames),
                                position + skipped};
        timespec before{};
        timespec after{};
        clock_gettime(CLOCK_MONOTONIC, &before);
        job.onBlock(block);
        clock_gettime(CLOCK_MONOTONIC, &after);
        summary.blockSeconds += secondsBetween(before, after);
      }
      summary.frames += frames;
    }
    // Keeps its capacity: no allocation after the first block.
    written.clear();
    progress.store(position + received, std::memory_order_relaxed);
    return rendered;
  }

  // One block of the parallel render through the pump's conversion and
  // write; before the range only the clock moves.
  bool pumpParallel(int64_t position) {
    const int64_t block = position / PUMP_FRAMES;
    const int64_t firstBlock = job.firstFrame / PUMP_FRAMES;
    if (block < firstBlock) {
      if (parallel->position() < firstBlock) parallel->skipTo(firstBlock);
    } else {
      const float* mixLeft = nullptr;
      const float* mixRight = nullptr;
      parallel->nextBlock(&mixLeft, &mixRight);
      copyBytes(left, mixLeft, PUMP_FRAMES * sizeof(float));
      copyBytes(right, mixRight, PUMP_FRAMES * sizeof(float));
      convertBlock();
      writeBlock(pcm);
    }
    framesRendered += PUMP_FRAMES;
    return true;
  }

  CaptureSoundDevice* capture;
  const RenderJob& job;
  RenderSummary& summary;
  Player* player = nullptr;
  std::atomic<int64_t> progress{0};
  const SongSchedule* schedule = nullptr;  // set for a render on several threads
  std::thread* planner = nullptr;          // the thread that makes it
  ParallelRender* parallel = nullptr;

 private:
  bool finished = false;
  uint32_t lastSongPosition = 0;
  uint32_t passesSeen = 0;
  uint32_t lastClock = 0;
  int64_t position = 0;  // frames rendered since the start
  int64_t passStart = 0;
};

// The program never frees its Player; neither does the renderer (nothing
// has a way to release an Instrument). They stay reachable here.
struct FinishedRender {
  CaptureSoundDevice* capture;
  RenderOutput* output;
  Player* player;
};
std::vector<FinishedRender>& finishedRenders() {
  // Never destroyed either: a static vector would be gone before the exit.
  static auto* renders = new std::vector<FinishedRender>();
  return *renders;
}

// Joined however the render ends: the plan's thread writes into the render's locals.
struct Planner {
  std::thread thread;
  ~Planner() {
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

RenderSummary renderSong(const RenderJob& job, const std::function<void(int64_t)>& progress) {
  RenderSummary summary;
  const std::vector<uint8_t>& blob = job.songBlob;
  const uint8_t* song = blob.empty() ? SONG_BLOB : blob.data();
  const uint8_t* presets = job.presetTable.empty() ? PRESET_TABLE : job.presetTable.data();
  summary.eventsPerPass = readSongWord(song) / SONG_EVENT_WEIGHT;
  if (summary.eventsPerPass == 0) throw RenderError{"the song has no events; nothing to render"};
  // Filled on the sequencer thread, which should not allocate.
  summary.passFrames.reserve(job.passes > 0 ? static_cast<size_t>(job.passes) : 256u);

  // This thread builds the shared tables and the pad wavetables, as the
  // program's main thread does; the sequencer thread sets its own precision.
  setExtendedPrecision();

  // The plan covers the render: as many blocks, or passes, as it will take.
  // Its sequencer needs a Player of its own, whose 16 Instruments take
  // about 0.2 s to build on first use: that runs on a second thread beside
  // this Player's start-up, and the output waits for the plan once its
  // Instruments are prepared. The shared tables are built first, here, so
  // neither thread builds them while the other reads them.
  SongSchedule schedule;
  Planner planner;
  if (job.threads > 1) {
    buildTables();
    const int64_t blocks = job.frames > 0 ? job.frames / PUMP_FRAMES + 2 : 0;
    planner.thread = std::thread([&schedule, song, blocks, &job] {
      setExtendedPrecision();
      schedule = scheduleSong(song, blocks, job.passes);
    });
  }

  auto* capture = new CaptureSoundDevice();
  auto* output = heapCreate<RenderOutput>(capture, job, summary);
  Player* player = heapCreate<Player>(output);
  output->player = player;
  if (planner.thread.joinable()) {
    output->schedule = &schedule;
    output->planner = &planner.thread;
  }
  finishedRenders().push_back({capture, output, player});

  // Not registered: the Instrument still receives its notes but adds nothing.
  for (int32_t i = 0; i < RENDER_INSTRUMENTS; ++i) {
    if (!job.sounding[i]) output->removeSource(player->instruments[i]);
  }

  // The capture device stands behind the DirectSound calls of openOutput.
  setSoundDevice(capture);
  startPlayback(player, song, presets);
  setSoundDevice(nullptr);
  if (!output->buffer) throw RenderError{"the capture device gave no buffer"};
  // The thread may already have finished a short render: its handle, not
  // `playing`, says whether it started.
  if (!player->thread) throw RenderError{"the sequencer thread did not start"};

  timespec begin{};
  clock_gettime(CLOCK_MONOTONIC, &begin);
  // The thread ends by itself: the output asks it to stop at the end.
  while (WaitForSingleObject(player->thread, PROGRESS_INTERVAL_MS) == WAIT_TIMEOUT) {
    if (progress) progress(output->progress.load(std::memory_order_relaxed));
  }
  timespec end{};
  clock_gettime(CLOCK_MONOTONIC, &end);
  summary.seconds = secondsBetween(begin, end);
  CloseHandle(player->thread);
  player->thread = nullptr;
  player->playing.store(false);
  if (output->parallel) {
    summary.workSeconds = output->parallel->workSeconds();
    summary.callerSeconds = output->parallel->callerSeconds();
  }
  delete output->parallel;
  output->parallel = nullptr;
  if (progress) progress(output->progress.load(std::memory_order_relaxed));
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
