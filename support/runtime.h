// Heap, byte fill and copy, the pseudo-random generator, and the power,
// hyperbolic sine and hyperbolic tangent functions the synthesizer uses.
#pragma once
#include <cstdint>
#include <new>
#include <utility>

#include "support/extended.h"

void* heapAlloc(int32_t byteCount);
void heapFree(void* pointer);
void* fillBytes(void* destination, int value, uint32_t count);
void* copyBytes(void* destination, const void* source, uint32_t count);

// The blocks an object owns, noted as heapAlloc hands them out: what a copy
// of its whole state must take, byte for byte, to bring it back later. A
// block given back through heapFree while the record is current leaves it.
struct HeapBlock {
  void* address;
  int32_t bytes;
};
struct HeapRecord {
  HeapBlock* blocks;
  int32_t count;
  int32_t capacity;
};
// Notes a block the record's owner holds without having allocated it (its own
// record, a member placed by the caller).
void heapRecordNote(HeapRecord* record, void* address, int32_t bytes);
// Gives back the record's own list (not the blocks it names) and empties it.
void heapRecordRelease(HeapRecord* record);
// While one lives, the calling thread's allocations and frees go to `record`
// (null: to none); scopes nest.
class HeapRecording {
 public:
  explicit HeapRecording(HeapRecord* record);
  ~HeapRecording();
  HeapRecording(const HeapRecording&) = delete;
  HeapRecording& operator=(const HeapRecording&) = delete;

 private:
  HeapRecord* previous;
};

// The process-wide generator state; starts at 1.
extern uint32_t randomSeed;
int32_t nextRandom();

// a to the power b, evaluated in the x87 extended format with the system's own
// special cases: 0 (either sign) and NaN return themselves, a negative base
// gives 0, 2^c with c <= -16383 gives 0 and c >= 16385 gives +infinity.
Extended powReal(double base, double exponent);
float sinhReal(float x);
// A few powers, logarithms and others whose bits are known from the x87:
// the name of the first that comes out otherwise on this processor and
// compiler, or nullptr. Programs built for other processors ask it first and
// refuse to run where the sound would differ.
const char* firstWrongKnownValue();
float tanhReal(float x);

// Objects of the system live on the process heap and are never destroyed.
template <typename T, typename... Args>
T* heapCreate(Args&&... args) {
  void* memory = heapAlloc(static_cast<int32_t>(sizeof(T)));
  if (!memory) return nullptr;
  return new (memory) T(std::forward<Args>(args)...);
}

// A zero-filled array of count elements from the process heap.
template <typename T>
T* heapArray(int32_t count) {
  void* memory = heapAlloc(static_cast<int32_t>(sizeof(T)) * count);
  if (memory) fillBytes(memory, 0, static_cast<uint32_t>(sizeof(T)) * static_cast<uint32_t>(count));
  return static_cast<T*>(memory);
}
