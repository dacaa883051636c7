// A computed result kept with the exact inputs it was worked out from.
#pragma once
#include <cstdint>

#include "support/floatbits.h"

// Integer inputs (a sample rate, a filter type) are keys as they are.
inline bool sameBits(int32_t x, int32_t y) { return x == y; }

// value is what compute(key) gave for key, valid once anything was kept.
// All zero bytes (a zeroed or cleared record) is nothing kept, as is a new
// one, so a Kept can live inside records that are reset with a byte fill. Keys compare by
// sameBits: a key of several inputs declares its own sameBits beside it, and
// compute must read nothing but its key, so that a result is never served
// for inputs it did not come from.
template <typename Key, typename Value>
struct Kept {
  Key key = {};
  Value value = {};
  bool valid = false;

  bool holds(const Key& k) const { return valid && sameBits(key, k); }

  // The value for k: kept, or worked out again with compute(k) and kept.
  template <typename Compute>
  const Value& update(const Key& k, Compute compute) {
    if (!holds(k)) {
      value = compute(k);
      key = k;
      valid = true;
    }
    return value;
  }
};
