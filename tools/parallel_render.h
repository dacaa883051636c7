// The Instruments rendered apart from the sequencer, following a song's
// plan: each Instrument hears only its own track, so between the events the
// 16 of them are independent and run on worker threads, each Instrument's
// blocks in order. The mix adds them in slot order, as the output's pump
// does, so every block is bit for bit the pump's block.
#pragma once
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
  // Blocks per round: one Instrument renders a round in one go (a task of
  // about 0.1 to 0.5 ms of processor time), small enough that the threads
  // share the last round of a render evenly and a round's buffers stay in
  // the cache until it is mixed (16 x 2 x 12800 floats, 1.6 MB).
  static constexpr int32_t ROUND_BLOCKS = 128;
  // Rounds in flight, each with its own buffers: the workers render the
  // next rounds while the caller converts and digests the one it reads.
  static constexpr int32_t ROUNDS_IN_FLIGHT = 4;
  // Blocks per piece of a round's mix: the pieces are mixed on any thread.
  static constexpr int32_t MIX_BLOCKS = 32;

  // `instruments`: the 16 prepared Instruments (slot i = track i); those
  // not `sounding` still receive their notes but add nothing, as an
  // Instrument removed from the output. `threads` >= 1 counts the caller.
  // The Instruments have rendered `startBlock` blocks and received the
  // events due before it (a SnapshotStore's seek leaves them so). Nothing
  // is rendered from `endBlock` on (-1: the plan's end), so a caller that
  // goes on without the workers finds the Instruments there.
  ParallelRender(Instrument* const* instruments, const bool* sounding, const SongSchedule& schedule,
                 int32_t threads, int64_t startBlock = 0, int64_t endBlock = -1);
  ~ParallelRender();
  ParallelRender(const ParallelRender&) = delete;
  ParallelRender& operator=(const ParallelRender&) = delete;

  // The next block of the mix, 100 frames a channel, valid until the next
  // call. From the first call on, the workers render ahead (up to the end
  // of the plan) while the caller uses the blocks.
  void nextBlock(const float** left, const float** right);
  // Renders silently up to block `block` (nothing of the skipped blocks is
  // mixed) and sends the events due before it; nextBlock continues there.
  // Called before any nextBlock, it leaves every Instrument exactly at
  // `block`, with no thread touching it until the next call.
  void skipTo(int64_t block);
  // Blocks handed out or skipped so far.
  int64_t position() const { return next; }
  // Processor time (each thread's own clock, so time a thread waited for a
  // core does not count): of the Instruments and the mix on all threads,
  // and of the caller's own part between two rounds it read (the sequencer,
  // the conversion, the digest). The second runs beside the first.
  double workSeconds() const { return static_cast<double>(workNanos) * 1e-9; }
  double callerSeconds() const { return static_cast<double>(callerNanos) * 1e-9; }

 private:
  // One round of blocks, kept in the buffers of set `index % ROUNDS_IN_FLIGHT`.
  struct Round {
    int64_t first;
    int32_t count;
    bool mix;          // false: rendered silently (skipTo)
    int32_t rendered;  // Instruments done
    int32_t pieces;    // of the mix
    int32_t piecesTaken;
    int32_t piecesDone;
  };
  struct Task {
    bool mix;
    int64_t round;
    int32_t item;  // the slot, or the piece of the mix
    int64_t first;
    int32_t count;
  };

  void renderInstrument(int32_t slot, int32_t set, int64_t first, int32_t count);
  void mixPiece(int32_t set, int32_t piece, int32_t count);
  void applyEventsBefore(int32_t slot, int64_t block);
  void work();
  // With the lock held:
  bool takeTask(Task& task);
  void runTask(const Task& task, std::unique_lock<std::mutex>& guard);
  void releaseRounds();
  void planRounds();
  bool allDone() const;
  Round& round(int64_t index) { return rounds[index % ROUNDS_IN_FLIGHT]; }

  Instrument* instruments[INSTRUMENT_COUNT];
  bool sounding[INSTRUMENT_COUNT];
  // Per track, the events it receives, in order, and the next one due.
  std::vector<ScheduledEvent> trackEvents[INSTRUMENT_COUNT];
  size_t cursor[INSTRUMENT_COUNT] = {};
  // Per set of buffers: each Instrument's output of a round, and the mix.
  std::vector<float> own[ROUNDS_IN_FLIGHT][INSTRUMENT_COUNT][2];
  std::vector<float> mixed[ROUNDS_IN_FLIGHT][2];
  // The plan's length in blocks: the workers render ahead no further.
  int64_t planBlocks;

  // The caller's side (its thread only): the round it reads and the next block.
  int64_t next = 0;
  int64_t readFirst = 0;
  int64_t readEnd = 0;
  int32_t readSet = 0;
  int64_t callerLeft = -1;  // the caller's clock when it last left for its own part

  // Shared, under `lock`. Rounds [released, planned) are in flight, the
  // blocks [.., plannedEnd) planned; the caller is done with the blocks
  // before `consumed` and asks for mixed rounds once `mixing`.
  Round rounds[ROUNDS_IN_FLIGHT] = {};
  int64_t released = 0;
  int64_t planned = 0;
  int64_t plannedEnd = 0;
  int64_t consumed = 0;
  int64_t skipTarget = 0;
  bool mixing = false;
  // Per Instrument the round it renders next, and whether a thread has it.
  int64_t slotRound[INSTRUMENT_COUNT] = {};
  bool slotBusy[INSTRUMENT_COUNT] = {};
  // Instruments in the order they are taken within a round: the costliest
  // of its last round first, so the last one taken is a cheap one.
  int32_t order[INSTRUMENT_COUNT];
  int64_t cost[INSTRUMENT_COUNT] = {};  // nanoseconds of processor time
  int64_t workNanos = 0;
  int64_t callerNanos = 0;
  bool quitting = false;

  std::mutex lock;
  std::condition_variable changed;  // a task finished, a round was planned, or quitting
  std::vector<std::thread> workers;
};

// Threads to render on: one per core this process may use.
int32_t renderThreadsAvailable();
