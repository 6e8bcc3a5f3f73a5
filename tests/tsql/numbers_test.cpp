// Literals of the number types and the shared number conversions.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>

#include "ValueTestUtil.h"

using namespace vtest;
using namespace vtext;

namespace {

// The result is the code expected from both output forms, and text is the literal or, for a
// damaged value, the fallback. The unnamed namespace keeps this type apart from the one of the
// same name in the date tests.
struct LiteralCase {
  const char* what;
  ValueType type;
  Bytes bytes;
  int result;
  const char* text;
};

// Checks a table of cases in both output forms; numbers are ASCII, so the UTF-16 form
// must be the same text.
void CheckCases(const std::vector<LiteralCase>& cases) {
  // Code and text are checked separately because the fallback for most number types is "0", which
  // is also a sound value.
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE(c.what);
    Rendered r = Render(c.type, c.bytes);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.wide_result, c.result);
    EXPECT_EQ(r.wide, Widen(c.text));
  }
}

// Decimal storage: sign byte (1 positive, 0 negative), then the magnitude.
Bytes Dec(bool positive, unsigned __int128 magnitude, int bytes) {
  // The size counts the sign byte, so the magnitude gets one byte less, lowest first: 1200 in 5
  // bytes becomes 01 B0 04 00 00. Digits that don't fit are cut off silently. Keep the size at 17
  // or below, since a larger one would shift a 128-bit value by 128 bits, which is undefined.
  Bytes b{static_cast<uint8_t>(positive ? 1 : 0)};
  for (int i = 0; i < bytes - 1; ++i) b.push_back(static_cast<uint8_t>(magnitude >> (8 * i)));
  return b;
}

// Exact up to n = 38; 10^39 no longer fits in 128 bits and would wrap. The loop is needed because
// C++ has no integer literal of this width.
unsigned __int128 Pow10(int n) {
  unsigned __int128 v = 1;
  for (int i = 0; i < n; ++i) v *= 10;
  return v;
}

}  // namespace

// The byte count must match the type exactly: extra bytes are as damaged as missing ones. The
// smallest values check that the sign is taken from the top bit of the type's own width, and
// tinyint 255 that this type has no sign.
TEST(IntegerLiterals, SoundBoundaryAndDamaged) {
  CheckCases({
      {"tinyint 0", Type(XT_TINYINT), {0}, VR_SOUND, "0"},
      {"tinyint 255 stays 255", Type(XT_TINYINT), {255}, VR_SOUND, "255"},
      {"tinyint of two bytes", Type(XT_TINYINT), {1, 0}, VR_DAMAGED, "0"},
      {"smallint min", Type(XT_SMALLINT), LE(0x8000, 2), VR_SOUND, "-32768"},
      {"smallint max", Type(XT_SMALLINT), LE(0x7FFF, 2), VR_SOUND, "32767"},
      {"smallint of one byte", Type(XT_SMALLINT), {1}, VR_DAMAGED, "0"},
      {"int min", Type(XT_INT), LE(0x80000000u, 4), VR_SOUND, "-2147483648"},
      {"int max", Type(XT_INT), LE(0x7FFFFFFF, 4), VR_SOUND, "2147483647"},
      {"int -1", Type(XT_INT), LE(0xFFFFFFFFu, 4), VR_SOUND, "-1"},
      {"int without bytes", Type(XT_INT), {}, VR_DAMAGED, "0"},
      {"int of three bytes", Type(XT_INT), {1, 2, 3}, VR_DAMAGED, "0"},
      {"bigint min", Type(XT_BIGINT), LE(0x8000000000000000ull, 8), VR_SOUND, "-9223372036854775808"},
      {"bigint max", Type(XT_BIGINT), LE(0x7FFFFFFFFFFFFFFFull, 8), VR_SOUND, "9223372036854775807"},
      {"bigint of four bytes", Type(XT_BIGINT), LE(5, 4), VR_DAMAGED, "0"},
  });
}

TEST(BitLiterals, BitPositionAndDamage) {
  // The bit position is not an argument of Type, so it is set afterwards. Flavor 7.0 is the
  // default because only one row departs from it.
  auto bit = [](int pos, Flavor f = FLAVOR_70) {
    ValueType t = Type(XT_BIT, 1, 0, 0, f);
    t.bitpos = pos;
    return t;
  };
  // 0x04 has only bit 2 set, so position 2 gives 1 and position 3 gives 0. The 6.5 row uses the
  // same byte with position 0 and still expects 1, because there the position does not count.
  // Damaged bits become NULL, not 0.
  CheckCases({
      {"bit 2 set", bit(2), {0x04}, VR_SOUND, "1"},
      {"bit 3 clear", bit(3), {0x04}, VR_SOUND, "0"},
      {"bit 7 set", bit(7), {0x80}, VR_SOUND, "1"},
      {"bit 0 of 0xFE", bit(0), {0xFE}, VR_SOUND, "0"},
      {"bit position out of the byte", bit(8), {0xFF}, VR_DAMAGED, "NULL"},
      {"bit of two bytes", bit(0), {1, 1}, VR_DAMAGED, "NULL"},
      {"6.5 bit: any nonzero byte", bit(0, FLAVOR_65), {0x04}, VR_SOUND, "1"},
  });
}

// Money is a signed count of ten-thousandths: 123400 is 12.34, with trailing fraction zeros and a
// bare point removed. The extremes have 19 digits, more than a double holds. In the 6.5 row the
// high half is 1 and the low half 2, so the value is 2^32 + 2 = 4294967298, printed as
// 429496.7298.
TEST(MoneyLiterals, ExactDigitsWithoutADouble) {
  CheckCases({
      {"money max", Type(XT_MONEY), LE(0x7FFFFFFFFFFFFFFFull, 8), VR_SOUND, "922337203685477.5807"},
      {"money min", Type(XT_MONEY), LE(0x8000000000000000ull, 8), VR_SOUND, "-922337203685477.5808"},
      {"money 12.34", Type(XT_MONEY), LE(123400, 8), VR_SOUND, "12.34"},
      {"money 100", Type(XT_MONEY), LE(1000000, 8), VR_SOUND, "100"},
      {"money 0", Type(XT_MONEY), LE(0, 8), VR_SOUND, "0"},
      {"money -0.0001", Type(XT_MONEY), LE(~0ull, 8), VR_SOUND, "-0.0001"},
      {"money 1.0005", Type(XT_MONEY), LE(10005, 8), VR_SOUND, "1.0005"},
      {"money of four bytes", Type(XT_MONEY), LE(1, 4), VR_DAMAGED, "0"},
      {"6.5 money: high half first", Type(XT_MONEY, 8, 0, 0, FLAVOR_65), Cat({LE(1, 4), LE(2, 4)}), VR_SOUND,
       "429496.7298"},
      {"6.5 money -1", Type(XT_MONEY, 8, 0, 0, FLAVOR_65), LE(~0ull, 8), VR_SOUND, "-0.0001"},
      {"smallmoney max", Type(XT_SMALLMONEY), LE(0x7FFFFFFF, 4), VR_SOUND, "214748.3647"},
      {"smallmoney min", Type(XT_SMALLMONEY), LE(0x80000000u, 4), VR_SOUND, "-214748.3648"},
      {"smallmoney 100", Type(XT_SMALLMONEY), LE(1000000, 4), VR_SOUND, "100"},
      {"smallmoney of eight bytes", Type(XT_SMALLMONEY), LE(1, 8), VR_DAMAGED, "0"},
  });
}

TEST(DecimalLiterals, EveryPrecisionExactly) {
  // 38 nines, the largest magnitude a precision of 38 allows. It needs 127 bits and so fills the
  // 16 bytes after the sign.
  const unsigned __int128 max38 = Pow10(38) - 1;
  // Unlike money, these literals keep the full scale: 1200 at scale 2 is 12.00, and scale 0 still
  // ends in a point. The 6.5 flavor drops both zeros and point. Storage must have exactly the
  // declared length, and the digits must fit the precision, so 123456 in a decimal(5,0) is damaged
  // although its bytes are well formed.
  CheckCases({
      {"decimal(38,0) max", Type(XT_DECIMAL, 17, 38, 0), Dec(true, max38, 17), VR_SOUND,
       "99999999999999999999999999999999999999."},
      {"decimal(38,0) min", Type(XT_DECIMAL, 17, 38, 0), Dec(false, max38, 17), VR_SOUND,
       "-99999999999999999999999999999999999999."},
      {"decimal(38,38) max", Type(XT_NUMERIC, 17, 38, 38), Dec(true, max38, 17), VR_SOUND,
       "0.99999999999999999999999999999999999999"},
      {"decimal(38,38) smallest", Type(XT_NUMERIC, 17, 38, 38), Dec(false, 1, 17), VR_SOUND,
       "-0.00000000000000000000000000000000000001"},
      {"decimal(19,4) needs all 8 bytes", Type(XT_DECIMAL, 9, 19, 4), Dec(true, 9223372036854775807ull, 9),
       VR_SOUND, "922337203685477.5807"},
      {"decimal(28,2) 13 bytes", Type(XT_DECIMAL, 13, 28, 2), Dec(true, Pow10(27) + 5, 13), VR_SOUND,
       "10000000000000000000000000.05"},
      {"decimal(5,2) holding 12", Type(XT_DECIMAL, 5, 5, 2), Dec(true, 1200, 5), VR_SOUND, "12.00"},
      {"decimal(5,0) holding 12", Type(XT_DECIMAL, 5, 5, 0), Dec(true, 12, 5), VR_SOUND, "12."},
      {"decimal(5,3) holding 0.5", Type(XT_DECIMAL, 5, 5, 3), Dec(true, 500, 5), VR_SOUND, "0.500"},
      {"decimal(4,2) -0.05", Type(XT_DECIMAL, 5, 4, 2), Dec(false, 5, 5), VR_SOUND, "-0.05"},
      {"negative zero has no sign", Type(XT_DECIMAL, 5, 5, 2), Dec(false, 0, 5), VR_SOUND, "0.00"},
      {"39 digits", Type(XT_DECIMAL, 17, 38, 0), Dec(true, Pow10(38), 17), VR_DAMAGED, "0"},
      {"more digits than the precision", Type(XT_DECIMAL, 5, 5, 0), Dec(true, 123456, 5), VR_DAMAGED, "0"},
      {"size other than the length", Type(XT_DECIMAL, 9, 10, 0), Dec(true, 1, 5), VR_DAMAGED, "0"},
      {"sign byte only", Type(XT_NUMERIC, 1, 1, 0), {1}, VR_DAMAGED, "0"},
      {"scale above 38", Type(XT_DECIMAL, 5, 5, 40), Dec(true, 1, 5), VR_DAMAGED, "0"},
      {"6.5 decimal without zero fill", Type(XT_DECIMAL, 5, 5, 2, FLAVOR_65), Dec(true, 1200, 5), VR_SOUND, "12"},
  });
}

TEST(FloatLiterals, ShortestTextThatReadsBack) {
  // Negating a floating literal sets the sign bit. Float text must keep that sign as "-0", while a
  // decimal zero stored as negative loses it.
  const double neg_zero = -0.0;
  // The text has the fewest digits that still read back to the same value at the type's own
  // precision. That is why real 0.15 is "0.15" and not the longer digits its value has as a
  // double. NaN and the infinities have no numeric literal and count as damaged. A long fixed form
  // switches to an exponent, while 690000 stays as it is.
  CheckCases({
      {"float 0.1", Type(XT_FLOAT), OfDouble(0.1), VR_SOUND, "0.1"},
      {"float 1e-13", Type(XT_FLOAT), OfDouble(1e-13), VR_SOUND, "1e-13"},
      {"float max", Type(XT_FLOAT), OfDouble(DBL_MAX), VR_SOUND, "1.7976931348623157e+308"},
      {"float smallest denormal", Type(XT_FLOAT), OfDouble(4.9406564584124654e-324), VR_SOUND, "5e-324"},
      {"float -0", Type(XT_FLOAT), OfDouble(neg_zero), VR_SOUND, "-0"},
      {"float 1.5", Type(XT_FLOAT), OfDouble(1.5), VR_SOUND, "1.5"},
      {"float 690000", Type(XT_FLOAT), OfDouble(690000), VR_SOUND, "690000"},
      {"long fixed form gets an exponent", Type(XT_FLOAT), OfDouble(123456789012345.6), VR_SOUND,
       "1.234567890123456e+14"},
      {"float NaN", Type(XT_FLOAT), OfDouble(std::nan("")), VR_DAMAGED, "0"},
      {"float infinity", Type(XT_FLOAT), OfDouble(INFINITY), VR_DAMAGED, "0"},
      {"float of four bytes", Type(XT_FLOAT), OfFloat(1.5f), VR_DAMAGED, "0"},
      {"real max", Type(XT_REAL), OfFloat(FLT_MAX), VR_SOUND, "3.4028235e+38"},
      {"real 1.5", Type(XT_REAL), OfFloat(1.5f), VR_SOUND, "1.5"},
      {"real 0.15", Type(XT_REAL), OfFloat(0.15f), VR_SOUND, "0.15"},
      {"real -infinity", Type(XT_REAL), OfFloat(-INFINITY), VR_DAMAGED, "0"},
      {"real of eight bytes", Type(XT_REAL), OfDouble(1.5), VR_DAMAGED, "0"},
  });
}

// Any finite double read back from its text is the same double; any finite single read
// back as a double and rounded to single precision (as the server does) is the same.
TEST(FloatLiterals, RandomValuesRoundTrip) {
  // The fixed seed gives the same values on each run, so a failing one can be reproduced.
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    // Random bits instead of random numbers reach the whole exponent range, including denormals,
    // NaN and infinity.
    const uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, 8);
    std::string s;
    if (!std::isfinite(d)) {
      EXPECT_FALSE(AppendShortestDouble(s, d));
      // This also skips the single-precision check of the round, as that one comes later in the
      // same pass.
      continue;
    }
    ASSERT_TRUE(AppendShortestDouble(s, d));
    const double back = std::strtod(s.c_str(), nullptr);
    // Comparing bytes tells -0 from 0, which == would treat as equal.
    ASSERT_EQ(std::memcmp(&back, &d, 8), 0) << s;
    // 24 is the longest form: a sign, 17 digits, a point, "e", the exponent's sign and its three
    // digits.
    ASSERT_LE(s.size(), 24u) << s;

    // The shift takes bits 13 to 44, so the single's sign and exponent come from the middle of the
    // double's fraction and do not depend on the double's own exponent.
    const uint32_t fbits = static_cast<uint32_t>(bits >> 13);
    float f;
    std::memcpy(&f, &fbits, 4);
    std::string fs;
    if (!std::isfinite(f)) continue;
    ASSERT_TRUE(AppendShortestFloat(fs, f));
    const float fback = static_cast<float>(std::strtod(fs.c_str(), nullptr));
    ASSERT_EQ(std::memcmp(&fback, &f, 4), 0) << fs;
  }
}

TEST(NumberConversions, Int64Text) {
  EXPECT_EQ(Int64ToText(0), "0");
  EXPECT_EQ(Int64ToText(-1), "-1");
  // The smallest value has no positive counterpart in 64 bits, so a conversion that simply negates
  // it would overflow.
  EXPECT_EQ(Int64ToText(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(Int64ToText(std::numeric_limits<int64_t>::max()), "9223372036854775807");
  std::string s = "seed ";
  // The seed text shows that the function appends and does not replace.
  AppendInt64(s, 42);
  EXPECT_EQ(s, "seed 42");
}

// The second argument is an upper limit on decimals, not a fixed count: 12.34 with 4 stays
// "12.34", and 123.456 with 1 rounds to "123.5". A negative value that rounds to zero loses its
// sign, NaN becomes "0", and a limit below zero works like zero.
TEST(NumberConversions, FixedDecimalsFloatText) {
  struct {
    double v;
    int n;
    const char* text;
  } cases[] = {
      {12.34, 4, "12.34"}, {100.0, 4, "100"},    {0.5, 3, "0.5"},     {1e-13, 12, "0"},
      {-0.00001, 2, "0"},  {-1.25, 5, "-1.25"}, {0.0, 0, "0"},       {123.456, 1, "123.5"},
      {1e20, 0, "100000000000000000000"},     {std::nan(""), 3, "0"}, {7.0, -4, "7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(FloatToText(c.v, c.n), c.text);
  }
}

// This conversion is looser than the decimal literal: it takes no precision, accepts a scale of 39
// and strips fraction zeros, so 1000 at scale 2 is "10". It refuses storage without a magnitude, a
// negative scale and more than 256 bytes.
TEST(NumberConversions, DecimalTextOfStorageBytes) {
  struct {
    Bytes bytes;
    int scale;
    bool ok;
    const char* text;
  } cases[] = {
      {{1, 12, 0, 0, 0}, 0, true, "12"},
      {{1, 12, 0, 0, 0}, 3, true, "0.012"},
      {{0, 12, 0, 0, 0}, 1, true, "-1.2"},
      {{1, 0xE8, 0x03, 0, 0}, 2, true, "10"},     // 1000 scale 2: fraction zeros removed
      {{0, 0, 0, 0, 0}, 2, true, "0"},
      {Cat({{1}, LE(~0ull, 8)}), 0, true, "18446744073709551615"},
      {Cat({{1}, LE(~0ull, 8), LE(~0ull, 8)}), 0, true, "340282366920938463463374607431768211455"},
      {Cat({{1}, LE(~0ull, 8), LE(~0ull, 8)}), 39, true, "0.340282366920938463463374607431768211455"},
      {{1}, 0, false, ""},
      {{1, 1}, -1, false, ""},
      {Bytes(257, 1), 0, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The leading "=" proves two things: a success appends after it, and a refusal leaves the
    // output as it was.
    std::string out = "=";
    EXPECT_EQ(DecimalToText(c.bytes.data(), c.bytes.size(), c.scale, out), c.ok);
    EXPECT_EQ(out, std::string("=") + c.text);
  }
}

// The largest storage the conversion takes (255 magnitude bytes, 2^2040 - 1) comes out
// with all of its 615 digits, checked against a digit-by-digit doubling.
TEST(NumberConversions, DecimalDigitsOfTheLargestStorage) {
  Bytes b(256, 0xFF);
  // Byte 0 is the sign, so it must go back from 0xFF to 1; the other 255 bytes keep all 2040 bits
  // set.
  b[0] = 1;
  std::string digits;
  ASSERT_TRUE(DecimalDigits(b.data(), b.size(), digits));
  std::string expect = "1";  // 2^2040 by repeated doubling, then minus one
  for (int i = 0; i < 2040; ++i) {
    int carry = 0;
    // Doubling starts at the last digit so that each carry is ready for the digit to its left: "8"
    // becomes 6 with carry 1, then "16". The test k-- > 0 stops at index 0 without letting the
    // unsigned index wrap inside the loop.
    for (size_t k = expect.size(); k-- > 0;) {
      int v = (expect[k] - '0') * 2 + carry;
      expect[k] = static_cast<char>('0' + v % 10);
      carry = v / 10;
    }
    if (carry) expect.insert(expect.begin(), static_cast<char>('0' + carry));
  }
  // As the last digit is at least 2, taking one away needs no borrow from the digit before it.
  expect.back() = static_cast<char>(expect.back() - 1);  // 2^n ends in 2, 4, 6 or 8
  EXPECT_EQ(digits.size(), 615u);
  EXPECT_EQ(digits, expect);
}
