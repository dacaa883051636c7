#include "platform/heap.h"

#include <atomic>
#include <cstdlib>

namespace {
// Relaxed: a lock-free counter, read only to compare two moments of one test.
std::atomic<uint64_t> allocations{0};
}  // namespace

// Like the Windows process heap: 16-byte aligned blocks, not zeroed.
void* platformHeapAlloc(uint32_t byteCount) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(byteCount == 0 ? 1 : byteCount);
}
void platformHeapFree(void* pointer) { std::free(pointer); }

uint64_t platformHeapAllocations() { return allocations.load(std::memory_order_relaxed); }
