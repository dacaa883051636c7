// What tests can ask of the stand-in threads beyond the Win32 calls.
#pragma once
#include <cstdint>

#include "platform/standin.h"

// The next `count` CreateThread calls fail (return null), as they do when
// the system has no room for another thread.
void failThreadCreations(int count);

// The Sleep calls the calling thread has made so far.
struct SleepCount {
  uint64_t calls;
  uint64_t milliseconds;  // asked for, in total
};
SleepCount sleepsOnThisThread();
