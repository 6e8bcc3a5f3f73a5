// The page signature's CRC-32: the standard check values, and the eight-bytes-a-step
// loop against the plain one-byte-a-step definition for every length and split.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "format/Crc32.h"

namespace {

uint32_t BytewiseCrc(uint32_t crc, const uint8_t* data, size_t length) {
  uint32_t c = ~crc;
  for (size_t i = 0; i < length; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}

TEST(Crc32, KnownCheckValues) {
  struct Case {
    const char* text;
    uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Crc32(0, reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)), c.crc) << c.text;
}

TEST(Crc32, EveryLengthAndSplitMatchesTheBytewiseDefinition) {
  std::vector<uint8_t> data(8192);
  uint32_t x = 0x9E3779B9u;
  for (uint8_t& b : data) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  for (size_t length = 0; length <= 70; ++length)
    for (size_t offset = 0; offset < 8; ++offset)
      ASSERT_EQ(Crc32(0x12345678u, data.data() + offset, length),
                BytewiseCrc(0x12345678u, data.data() + offset, length))
          << length << " bytes from " << offset;
  // A page in two halves, as the signature takes it, continued from the first half.
  const uint32_t first = Crc32(0, data.data(), 4096);
  EXPECT_EQ(first, BytewiseCrc(0, data.data(), 4096));
  EXPECT_EQ(Crc32(first, data.data() + 4096, 4096), BytewiseCrc(first, data.data() + 4096, 4096));
}

}  // namespace
