// Process heap of the Linux stand-in layer.
#pragma once
#include <cstdint>

void* platformHeapAlloc(uint32_t byteCount);
void platformHeapFree(void* pointer);

// Blocks handed out by platformHeapAlloc since the process started, from any
// thread. Tests read it before and after a stretch of playback: the audio
// path must not move it.
uint64_t platformHeapAllocations();
