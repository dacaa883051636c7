#include "plugin/resampler.h"

#include <cstring>
#include <new>

#ifdef VORNADEL_RESAMPLE
#include <samplerate.h>
#endif

namespace plugincore {

#ifdef VORNADEL_RESAMPLE
namespace {

// libsamplerate: its callback interface pulls the synthesizer's own
// 100-frame pieces as the output needs them, and converting allocates nothing
// once the converter exists. Its medium sinc converter gives 97 dB of
// signal to noise over 90 % of the band; with the look-ahead that keeps notes
// on their steps the latency is 377 frames (7.9 ms) at 48000 Hz.
constexpr int RESAMPLER_QUALITY = SRC_SINC_MEDIUM_QUALITY;
constexpr int32_t PROBE_FRAMES = 4096;

// The impulse a fresh converter is fed, and how far ahead of its output it
// pulls input: both measured once, off the audio thread.
struct Probe {
  float piece[2 * PUMP_FRAMES];
  int64_t pulled;
  bool impulseSent;
};

long pullProbe(void* handle, float** data) {
  Probe* probe = static_cast<Probe*>(handle);
  std::memset(probe->piece, 0, sizeof probe->piece);
  if (!probe->impulseSent) probe->piece[0] = probe->piece[1] = 1.0f;
  probe->impulseSent = true;
  probe->pulled += PUMP_FRAMES;
  *data = probe->piece;
  return PUMP_FRAMES;
}

}  // namespace
#endif

Resampler::Resampler(double rate, Pull pull, void* owner)
    : ratio_(rate / SAMPLE_RATE), pull_(pull), owner_(owner) {}

Resampler* Resampler::create(double rate, Pull pull, void* owner) {
#ifdef VORNADEL_RESAMPLE
  if (!(rate > 0.0) || !pull) return nullptr;
  Resampler* made = new (std::nothrow) Resampler(rate, pull, owner);
  if (made && !made->measure()) {
    delete made;
    return nullptr;
  }
  return made;
#else
  (void)rate;
  (void)pull;
  (void)owner;
  return nullptr;
#endif
}

Resampler::~Resampler() {
#ifdef VORNADEL_RESAMPLE
  if (state_) src_delete(static_cast<SRC_STATE*>(state_));
#endif
}

long Resampler::pullPiece(void* handle, float** data) {
  Resampler* self = static_cast<Resampler*>(handle);
  self->pull_(self->owner_, self->piece_);
  *data = self->piece_;
  return PUMP_FRAMES;
}

void Resampler::read(float* interleaved, uint32_t count) {
  uint32_t done = 0;
#ifdef VORNADEL_RESAMPLE
  while (done < count) {
    long n = count - done < READ_CHUNK ? static_cast<long>(count - done) : static_cast<long>(READ_CHUNK);
    n = src_callback_read(static_cast<SRC_STATE*>(state_), ratio_, n, interleaved + 2 * done);
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
#endif
  for (uint32_t i = 2 * done; i < 2 * count; ++i) interleaved[i] = 0.0f;
}

void Resampler::reset() {
#ifdef VORNADEL_RESAMPLE
  src_reset(static_cast<SRC_STATE*>(state_));
#endif
}

// Sets the look-ahead and the latency, then makes the converter itself.
bool Resampler::measure() {
#ifdef VORNADEL_RESAMPLE
  int error = 0;
  Probe probe{};
  SRC_STATE* state = src_callback_new(pullProbe, RESAMPLER_QUALITY, 2, &error, &probe);
  if (!state) return false;
  float out[2];
  double ahead = 0.0;
  int32_t peakAt = 0;
  float peak = 0.0f;
  for (int32_t h = 0; h < PROBE_FRAMES; ++h) {
    if (src_callback_read(state, ratio_, 1, out) != 1) break;
    const double lead = static_cast<double>(probe.pulled) - (h + 1) / ratio_;
    if (lead > ahead) ahead = lead;
    if (out[0] > peak) peak = out[0], peakAt = h;
  }
  src_delete(state);
  // One piece more than measured: a long read may pull one piece early.
  ahead_ = static_cast<int64_t>(ahead) + 1 + PUMP_FRAMES;
  latency_ = static_cast<double>(peakAt + static_cast<int64_t>(ahead_ * ratio_ + 0.5));
  int created = 0;
  state_ = src_callback_new(pullPiece, RESAMPLER_QUALITY, 2, &created, this);
  return state_ != nullptr;
#else
  return false;
#endif
}

}  // namespace plugincore
