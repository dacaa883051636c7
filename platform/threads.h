// What tests can ask of the stand-in threads beyond the Win32 calls.
#pragma once
#include <cstdint>

#include "platform/standin.h"

// The kernel's nice level a time-critical thread takes where the process may
// raise its priority (the sequencer thread; the sound device's feeder, which
// stands in for the system's audio engine).
constexpr int TIME_CRITICAL_NICE = -10;

// The next `count` CreateThread calls fail (return null), as they do when
// the system has no room for another thread.
void failThreadCreations(int count);

// The Sleep calls the calling thread has made so far.
struct SleepCount {
  uint64_t calls;
  uint64_t milliseconds;  // asked for, in total
};
SleepCount sleepsOnThisThread();
