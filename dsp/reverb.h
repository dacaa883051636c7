// Reverb: eight damped combs and four all-passes per side.
#pragma once
#include <cstdint>

#include "records/constants.h"

struct Patch;

constexpr int REVERB_COMBS = 8;
constexpr int REVERB_ALLPASSES = 4;
constexpr int REVERB_BUFFER_COUNT = 24;

struct CombFilter {
  float filterStore;
  float* buffer;
  int32_t length;
  int32_t position;
};

struct AllpassFilter {
  float* buffer;
  int32_t length;
  int32_t position;
};

struct ReverbModule {
  float roomSize;
  float allpassFeedback;
  Patch* patch;
  float gain;
  float damp1;
  float damp2;
  float wet1;
  float wet2;
  float dry;
  CombFilter combsLeft[REVERB_COMBS];
  CombFilter combsRight[REVERB_COMBS];
  AllpassFilter allpassesLeft[REVERB_ALLPASSES];
  AllpassFilter allpassesRight[REVERB_ALLPASSES];
};

struct ReverbBuffers {
  float* buffers[REVERB_BUFFER_COUNT];
};

void initReverbModule(ReverbModule* module, Patch* patch);
void initReverbBuffers(ReverbBuffers* buffers);
void releaseReverbBuffers(ReverbBuffers* buffers);
void updateReverb(ReverbModule* module, const ReverbBuffers* buffers);
void processReverb(StereoBlock block, ReverbModule* module);

// The reverb's lane paths (dsp/reverb_lanes.h) this processor runs, in a table with the
// widest last; all give the same bits. processReverb runs the widest, chosen once at
// start-up; processReverbWith runs the one given (for tests and benchmarks that compare
// the paths).
struct ReverbLanes;
int32_t reverbLanePathCount();
const ReverbLanes& reverbLanePath(int32_t index);
void processReverbWith(StereoBlock block, ReverbModule* module, const ReverbLanes& lanes);
