// A pad worker of the plugin's own, for hosts that lend none (CLAP, VST3):
// one thread that builds the pad tables the audio thread asks for, so
// parameter automation that moves a pad's settings never builds a table in
// the host's audio callback.
//
// Handing over takes no lock: one slot per oscillator (the core keeps at
// most one build in flight per oscillator) passes from the audio thread to
// the worker and back by an atomic state; the audio thread wakes the worker
// with a semaphore post, which never waits.
#pragma once
#include <atomic>
#include <cstdint>
#ifndef _WIN32
#include <thread>
#endif

#include "plugin/core.h"
#include "records/constants.h"

namespace plugincore {

class PadThread final : public PadWorker {
 public:
  // Null when no thread can be made (the core then builds in place).
  static PadThread* start(Core* core);
  ~PadThread();  // waits for a build under way
  PadThread(const PadThread&) = delete;
  PadThread& operator=(const PadThread&) = delete;

  // Audio thread.
  bool schedule(const PadJob& job) override;
  // Audio thread: hands the finished builds to the core.
  void deliver();

 private:
  explicit PadThread(Core* core) : core_(core) {}
  void work();
  void wake();
  void wait();

  enum Slot : int { IDLE, QUEUED, DONE };
  Core* core_;
  PadJob jobs_[OSCILLATOR_COUNT] = {};
  std::atomic<int> slots_[OSCILLATOR_COUNT] = {};
  std::atomic<bool> stopping_{false};
  void* semaphore_ = nullptr;
#ifdef _WIN32
  void* thread_ = nullptr;  // a Win32 thread: MinGW's std::thread needs its posix thread model
  static unsigned long __stdcall run(void* self);
#else
  std::thread thread_;
#endif
};

}  // namespace plugincore
