// The statistical test that tells UTF-16 text from narrow text (used on the companion
// library's progress texts, which may come in either form).
#include <gtest/gtest.h>

#include <string>

#include "platform/Platform.h"

namespace {

// Splits each unit into low and high byte regardless of the machine's own byte order. Surrogates
// are not paired or checked, which lets the table below build broken text on purpose.
std::string Le(const std::u16string& s) {
  std::string b;
  for (char16_t u : s) {
    b.push_back(static_cast<char>(u & 0xFF));
    b.push_back(static_cast<char>(u >> 8));
  }
  return b;
}

// bytes is a std::string because UTF-16 data is full of zero bytes, and its size is what the test
// passes on as the length.
struct Case {
  const char* what;
  std::string bytes;
  bool utf16;
};

TEST(LooksLikeUtf16, TellsUtf16FromNarrowText) {
  // Valid units alone prove little: the narrow text "done" read in pairs gives U+6F64 and U+656E,
  // both ordinary ideographs. So each narrow row has to be told from true East Asian text such as
  // the Japanese one. A zero unit is accepted at the end, as a terminator, but not in the middle.
  const Case cases[] = {
      {"English UTF-16", Le(u"done"), true},
      {"English UTF-16 with terminator", Le(u"Pass") + std::string(2, '\0'), true},
      {"single UTF-16 letter", Le(u"A"), true},
      {"UTF-16 with line ends", Le(u"a\r\nb\tc"), true},
      {"Russian UTF-16", Le(u"\u0413\u043E\u0442\u043E\u0432\u043E"), true},
      {"Russian UTF-16 sentence", Le(u"\u041F\u0440\u043E\u0445\u043E\u0434 1: \u0433\u043E\u0442\u043E\u0432\u043E"), true},
      {"Greek UTF-16", Le(u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1"), true},
      {"Japanese UTF-16", Le(u"\u5B8C\u4E86\u3057\u307E\u3057\u305F"), true},
      {"Korean UTF-16", Le(u"\uC644\uB8CC"), true},
      {"byte-order mark", Le(u"\uFEFF\u5B8C"), true},
      {"narrow English", "done", false},
      {"narrow English, even length", "Pass", false},
      {"narrow with terminator counted", std::string("abc\0", 4), false},
      {"narrow Russian 1251", "\xC3\xEE\xF2\xEE\xE2\xEE", false},
      {"narrow Japanese 932", "\x8A\xAE\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD", false},
      {"odd length", std::string("d\0o\0n", 5), false},
      {"one byte", "d", false},
      {"empty", "", false},
      {"only zeros", std::string(4, '\0'), false},
      {"reversed mark (big-endian)", "\xFE\xFF\x00\x41", false},
      {"zero unit inside", Le(u"ab") + std::string(2, '\0') + Le(u"cd"), false},
      {"control character", Le(u"a\u0001b"), false},
      {"noncharacter", Le(u"a\uFFFFb"), false},
      {"lone high surrogate", Le(std::u16string{u'a', 0xD800, u'b'}), false},
      {"lone low surrogate", Le(std::u16string{u'a', 0xDC00}), false},
      {"private use", Le(u"\uE001\uE002"), false},
      {"scattered blocks", Le(u"\u0413\u05D0\u0E01\u10A0"), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plat::LooksLikeUtf16(c.bytes.data(), c.bytes.size()), c.utf16) << c.what;
  // A null pointer gives false even though the length claims four bytes.
  EXPECT_FALSE(plat::LooksLikeUtf16(nullptr, 4));
}

}  // namespace
