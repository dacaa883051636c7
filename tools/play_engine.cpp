// The engine: one playback in its own process. The program's Player plays
// the player's prepared Instruments through the stand-in DirectSound device
// into a ring the player's outlet plays on the sound server; its output brings them to the first bar from
// their snapshots before the first sound, plays a loop's rounds from the snapshot at its start, and meters
// every Instrument as it mixes them.
#include <ebur128.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "app/player.h"
#include "support/detmath.h"
#include "support/floatbits.h"
#include "support/runtime.h"
#include "synth/instrument.h"
#include "tools/parallel_render.h"
#include "tools/play.h"
#include "tools/play_outlet.h"
#include "tools/snapshots.h"

namespace {

constexpr int32_t METER_RING_FRAMES = 1 << 16;  // 1.5 s of sound for the loudness meter
constexpr DWORD METER_INTERVAL_MS = 50;
constexpr DWORD GO_POLL_MS = 1;
// The fast-forward yields to the playing engine: 10 nice steps below it, it
// gets about a tenth of a core the playing engine also wants.
constexpr int FAST_FORWARD_NICE = 10;
// Blocks the fast-forward renders between two reports of its progress (4.6 s of song).
constexpr int64_t FORWARD_STEP_BLOCKS = 2048;
// Queued sound the engine keeps in the device's ring, in eighths of the ring
// (a second): 750 ms carry the sound through a fast-forward that takes both cores.
constexpr uint32_t QUEUED_EIGHTHS = 6;
// The play cursor standing still this long while sound is queued and not
// paused: the sound server has gone.
constexpr uint64_t SERVER_LOST_NANOS = 3000000000ull;

// Runs `work` on a thread of its own and waits for it: when another engine
// plays meanwhile, that thread (and the workers it starts, which inherit
// its nice value) goes FAST_FORWARD_NICE steps below this engine, and the
// threads that will play (the device's feeder, the sequencer) keep the
// engine's priority.
template <typename Work>
void runYielding(bool yield, const Work& work) {
  std::thread([yield, &work] {
    setExtendedPrecision();
    if (yield) {
      const id_t thread = static_cast<id_t>(syscall(SYS_gettid));
      errno = 0;
      const int nice = getpriority(PRIO_PROCESS, thread);
      if (errno == 0) setpriority(PRIO_PROCESS, thread, nice + FAST_FORWARD_NICE);
    }
    work();
  }).join();
}

uint64_t nanosNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

// Sound on its way from the sequencer thread to the loudness meter on the
// main thread: one writer, one reader, no locks; when full, blocks are dropped.
struct MeterRing {
  int16_t samples[2 * METER_RING_FRAMES];
  std::atomic<uint64_t> written{0};
  std::atomic<uint64_t> read{0};

  void push(const int16_t* pcm, int32_t frames) {
    const uint64_t w = written.load(std::memory_order_relaxed);
    if (w - read.load(std::memory_order_acquire) + frames > METER_RING_FRAMES) return;
    for (int32_t i = 0; i < frames; ++i) {
      const uint64_t at = (w + i) % METER_RING_FRAMES;
      samples[2 * at] = pcm[2 * i];
      samples[2 * at + 1] = pcm[2 * i + 1];
    }
    written.store(w + frames, std::memory_order_release);
  }
};

class PlayOutput final : public DirectSoundOutput {
 public:
  PlayOutput(const PlayRequest& request_, PlayShared* shared_, MeterRing* meter_)
      : request(request_), shared(shared_), meter(meter_), startBlock(request_.startFrame / PUMP_FRAMES) {
    own.left = heapArray<float>(PUMP_FRAMES);
    own.right = heapArray<float>(PUMP_FRAMES);
  }

  // Before the sequencer thread: bring the Instruments to the first block
  // (from their snapshots, rendering the rest on every core), hand the
  // sequencer silent stand-ins until its clock gets there, and wait for
  // the word to start.
  bool start() override {
    // No device: nothing to prepare for (the caller reports it).
    if (!buffer) return false;
    const uint64_t begin = nanosNow();
    runYielding(request.yieldToPlaying, [this] { bringToStart(); });
    prepareRounds();
    for (int32_t i = 0; i < INSTRUMENT_COUNT; ++i) {
      real[i] = player->instruments[i];
      standIns[i] = heapArray<Instrument>(1);
    }
    if (startBlock > 0) {
      for (int32_t i = 0; i < INSTRUMENT_COUNT; ++i) player->instruments[i] = standIns[i];
      forwarding = true;
    }
    shared->fastForwardSeconds.store(static_cast<double>(nanosNow() - begin) * 1e-9);
    shared->state.store(PlayShared::READY);
    while (!shared->go.load()) Sleep(GO_POLL_MS);
    // The device waits at the ring's start until the sequencer's clock has
    // caught up and the first blocks are written: nothing of them is lost,
    // and no silence goes ahead of them into the outlet's ring, whose
    // first byte is the first block's.
    framesRendered = 0;
    if (!buffer) return false;
    buffer->SetCurrentPosition(0);
    priming = true;
    return true;
  }

  bool pump() override {
    // No device: the sequencer may already run while the engine reports
    // the missing server; it must not be taken for playing meanwhile.
    if (!buffer) {
      Sleep(1);
      return false;
    }
    const int32_t position = framePosition();
    if (forwarding) {
      // The sequencer's clock catches up with the Instruments: no sound, no wait.
      if (position / PUMP_FRAMES < startBlock) {
        framesRendered += PUMP_FRAMES;
        return true;
      }
      for (int32_t i = 0; i < INSTRUMENT_COUNT; ++i) player->instruments[i] = real[i];
      forwarding = false;
      shared->state.store(PlayShared::PLAYING);
    } else if (shared->state.load(std::memory_order_relaxed) != PlayShared::PLAYING) {
      shared->state.store(PlayShared::PLAYING);
    }
    if (!holdWhilePaused()) return false;
    if (queuedEnough()) {
      // Primed: the first blocks go to the ring at the word, and sound
      // from there the moment the outlet turns to it, with no wait for
      // them in between.
      if (priming) shared->primed.store(true);
      if (priming && buffer && shared->play.load()) {
        buffer->Play(0, 0, DSBPLAY_LOOPING);
        priming = false;
      }
      publishPosition();
      Sleep(1);
      return false;
    }
    const uint64_t begin = nanosNow();
    clearMix();
    const int64_t end = request.endFrame;
    const bool pastEnd = end > 0 && position >= end;
    float peaks[INSTRUMENT_COUNT] = {};
    if (!pastEnd) mixSources(peaks);
    convertBlock();
    if (end > 0) continueLoop(position, peaks);
    for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) raisePeak(slot, peaks[slot]);
    // The block as the loop made it.
    writeConvertedBlock();
    shared->renderNanos.fetch_add(nanosNow() - begin, std::memory_order_relaxed);
    meter->push(pcm, PUMP_FRAMES);
    publishPosition();
    return true;
  }

  Player* player = nullptr;

 private:
  // The snapshots nearest the first block restored, the rest rendered
  // (in steps, to show the way done). Past the snapshots' plan (a time
  // beyond the first pass) the render goes on from its end.
  void bringToStart() {
    SnapshotStore* store = request.store;
    // This process's snapshots would end with it: the player takes them.
    store->takeNoMore();
    const int64_t reach = std::min(startBlock, store->blocks());
    for (int64_t block = store->heldBefore(reach);;) {
      store->seek(block, request.threads);
      shared->forwardedFrames.store(block * PUMP_FRAMES, std::memory_order_relaxed);
      if (block == reach) break;
      block = std::min(block + FORWARD_STEP_BLOCKS, reach);
    }
    if (reach < startBlock) {
      const SongSchedule schedule = scheduleSong(request.songBlob.data(), startBlock + 1, 0);
      ParallelRender forward(player->instruments, request.sounding, schedule, request.threads, reach);
      forward.skipTo(startBlock);
    } else {
      if (request.endFrame > 0 && startBlock == request.loopStart / PUMP_FRAMES)
        store->takeHere();  // the start of every round
      // The sequencer sends the first block's events before the real
      // Instruments take over from the stand-ins.
      store->sendEventsOf(startBlock);
    }
    store->instrumentsMoved();
  }

  // A loop plays its rounds itself when the snapshot at its start is there
  // (this engine starts there and takes it, or the pre-pass took it).
  void prepareRounds() {
    if (request.endFrame <= 0) return;
    SnapshotStore* store = request.store;
    loopBlock = request.loopStart / PUMP_FRAMES;
    rounds = loopBlock < store->blocks() && store->holdsAll(loopBlock);
    roundAt = request.loopStart;
    shared->loopsItself.store(rounds);
  }

  // The pump's sum, each source through a block of its own so its level
  // can be read: silence plus one source is that source exactly, and the
  // sources are added in slot order as the pump adds them.
  void mixSources(float* peaks) {
    for (int32_t slot = 0; slot < MAX_SOURCES; ++slot) {
      Instrument* source = sources[slot];
      if (!source) continue;
      fillBytes(own.left, 0, PUMP_FRAMES * sizeof(float));
      fillBytes(own.right, 0, PUMP_FRAMES * sizeof(float));
      source->render(own);
      float peak = 0.0f;
      for (int32_t i = 0; i < PUMP_FRAMES; ++i) {
        left[i] += own.left[i];
        right[i] += own.right[i];
        const float l = __builtin_fabsf(own.left[i]);
        const float r = __builtin_fabsf(own.right[i]);
        peak = l > peak ? l : peak;
        peak = r > peak ? r : peak;
      }
      if (slot < INSTRUMENT_COUNT) peaks[slot] = peak;
    }
  }

  // The block starting at song frame `first` of a loop: its frames past
  // the loop's end come from the next round (or are silent without one,
  // where the next engine takes over). A round starts from the snapshot at
  // the loop's start and renders on as the pump does, so the loop's start
  // follows its end on the next frame. The instruments' tails past the end
  // are cut: every round is then the renderer's range of the loop.
  void continueLoop(int64_t first, float* peaks) {
    const int64_t end = request.endFrame;
    if (first + PUMP_FRAMES <= end) return;
    int16_t block[2 * PUMP_FRAMES];
    fillBytes(block, 0, sizeof block);
    for (int64_t f = first; f < std::min(first + PUMP_FRAMES, end); ++f) {
      block[2 * (f - first)] = pcm[2 * (f - first)];
      block[2 * (f - first) + 1] = pcm[2 * (f - first) + 1];
    }
    if (rounds) {
      // The sequencer plays on past the end: from now on to the stand-ins.
      for (int32_t i = 0; i < INSTRUMENT_COUNT; ++i) player->instruments[i] = standIns[i];
      for (int64_t f = std::max(first, end); f < first + PUMP_FRAMES; ++f) {
        if (roundAt >= end) roundAt = request.loopStart;
        if (roundAt < roundFirst || roundAt >= roundFirst + PUMP_FRAMES)
          renderRoundBlock(roundAt / PUMP_FRAMES, peaks);
        block[2 * (f - first)] = roundPcm[2 * (roundAt - roundFirst)];
        block[2 * (f - first) + 1] = roundPcm[2 * (roundAt - roundFirst) + 1];
        ++roundAt;
      }
    }
    copyBytes(pcm, block, sizeof block);
  }

  // The next block of a round, kept for the frames that need it.
  void renderRoundBlock(int64_t index, float* peaks) {
    if (index == loopBlock) request.store->restoreAll(loopBlock);
    request.store->playBlock(index);
    float own[INSTRUMENT_COUNT] = {};
    clearMix();
    mixSources(own);
    convertBlock();
    copyBytes(roundPcm, pcm, sizeof roundPcm);
    roundFirst = index * PUMP_FRAMES;
    for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) peaks[slot] = std::max(peaks[slot], own[slot]);
  }

  // The pump's own rule keeps an eighth of the ring queued; once playing,
  // the player keeps more, so that its sound outlasts a fast-forward taking
  // both cores.
  bool queuedEnough() {
    if (!buffer) return true;
    DWORD play = 0;
    const uint32_t queued = queuedBytes(&play);
    const uint32_t size = static_cast<uint32_t>(bufferBytes);
    watchServer(play);
    // The first sound waits for an eighth, as the pump's does, beyond what
    // the outlet's ring takes at once when the sound starts: the device's
    // feeder would otherwise run on into bytes not yet written.
    return queued >= (priming ? size / 8 + OutletRing::BYTES : size / 8 * QUEUED_EIGHTHS);
  }

  // The device's cursor stands still when the sound server has gone (the
  // outlet's stream takes nothing, so the ring takes nothing): the engine
  // says so and ends, and the player starts another once the server is back.
  void watchServer(DWORD play) {
    const uint64_t now = nanosNow();
    // Before the outlet plays this engine's ring, the ring fills and the
    // cursor waits: that is not a server gone.
    if (play != lastCursor || priming || holding || forwarding || !request.ring->reading.load()) {
      lastCursor = play;
      cursorMoved = now;
    } else if (cursorMoved > 0 && now - cursorMoved > SERVER_LOST_NANOS) {
      std::snprintf(shared->message, sizeof shared->message, "%s", PLAY_SERVER_LOST);
      shared->state.store(PlayShared::FAILED);
      _exit(1);
    }
  }

  void raisePeak(int32_t slot, float peak) {
    std::atomic<uint32_t>& stored = shared->peaks[slot];
    uint32_t old = stored.load(std::memory_order_relaxed);
    float oldPeak;
    std::memcpy(&oldPeak, &old, sizeof oldPeak);
    if (!(peak > oldPeak)) return;
    uint32_t bits;
    std::memcpy(&bits, &peak, sizeof bits);
    stored.compare_exchange_strong(old, bits, std::memory_order_relaxed);
  }

  // False while paused: the device holds its place and nothing is rendered.
  bool holdWhilePaused() {
    const bool paused = shared->paused.load(std::memory_order_relaxed);
    if (paused != holding && buffer && !priming) {
      if (paused) {
        buffer->Stop();
      } else {
        buffer->Play(0, 0, DSBPLAY_LOOPING);
      }
      holding = paused;
    }
    if (paused) Sleep(5);
    return !paused;
  }

  // The frame at the play cursor: what was written, less what is queued.
  void publishPosition() {
    if (!buffer) return;
    DWORD play = 0;
    DWORD write = 0;
    buffer->GetCurrentPosition(&play, &write);
    const uint32_t size = static_cast<uint32_t>(bufferBytes);
    const uint32_t queued = writePosition >= play ? writePosition - play : writePosition + size - play;
    int64_t frame = static_cast<int64_t>(framesRendered) - queued / 4;
    // Past a loop's end the rounds play: the place is in the round.
    if (rounds && frame >= request.endFrame)
      frame = request.loopStart + (frame - request.endFrame) % (request.endFrame - request.loopStart);
    shared->playedFrame.store(frame, std::memory_order_relaxed);
  }

  const PlayRequest& request;
  PlayShared* shared;
  MeterRing* meter;
  int64_t startBlock;
  StereoBlock own{};
  Instrument* real[INSTRUMENT_COUNT] = {};
  // Silent Instruments the sequencer plays to while the real ones are not
  // at its place: before the first block and past a loop's end.
  Instrument* standIns[INSTRUMENT_COUNT] = {};
  bool forwarding = false;
  bool priming = false;  // the device is held until the first blocks are written
  bool holding = false;
  DWORD lastCursor = 0;
  uint64_t cursorMoved = 0;  // when the play cursor last moved, 0: not yet
  // A loop's rounds: whether this engine plays them, the block of the
  // loop's start, the song frame the next round frame plays, and the round
  // block rendered last (its frames and where they start).
  bool rounds = false;
  int64_t loopBlock = 0;
  int64_t roundAt = 0;
  int64_t roundFirst = -PUMP_FRAMES;
  int16_t roundPcm[2 * PUMP_FRAMES] = {};
};

// Short-term loudness (the last 3 s) of what the engine played.
void meterLoudness(MeterRing* meter, ebur128_state* loudness, PlayShared* shared) {
  const uint64_t written = meter->written.load(std::memory_order_acquire);
  uint64_t read = meter->read.load(std::memory_order_relaxed);
  while (read < written) {
    const uint64_t at = read % METER_RING_FRAMES;
    const uint64_t run = std::min<uint64_t>(written - read, METER_RING_FRAMES - at);
    ebur128_add_frames_short(loudness, meter->samples + 2 * at, run);
    read += run;
  }
  meter->read.store(read, std::memory_order_release);
  double lufs = -HUGE_VAL;
  if (ebur128_loudness_shortterm(loudness, &lufs) == EBUR128_SUCCESS) {
    shared->shortTermLufs.store(static_cast<float>(lufs), std::memory_order_relaxed);
  }
}

}  // namespace

void runPlayEngine(const PlayRequest& request, PlayShared* shared) {
  setExtendedPrecision();
  auto* meter = new MeterRing();
  ebur128_state* loudness = ebur128_init(2, SAMPLE_RATE, EBUR128_MODE_S);
  // The device plays into the ring the player's outlet sounds.
  auto* stream = new OutletStream(request.ring);
  setSoundDevice(new StreamSoundDevice(stream));
  auto* output = heapCreate<PlayOutput>(request, shared, meter);
  // startPlayback's steps in its order, on the player's prepared
  // Instruments (their presets and pad tables made once, in the player):
  // each takes its source slot as the Player's constructor gives them.
  Player* player = request.prepared;
  player->output = output;
  player->ownsOutput = false;
  for (Instrument* instrument : player->instruments) output->addSource(instrument);
  player->loadSong(request.songBlob.data());
  player->setLooping();
  output->player = player;
  // Not registered: the Instrument still receives its notes but adds nothing.
  for (int32_t i = 0; i < INSTRUMENT_COUNT; ++i) {
    if (!request.sounding[i]) output->removeSource(player->instruments[i]);
  }
  player->openOutput();
  player->start();
  if (!output->buffer || !player->playing.load()) {
    std::snprintf(shared->message, sizeof shared->message, "%s",
                  output->buffer ? "the sequencer thread did not start" : PLAY_NO_SERVER);
    shared->state.store(PlayShared::FAILED);
    _exit(1);
  }
  // Plays until the parent ends the process.
  for (;;) {
    Sleep(METER_INTERVAL_MS);
    if (loudness) meterLoudness(meter, loudness, shared);
  }
}
