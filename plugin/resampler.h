// The synthesizer's 44100 Hz at another rate: a converter that pulls the
// synthesizer's own 100-frame pieces as its output needs them, so every
// piece renders as it does at 44100 Hz wherever the output's blocks fall.
// The plugin and the library's players play other rates through it. Made
// off the audio thread; reading and resetting allocate nothing.
#pragma once
#include <cstdint>

#include "records/constants.h"

namespace plugincore {

class Resampler {
 public:
  // Output frames converted per call of the converter.
  static constexpr uint32_t READ_CHUNK = 256;
  // Fills `piece` with the synthesizer's next 100 frames, interleaved.
  using Pull = void (*)(void* owner, float* piece);

  // Null where this build has no converter or memory is short.
  static Resampler* create(double rate, Pull pull, void* owner);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // `count` frames at the output rate, interleaved; silence once the
  // converter fails.
  void read(float* interleaved, uint32_t count);
  // Forgets what it holds: the next read pulls from the next piece on.
  void reset();
  // Synthesizer frames pulled ahead of the output, at most (events move
  // this much later to keep their steps), and the output frames from an
  // event to its sound with that look-ahead.
  int64_t aheadFrames() const { return ahead_; }
  double latency() const { return latency_; }

 private:
  Resampler(double rate, Pull pull, void* owner);
  bool measure();
  static long pullPiece(void* handle, float** data);

  double ratio_;
  Pull pull_;
  void* owner_;
  void* state_ = nullptr;
  float piece_[2 * PUMP_FRAMES] = {};
  int64_t ahead_ = 0;
  double latency_ = 0.0;
};

}  // namespace plugincore
