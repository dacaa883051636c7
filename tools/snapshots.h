// Snapshots of the 16 Instruments at chosen blocks of a song's plan, for
// seeking and for edits without rendering the song again from its start.
//
// Between the events the Instruments are independent, so the engine's state
// at a block is each Instrument's own state there: every block it owns (its
// HeapRecord), copied byte for byte. The copy goes back to the same
// addresses, so a snapshot belongs to the Instruments it was taken of; the
// shared tables and the pad wavetables are read-only and not copied.
// Snapshots are cut into pieces; a piece equal to the one before it (an idle
// voice, an unused effect line) is shared, an all-zero one costs nothing.
//
// One thread owns the store and the Instruments; a fill renders them on
// threads of its own, so the queries wait for none to run (seek and the
// edits stop it first).
//
// An Instrument "at block b" has rendered b blocks and received the events
// due before block b (ScheduledEvent::block < b): at block 0 it is as
// prepared. ParallelRender continues from there (its `startBlock`).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "records/constants.h"
#include "tools/song_schedule.h"

struct Instrument;
struct Player;
struct SongSource;

class SnapshotStore {
 public:
  // Bytes of one shared piece of a snapshot.
  static constexpr int32_t PIECE_BYTES = 4096;
  // Natively, all snapshots of the carried song stay well below this.
  static constexpr int64_t DEFAULT_BUDGET_BYTES = 200ll << 20;

  // `instruments`: the 16 prepared Instruments at block 0 (built, presets
  // loaded, pads built, prepareForPlayback), slot i hearing track i; those
  // not `sounding` receive their notes and render nothing, as in
  // ParallelRender. `marks`: ascending blocks at which snapshots are taken
  // (the bar lines); block 0 is always kept. Past `budgetBytes` no more are
  // taken (seeks then fast-forward further).
  SnapshotStore(Instrument* const* instruments, const bool* sounding, const SongSchedule& schedule,
                std::vector<int64_t> marks, int64_t budgetBytes = DEFAULT_BUDGET_BYTES);
  ~SnapshotStore();
  SnapshotStore(const SnapshotStore&) = delete;
  SnapshotStore& operator=(const SnapshotStore&) = delete;

  // Brings every Instrument to `block` on `threads` threads (the caller's
  // among them): each restores its nearest snapshot at or before the block,
  // unless it is already between that and the block, and renders the rest,
  // taking the snapshots it passes. Stops a running fill first.
  void seek(int64_t block, int32_t threads);
  // Sends the events of `block` to the Instruments at it, as the program's
  // sequencer does before rendering the block (for a caller whose sequencer
  // has already passed them, as ParallelRender::skipTo's callers expect).
  void sendEventsOf(int64_t block);
  // The Instruments were rendered elsewhere (a ParallelRender, the
  // sequencer): where they are is no longer known, so the next seek restores.
  void instrumentsMoved();
  // The caller rendered the Instruments along the plan up to `block` (its
  // own sequencer sent them the events before it, none of those at it): they
  // are there. With `takeMark`, a snapshot of a mark there not yet held is
  // taken, within the budget (it allocates). No fill may be running.
  void followed(int64_t block, bool takeMark);

  // The pre-pass: renders every Instrument to the last mark on `threads`
  // background threads, taking every snapshot. Returns at once; stopFill
  // (or seek, or an edit) ends it where it is, keeping what it took.
  void startFill(int32_t threads);
  // The pre-pass beside something that plays: in a process of its own (a
  // copy of this one, so the snapshots' addresses hold here), at the lowest
  // priority, sending each snapshot back as it takes it; this process's
  // Instruments stay where they are. Threads at the lowest priority in
  // this process would not do: the kernel shares a core between sessions
  // before it looks at priorities, so they would take their session's
  // whole share from the sound server and the other programs. `lowest`:
  // false runs it at the usual priority (a test on a busy machine).
  void startFillAside(int32_t threads, bool lowest = true);
  void stopFill();
  // Waits until the running fill has reached the last mark.
  void finishFill();

  // Instrument `slot` plays `table`'s column `slot` from now on: its
  // snapshots go, it is put back at block 0 with the new preset (and its
  // pad tables), and renders again on the next seek; the others keep theirs.
  void changePreset(int32_t slot, const uint8_t* table);
  // Instrument `slot` is another one from now on, prepared and at block 0
  // (made again with an edit): its snapshots go, the others keep theirs.
  void replaceInstrument(int32_t slot, Instrument* instrument);
  // A new plan of the song (and its marks): each Instrument keeps the
  // snapshots up to its track's first changed event, and only those.
  void changeSong(const SongSchedule& schedule, std::vector<int64_t> marks);

  // No snapshot is taken from now on (a copy of the store in a process of
  // its own, whose snapshots would go with it).
  void takeNoMore() { budget = 0; }
  // A snapshot of every Instrument where it is, where it has none (it
  // allocates: before playback).
  void takeHere();
  // The earliest of the Instruments' nearest snapshots at or before
  // `block`: a seek there restores and renders nothing of the way.
  int64_t heldBefore(int64_t block) const;
  // Whether every Instrument has a snapshot at `block`.
  bool holdsAll(int64_t block) const;

  // For a caller that renders the Instruments itself, block by block, as
  // the program's pump does (a loop's rounds on the sound thread). Neither
  // allocates. Puts every Instrument back to its snapshot at `block`
  // (holdsAll(block) must hold):
  void restoreAll(int64_t block);
  // Sends the events due at `block` to the Instruments at it, which then
  // count the block as rendered: the caller renders it next.
  void playBlock(int64_t block);

  // Bytes held by all snapshots, with their lists of pieces and blocks
  // (shared pieces and lists counted once).
  int64_t bytes() const { return held.load(); }
  // Past the budget: no snapshot is taken any more.
  bool full() const { return held.load() >= budget; }
  // Snapshots held of Instrument `slot`, and the blocks they are at.
  std::vector<int64_t> snapshotBlocks(int32_t slot) const;
  // The complete state of one Instrument now, in bytes (its HeapRecord).
  static int64_t stateBytes(const Instrument* instrument);
  Instrument* const* instruments() const { return slots; }
  // The length of the plan in blocks: seeks go no further.
  int64_t blocks() const { return planBlocks; }

 private:
  using Piece = std::shared_ptr<const std::vector<uint8_t>>;
  // The record's blocks, in its order: the same in most snapshots of an
  // Instrument, so shared between them.
  struct Layout {
    std::vector<void*> addresses;
    std::vector<int32_t> sizes;
  };
  // Bytes counted in `held` while it lives.
  class Charge {
   public:
    Charge() = default;
    Charge(std::atomic<int64_t>* counter_, int64_t bytes_) : counter(counter_), bytes(bytes_) {
      *counter += bytes;
    }
    Charge(Charge&& other) noexcept : counter(other.counter), bytes(other.bytes) { other.counter = nullptr; }
    Charge& operator=(Charge&& other) noexcept {
      if (this != &other) {
        release();
        counter = other.counter;
        bytes = other.bytes;
        other.counter = nullptr;
      }
      return *this;
    }
    ~Charge() { release(); }

   private:
    void release() {
      if (counter) *counter -= bytes;
      counter = nullptr;
    }
    std::atomic<int64_t>* counter = nullptr;
    int64_t bytes = 0;
  };
  struct Image {
    int64_t block;
    std::shared_ptr<const Layout> layout;
    std::vector<Piece> pieces;  // each block cut into PIECE_BYTES; null: all zero
    int32_t voicesUsed;         // the Instrument's slotsUsed
    Charge charge;              // the bytes of the list of pieces
  };
  struct Track {
    std::vector<ScheduledEvent> events;
    std::vector<Image> images;  // ascending blocks
    int64_t at = 0;             // the block the Instrument is at; -1: not known
    size_t cursor = 0;          // its first event not yet sent
    // Per block of the Instrument's record, the voice slot that owns it (-1:
    // none; STILL: a channel that never plays). Slots from slotsUsed on have
    // never started and the channels past 0 never play: their blocks are as
    // built in every snapshot, and are neither compared nor copied back.
    std::vector<int32_t> owners;
  };

  static constexpr int32_t STILL = INT32_MAX;
  void mapOwners(int32_t slot);
  Piece makePiece(const uint8_t* bytes, int32_t count);
  // `made`, or `before`'s layout when it is the same.
  std::shared_ptr<const Layout> shareLayout(Layout made, const Image* before);
  void take(int32_t slot);
  void restore(int32_t slot, const Image& image);
  // Renders Instrument `slot` from where it is to `block`, taking snapshots.
  void forward(int32_t slot, int64_t block, const std::atomic<bool>* stop);
  void bringTo(int32_t slot, int64_t block, const std::atomic<bool>* stop);
  // Runs bringTo(slot, block) for every slot on `threads` threads.
  void runAll(int64_t block, int32_t threads, const std::atomic<bool>* stop);
  bool isMark(int64_t block) const;

  // Bytes of the pieces alive; each piece takes its bytes off as it goes, so
  // this outlives the tracks.
  std::atomic<int64_t> held{0};
  Instrument* slots[INSTRUMENT_COUNT];
  bool sounding[INSTRUMENT_COUNT];
  Track tracks[INSTRUMENT_COUNT];
  std::vector<int64_t> marks;
  int64_t planBlocks;
  int64_t budget;
  // The track's snapshot at or nearest before `block`.
  static const Image& nearestImage(const Track& track, int64_t block);
  // Where the Instrument's snapshot at `block` is, or null.
  const Image* imageAt(int32_t slot, int64_t block) const;

  std::atomic<bool> stopping{false};
  std::thread filler;
  // A fill aside: its process, and in it the pipe a snapshot goes back
  // through as it is taken (-1: none), one at a time.
  int fillerPid = -1;
  int sendTo = -1;
  std::mutex sending;
  void sendBack(int32_t slot, const Image& image, const Image* before);
  // Reads the snapshots a fill aside sends until it ends; one that came
  // in part is dropped.
  void receive(int from);
};

// A song without bars gets a snapshot every 2 s (a jump's length there).
constexpr int64_t UNBARRED_MARK_BLOCKS = 2 * SAMPLE_RATE / PUMP_FRAMES;

// The blocks at which the bars of the song's first pass begin (bar 1 at 0),
// from the song text's grid; a song without bars gets one every
// `fallbackBlocks`. `firstPass` covers the first pass.
std::vector<int64_t> barBlocks(const SongSource& song, const SongSchedule& firstPass, int64_t fallbackBlocks);

// A Player whose 16 Instruments are prepared as startPlayback prepares them
// (presets, pad tables, warm-up), with no song, output or sequencer thread:
// Instruments for a SnapshotStore. Never freed, as every Player.
Player* buildPreparedPlayer(const uint8_t* presetTable);
