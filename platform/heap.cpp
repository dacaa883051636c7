#include "platform/heap.h"

#include <atomic>
#include <cstdlib>

namespace {
// Relaxed: a lock-free counter, read only to compare two moments of one test.
std::atomic<uint64_t> allocations{0};
std::atomic<int64_t> liveBlocks{0};
}  // namespace

// Like the Windows process heap: 16-byte aligned blocks, not zeroed.
void* platformHeapAlloc(uint32_t byteCount) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  void* block = std::malloc(byteCount == 0 ? 1 : byteCount);
  if (block) liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}
void platformHeapFree(void* pointer) {
  if (pointer) liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(pointer);
}

uint64_t platformHeapAllocations() { return allocations.load(std::memory_order_relaxed); }
int64_t platformHeapLiveBlocks() { return liveBlocks.load(std::memory_order_relaxed); }
