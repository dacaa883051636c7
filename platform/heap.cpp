#include "platform/heap.h"

#include <cstdlib>

// Like the Windows process heap: 16-byte aligned blocks, not zeroed.
void* platformHeapAlloc(uint32_t byteCount) { return std::malloc(byteCount == 0 ? 1 : byteCount); }
void platformHeapFree(void* pointer) { std::free(pointer); }
