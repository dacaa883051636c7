// Measures the worst error, in units in the last place, of the deterministic
// math functions against 113-bit references, over a million or more
// arguments per range. A development tool: the references come from the
// quad-precision library, which the program itself never uses.
// Exit status 1 when a function is off by more than `limit` ulps (default 1).
#include <quadmath.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/detmath.h"

namespace {

// One stream is shared by every check, so each check's arguments depend on all the draws before
// it, and reordering checks changes them.
uint64_t state = 0x243F6A8885A308D3ull;

uint64_t next64() {  // splitmix64
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double uniform(double low, double high) {
  return low + (high - low) * (static_cast<double>(next64() >> 11) * 0x1p-53);
}

// Error of `value` against `reference` in ulps of the reference's binade,
// for a format with `digits` significand bits and smallest exponent `minExp`.
// On x86 an Extended is the x87's long double: the same ten bytes, exactly.
Extended extendedOf(long double x) {
  // Bytes 0 to 7 of the long double are the significand and bytes 8 to 9 the sign and exponent, as
  // in the x87 little-endian layout.
  uint64_t significand = 0;
  uint16_t signExponent = 0;
  std::memcpy(&significand, &x, sizeof significand);
  std::memcpy(&signExponent, reinterpret_cast<const unsigned char*>(&x) + 8, sizeof signExponent);
  return Extended::fromBits(significand, signExponent);
}

// The ten bytes are put back into a long double; converting that to __float128 loses nothing,
// since 64 significand bits fit in 113.
__float128 quadOf(Extended x) {
  long double value = 0.0L;
  const uint64_t significand = x.significand();
  const uint16_t signExponent = x.signExponent();
  std::memcpy(&value, &significand, sizeof significand);
  std::memcpy(reinterpret_cast<unsigned char*>(&value) + 8, &signExponent, sizeof signExponent);
  return value;
}

// Returns 1e30 as a mark of total failure when a NaN, infinity or overflow is not matched.
// Otherwise the ulp is that of the reference's binade, clamped at minExp for subnormals and zero.
// For example, a double reference of 1.5 has e = 0 and ulp 2^-52, so a result off by 2^-53 scores
// 0.5.
double ulpError(__float128 value, __float128 reference, int digits, int minExp) {
  if (isnanq(reference)) return isnanq(value) ? 0.0 : 1e30;
  if (isinfq(reference)) return value == reference ? 0.0 : 1e30;
  // A reference beyond the format's largest value rounds to infinity.
  __float128 largest =
      digits == 53 ? static_cast<__float128>(__DBL_MAX__) : static_cast<__float128>(__LDBL_MAX__);
  // Half an ulp of the top binade: 2^970 for doubles, whose top ulp is 2^971. A reference at or
  // above the largest value plus this rounds to infinity.
  __float128 halfUlpAbove = ldexpq(1.0Q, (digits == 53 ? 1023 : 16383) - digits);
  if (fabsq(reference) >= largest + halfUlpAbove)
    return isinfq(value) && (value > 0) == (reference > 0) ? 0.0 : 1e30;
  int e = reference == 0 ? minExp : ilogbq(reference);
  if (e < minExp) e = minExp;
  __float128 ulp = ldexpq(1.0Q, e - (digits - 1));
  return static_cast<double>(fabsq(value - reference) / ulp);
}

// Only one of the two arguments is filled, according to whether the check is on doubles or on
// extendeds.
struct Worst {
  double error = 0.0;
  double argument = 0.0;
  long double extendedArgument = 0.0L;
};

int failures = 0;
double limit = 1.0;

// Doubles print with 17 significant digits and long doubles with 21. Only an error strictly above
// the limit counts as a failure.
void report(const char* name, const char* range, long count, const Worst& worst, bool extended) {
  if (extended) {
    std::printf("%-13s %-27s %8ld args  worst %.3f ulp at %.21Lg\n", name, range, count, worst.error,
                worst.extendedArgument);
  } else {
    std::printf("%-13s %-27s %8ld args  worst %.3f ulp at %.17g\n", name, range, count, worst.error,
                worst.argument);
  }
  if (worst.error > limit) ++failures;
}

template <typename Ours, typename Reference>
void checkDouble(const char* name, const char* range, long count, double low, double high, Ours ours,
                 Reference reference) {
  Worst worst;
  for (long i = 0; i < count; ++i) {
    double x = uniform(low, high);
    double error = ulpError(ours(x), reference(static_cast<__float128>(x)), 53, -1022);
    // A strict comparison keeps the first argument that reached the worst error.
    if (error > worst.error) worst = Worst{error, x, 0.0L};
  }
  report(name, range, count, worst, false);
}

}  // namespace

int main(int argc, char** argv) {
  setExtendedPrecision();
  long count = 1000000;
  // An unparsable count gives 0 from atol, and the checks then run no iterations.
  if (argc > 1) count = std::atol(argv[1]);
  if (argc > 2) limit = std::atof(argv[2]);

  auto sinRef = [](__float128 x) { return sinq(x); };
  auto cosRef = [](__float128 x) { return cosq(x); };
  checkDouble("sinReal", "[-pi, pi]", count, -3.1415926535897931, 3.1415926535897931, sinReal, sinRef);
  checkDouble("sinReal", "[-1e4, 1e4]", count, -1e4, 1e4, sinReal, sinRef);
  // The wide ranges use a quarter of the count.
  checkDouble("sinReal", "[-8e8, 8e8]", count / 4, -8e8, 8e8, sinReal, sinRef);
  checkDouble("cosReal", "[-pi, pi]", count, -3.1415926535897931, 3.1415926535897931, cosReal, cosRef);
  checkDouble("cosReal", "[-1e4, 1e4]", count, -1e4, 1e4, cosReal, cosRef);
  checkDouble("cosReal", "[-8e8, 8e8]", count / 4, -8e8, 8e8, cosReal, cosRef);

  auto checkHuge = [&](const char* name, auto ours, auto reference) {
    Worst worst;
    for (long i = 0; i < count / 4; ++i) {
      // The biased exponent is drawn from 1051 to 2046, that is 2^28 up to the largest finite
      // binade. The mask keeps the random sign and significand bits.
      uint64_t exponentField = 1023 + 28 + next64() % (2046 - 1023 - 28 + 1);
      uint64_t bits = (exponentField << 52) | (next64() & 0x800FFFFFFFFFFFFFull);
      double x;
      std::memcpy(&x, &bits, sizeof x);
      double error = ulpError(ours(x), reference(static_cast<__float128>(x)), 53, -1022);
      if (error > worst.error) worst = Worst{error, x, 0.0L};
    }
    report(name, "2^28 <= |x| < 2^1024", count / 4, worst, false);
  };
  checkDouble("sinReal", "[1e8, 1e9]", count / 4, 1e8, 1e9, sinReal, sinRef);
  checkHuge("sinReal", sinReal, sinRef);
  checkDouble("cosReal", "[1e8, 1e9]", count / 4, 1e8, 1e9, cosReal, cosRef);
  checkHuge("cosReal", cosReal, cosRef);

  auto expRef = [](__float128 x) { return expq(x); };
  checkDouble("expReal", "[-708.3, 709.7] (normal)", count, -708.3, 709.7, expReal, expRef);
  checkDouble("expReal", "[-745.2, 709.8]", count, -745.2, 709.8, expReal, expRef);
  checkDouble("expReal", "[-2, 2]", count, -2.0, 2.0, expReal, expRef);

  auto logRef = [](__float128 x) { return logq(x); };
  checkDouble("logReal", "[0.5, 2]", count, 0.5, 2.0, logReal, logRef);
  {
    // Every binade of the positive doubles, subnormals included.
    Worst worst;
    for (long i = 0; i < count; ++i) {
      // The sign is cleared and the exponent field stays below 2047, so no infinity or NaN occurs.
      // Zero is skipped, since its log is minus infinity.
      uint64_t bits = next64() & 0x7FEFFFFFFFFFFFFFull;
      double x;
      std::memcpy(&x, &bits, sizeof x);
      if (x == 0.0) continue;
      double error = ulpError(logReal(x), logq(x), 53, -1022);
      if (error > worst.error) worst = Worst{error, x, 0.0L};
    }
    report("logReal", "all positive doubles", count, worst, false);
  }

  auto checkLog2 = [&](const char* range, long n, auto make) {
    Worst worst;
    for (long i = 0; i < n; ++i) {
      long double x = make();
      double error =
          ulpError(quadOf(log2Extended(extendedOf(x))), log2q(static_cast<__float128>(x)), 64, -16382);
      if (error > worst.error) worst = Worst{error, 0.0, x};
    }
    report("log2Extended", range, n, worst, true);
  };
  checkLog2("[0.5, 2]", count,
            [] { return static_cast<long double>(uniform(0.5, 2.0)) + (next64() >> 40) * 0x1p-80L; });
  checkLog2("[2^-60, 2^60]", count, [] {
    long double m = 1.0L + (next64() >> 1) * 0x1p-63L;
    // e runs from -60 to 60, and m in [1, 2) carries 63 random fraction bits.
    int e = static_cast<int>(next64() % 121) - 60;
    return m * static_cast<long double>(__builtin_ldexp(1.0, e));
  });
  checkLog2("1 +- 2^-20", count, [] {
    // Arguments near 1, where log2 is near zero and a small absolute error is a large relative
    // one.
    return 1.0L + (static_cast<long double>(uniform(-1.0, 1.0)) * 0x1p-20L) + (next64() >> 40) * 0x1p-90L;
  });

  auto checkExp2 = [&](const char* range, long n, long double low, long double high) {
    Worst worst;
    for (long i = 0; i < n; ++i) {
      long double x = low + (high - low) * ((next64() >> 1) * 0x1p-63L);
      double error =
          ulpError(quadOf(exp2Extended(extendedOf(x))), exp2q(static_cast<__float128>(x)), 64, -16382);
      if (error > worst.error) worst = Worst{error, 0.0, x};
    }
    report("exp2Extended", range, n, worst, true);
  };
  checkExp2("[-1, 1]", count, -1.0L, 1.0L);
  checkExp2("[-0.5, 0.5]", count, -0.5L, 0.5L);
  checkExp2("[-16382, 16383.9] (normal)", count, -16382.0L, 16383.9L);
  // Below -16382 the results are subnormal, down to -16445, the exponent of the smallest x87
  // subnormal.
  checkExp2("[-16445, 16383.9]", count, -16445.0L, 16383.9L);

  std::printf("%s: worst errors %s %.2f ulp\n", failures ? "FAIL" : "ok", failures ? "above" : "within",
              limit);
  // Exits with 1 when any range's worst error exceeded the limit.
  return failures ? 1 : 0;
}
