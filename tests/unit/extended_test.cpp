// SoftExtended against the x87 unit itself: every operation the powers use, on
// the edge cases and on random operands, bit for bit. Only where there is an
// x87 to ask. VORNADEL_EXTENDED_TRIALS sets the random operands per
// operation (the full proof runs 10^8).
#include "support/extended.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include "support/detmath.h"

// The tables once more, built of SoftExtended whatever Extended is here.
namespace soft_tables {
// The macro renames Extended inside the included header, so these copies of the tables are
// SoftExtended values in soft_tables, whatever Extended is elsewhere.
#define Extended SoftExtended
#include "support/detmath_tables.h"
#undef Extended
}  // namespace soft_tables

namespace {

// The 64-bit significand fills bytes 0 to 7 and the sign and exponent fill bytes 8 and 9, as in
// the x87 80-bit format; any padding bytes stay zero from y's initialiser.
long double toX87(SoftExtended x) {
  long double y = 0.0L;
  const uint64_t significand = x.significand();
  const uint16_t signExponent = x.signExponent();
  std::memcpy(&y, &significand, 8);
  std::memcpy(reinterpret_cast<unsigned char*>(&y) + 8, &signExponent, 2);
  return y;
}

SoftExtended fromX87(long double y) {
  uint64_t significand;
  uint16_t signExponent;
  std::memcpy(&significand, &y, 8);
  std::memcpy(&signExponent, reinterpret_cast<const unsigned char*>(&y) + 8, 2);
  return SoftExtended::fromBits(significand, signExponent);
}

// This compares bits, not values, so signed zeros, NaN payloads and the sign of a NaN must all
// agree.
bool sameBits(SoftExtended a, SoftExtended b) {
  return a.significand() == b.significand() && a.signExponent() == b.signExponent();
}

struct Random {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint64_t next() {  // splitmix64
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // n must be positive; the result is the remainder, in 0 .. n-1.
  int32_t below(int32_t n) { return static_cast<int32_t>(next() % static_cast<uint64_t>(n)); }
};

// A normal operand near 2^exponent, sometimes with trailing zero bits so
// that results land on halfway cases, sometimes subnormal.
SoftExtended operand(Random& random, int32_t exponent) {
  // Setting the top bit gives the explicit integer bit, so the operand is normalised.
  uint64_t significand = random.next() | SoftExtended::SIGNIFICAND_TOP;
  // One time in four, the low 0 to 63 bits are cleared.
  if (random.below(4) == 0) significand &= ~uint64_t{0} << random.below(64);
  const bool negative = random.below(2) == 0;
  // The exponent is clamped to -16445 .. 16383, the range from the lowest subnormal bit up to the
  // largest normal exponent.
  if (exponent < -16382 - 63) exponent = -16382 - 63;
  if (exponent > 16383) exponent = 16383;
  if (exponent < -16382) {  // subnormal: the significand shifted down
    // Below -16382 the biased exponent field is 0 and the significand is shifted right by the
    // shortfall; exponent -16390 shifts by 8, and -16445 by 63, leaving only bit 0.
    significand >>= -16382 - exponent;
    return SoftExtended::fromBits(significand, negative ? 0x8000 : 0);
  }
  // The bias is 16383, so exponent 0 gives the field 0x3FFF, a value in [1, 2).
  return SoftExtended::fromBits(significand,
                                static_cast<uint16_t>((negative ? 0x8000 : 0) | (exponent + 16383)));
}

// Pairs of exponents that exercise one operation: close together, far apart,
// at the ends of the range and where results are subnormal.
void operandPair(Random& random, int op, SoftExtended& a, SoftExtended& b) {
  const int32_t kind = random.below(8);
  int32_t ea, eb;
  if (kind < 4) {  // the range the powers use, close together
    ea = random.below(400) - 200;
    eb = ea + random.below(140) - 70;
  } else if (kind == 4) {  // anywhere
    ea = random.below(32766) - 16382;
    eb = random.below(32766) - 16382;
  } else if (kind == 5) {  // products and quotients near the subnormal range and overflow
    ea = random.below(200) - 8300;
    // For the other operations, eb lies within about 100 of ea near -8200, so a product's exponent
    // lands near -16400, across the subnormal boundary. Negating both exponents moves it near
    // +16400, across overflow.
    eb = op == 3 ? -ea - 16300 - random.below(200) : ea + 100 - random.below(200);
    if (random.below(2) == 0) {
      ea = -ea;
      eb = op == 3 ? -eb : -eb;
    }
  } else if (kind == 6) {  // subnormal operands
    ea = -16382 - random.below(70);
    // For multiplication and division, b may rise up to 99 above the subnormal range and be
    // normal.
    eb = -16382 - random.below(70) + (op >= 2 ? random.below(100) : 0);
  } else {  // small integers and exact values
    // These include zero as a divisor.
    a = SoftExtended::fromInt(random.below(2000001) - 1000000);
    b = SoftExtended::fromInt(random.below(2001) - 1000);
    return;
  }
  a = operand(random, ea);
  b = operand(random, eb);
}

// The op codes 0 to 3 mean the same in both functions; any value above 2 divides.
SoftExtended apply(int op, SoftExtended a, SoftExtended b) {
  switch (op) {
    case 0:
      return a + b;
    case 1:
      return a - b;
    case 2:
      return a * b;
    default:
      return a / b;
  }
}

long double applyX87(int op, long double a, long double b) {
  switch (op) {
    case 0:
      return a + b;
    case 1:
      return a - b;
    case 2:
      return a * b;
    default:
      return a / b;
  }
}

// Without the environment variable, each operation gets 400000 random pairs.
int64_t trials() {
  const char* text = std::getenv("VORNADEL_EXTENDED_TRIALS");
  return text ? std::strtoll(text, nullptr, 10) : 400000;
}

std::vector<SoftExtended> specialValues() {
  std::vector<SoftExtended> values;
  const double doubles[] = {0.0,   -0.0,    1.0,      -1.0,   0.5,           2.0,
                            3.0,   0.75,    1.5,      128.0,  0x1p-1074,     0x1p-1022,
                            1e308, -1e-300, 0x1.8p63, 0x1p62, 1e300 * 1e300, -1e300 * 1e300};
  // Each double goes through SoftExtended's conversion from double; 1e300 * 1e300 overflows to
  // infinity, so both infinities are included.
  for (double d : doubles) values.push_back(d);
  values.push_back(SoftExtended::fromBits(0xC000000000000000ull, 0xFFFF));  // the default NaN
  values.push_back(SoftExtended::fromBits(0xC000000000000001ull, 0x7FFF));  // a quiet NaN
  // -16445 is the smallest subnormal power, -16382 the smallest normal one and 16383 the largest.
  for (int32_t e : {-16445, -16444, -16383, -16382, -16381, -200, -64, -1, 0, 63, 64, 16382, 16383})
    values.push_back(SoftExtended::powerOfTwo(e));
  values.push_back(SoftExtended::fromBits(~uint64_t{0}, 0x7FFE));      // the largest finite
  values.push_back(SoftExtended::fromBits(0x7FFFFFFFFFFFFFFFull, 0));  // the largest subnormal
  values.push_back(SoftExtended::fromBits(~uint64_t{0}, 0x3FFF));      // just below 2
  return values;
}

}  // namespace

TEST(Extended, ArithmeticEqualsTheX87) {
  setExtendedPrecision();
  const std::vector<SoftExtended> special = specialValues();
  const char* names[] = {"+", "-", "*", "/"};
  // For each operation, every pair of special values is checked first, including NaNs, infinities
  // and zeros, and then the random pairs.
  for (int op = 0; op < 4; ++op) {
    for (SoftExtended a : special) {
      for (SoftExtended b : special) {
        const SoftExtended expected = fromX87(applyX87(op, toX87(a), toX87(b)));
        ASSERT_TRUE(sameBits(apply(op, a, b), expected))
            << names[op] << " on " << std::hex << a.significand() << "/" << a.signExponent() << ", "
            << b.significand() << "/" << b.signExponent();
      }
    }
    Random random;
    // Offsetting the state by op gives each operation its own sequence.
    random.state += static_cast<uint64_t>(op);
    const int64_t count = trials();
    for (int64_t i = 0; i < count; ++i) {
      SoftExtended a, b;
      operandPair(random, op, a, b);
      const SoftExtended expected = fromX87(applyX87(op, toX87(a), toX87(b)));
      const SoftExtended actual = apply(op, a, b);
      // The test stops at the first mismatch and reports the trial number in decimal and all bits
      // in hex.
      if (!sameBits(actual, expected)) {
        FAIL() << names[op] << " trial " << std::dec << i << ": " << std::hex << a.significand() << "/"
               << a.signExponent() << ", " << b.significand() << "/" << b.signExponent() << " gives "
               << actual.significand() << "/" << actual.signExponent() << ", the x87 "
               << expected.significand() << "/" << expected.signExponent();
      }
    }
  }
}

TEST(Extended, ConversionsAndComparisonsEqualTheX87) {
  setExtendedPrecision();
  std::vector<SoftExtended> values = specialValues();
  Random random;
  const int64_t count = trials();
  for (int64_t i = 0; i < count; ++i) {
    SoftExtended a, b;
    operandPair(random, 2, a, b);
    values.push_back(a);
    // Values are checked in batches of 4097 and then cleared; the special values ride in the first
    // batch. Every x in a batch is compared with the latest b.
    if (values.size() > 4096) {
      for (SoftExtended x : values) {
        const long double y = toX87(x);
        const double d = static_cast<double>(y);
        const float f = static_cast<float>(y);
        const double ours = x.toDouble();
        const float oursFloat = x.toFloat();
        // memcmp makes the conversions to double and float agree bit for bit, including signed
        // zeros and NaN bits.
        ASSERT_EQ(std::memcmp(&ours, &d, sizeof d), 0)
            << std::hex << x.significand() << "/" << x.signExponent();
        ASSERT_EQ(std::memcmp(&oursFloat, &f, sizeof f), 0)
            << std::hex << x.significand() << "/" << x.signExponent();
        ASSERT_TRUE(sameBits(SoftExtended(d), fromX87(static_cast<long double>(d))));
        ASSERT_TRUE((x < b) == (y < toX87(b)) && (x == b) == (y == toX87(b)) && (b < x) == (toX87(b) < y));
        // A random 64-bit integer shifted arithmetically right by 0 to 63 bits covers every
        // magnitude, down to 0 and -1.
        const int64_t n = static_cast<int64_t>(random.next()) >> random.below(64);
        ASSERT_TRUE(sameBits(SoftExtended::fromInt(n), fromX87(static_cast<long double>(n)))) << n;
        // Truncation is compared only for non-NaN values below 2^62 in magnitude.
        if (!x.isNaN() && toX87(x) < 0x1p62L && toX87(x) > -0x1p62L) {
          ASSERT_EQ(x.truncate(), static_cast<int64_t>(y));
        }
      }
      values.clear();
    }
  }
}

// The tables as SoftExtended packs them (the generator's sign, significand
// and exponent) hold the values the x87 makes of the same numbers.
TEST(Extended, TableEntriesEqualTheX87) {
  using namespace soft_tables::detmath_tables;
  struct Table {
    const SoftExtended* entries;
    int count;
  };
  const Table tables[] = {{EXP2_64_HI, 64},   {EXP2_64_LO, 64}, {EXP2_POLY, 8},   {LOG2_GRID_HI, 97},
                          {LOG2_GRID_LO, 97}, {&INV_LN2_HI, 1}, {&INV_LN2_LO, 1}, {LOG1P_POLY, 9}};
  int checked = 0;
  for (const Table& table : tables) {
    for (int i = 0; i < table.count; ++i, ++checked) {
      const SoftExtended soft = table.entries[i];
      const bool negative = (soft.signExponent() & 0x8000) != 0;
      // The value is rebuilt from the packed fields as an integer significand times 2^(exponent -
      // 16383 - 63), then compared with the bits that toX87 unpacks.
      const long double value = __builtin_ldexpl(static_cast<long double>(soft.significand()),
                                                 (soft.signExponent() & 0x7FFF) - 16383 - 63);
      ASSERT_EQ(toX87(soft), negative ? -value : value) << checked;
    }
  }
  // 64 + 64 + 8 + 97 + 97 + 1 + 1 + 9 = 341 entries.
  EXPECT_EQ(checked, 341);
}

TEST(Extended, PowersOfTwoAndExactIntegers) {
  // Every power from the smallest subnormal to the largest normal must equal ldexpl's result.
  for (int32_t e = -16445; e <= 16383; ++e)
    ASSERT_EQ(toX87(SoftExtended::powerOfTwo(e)), __builtin_ldexpl(1.0L, e)) << e;
  // The integers include INT64_MIN and INT64_MAX, whose magnitudes need all 64 significand bits.
  for (int64_t n : {INT64_MIN, INT64_MIN + 1, int64_t{-1}, int64_t{0}, int64_t{1}, INT64_MAX})
    ASSERT_TRUE(sameBits(SoftExtended::fromInt(n), fromX87(static_cast<long double>(n)))) << n;
}
#endif
