/*
 * Converts by repeated long division by 10^9, filling the buffer from its last byte backwards; the
 * result has no terminator, so its length is out + size minus the returned pointer.
 */
#include "support/MagnitudeDigits.h"

#include <vector>

const char* MagnitudeDigits(const uint8_t* bytes, size_t count, char* out, size_t size) {
  if (size == 0) return nullptr;
  // 32-bit limbs, most significant first; divided by 10^9 until nothing is left.
  uint32_t small[8];
  std::vector<uint32_t> big;
  const size_t limbs = (count + 3) / 4;
  uint32_t* limb = small;
  if (limbs > 8) {
    big.resize(limbs);
    limb = big.data();
  }
  for (size_t i = 0; i < limbs; ++i) {
    uint32_t v = 0;
    for (size_t b = 0; b < 4; ++b) {
      const size_t at = (limbs - 1 - i) * 4 + b;
      // With 5 bytes the top limb takes only bytes[4]; its missing bytes stay zero.
      if (at < count) v |= static_cast<uint32_t>(bytes[at]) << (8 * b);
    }
    limb[i] = v;
  }
  size_t first = 0;
  while (first < limbs && limb[first] == 0) ++first;
  size_t len = 0;
  auto put = [&](char c) {
    if (len >= size) return false;
    out[size - 1 - len++] = c;
    return true;
  };
  if (first == limbs) return put('0') ? out + size - len : nullptr;
  while (first < limbs) {
    uint64_t rest = 0;
    for (size_t i = first; i < limbs; ++i) {
      // rest is below 10^9, so cur fits 64 bits and its quotient fits a 32-bit limb.
      const uint64_t cur = (rest << 32) | limb[i];
      limb[i] = static_cast<uint32_t>(cur / 1000000000u);
      rest = cur % 1000000000u;
    }
    while (first < limbs && limb[first] == 0) ++first;
    // Nine digits of this group; the leading group drops its zeros.
    for (int k = 0; k < 9; ++k) {
      // Lower groups keep their zeros: 1000000005 first yields 000000005, then 1.
      if (first == limbs && rest == 0) break;
      if (!put(static_cast<char>('0' + rest % 10))) return nullptr;
      rest /= 10;
    }
  }
  return out + size - len;
}
