// Determinism check: FNV-1a/64 digests over the bit patterns of the runtime
// math results on a large fixed argument set. The Windows build (under Wine)
// and the Linux build must print the same lines; within one run the main
// thread and a thread started like the sequencer thread must agree.
// A third digest, computed at 53-bit x87 precision, must differ: it shows the
// extended-precision functions are covered and that setExtendedPrecision matters.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "support/detmath.h"
#include "support/runtime.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <thread>
#endif

namespace {

// FNV-1a over raw bytes: each byte is XORed into the hash and then multiplied by the 64-bit FNV
// prime. Values are fed as their in-memory bytes, so two builds agree only when their byte order
// and bit patterns agree.
struct Digest {
  uint64_t hash = 0xCBF29CE484222325ull;
  void add(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
      hash ^= bytes[i];
      hash *= 0x100000001B3ull;
    }
  }
  void add(double x) { add(&x, sizeof x); }
  void add(float x) { add(&x, sizeof x); }
  void add(int32_t x) { add(&x, sizeof x); }
  // Hashes the two fields rather than the object, so only the ten bytes of significand and
  // sign-exponent enter the digest, whatever else the object's storage holds.
  void add(Extended x) {  // the x87 layout: 64-bit significand, then sign and exponent
    const uint64_t significand = x.significand();
    const uint16_t signExponent = x.signExponent();
    add(&significand, sizeof significand);
    add(&signExponent, sizeof signExponent);
  }
};

// Arguments: a fixed splitmix64 stream, mapped with exact double arithmetic.
struct Arguments {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  // splitmix64: the state advances by a fixed increment and the sum is mixed. The state starts
  // equal to that increment, so the first output is the mix of twice it, and every run draws the
  // same stream.
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform(double low, double high) {
    // The top 53 bits times 2^-53 give an exact double in [0, 1); for example next() >> 11 == 2^52
    // gives 0.5, and uniform(-4, 4) then returns 0.
    return low + (high - low) * (static_cast<double>(next() >> 11) * 0x1p-53);
  }
};

constexpr int COUNT = 100000;
constexpr int FUNCTION_COUNT = 10;
const char* const FUNCTION_NAMES[FUNCTION_COUNT] = {"sinReal",      "cosReal",      "expReal", "logReal",
                                                    "log2Extended", "exp2Extended", "powReal", "sinhReal",
                                                    "tanhReal",     "nextRandom"};

struct Result {
  uint64_t perFunction[FUNCTION_COUNT];
  uint64_t total;
};

// Each call starts a fresh Arguments from the same seed, so every call sees identical arguments.
// The loops draw from one stream in sequence, so changing the draws of any loop shifts the
// arguments of every later loop.
void computeDigests(Result& result) {
  Digest digests[FUNCTION_COUNT];
  Arguments args;
  for (int i = 0; i < COUNT; ++i) {
    // The first 10000 arguments lie in [-4, 4] and the rest in [-5000, 5000].
    double x = i < COUNT / 10 ? args.uniform(-4.0, 4.0) : args.uniform(-5000.0, 5000.0);
    digests[0].add(sinReal(x));
    digests[1].add(cosReal(x));
  }
  for (int i = 0; i < COUNT; ++i) digests[2].add(expReal(args.uniform(-746.0, 710.0)));
  for (int i = 0; i < COUNT; ++i) {
    // With the sign bit cleared, the raw patterns of odd iterations include zero, subnormals,
    // infinity and NaNs. Even iterations draw a second value in [0.25, 4), since only the taken
    // branch is evaluated.
    uint64_t bits = args.next() & 0x7FFFFFFFFFFFFFFFull;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    digests[3].add(logReal(i & 1 ? x : args.uniform(0.25, 4.0)));
  }
  for (int i = 0; i < COUNT; ++i) {
    // k < 2^63, so m lies in [1, 2) and uses the full 64-bit significand.
    Extended m = Extended(1.0) + Extended::fromInt(static_cast<int64_t>(args.next() >> 1)) * 0x1p-63;
    Extended scale = args.uniform(0.0, 1.0) < 0.5 ? 0x1p-40 : 0x1p+40;
    Extended x = i & 1 ? m * scale : m * args.uniform(0.1, 3.0);
    digests[4].add(log2Extended(x));
  }
  for (int i = 0; i < COUNT; ++i) {
    // Odd iterations span the whole range. Even ones add k*2^-80 with k < 2^24, which sets bits
    // below the double's precision.
    Extended x = i & 1 ? Extended(args.uniform(-16445.0, 16384.0))
                       : Extended(args.uniform(-2.0, 2.0)) +
                             Extended::fromInt(static_cast<int64_t>(args.next() >> 40)) * 0x1p-80;
    digests[5].add(exp2Extended(x));
  }
  // The 81 fixed pairs go into the powReal digest before the random pairs.
  const double specialBases[] = {0.0, -0.0, -2.0, 1.0, 2.0, 10.0, 1e300, 1e-300, 0.5};
  const double specialExponents[] = {0.0, -1.0, 1.0, 0.5, 16383.7, 16385.0, -16383.0, 3e9, -3e9};
  for (double a : specialBases) {
    for (double b : specialExponents) digests[6].add(powReal(a, b));
  }
  for (int i = 0; i < COUNT; ++i) {
    double a = args.uniform(-0.1, 1000.0);
    double b = args.uniform(-20.0, 20.0);
    digests[6].add(powReal(i & 1 ? a : a * 0.002, b));
  }
  for (int i = 0; i < COUNT; ++i) {
    float x = static_cast<float>(args.uniform(-100.0, 100.0));
    digests[7].add(sinhReal(x));
    digests[8].add(tanhReal(x * 0.1f));
  }
  // randomSeed is restored afterwards, so the run leaves the generator's state as it found it;
  // seed 1 makes the sequence fixed.
  uint32_t savedSeed = randomSeed;
  randomSeed = 1;
  for (int i = 0; i < COUNT; ++i) digests[9].add(nextRandom());
  randomSeed = savedSeed;

  Digest total;
  for (int f = 0; f < FUNCTION_COUNT; ++f) {
    result.perFunction[f] = digests[f].hash;
    total.add(&digests[f].hash, sizeof digests[f].hash);
  }
  result.total = total.hash;
}

void setPrecision53() {
#if defined(__x86_64__) || defined(__i386__)
  uint16_t control = 0x027F;
  __asm__ volatile("fldcw %0" : : "m"(control));
#endif
}

// Written by the second thread and read only after it is joined.
Result threadResult;

#ifdef _WIN32
// Precision is set inside the thread, because the x87 control word belongs to each thread.
DWORD WINAPI threadMain(LPVOID) {
  setExtendedPrecision();
  computeDigests(threadResult);
  return 0;
}
#endif

}  // namespace

int main() {
  setExtendedPrecision();
  Result mainResult;
  computeDigests(mainResult);

#ifdef _WIN32
  // Exit status 2 tells a thread failure apart from a digest mismatch, which gives 1.
  HANDLE thread = CreateThread(nullptr, 0, threadMain, nullptr, 0, nullptr);
  if (!thread) {
    std::printf("CreateThread failed\n");
    return 2;
  }
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
#else
  std::thread thread([] {
    setExtendedPrecision();
    computeDigests(threadResult);
  });
  thread.join();
#endif

  Result reducedResult;
  // The third run uses the other control word; extended precision is restored afterwards.
  setPrecision53();
  computeDigests(reducedResult);
  setExtendedPrecision();

  for (int f = 0; f < FUNCTION_COUNT; ++f) {
    std::printf("%-13s %016llx\n", FUNCTION_NAMES[f],
                static_cast<unsigned long long>(mainResult.perFunction[f]));
  }
  std::printf("main          %016llx\n", static_cast<unsigned long long>(mainResult.total));
  std::printf("thread        %016llx\n", static_cast<unsigned long long>(threadResult.total));
  std::printf("53-bit x87    %016llx\n", static_cast<unsigned long long>(reducedResult.total));
  bool threadsAgree = mainResult.total == threadResult.total;
#if defined(__x86_64__) || defined(__i386__)
  // The digests must differ here, or the extended-precision paths made no difference.
  bool precisionSeen = mainResult.total != reducedResult.total;
#else
  bool precisionSeen = true;  // no x87 here: the powers run in integers (SoftExtended)
#endif
  if (!threadsAgree) std::printf("FAIL: the thread's digest differs from the main thread's\n");
  if (!precisionSeen) std::printf("FAIL: 53-bit precision went unnoticed\n");
  std::fflush(stdout);
  return threadsAgree && precisionSeen ? 0 : 1;
}
