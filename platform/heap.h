// Process heap of the Linux stand-in layer.
#pragma once
#include <cstdint>

void* platformHeapAlloc(uint32_t byteCount);
void platformHeapFree(void* pointer);

// Blocks handed out by platformHeapAlloc since the process started, from any
// thread. Tests read it before and after a stretch of playback: the audio
// path must not move it.
uint64_t platformHeapAllocations();
// Blocks handed out and not yet given back: teardown tests compare it before
// a handle is made and after it is destroyed.
int64_t platformHeapLiveBlocks();
