// Rounds of blocks as tasks for every thread: an Instrument renders a round
// of its own blocks into its own buffer (taking its events on the way), and
// once all 16 have, the round's mix adds the buffers in slot order, piece by
// piece. Several rounds are in flight, so no thread waits for a round's
// last Instrument while another Instrument or a mix is left to do, and the
// caller converts and digests one round while the workers render the next.
#include "tools/parallel_render.h"

#ifndef _WIN32
#include <sched.h>
#endif
#include <time.h>

#include <algorithm>
#include <thread>

#include "app/song.h"
#include "support/detmath.h"
#include "synth/instrument.h"

namespace {

int64_t threadNanos() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

int32_t renderThreadsAvailable() {
#if defined(__EMSCRIPTEN__) || defined(_WIN32)
  // No affinity masks here: the processors the system reports.
  const int count = static_cast<int>(std::thread::hardware_concurrency());
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
#endif
  return count < 1 ? 1 : count > INSTRUMENT_COUNT ? INSTRUMENT_COUNT : count;
}

ParallelRender::ParallelRender(Instrument* const* instruments_, const bool* sounding_,
                               const SongSchedule& schedule, int32_t threads, int64_t startBlock,
                               int64_t endBlock)
    : planBlocks(endBlock >= 0 && endBlock < schedule.blocks ? endBlock : schedule.blocks),
      next(startBlock),
      readFirst(startBlock),
      readEnd(startBlock),
      plannedEnd(startBlock),
      consumed(startBlock),
      skipTarget(startBlock) {
  for (int32_t i = 0; i < INSTRUMENT_COUNT; ++i) {
    instruments[i] = instruments_[i];
    sounding[i] = sounding_[i];
    order[i] = i;
  }
  for (const ScheduledEvent& event : schedule.events) {
    if (event.track >= INSTRUMENT_COUNT) continue;
    trackEvents[event.track].push_back(event);
    if (event.block < startBlock) ++cursor[event.track];
  }
  for (int32_t set = 0; set < ROUNDS_IN_FLIGHT; ++set) {
    for (int32_t i = 0; i < INSTRUMENT_COUNT; ++i) {
      if (!sounding[i]) continue;
      for (std::vector<float>& channel : own[set][i]) channel.assign(ROUND_BLOCKS * PUMP_FRAMES, 0.0f);
    }
    for (std::vector<float>& channel : mixed[set]) channel.assign(ROUND_BLOCKS * PUMP_FRAMES, 0.0f);
  }
  for (int32_t t = 1; t < threads; ++t) workers.emplace_back([this] { work(); });
}

ParallelRender::~ParallelRender() {
  {
    std::lock_guard<std::mutex> guard(lock);
    quitting = true;
  }
  changed.notify_all();
  for (std::thread& worker : workers) worker.join();
}

void ParallelRender::applyEventsBefore(int32_t slot, int64_t block) {
  const std::vector<ScheduledEvent>& events = trackEvents[slot];
  size_t& at = cursor[slot];
  Instrument* instrument = instruments[slot];
  while (at < events.size() && events[at].block <= block) {
    const ScheduledEvent& event = events[at++];
    if (event.status == STATUS_NOTE_ON) {
      instrument->noteOn(event.note, event.velocity);
    } else {
      instrument->noteOff(event.note);
    }
  }
}

void ParallelRender::renderInstrument(int32_t slot, int32_t set, int64_t first, int32_t count) {
  if (sounding[slot]) {
    float* left = own[set][slot][0].data();
    float* right = own[set][slot][1].data();
    std::fill(left, left + count * PUMP_FRAMES, 0.0f);
    std::fill(right, right + count * PUMP_FRAMES, 0.0f);
    for (int32_t b = 0; b < count; ++b) {
      applyEventsBefore(slot, first + b);
      instruments[slot]->render({left + b * PUMP_FRAMES, right + b * PUMP_FRAMES});
    }
  }
  // The events of the round's last block were sent before it was rendered;
  // a silent Instrument takes them all at once, as it renders nothing.
  applyEventsBefore(slot, first + count - 1);
}

// The pump's sum over the piece's frames: silence, then each registered
// Instrument in slot order (each frame's sum in the same order as the pump's).
void ParallelRender::mixPiece(int32_t set, int32_t piece, int32_t count) {
  const int32_t begin = piece * MIX_BLOCKS * PUMP_FRAMES;
  const int32_t stop = std::min((piece + 1) * MIX_BLOCKS, count) * PUMP_FRAMES;
  for (int32_t c = 0; c < 2; ++c) {
    float* out = mixed[set][c].data();
    std::fill(out + begin, out + stop, 0.0f);
    for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) {
      if (!sounding[slot]) continue;
      const float* in = own[set][slot][c].data();
      for (int32_t i = begin; i < stop; ++i) out[i] += in[i];
    }
  }
}

// The earliest round's mix first (the caller waits for it), then the
// earliest round an Instrument has not rendered, costliest Instrument first.
bool ParallelRender::takeTask(Task& task) {
  for (int64_t r = released; r < planned; ++r) {
    Round& at = round(r);
    if (at.mix && at.rendered == INSTRUMENT_COUNT && at.piecesTaken < at.pieces) {
      task = {true, r, at.piecesTaken++, at.first, at.count};
      return true;
    }
  }
  for (int64_t r = released; r < planned; ++r) {
    for (int32_t slot : order) {
      if (slotBusy[slot] || slotRound[slot] != r) continue;
      slotBusy[slot] = true;
      task = {false, r, slot, round(r).first, round(r).count};
      return true;
    }
  }
  return false;
}

// Runs the task without the lock, then counts it done and plans what it freed.
void ParallelRender::runTask(const Task& task, std::unique_lock<std::mutex>& guard) {
  guard.unlock();
  const int64_t begin = threadNanos();
  const int32_t set = static_cast<int32_t>(task.round % ROUNDS_IN_FLIGHT);
  if (task.mix) {
    mixPiece(set, task.item, task.count);
  } else {
    renderInstrument(task.item, set, task.first, task.count);
  }
  const int64_t spent = threadNanos() - begin;
  guard.lock();
  workNanos += spent;
  Round& at = round(task.round);
  if (task.mix) {
    ++at.piecesDone;
  } else {
    slotBusy[task.item] = false;
    ++slotRound[task.item];
    ++at.rendered;
    cost[task.item] = spent;
  }
  releaseRounds();
  planRounds();
  changed.notify_all();
}

// A round's buffers are free again once every Instrument has rendered it
// and, for a mixed round, its mix is done and the caller has left it.
void ParallelRender::releaseRounds() {
  while (released < planned) {
    const Round& at = round(released);
    if (at.rendered < INSTRUMENT_COUNT) return;
    if (at.mix && (at.piecesDone < at.pieces || at.first + at.count > consumed)) return;
    ++released;
    std::stable_sort(order, order + INSTRUMENT_COUNT,
                     [this](int32_t a, int32_t b) { return cost[a] > cost[b]; });
  }
}

// Silent rounds up to skipTo's block; once the caller reads mixed rounds,
// mixed rounds ahead of it up to the plan's end (and on demand beyond).
void ParallelRender::planRounds() {
  while (planned < released + ROUNDS_IN_FLIGHT) {
    const int64_t first = plannedEnd;
    int64_t count = ROUND_BLOCKS;
    bool mix = true;
    if (first < skipTarget) {
      count = std::min<int64_t>(ROUND_BLOCKS, skipTarget - first);
      mix = false;
    } else if (mixing && first < planBlocks) {
      count = std::min<int64_t>(ROUND_BLOCKS, planBlocks - first);
    } else if (!mixing || first > consumed) {
      return;
    }
    const int32_t blocks = static_cast<int32_t>(count);
    round(planned) = {first, blocks, mix, 0, mix ? (blocks + MIX_BLOCKS - 1) / MIX_BLOCKS : 0, 0, 0};
    ++planned;
    plannedEnd += count;
  }
}

bool ParallelRender::allDone() const {
  for (int64_t r = released; r < planned; ++r) {
    const Round& at = rounds[r % ROUNDS_IN_FLIGHT];
    if (at.rendered < INSTRUMENT_COUNT || at.piecesDone < at.pieces) return false;
  }
  return true;
}

void ParallelRender::work() {
  // Every thread that computes sound sets the FPU's precision first.
  setExtendedPrecision();
  std::unique_lock<std::mutex> guard(lock);
  for (;;) {
    Task task;
    while (!quitting && !takeTask(task)) changed.wait(guard);
    if (quitting) return;
    runTask(task, guard);
  }
}

void ParallelRender::nextBlock(const float** left, const float** right) {
  if (next >= readEnd) {
    const int64_t now = threadNanos();
    std::unique_lock<std::mutex> guard(lock);
    if (callerLeft >= 0) callerNanos += now - callerLeft;
    // The blocks handed out before are no longer read: their round is free.
    consumed = next;
    mixing = true;
    releaseRounds();
    planRounds();
    changed.notify_all();
    int64_t r = released;
    while (round(r).first + round(r).count <= next) ++r;
    // Helps with whatever is left until the round is mixed.
    while (round(r).piecesDone < round(r).pieces) {
      Task task;
      if (takeTask(task)) {
        runTask(task, guard);
      } else {
        changed.wait(guard);
      }
    }
    readFirst = round(r).first;
    readEnd = readFirst + round(r).count;
    readSet = static_cast<int32_t>(r % ROUNDS_IN_FLIGHT);
    guard.unlock();
    callerLeft = threadNanos();
  }
  const int64_t offset = (next - readFirst) * PUMP_FRAMES;
  *left = mixed[readSet][0].data() + offset;
  *right = mixed[readSet][1].data() + offset;
  ++next;
}

void ParallelRender::skipTo(int64_t block) {
  std::unique_lock<std::mutex> guard(lock);
  // Nothing is read before the block; the workers render no further ahead.
  if (block > next) {
    next = block;
    consumed = block;
    skipTarget = block;
  }
  mixing = false;
  releaseRounds();
  planRounds();
  changed.notify_all();
  // Every round up to the block, and any rendered ahead, finished.
  while (!allDone()) {
    Task task;
    if (takeTask(task)) {
      runTask(task, guard);
    } else {
      changed.wait(guard);
    }
  }
  // Whatever the sequencer sent before block `block` has arrived.
  for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) applyEventsBefore(slot, block);
  if (block >= readEnd) readEnd = readFirst = block;
}
