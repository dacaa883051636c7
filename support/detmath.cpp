// Deterministic elementary functions. Double versions run on SSE2 scalar
// arithmetic only; the extended versions on the x87 unit at 64-bit precision
// (see setExtendedPrecision). No library calls, no fused multiply-adds, so
// every build computes the same bits. Worst errors below were measured by
// tools/math_accuracy.cpp against a 113-bit reference over a million
// arguments per function and range.
#include "support/detmath.h"

#include <cstdint>
#include <cstring>

#include "support/detmath_tables.h"

using namespace detmath_tables;

namespace {

// --- Bit access -------------------------------------------------------------

uint64_t bitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

double fromBits(uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// 2^e for -1022 <= e <= 1023.
double powerOfTwo(int e) { return fromBits(static_cast<uint64_t>(e + 1023) << 52); }

// y * 2^e for y near 1, with one rounding at most (only when the result is
// subnormal): the first factor is exact, the second rounds once.
Extended scaleExtended(Extended y, int e) {
  if (e > 16383) return y * Extended::powerOfTwo(e - 1) * 2.0;
  if (e < -16300) return (y * Extended::powerOfTwo(e + 200)) * Extended::powerOfTwo(-200);
  return y * Extended::powerOfTwo(e);
}

// Nearest integer (ties to even) of |x| < 2^51, by the round-to-nearest of
// an addition to 1.5 * 2^52.
double roundNearest(double x) {
  constexpr double shifter = 0x1.8p52;
  return (x + shifter) - shifter;
}

// Same for |x| < 2^62 in extended precision.
Extended roundNearestExtended(Extended x) {
  const Extended shifter = 0x1.8p63;
  return (x + shifter) - shifter;
}

// Error-free transforms in extended precision (exact at 64-bit precision).
void twoSum(Extended a, Extended b, Extended& sum, Extended& error) {
  sum = a + b;
  Extended bVirtual = sum - a;
  Extended aVirtual = sum - bVirtual;
  error = (a - aVirtual) + (b - bVirtual);
}

void splitExtended(Extended a, Extended& high, Extended& low) {
  const Extended splitter = 4294967297.0;  // 2^32 + 1
  Extended t = splitter * a;
  high = t - (t - a);
  low = a - high;
}

void twoProduct(Extended a, Extended b, Extended& product, Extended& error) {
  product = a * b;
  Extended aHigh, aLow, bHigh, bLow;
  splitExtended(a, aHigh, aLow);
  splitExtended(b, bHigh, bLow);
  error = ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

// a * b = product + error exactly (Dekker's product, no fused multiply-add),
// for |a|, |b| far below 2^996.
void twoProduct(double a, double b, double& product, double& error) {
  constexpr double splitter = 134217729.0;  // 2^27 + 1
  product = a * b;
  double t = splitter * a;
  double aHigh = t - (t - a);
  double aLow = a - aHigh;
  t = splitter * b;
  double bHigh = t - (t - b);
  double bLow = b - bHigh;
  error = ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

void twoSum(double a, double b, double& sum, double& error) {
  sum = a + b;
  double bVirtual = sum - a;
  double aVirtual = sum - bVirtual;
  error = (a - aVirtual) + (b - bVirtual);
}

// --- Sine and cosine kernels on |y0 + y1| <= pi/4 + tiny ----------------------
// Taylor coefficients to y^17 (sine) and y^16 (cosine): the first omitted term
// is below 2^-62 relative on this interval.

constexpr double SIN_POLY[7] = {
    -1.0 / 6.0,        1.0 / 120.0,        -1.0 / 5040.0,          1.0 / 362880.0,
    -1.0 / 39916800.0, 1.0 / 6227020800.0, -1.0 / 1307674368000.0,
};
constexpr double SIN_POLY_LAST = 1.0 / 355687428096000.0;

constexpr double COS_POLY[7] = {
    1.0 / 24.0,        -1.0 / 720.0,         1.0 / 40320.0,          -1.0 / 3628800.0,
    1.0 / 479001600.0, -1.0 / 87178291200.0, 1.0 / 20922789888000.0,
};

double sinKernel(double y0, double y1) {
  double z, zLow, v, vLow;
  twoProduct(y0, y0, z, zLow);
  twoProduct(z, y0, v, vLow);
  vLow += zLow * y0;  // y0^3 = v + vLow
  double r =
      SIN_POLY[1] +
      z * (SIN_POLY[2] +
           z * (SIN_POLY[3] + z * (SIN_POLY[4] + z * (SIN_POLY[5] + z * (SIN_POLY[6] + z * SIN_POLY_LAST)))));
  // sin(y0 + y1) ~ y0 - y0^3/6 + y0^5 r + y1 (1 - z/2): the two leading terms
  // are summed without error, the cubic one rounded once, the rest is small.
  double cubic = v * SIN_POLY[0];
  double head, headError;
  twoSum(y0, cubic, head, headError);
  double rest = vLow * SIN_POLY[0] + v * z * r + (y1 - 0.5 * z * y1);
  return head + (headError + rest);
}

double cosKernel(double y0, double y1) {
  double z, zLow;
  twoProduct(y0, y0, z, zLow);  // z/2 is the large term: keep its rounding error
  double r =
      z *
      (COS_POLY[0] +
       z * (COS_POLY[1] +
            z * (COS_POLY[2] + z * (COS_POLY[3] + z * (COS_POLY[4] + z * (COS_POLY[5] + z * COS_POLY[6]))))));
  double halfZ = 0.5 * z;
  double w = 1.0 - halfZ;
  // 1 - z/2 keeps its rounding error in ((1 - w) - halfZ).
  return w + (((1.0 - w) - halfZ) + (z * r - (y0 * y1 + 0.5 * zLow)));
}

// x - n pi/2 as y0 + y1 (|y1| <= ulp(y0)/2), with the quadrant n mod 4.
// Exact multiples for |n| < 2^29, that is |x| up to about 8.4e8; used below 2^28.
int reduceHalfPi(double x, double& y0, double& y1) {
  double n = roundNearest(x * TWO_OVER_PI);
  double sum = x - n * HALF_PI_PIECES[0];  // exact: both are close
  double tail = 0.0;
  for (int i = 1; i < 6; ++i) {
    double error;
    twoSum(sum, -n * HALF_PI_PIECES[i], sum, error);
    tail += error;
  }
  tail -= n * HALF_PI_PIECES[6];
  y0 = sum + tail;
  y1 = (sum - y0) + tail;
  return static_cast<int>(static_cast<int64_t>(n) & 3);
}

// 64 bits of 2/pi starting at bit `position` after the binary point
// (position >= -63; bits before the point are zero).
uint64_t twoOverPiBits(int position) {
  int p = position - 1 + 64;  // index into the words, behind the two zero words
  int word = p >> 5;
  int shift = p & 31;
  unsigned __int128 window = (static_cast<unsigned __int128>(TWO_OVER_PI_WORDS[word]) << 64) |
                             (static_cast<unsigned __int128>(TWO_OVER_PI_WORDS[word + 1]) << 32) |
                             TWO_OVER_PI_WORDS[word + 2];
  return static_cast<uint64_t>((window << shift) >> 32);
}

// Reduction of |x| >= 2^28 by exact integer arithmetic: with x = m 2^E (m a
// 53-bit integer), x 2/pi mod 4 = m W 2^-190 mod 4, where W holds the 192
// bits of 2/pi from bit E - 1 on (earlier bits give multiples of 4, later
// ones less than 2^-137). The remainder is rounded to the nearest quarter
// turn and the rest multiplied by pi/2 in double-double arithmetic.
int reduceHalfPiLarge(double x, double& y0, double& y1) {
  uint64_t bits = bitsOf(x);
  bool negative = (bits >> 63) != 0;
  int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 1075;
  uint64_t m = (bits & 0x000FFFFFFFFFFFFFull) | 0x0010000000000000ull;
  int first = exponent - 1;
  uint64_t w2 = twoOverPiBits(first), w1 = twoOverPiBits(first + 64), w0 = twoOverPiBits(first + 128);

  // r = m * (w2:w1:w0) mod 2^192; two integer bits above 190 fraction bits.
  unsigned __int128 product = static_cast<unsigned __int128>(m) * w0;
  uint64_t r0 = static_cast<uint64_t>(product);
  product = static_cast<unsigned __int128>(m) * w1 + static_cast<uint64_t>(product >> 64);
  uint64_t r1 = static_cast<uint64_t>(product);
  product = static_cast<unsigned __int128>(m) * w2 + static_cast<uint64_t>(product >> 64);
  uint64_t r2 = static_cast<uint64_t>(product);

  int quadrant = static_cast<int>(r2 >> 62);
  r2 &= 0x3FFFFFFFFFFFFFFFull;
  bool below = (r2 >> 61) != 0;  // fraction >= 1/2: round up, the rest is negative
  if (below) {
    quadrant += 1;
    r0 = ~r0 + 1;
    r1 = ~r1 + (r0 == 0 ? 1 : 0);
    r2 = (~r2 + ((r0 == 0 && r1 == 0) ? 1 : 0)) & 0x3FFFFFFFFFFFFFFFull;
  }
  // Normalise the magnitude (below 2^189 in units of 2^-190 quarter turns).
  int shift = 0;
  while (r2 == 0 && shift < 192) {
    r2 = r1;
    r1 = r0;
    r0 = 0;
    shift += 64;
  }
  if (r2 == 0) {
    y0 = y1 = 0.0;
  } else {
    int lead = __builtin_clzll(r2);
    if (lead != 0) {
      r2 = (r2 << lead) | (r1 >> (64 - lead));
      r1 = (r1 << lead) | (r0 >> (64 - lead));
    }
    shift += lead;
    // Top 106 bits as two exact doubles; the value is r * 2^(-190 - shift) with r2's top bit at 2^191.
    double high = static_cast<double>(r2 >> 11) * powerOfTwo(-51 - shift);
    double low = static_cast<double>(((r2 & 0x7FF) << 42) | (r1 >> 22)) * powerOfTwo(-104 - shift);
    if (below) {
      high = -high;
      low = -low;
    }
    double p, e;
    twoProduct(high, HALF_PI_HI, p, e);
    e += high * HALF_PI_LO + low * HALF_PI_HI;
    y0 = p + e;
    y1 = (p - y0) + e;
  }
  if (negative) {
    y0 = -y0;
    y1 = -y1;
    quadrant = -quadrant;
  }
  return quadrant & 3;
}

constexpr double QUARTER_PI = 0x1.921fb54442d18p-1;
constexpr double LARGE_ARGUMENT = 0x1p28;  // from here on, reduceHalfPiLarge

double quietNaN() { return fromBits(0x7FF8000000000000ull); }
double infinity() { return fromBits(0x7FF0000000000000ull); }

}  // namespace

// Measured worst error 0.59 ulp for |x| <= pi, for |x| <= 1e4, for |x| <= 8e8
// and for 2^28 <= |x| < 2^1024 (1M, 1M, 250k and 250k arguments).
double sinReal(double x) {
  double ax = x < 0.0 ? -x : x;
  if (ax <= QUARTER_PI) {
    if (ax < 0x1p-27) return x;  // sin x = x to double precision
    return sinKernel(x, 0.0);
  }
  if (x != x || ax == infinity()) return quietNaN();
  double y0, y1;
  switch (ax < LARGE_ARGUMENT ? reduceHalfPi(x, y0, y1) : reduceHalfPiLarge(x, y0, y1)) {
    case 0:
      return sinKernel(y0, y1);
    case 1:
      return cosKernel(y0, y1);
    case 2:
      return -sinKernel(y0, y1);
    default:
      return -cosKernel(y0, y1);
  }
}

// Measured worst error 0.59 ulp for |x| <= pi, for |x| <= 1e4, for |x| <= 8e8
// and for 2^28 <= |x| < 2^1024 (1M, 1M, 250k and 250k arguments).
double cosReal(double x) {
  double ax = x < 0.0 ? -x : x;
  if (ax <= QUARTER_PI) {
    if (ax < 0x1p-27) return 1.0;
    return cosKernel(x, 0.0);
  }
  if (x != x || ax == infinity()) return quietNaN();
  double y0, y1;
  switch (ax < LARGE_ARGUMENT ? reduceHalfPi(x, y0, y1) : reduceHalfPiLarge(x, y0, y1)) {
    case 0:
      return cosKernel(y0, y1);
    case 1:
      return -sinKernel(y0, y1);
    case 2:
      return -cosKernel(y0, y1);
    default:
      return sinKernel(y0, y1);
  }
}

// Measured worst error 0.55 ulp for normal results (x in [-708.3, 709.7]) and
// 0.75 ulp where the result is subnormal (x below -708.4).
// x = (32 m + j) ln2/32 + r, |r| <= ln2/64; e^x = 2^m 2^(j/32) e^r.
double expReal(double x) {
  constexpr double overflowAbove = 0x1.62e42fefa39efp+9;  // ln(largest double)
  constexpr double zeroBelow = -0x1.74910d52d3052p+9;     // ln(2^-1075)
  if (x != x) return x + x;
  if (x > overflowAbove) return infinity();
  if (x < zeroBelow) return 0.0;
  double ax = x < 0.0 ? -x : x;
  if (ax < 0x1p-54) return 1.0 + x;

  double k = roundNearest(x * THIRTYTWO_OVER_LN2);
  double rHigh = x - k * LN2_OVER_32_HI;  // exact
  double rLow = -k * LN2_OVER_32_LO;
  double r = rHigh + rLow;
  // e^r - 1 by its Taylor series to r^6 (first omitted term < 2^-58 relative).
  double p =
      r + r * r * (1.0 / 2.0 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0 + r * (1.0 / 720.0)))));
  int64_t ki = static_cast<int64_t>(k);
  int j = static_cast<int>(ki & 31);
  int m = static_cast<int>((ki - j) / 32);
  double tableHigh = EXP2_32_HI[j];
  double y = tableHigh + (tableHigh * p + EXP2_32_LO[j]);
  if (m > 1023) return y * powerOfTwo(m - 1) * 2.0;
  if (m < -1022) return (y * powerOfTwo(m + 1000)) * powerOfTwo(-1000);  // subnormal result
  return y * powerOfTwo(m);
}

// Measured worst error 0.64 ulp on [0.5, 2] and 0.53 ulp over all positive
// doubles, subnormals included.
// x = 2^e (1 + f), sqrt(1/2) <= 1 + f < sqrt(2); with s = f / (2 + f),
// log(1 + f) = f - (f^2/2 - s (f^2/2 + R)), R = 2 (z/3 + z^2/5 + ...), z = s^2.
double logReal(double x) {
  if (x != x) return x + x;
  if (x < 0.0) return quietNaN();
  if (x == 0.0) return -infinity();
  if (x == infinity()) return x;
  uint64_t bits = bitsOf(x);
  int e = 0;
  if ((bits >> 52) == 0) {  // subnormal
    bits = bitsOf(x * 0x1p54);
    e = -54;
  }
  e += static_cast<int>(bits >> 52) - 1023;
  double m = fromBits((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
  if (m > 0x1.6a09e667f3bcdp+0) {  // sqrt(2)
    m *= 0.5;
    e += 1;
  }
  double f = m - 1.0;  // exact
  if (f == 0.0) return e * LN2_HI + e * LN2_LO;
  double s = f / (2.0 + f);
  double z = s * s;
  // 2 z^k / (2k + 1) for k = 1..10: the first omitted term is below 2^-62 relative.
  double r = z * (2.0 / 3.0 +
                  z * (2.0 / 5.0 +
                       z * (2.0 / 7.0 +
                            z * (2.0 / 9.0 +
                                 z * (2.0 / 11.0 +
                                      z * (2.0 / 13.0 +
                                           z * (2.0 / 15.0 +
                                                z * (2.0 / 17.0 + z * (2.0 / 19.0 + z * (2.0 / 21.0))))))))));
  double square, squareLow;
  twoProduct(f, f, square, squareLow);  // f^2/2 is the large term: keep its rounding error
  double halfSquare = 0.5 * square;
  double de = e;
  // e ln2 + f - f^2/2 summed without error; the small rest is added once.
  double head, headError, sum, sumError;
  twoSum(f, -halfSquare, head, headError);
  twoSum(de * LN2_HI, head, sum, sumError);
  double rest = s * (halfSquare + r) - 0.5 * squareLow + de * LN2_LO;
  return sum + ((sumError + headError) + rest);
}

// Measured worst error 0.501 ulp (of the 64-bit significand) on [0.5, 2],
// on [2^-60, 2^60] and on 1 +- 2^-20.
// x = 2^e m, 0.75 <= m < 1.5, m = c + f with c = 0.75 + j/128 on a grid:
// log2 x = e + log2 c + log2(1 + f/c), the last term from log1p's series.
Extended log2Extended(Extended x) {
  if (x != x) return x + x;
  if (x < 0.0) return quietNaN();
  if (x == 0.0) return -infinity();
  if (x == infinity()) return x;
  int e = 0;
  if ((x.signExponent() & 0x7FFF) == 0) {  // subnormal
    x = x * Extended::powerOfTwo(64);
    e = -64;
  }
  e += (x.signExponent() & 0x7FFF) - Extended::EXPONENT_BIAS;
  Extended m = Extended::fromBits(x.significand(), Extended::EXPONENT_BIAS);
  if (m >= 1.5) {
    m *= 0.5;
    e += 1;
  }
  int j = static_cast<int>(roundNearestExtended((m - 0.75) * 128.0).truncate());
  Extended c = Extended(0.75) + Extended::fromInt(j) / 128.0;
  Extended f = m - c;  // exact, |f| <= 1/256
  Extended u = f / c;
  Extended product, productError;
  twoProduct(u, c, product, productError);
  Extended uLow = ((f - product) - productError) / c;  // u + uLow = f / c to ~2^-128

  Extended q = LOG1P_POLY[8];
  for (int n = 7; n >= 0; --n) q = LOG1P_POLY[n] + u * q;
  Extended main, mainError;
  twoProduct(u, INV_LN2_HI, main, mainError);  // u / ln2 as main + mainError
  Extended rest = mainError + (uLow * INV_LN2_HI + u * INV_LN2_LO) + (u * INV_LN2_HI) * (u * q);

  Extended s1, e1, s2, e2;
  twoSum(Extended::fromInt(e), LOG2_GRID_HI[j], s1, e1);
  twoSum(s1, main, s2, e2);
  return s2 + (((e1 + e2) + LOG2_GRID_LO[j]) + rest);
}

// Measured worst error 0.513 ulp (of the 64-bit significand) for normal
// results, x in [-16382, 16384), and 0.72 ulp where the result is subnormal.
// x = (64 m + j)/64 + r, |r| <= 1/128; 2^x = 2^m 2^(j/64) 2^r.
Extended exp2Extended(Extended x) {
  if (x != x) return x + x;
  if (x >= 16384.0) return infinity();
  if (x < -16446.0) return 0.0;
  Extended k = roundNearestExtended(x * 64.0);
  Extended r = x - k / 64.0;  // exact
  Extended p = EXP2_POLY[7];
  for (int n = 6; n >= 0; --n) p = EXP2_POLY[n] + r * p;
  p *= r;  // 2^r - 1
  int64_t ki = k.truncate();
  int j = static_cast<int>(ki & 63);
  int m = static_cast<int>((ki - j) / 64);
  Extended tableHigh = EXP2_64_HI[j];
  Extended y = tableHigh + (tableHigh * p + EXP2_64_LO[j]);
  return scaleExtended(y, m);
}

// Precision control 64-bit (bits 8..9 = 11), rounding to nearest (bits
// 10..11 = 00); the SSE unit also rounds to nearest without flushing
// subnormals. A thread made by CreateThread under Wine starts at 53-bit.
void setExtendedPrecision() {
#if defined(__x86_64__) || defined(__i386__)
  uint16_t control;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  control = static_cast<uint16_t>((control & ~0x0F00u) | 0x0300u);
  __asm__ volatile("fldcw %0" : : "m"(control));
  uint32_t sseControl;
  __asm__ volatile("stmxcsr %0" : "=m"(sseControl));
  sseControl &= ~(0x6000u | 0x8000u | 0x0040u);  // rounding, flush-to-zero, denormals-are-zero
  __asm__ volatile("ldmxcsr %0" : : "m"(sseControl));
#endif
}
