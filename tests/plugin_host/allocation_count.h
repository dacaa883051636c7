// Every allocation while a plugin's audio call is on the stack, from the
// plugin, its libraries or the C++ runtime: the program that includes this
// (once) has a malloc that stands in front of the C library's.
#pragma once
#include <cerrno>
#include <cstddef>
#include <cstdint>

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);
extern "C" void* __libc_memalign(size_t alignment, size_t size);

namespace pluginhost {
inline thread_local bool insideRun = false;
inline uint64_t runAllocationCount = 0;
inline void countAllocation() {
  if (insideRun) ++runAllocationCount;
}

// Adds the allocations made during its life (a call into the plugin) to `*total`.
class CountedCall {
 public:
  explicit CountedCall(uint64_t* total) : total_(total), before_(runAllocationCount) { insideRun = true; }
  ~CountedCall() {
    insideRun = false;
    *total_ += runAllocationCount - before_;
  }
  CountedCall(const CountedCall&) = delete;
  CountedCall& operator=(const CountedCall&) = delete;

 private:
  uint64_t* total_;
  uint64_t before_;
};
}  // namespace pluginhost

extern "C" void* malloc(size_t size) {
  pluginhost::countAllocation();
  return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
  pluginhost::countAllocation();
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, size_t size) {
  pluginhost::countAllocation();
  return __libc_realloc(pointer, size);
}
extern "C" void* memalign(size_t alignment, size_t size) {
  pluginhost::countAllocation();
  return __libc_memalign(alignment, size);
}
extern "C" int posix_memalign(void** out, size_t alignment, size_t size) {
  pluginhost::countAllocation();
  *out = __libc_memalign(alignment, size);
  return *out ? 0 : ENOMEM;
}
extern "C" void* aligned_alloc(size_t alignment, size_t size) {
  pluginhost::countAllocation();
  return __libc_memalign(alignment, size);
}
