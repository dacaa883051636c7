// The Instruments rendered apart from the sequencer, following a song's
// plan: each Instrument hears only its own track, so between the events the
// 16 of them are independent and run on worker threads, each Instrument's
// blocks in order. The mix adds them in slot order, as the output's pump
// does, so every block is bit for bit the pump's block.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "records/constants.h"
#include "tools/song_schedule.h"

struct Instrument;

class ParallelRender {
 public:
  // Blocks rendered per round of the workers: one second, so the workers
  // meet rarely and the buffers stay small (16 x 2 x 44100 floats).
  static constexpr int32_t ROUND_BLOCKS = 441;

  // `instruments`: the 16 prepared Instruments (slot i = track i); those
  // not `sounding` still receive their notes but add nothing, as an
  // Instrument removed from the output. `threads` >= 1 counts the caller.
  ParallelRender(Instrument* const* instruments, const bool* sounding, const SongSchedule& schedule,
                 int32_t threads);
  ~ParallelRender();
  ParallelRender(const ParallelRender&) = delete;
  ParallelRender& operator=(const ParallelRender&) = delete;

  // The next block of the mix, 100 frames a channel, valid until the next
  // call. Renders a round ahead when the last one is used up.
  void nextBlock(const float** left, const float** right);
  // Renders silently up to block `block` (nothing of the skipped blocks is
  // mixed) and sends the events due before it; nextBlock continues there.
  void skipTo(int64_t block);
  // Blocks handed out or skipped so far.
  int64_t position() const { return next; }
  // Processor time of the Instruments so far (each thread's own clock, so
  // time a thread waited for a core does not count): all of it, and per
  // round the busiest thread's as the threads would share the round on
  // idle cores, summed. Their ratio is the speed-up the rounds allow.
  double workSeconds() const { return static_cast<double>(workNanos) * 1e-9; }
  double busiestSeconds() const { return static_cast<double>(busiestNanos) * 1e-9; }

 private:
  void renderRound(int64_t first, int32_t count, bool mix);
  void renderInstrument(int32_t slot);
  void work();
  void takeInstruments();
  void countRound();
  void applyEventsBefore(int32_t slot, int64_t block);

  Instrument* instruments[INSTRUMENT_COUNT];
  bool sounding[INSTRUMENT_COUNT];
  // Per track, the events it receives, in order, and the next one due.
  std::vector<ScheduledEvent> trackEvents[INSTRUMENT_COUNT];
  size_t cursor[INSTRUMENT_COUNT] = {};
  // Per Instrument one round of its own output, and the round's mix.
  std::vector<float> own[INSTRUMENT_COUNT][2];
  std::vector<float> mixed[2];
  int64_t roundFirst = 0;
  int32_t roundCount = 0;
  int64_t next = 0;

  // The round being rendered: workers take Instruments by number.
  int64_t jobFirst = 0;
  int32_t jobCount = 0;
  std::atomic<int32_t> nextSlot{0};
  std::atomic<int32_t> slotsDone{0};
  // Instruments in the order they are taken: the costliest of the last
  // round first, so the last one taken is a cheap one.
  int32_t order[INSTRUMENT_COUNT];
  int64_t cost[INSTRUMENT_COUNT] = {};  // nanoseconds of processor time

  int64_t workNanos = 0;
  int64_t busiestNanos = 0;

  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable finished;
  uint64_t generation = 0;
  bool quitting = false;
  std::vector<std::thread> workers;
};

// Threads to render on: one per core this process may use.
int32_t renderThreadsAvailable();
