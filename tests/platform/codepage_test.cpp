// Conversions between UTF-16 and Windows code pages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Platform.h"

namespace {

struct RoundTrip {
  unsigned cp;
  std::u16string wide;
  std::string bytes;                               // the Windows encoding of `wide`
};

const RoundTrip kRoundTrips[] = {
    {1250, u"\u0141\u00F3d\u017A", "\xA3\xF3\x64\x9F"},
    {1251, u"\u041F\u0440\u0438\u0432\u0435\u0442", "\xCF\xF0\xE8\xE2\xE5\xF2"},
    {1252, u"caf\u00E9 \u20AC", "\x63\x61\x66\xE9\x20\x80"},
    {1253, u"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1", "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1"},
    {1254, u"\u011F\u00FC\u015F\u0130", "\xF0\xFC\xFE\xDD"},
    {1255, u"\u05E9\u05DC\u05D5\u05DD", "\xF9\xEC\xE5\xED"},
    {1256, u"\u0633\u0644\u0627\u0645", "\xD3\xE1\xC7\xE3"},
    {1257, u"\u0105\u010D\u0119\u0117", "\xE0\xE8\xE6\xEB"},
    // Vietnamese keeps its combining mark as a character of its own, in both directions.
    {1258, u"Vi\u00EA\u0323t", "\x56\x69\xEA\xF2\x74"},
    {874, u"\u0E44\u0E17\u0E22", "\xE4\xB7\xC2"},
    {932, u"\u65E5\u672C\u8A9E\uFF76\uFF85", "\x93\xFA\x96\x7B\x8C\xEA\xB6\xC5"},
    {932, u"C:\\data\\x~", "C:\\data\\x~"},        // 0x5C and 0x7E stay ASCII in 932
    {936, u"\u4E2D\u6587\u20AC", "\xD6\xD0\xCE\xC4\x80"},
    {949, u"\uD55C\uAD6D\uC5B4", "\xC7\xD1\xB1\xB9\xBE\xEE"},
    {950, u"\u4E2D\u6587\u5B57", "\xA4\xA4\xA4\xE5\xA6\x72"},
    {65001, u"Gr\u00FC\u00DFe \u65E5\u672C \U0001F600",
     "\x47\x72\xC3\xBC\xC3\x9F\x65\x20\xE6\x97\xA5\xE6\x9C\xAC\x20\xF0\x9F\x98\x80"},
    // Mixed runs: ASCII between converted pieces must stay in order.
    {932, u"a\u65E5b\u672Cc", "a\x93\xFA" "b\x96\x7B" "c"},
};

TEST(CodePage, RoundTripsRealTextInEveryWindowsCodePage) {
  for (const RoundTrip& c : kRoundTrips) {
    SCOPED_TRACE(c.cp);
    EXPECT_TRUE(plat::IsKnownCodePage(c.cp));
    EXPECT_EQ(plat::WideToCodePage(c.wide, c.cp), c.bytes);
    EXPECT_EQ(plat::CodePageToWide(c.bytes, c.cp), c.wide);
  }
}

struct Unmappable {
  unsigned cp;
  std::u16string wide;
  std::string expected;
};

TEST(CodePage, CharactersWithoutEquivalentBecomeOneXEach) {
  const Unmappable cases[] = {
      {1252, u"a\u041F\u0440b", "aXXb"},              // Cyrillic in Western
      {1251, u"\u00E9\u041F", "X\xCF"},
      {1252, u"\u1EA1", "X"},                          // no decomposition into a + mark
      {1258, u"\u1EA1", "X"},
      {932, u"\u20AC\u65E5", "X\x93\xFA"},             // 932 has no euro sign
      {936, u"\uD55C\u4E2D", "X\xD6\xD0"},             // Hangul in Simplified Chinese
      {1252, u"x\U0001F600y", "xXy"},                  // a pair is one character
      {932, u"\U00020000", "X"},
      {1252, u"\uFFFD", "X"},
  };
  for (const Unmappable& c : cases) {
    SCOPED_TRACE(c.cp);
    EXPECT_EQ(plat::WideToCodePage(c.wide, c.cp), c.expected);
  }
}

TEST(CodePage, LoneSurrogatesBecomeX) {
  const unsigned pages[] = {1252, 932, 65001};
  for (unsigned cp : pages) {
    SCOPED_TRACE(cp);
    const char16_t high_mid[] = {u'a', 0xD800, u'b'};
    const char16_t low_mid[] = {u'a', 0xDC00, u'b'};
    const char16_t high_end[] = {u'a', 0xD83D};
    const char16_t reversed[] = {0xDE00, 0xD83D};
    EXPECT_EQ(plat::WideToCodePage(high_mid, 3, cp), "aXb");
    EXPECT_EQ(plat::WideToCodePage(low_mid, 3, cp), "aXb");
    EXPECT_EQ(plat::WideToCodePage(high_end, 2, cp), "aX");
    EXPECT_EQ(plat::WideToCodePage(reversed, 2, cp), "XX");
  }
}

struct Undefined {
  unsigned cp;
  std::string bytes;
  std::u16string expected;
};

TEST(CodePage, UndefinedBytesBecomeReplacementCharactersOnePerByte) {
  const Undefined cases[] = {
      {1253, "a\xAA" "b", u"a\uFFFDb"},
      {1255, "\xFF", u"\uFFFD"},
      {874, "\xDB\xE4", u"\uFFFD\u0E44"},
      {932, "\x80" "A", u"\uFFFD" "A"},                // 0x80 is no character in 932
      {932, "A\x93", u"A\uFFFD"},                      // lead byte cut off by the end
      {932, "\x81\x20" "B", u"\uFFFD B"},              // lead byte with an invalid trail
      {949, "\xFF\xB0\xA1", u"\uFFFD\uAC00"},
      {65001, "\xC3", u"\uFFFD"},                      // truncated sequence
      {65001, "\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong form
      {65001, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
      {65001, "\xF8z", u"\uFFFDz"},
  };
  for (const Undefined& c : cases) {
    SCOPED_TRACE(c.cp);
    EXPECT_EQ(plat::CodePageToWide(c.bytes, c.cp), c.expected);
  }
}

// Windows gives the unassigned bytes 0x80-0x9F of its 125x code pages the C1 characters of
// the same number, so such bytes in a text column survive into the scripts and back.
TEST(CodePage, UnassignedC1BytesOf125xSurviveARoundTrip) {
  const std::string bytes = "\x81\x8D\x8F\x90\x9D";
  std::u16string wide = plat::CodePageToWide(bytes, 1252);
  EXPECT_EQ(wide, (std::u16string{0x81, 0x8D, 0x8F, 0x90, 0x9D}));
  EXPECT_EQ(plat::WideToCodePage(wide, 1252), bytes);
  EXPECT_EQ(plat::CodePageToWide(std::string("\x98"), 1251), std::u16string(1, 0x98));
}

TEST(CodePage, EveryByteOfASingleByteCodePageDecodesToExactlyOneUnit) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (unsigned cp : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u}) {
    SCOPED_TRACE(cp);
    std::u16string w = plat::CodePageToWide(all, cp);
    ASSERT_EQ(w.size(), 256u);
    // Every defined byte comes back as itself.
    std::string back = plat::WideToCodePage(w, cp);
    ASSERT_EQ(back.size(), 256u);
    for (int b = 0; b < 256; ++b)
      if (w[b] != 0xFFFD) {
        EXPECT_EQ(static_cast<unsigned char>(back[b]), b) << b;
      }
  }
}

TEST(CodePage, ZeroMeansTheAnsiCodePageWhichTheSettingChooses) {
  plat::SetAnsiCodePage(1251);
  EXPECT_EQ(plat::AnsiCodePage(), 1251u);
  EXPECT_EQ(plat::WideToCodePage(u"\u041F"), "\xCF");
  EXPECT_EQ(plat::CodePageToWide(std::string("\xCF")), u"\u041F");

  // Back to the environment's choice; an unusable value there means 1252.
  ::setenv("TLX_ANSI_CODEPAGE", "932", 1);
  plat::SetAnsiCodePage(0);
  EXPECT_EQ(plat::AnsiCodePage(), 932u);
  ::setenv("TLX_ANSI_CODEPAGE", "12x", 1);
  plat::SetAnsiCodePage(0);
  EXPECT_EQ(plat::AnsiCodePage(), 1252u);
  ::setenv("TLX_ANSI_CODEPAGE", "99999", 1);
  plat::SetAnsiCodePage(0);
  EXPECT_EQ(plat::AnsiCodePage(), 1252u);
  ::unsetenv("TLX_ANSI_CODEPAGE");
  plat::SetAnsiCodePage(0);
  EXPECT_EQ(plat::AnsiCodePage(), 1252u);
}

TEST(CodePage, UnknownCodePageFallsBackToAnsiInsteadOfLosingText) {
  plat::SetAnsiCodePage(1252);
  EXPECT_FALSE(plat::IsKnownCodePage(12345));
  EXPECT_EQ(plat::WideToCodePage(std::u16string(u"caf\u00E9"), 12345), "caf\xE9");
  EXPECT_EQ(plat::CodePageToWide(std::string("caf\xE9"), 12345), u"caf\u00E9");
  plat::SetAnsiCodePage(0);
}

TEST(CodePage, Utf16BytesFromPagesAreReadLittleEndianAndUnaligned) {
  // "Пр" little-endian, starting at an odd offset, with an odd byte left over.
  const unsigned char raw[] = {0xEE, 0x1F, 0x04, 0x40, 0x04, 0x41};
  std::string out = "name=";
  plat::AppendUtf16LeBytesToCodePage(out, raw + 1, 5, 1251);
  EXPECT_EQ(out, "name=\xCF\xF0");
}

TEST(CodePage, AppendingFormsKeepWhatIsInTheBuffer) {
  std::string narrow = "x";
  plat::AppendWideToCodePage(narrow, u"\u65E5", 1, 932);
  plat::AppendWideToCodePage(narrow, nullptr, 0, 932);
  EXPECT_EQ(narrow, "x\x93\xFA");
  std::u16string wide = u"y";
  plat::AppendCodePageToWide(wide, "\x93\xFA", 2, 932);
  EXPECT_EQ(wide, u"y\u65E5");
}

TEST(CodePage, LongTextsConvertCompletely) {
  std::u16string wide;
  for (int i = 0; i < 20000; ++i) wide += (i % 3 == 0) ? u"\u65E5" : u"a";
  std::string narrow = plat::WideToCodePage(wide, 932);
  EXPECT_EQ(plat::CodePageToWide(narrow, 932), wide);
  std::string utf8 = plat::WideToCodePage(wide, 65001);
  EXPECT_EQ(plat::CodePageToWide(utf8, 65001), wide);
}

}  // namespace
