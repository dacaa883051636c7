// Reverb: per side eight parallel damped feedback combs and four series all-passes, both
// sides fed the mono sum, the right side's lengths 23 samples longer than the left's.
// Positions and filter memories belong to the Patch; the buffers belong to the channel
// and are bound to the filters at the start of every block.
//
// A block: the mono feed, the sixteen combs of both sides together over the block, then
// each side's all-passes in series, then the mix. Every comb is longer than the block, so
// all of a block's comb reads see contents written at least a block earlier: four frames
// of each comb are read at once and computed in SIMD lanes (reverb_lanes.h), SSE2 pairs
// on every processor, AVX quads where the processor has AVX (chosen once at start-up),
// all giving the same bits.
#include "dsp/reverb.h"

#include "dsp/reverb_lanes.h"
#include "records/params.h"
#include "records/records.h"
#include "support/runtime.h"

namespace {

constexpr float INPUT_GAIN = 0.015f;
constexpr float ALLPASS_FEEDBACK = 0.5f;
constexpr double ROOM_SCALE = 0.28;  // comb feedback 0.7 .. 0.98
constexpr double ROOM_OFFSET = 0.7;
constexpr double DAMP_SCALE = 0.4;
constexpr double WET_SCALE = 3.0;
constexpr double DRY_SCALE = 2.0;
constexpr int32_t BUFFER_SLACK = 3;  // floats allocated beyond each buffer's length

// Samples at 44100 Hz, in buffer slot order: comb k left, comb k right, then all-pass k
// left, all-pass k right. The right lengths are the left ones plus a spread of 23.
constexpr int32_t BUFFER_LENGTHS[REVERB_BUFFER_COUNT] = {
    1116, 1139, 1188, 1211, 1277, 1300, 1356, 1379, 1422, 1445, 1491, 1514,
    1557, 1580, 1617, 1640, 556,  579,  441,  464,  341,  364,  225,  248,
};
constexpr int32_t FIRST_ALLPASS_SLOT = 2 * REVERB_COMBS;

// The paths this processor runs, the widest last; processReverb uses the widest.
#ifdef VORNADEL_AVX_LANES
const ReverbLanes* const LANE_PATHS[] = {&REVERB_SSE2_LANES, &REVERB_AVX_LANES};
#else
const ReverbLanes* const LANE_PATHS[] = {&REVERB_SSE2_LANES};
#endif
const int32_t usableLanePaths = processorHasAvx() ? 2 : 1;
const ReverbLanes* const chosenLanes = LANE_PATHS[usableLanePaths - 1];

// Both sides' combs over the block: the comb sums per side go to sumLeft and sumRight.
void runCombs(ReverbModule* module, const double* feed, double* sumLeft, double* sumRight,
              const ReverbLanes& lanes) {
  CombFilter* combs[COMB_LANES];
  float stores[COMB_LANES];
  for (int k = 0; k < REVERB_COMBS; ++k) {
    combs[k] = &module->combsLeft[k];
    combs[REVERB_COMBS + k] = &module->combsRight[k];
  }
  for (int c = 0; c < COMB_LANES; ++c) stores[c] = combs[c]->filterStore;
  const CombCoefficients k = {module->roomSize, module->damp1, module->damp2};

  int32_t done = 0;
  while (done < BLOCK_SIZE) {
    CombRun run;
    run.frames = BLOCK_SIZE - done;
    for (const CombFilter* comb : combs) {
      if (comb->length - comb->position < run.frames) run.frames = comb->length - comb->position;
    }
    for (int c = 0; c < COMB_LANES; ++c) run.at[c] = combs[c]->buffer + combs[c]->position;
    run.feed = feed + done;
    run.sumLeft = sumLeft + done;
    run.sumRight = sumRight + done;
    lanes.runCombs(run, stores, k);
    for (CombFilter* comb : combs) {
      comb->position += run.frames;
      if (comb->position >= comb->length) comb->position = 0;
    }
    done += run.frames;
  }
  for (int c = 0; c < COMB_LANES; ++c) combs[c]->filterStore = stores[c];
}

// One all-pass over the block, in runs that end where its buffer wraps.
void runAllpass(AllpassFilter* allpass, double* signal, double feedback, const ReverbLanes& lanes) {
  int32_t done = 0;
  while (done < BLOCK_SIZE) {
    int32_t frames = allpass->length - allpass->position;
    if (frames > BLOCK_SIZE - done) frames = BLOCK_SIZE - done;
    lanes.runAllpass(allpass->buffer + allpass->position, signal + done, frames, feedback);
    allpass->position += frames;
    if (allpass->position >= allpass->length) allpass->position = 0;
    done += frames;
  }
}

}  // namespace

void initReverbModule(ReverbModule* module, Patch* patch) {
  fillBytes(module, 0, sizeof *module);
  module->allpassFeedback = ALLPASS_FEEDBACK;
  module->patch = patch;
  module->gain = INPUT_GAIN;
}

void initReverbBuffers(ReverbBuffers* buffers) {
  for (int slot = 0; slot < REVERB_BUFFER_COUNT; ++slot) {
    buffers->buffers[slot] = heapArray<float>(BUFFER_LENGTHS[slot] + BUFFER_SLACK);
  }
}

void clearReverbBuffers(ReverbBuffers* buffers) {
  for (int slot = 0; slot < REVERB_BUFFER_COUNT; ++slot) {
    fillBytes(buffers->buffers[slot], 0, sizeof(float) * (BUFFER_LENGTHS[slot] + BUFFER_SLACK));
  }
}

void releaseReverbBuffers(ReverbBuffers* buffers) {
  for (float*& buffer : buffers->buffers) {
    heapFree(buffer);
    buffer = nullptr;
  }
}

void updateReverb(ReverbModule* module, const ReverbBuffers* buffers) {
  for (int k = 0; k < REVERB_COMBS; ++k) {
    module->combsLeft[k].buffer = buffers->buffers[2 * k];
    module->combsLeft[k].length = BUFFER_LENGTHS[2 * k];
    module->combsRight[k].buffer = buffers->buffers[2 * k + 1];
    module->combsRight[k].length = BUFFER_LENGTHS[2 * k + 1];
  }
  for (int k = 0; k < REVERB_ALLPASSES; ++k) {
    module->allpassesLeft[k].buffer = buffers->buffers[FIRST_ALLPASS_SLOT + 2 * k];
    module->allpassesLeft[k].length = BUFFER_LENGTHS[FIRST_ALLPASS_SLOT + 2 * k];
    module->allpassesRight[k].buffer = buffers->buffers[FIRST_ALLPASS_SLOT + 2 * k + 1];
    module->allpassesRight[k].length = BUFFER_LENGTHS[FIRST_ALLPASS_SLOT + 2 * k + 1];
  }

  const ParamBank* bank = module->patch->params;
  const double width = value(bank, param::REVERB_WIDTH);
  const double wet = WET_SCALE * value(bank, param::REVERB_WET);
  module->roomSize = static_cast<float>(ROOM_SCALE * value(bank, param::REVERB_ROOM) + ROOM_OFFSET);
  module->damp1 = static_cast<float>(DAMP_SCALE * value(bank, param::REVERB_DAMP));
  module->damp2 = static_cast<float>(1.0 - module->damp1);
  module->wet1 = static_cast<float>(wet * (width + 1.0) * 0.5);
  module->wet2 = static_cast<float>(wet * (1.0 - width) * 0.5);
  module->dry = static_cast<float>(DRY_SCALE * value(bank, param::REVERB_DRY));
  module->gain = INPUT_GAIN;
}

void processReverbWith(StereoBlock block, ReverbModule* module, const ReverbLanes& lanes) {
  float* left = block.left;
  float* right = block.right;
  const double gain = module->gain;
  double feed[BLOCK_SIZE];
  double outLeft[BLOCK_SIZE];
  double outRight[BLOCK_SIZE];
  for (int i = 0; i < BLOCK_SIZE; ++i) feed[i] = (static_cast<double>(left[i]) + right[i]) * gain;

  runCombs(module, feed, outLeft, outRight, lanes);
  for (int k = 0; k < REVERB_ALLPASSES; ++k) {
    runAllpass(&module->allpassesLeft[k], outLeft, module->allpassFeedback, lanes);
    runAllpass(&module->allpassesRight[k], outRight, module->allpassFeedback, lanes);
  }

  const MixShares shares = {module->dry, module->wet1, module->wet2};
  lanes.mix(block, outLeft, outRight, shares);
}

void processReverb(StereoBlock block, ReverbModule* module) {
  processReverbWith(block, module, *chosenLanes);
}

int32_t reverbLanePathCount() { return usableLanePaths; }

const ReverbLanes& reverbLanePath(int32_t index) { return *LANE_PATHS[index]; }
