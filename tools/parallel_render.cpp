// Rounds of blocks on worker threads: every Instrument renders a round of
// its own blocks into its own buffer (taking its events on the way), then
// the caller adds the buffers in slot order.
#include "tools/parallel_render.h"

#include <sched.h>
#include <time.h>

#include <algorithm>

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
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count < 1 ? 1 : count > INSTRUMENT_COUNT ? INSTRUMENT_COUNT : count;
}

ParallelRender::ParallelRender(Instrument* const* instruments_, const bool* sounding_,
                               const SongSchedule& schedule, int32_t threads) {
  for (int32_t i = 0; i < INSTRUMENT_COUNT; ++i) {
    instruments[i] = instruments_[i];
    sounding[i] = sounding_[i];
    order[i] = i;
    for (std::vector<float>& channel : own[i]) channel.assign(ROUND_BLOCKS * PUMP_FRAMES, 0.0f);
  }
  for (const ScheduledEvent& event : schedule.events) {
    if (event.track < INSTRUMENT_COUNT) trackEvents[event.track].push_back(event);
  }
  for (std::vector<float>& channel : mixed) channel.assign(ROUND_BLOCKS * PUMP_FRAMES, 0.0f);
  for (int32_t t = 1; t < threads; ++t) workers.emplace_back([this] { work(); });
}

ParallelRender::~ParallelRender() {
  {
    std::lock_guard<std::mutex> guard(lock);
    quitting = true;
  }
  wake.notify_all();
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

void ParallelRender::renderInstrument(int32_t slot) {
  const int64_t begin = threadNanos();
  if (sounding[slot]) {
    float* left = own[slot][0].data();
    float* right = own[slot][1].data();
    std::fill(left, left + jobCount * PUMP_FRAMES, 0.0f);
    std::fill(right, right + jobCount * PUMP_FRAMES, 0.0f);
    for (int32_t b = 0; b < jobCount; ++b) {
      applyEventsBefore(slot, jobFirst + b);
      instruments[slot]->render({left + b * PUMP_FRAMES, right + b * PUMP_FRAMES});
    }
  }
  // The events of the round's last block were sent before it was rendered;
  // a silent Instrument takes them all at once, as it renders nothing.
  applyEventsBefore(slot, jobFirst + jobCount - 1);
  cost[slot] = threadNanos() - begin;
}

void ParallelRender::work() {
  // Every thread that computes sound sets the FPU's precision first.
  setExtendedPrecision();
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(lock);
      wake.wait(guard, [&] { return quitting || generation != seen; });
      if (quitting) return;
      seen = generation;
    }
    takeInstruments();
  }
}

// Renders Instruments until none is left.
void ParallelRender::takeInstruments() {
  for (int32_t i; (i = nextSlot.fetch_add(1)) < INSTRUMENT_COUNT;) {
    renderInstrument(order[i]);
    if (slotsDone.fetch_add(1) + 1 == INSTRUMENT_COUNT) {
      std::lock_guard<std::mutex> guard(lock);
      finished.notify_all();
    }
  }
}

// The round as the threads would share it on idle cores: each free thread
// takes the next Instrument in the order they were handed out.
void ParallelRender::countRound() {
  int64_t load[INSTRUMENT_COUNT] = {};
  const int32_t threads = static_cast<int32_t>(workers.size()) + 1;
  for (int32_t i = 0; i < INSTRUMENT_COUNT; ++i) {
    int64_t* least = std::min_element(load, load + threads);
    *least += cost[order[i]];
    workNanos += cost[order[i]];
  }
  busiestNanos += *std::max_element(load, load + threads);
}

void ParallelRender::renderRound(int64_t first, int32_t count, bool mix) {
  std::stable_sort(order, order + INSTRUMENT_COUNT,
                   [this](int32_t a, int32_t b) { return cost[a] > cost[b]; });
  {
    std::lock_guard<std::mutex> guard(lock);
    jobFirst = first;
    jobCount = count;
    slotsDone.store(0);
    nextSlot.store(0);
    ++generation;
  }
  wake.notify_all();
  takeInstruments();
  {
    std::unique_lock<std::mutex> guard(lock);
    finished.wait(guard, [this] { return slotsDone.load() == INSTRUMENT_COUNT; });
  }
  countRound();
  roundFirst = first;
  roundCount = count;
  if (!mix) return;
  // The pump's sum: silence, then each registered Instrument in slot order.
  const int32_t frames = count * PUMP_FRAMES;
  for (int32_t c = 0; c < 2; ++c) {
    float* out = mixed[c].data();
    std::fill(out, out + frames, 0.0f);
    for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) {
      if (!sounding[slot]) continue;
      const float* in = own[slot][c].data();
      for (int32_t i = 0; i < frames; ++i) out[i] += in[i];
    }
  }
}

void ParallelRender::nextBlock(const float** left, const float** right) {
  if (next >= roundFirst + roundCount) renderRound(next, ROUND_BLOCKS, true);
  const int64_t offset = (next - roundFirst) * PUMP_FRAMES;
  *left = mixed[0].data() + offset;
  *right = mixed[1].data() + offset;
  ++next;
}

void ParallelRender::skipTo(int64_t block) {
  while (next < block) {
    if (next < roundFirst + roundCount) {
      next = std::min(block, roundFirst + roundCount);
      continue;
    }
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(ROUND_BLOCKS, block - next));
    renderRound(next, count, false);
    next += count;
  }
  // Whatever the sequencer sent before block `block` has arrived.
  for (int32_t slot = 0; slot < INSTRUMENT_COUNT; ++slot) applyEventsBefore(slot, block);
}
