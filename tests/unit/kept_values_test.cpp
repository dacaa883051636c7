// Kept results (the Patch's derived values, the envelope outputs and the
// filter coefficients of each voice) never outlive an input they came from.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dsp/filter.h"
#include "synth/envelope.h"
#include "synth_fixture.h"

namespace {

// Everything an Instrument keeps is dropped: the next block works every
// result out afresh from the settings, as a newly built Instrument with
// these settings from the start of that block would.
void forgetKeptValues(Instrument* instrument) {
  for (int32_t p = 0; p < instrument->patchCount; ++p) instrument->patches[p]->derived = PatchDerived{};
  for (Voice* voice : instrument->voices) {
    for (EnvelopeState* envelope : voice->state->envStates) envelope->output = {};
    for (FilterState* filter : voice->state->filterStates) filter->coefficients = {};
  }
}

using Change = std::function<void(Instrument*)>;

Change setTo(int index, double target) {
  return [=](Instrument* instrument) { setParam(instrument, index, target); };
}

constexpr int CALLS_BEFORE = 8;    // 800 frames: the change falls inside the fourth block
constexpr int CALLS_RELEASED = 4;  // after the note-offs, for the release cases
constexpr int CALLS_AFTER = 8;

// Two notes under the sine preset plus setup; the notes are released first
// when the case asks, then change is applied to the output from here on.
Sound playAround(const std::vector<Setting>& setup, bool release, const Change& change, bool forget) {
  Instrument* instrument = sineInstrument();
  for (const Setting& s : setup) setParam(instrument, s.first, s.second);
  instrument->noteOn(60, 100);
  instrument->noteOn(67, 90);
  play(instrument, CALLS_BEFORE);
  if (release) {
    instrument->noteOff(60);
    instrument->noteOff(67);
    play(instrument, CALLS_RELEASED);
  }
  if (change) change(instrument);
  if (forget) forgetKeptValues(instrument);
  return play(instrument, CALLS_AFTER);
}

bool sameSound(const Sound& x, const Sound& y) { return x.left == y.left && x.right == y.right; }

}  // namespace

// Each case moves one input of one kept result between two blocks; each
// input of every key has a case. The Instrument that keeps its results must
// sound exactly as one that forgot them at the change, and different from
// one without the change (so a key that missed the input would show).
TEST(KeptValues, ChangedInputBetweenBlocksIsNeverServedStale) {
  const int env = param::envBase(0);
  struct Case {
    const char* name;
    std::vector<Setting> setup;
    bool release;
    Change change;
  };
  const std::vector<Setting> lowPass = {
      {param::FLT_LP_ENABLE, 1.0}, {param::FLT_LP_CUTOFF, 50.0}, {param::FLT_LP_RESONANCE, 0.5}};
  const std::vector<Setting> bandPass = {{param::FLT_BP_ENABLE, 1.0},
                                         {param::FLT_BP_CUTOFF, 50.0},
                                         {param::FLT_BP_RESONANCE, 0.5},
                                         {param::FLT_BP_GAIN, 0.0}};
  const Case cases[] = {
      // Patch: volume gain.
      {"volume", {}, false, setTo(param::VOLUME, 5.0)},
      // Patch: envelope steps, each in the stage that uses it.
      {"attack time",
       {{env + param::ENV_ATTACK_TIME, 0.5}},
       false,
       setTo(env + param::ENV_ATTACK_TIME, 0.75)},
      {"decay time",
       {{env + param::ENV_DECAY_TIME, 0.5}, {env + param::ENV_SUSTAIN_LEVEL, 0.25}},
       false,
       setTo(env + param::ENV_DECAY_TIME, 0.25)},
      {"release time",
       {{env + param::ENV_RELEASE_TIME, 0.5}},
       true,
       setTo(env + param::ENV_RELEASE_TIME, 0.75)},
      {"envelope rate scale",
       {{env + param::ENV_ATTACK_TIME, 0.5}},
       false,
       [](Instrument* instrument) { instrument->patches[0]->envelopes[0]->rateScale = 0.03f; }},
      // Voice: envelope output, the level held in sustain while the curve moves.
      {"envelope curve", {{env + param::ENV_SUSTAIN_LEVEL, 0.5}}, false, setTo(env + param::ENV_CURVE, 0.75)},
      // Voice: filter coefficients.
      {"low-pass cutoff", lowPass, false, setTo(param::FLT_LP_CUTOFF, 40.0)},
      {"low-pass resonance", lowPass, false, setTo(param::FLT_LP_RESONANCE, 0.75)},
      {"low-pass cutoff envelope",
       {{param::FLT_LP_ENABLE, 1.0},
        {param::FLT_LP_CUTOFF, 50.0},
        {param::FLT_LP_RESONANCE, 0.5},
        {env + param::ENV_SUSTAIN_LEVEL, 0.5}},
       false,
       setTo(param::FLT_LP_CUTOFF_ENV, 1.0)},
      {"filter response",
       {{param::FLT_LP_ENABLE, 1.0},
        {param::FLT_LP_CUTOFF, 50.0},
        {param::FLT_LP_RESONANCE, 0.5},
        {param::FLT_HP_CUTOFF, 50.0},
        {param::FLT_HP_RESONANCE, 0.5}},
       false,
       [](Instrument* instrument) { instrument->patches[0]->filters[0]->type = FILTER_HIGHPASS; }},
      {"sample rate", lowPass, false, [](Instrument* instrument) { instrument->sampleRate = 48000; }},
      // Patch: the band-pass gain term, and through it the coefficients.
      {"band-pass gain", bandPass, false, setTo(param::FLT_BP_GAIN, 10.0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Sound kept = playAround(c.setup, c.release, c.change, false);
    const Sound fresh = playAround(c.setup, c.release, c.change, true);
    const Sound unchanged = playAround(c.setup, c.release, nullptr, false);
    EXPECT_TRUE(sameSound(kept, fresh));
    EXPECT_FALSE(sameSound(kept, unchanged));
    EXPECT_GT(kept.peak(), 0.0f);
  }
}
