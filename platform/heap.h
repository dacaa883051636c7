// Process heap of the Linux stand-in layer.
#pragma once
#include <cstdint>

void* platformHeapAlloc(uint32_t byteCount);
void platformHeapFree(void* pointer);
