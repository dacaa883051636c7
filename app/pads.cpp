// Start-up pass that builds the pad wavetables before playback, so the
// render thread only ever reads finished tables. The tables are independent
// of each other, so they are built on several threads.
#include "app/pads.h"

#include <atomic>

#include "app/player.h"
#include "records/params.h"
#include "sources/oscillator.h"
#include "sources/pad.h"
#include "support/detmath.h"
#include "synth/voice.h"

namespace {

// At most every oscillator of every Instrument's one Patch.
constexpr int32_t MAX_PADS = INSTRUMENT_COUNT * OSCILLATOR_COUNT;

struct PadJob {
  PadWavetable** pads;
  int32_t count;
  std::atomic<int32_t> next;
};

// Takes tables off the shared list until none is left.
void buildFromList(PadJob* job) {
  for (;;) {
    const int32_t index = job->next.fetch_add(1);
    if (index >= job->count) return;
    padRebuild(job->pads[index]);
  }
}

DWORD WINAPI padWorker(LPVOID parameter) {
  // Table building computes in extended precision, like the main thread.
  setExtendedPrecision();
  buildFromList(static_cast<PadJob*>(parameter));
  return 0;
}

}  // namespace

int32_t configurePatchPads(Patch* patch, PadWavetable** pads, int32_t count) {
  const ParamBank* bank = patch->params;
  for (int k = 0; k < OSCILLATOR_COUNT; ++k) {
    if (intValue(bank, param::oscBase(k) + param::OSC_WAVEFORM) != WAVE_PAD) continue;
    PadWavetable* pad = &patch->oscillators[k]->pad;
    configurePad(patch->oscillators[k], bank, SAMPLE_RATE);
    if (pad->dirty) pads[count++] = pad;
  }
  return count;
}

void precomputePatchPads(Patch* patch) {
  PadWavetable* pads[OSCILLATOR_COUNT];
  const int32_t count = configurePatchPads(patch, pads, 0);
  for (int32_t i = 0; i < count; ++i) padRebuild(pads[i]);
}

void buildPads(PadWavetable** pads, int32_t count, int32_t threads) {
  PadJob job;
  job.pads = pads;
  job.count = count;
  job.next.store(0);
  int32_t helpers = threads - 1;
  if (helpers > count - 1) helpers = count - 1;
  HANDLE started[PAD_HELPER_THREADS + 1] = {};
  int32_t running = 0;
  for (int32_t t = 0; t < helpers && t <= PAD_HELPER_THREADS; ++t) {
    // A thread that cannot be made leaves its share to the others.
    HANDLE thread = CreateThread(nullptr, 0, padWorker, &job, 0, nullptr);
    if (thread) started[running++] = thread;
  }
  buildFromList(&job);
  for (int32_t t = 0; t < running; ++t) {
    WaitForSingleObject(started[t], INFINITE);
    CloseHandle(started[t]);
  }
}

void Player::precomputePads() {
  PadWavetable* pads[MAX_PADS];
  int32_t count = 0;
  for (Instrument* instrument : instruments) {
    if (!instrument) continue;
    for (int32_t p = 0; p < instrument->patchCount && count + OSCILLATOR_COUNT <= MAX_PADS; ++p) {
      count = configurePatchPads(instrument->patches[p], pads, count);
    }
  }
  buildPads(pads, count, PAD_HELPER_THREADS + 1);
}
