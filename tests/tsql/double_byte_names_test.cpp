// Names and strings on machines whose ANSI code page has double-byte characters: the
// second byte of a character may be "]" (or "\") on its own, and must never be doubled or
// split from its lead byte, or the bracket closes early.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tsql/ValueText.h"

namespace {

const unsigned kDoubleByte[] = {932, 936, 949, 950};

struct AnsiPage {
  explicit AnsiPage(unsigned cp) : saved(plat::AnsiCodePage()) { plat::SetAnsiCodePage(cp); }
  ~AnsiPage() { plat::SetAnsiCodePage(saved); }
  unsigned saved;
};

// A character of code page cp whose second byte is the given byte.
std::u16string CharWithTrail(unsigned cp, unsigned char trail) {
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
    const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    const std::u16string w = plat::CodePageToWide(bytes, 2, cp);
    if (w.size() == 1 && w[0] != 0xFFFD && plat::WideToCodePage(w, cp) == std::string(bytes, 2)) return w;
  }
  return std::u16string();
}

std::u16string Bracketed(const std::u16string& name) {
  std::u16string out = u"[";
  for (char16_t c : name) {
    out += c;
    if (c == u']') out += u']';
  }
  return out + u"]";
}

// The names of the check: the examples seen in the field and, for each code page, a
// character whose second byte is "]", "\" or "|" followed by an attempt to leave the bracket.
std::vector<std::u16string> Names(unsigned cp) {
  std::vector<std::u16string> names = {u"\u30be) DROP TABLE y CREATE TABLE [z", u"\u30be\u30fc\u30f3",
                                       u"\u30be]", u"a]\u30be]]b"};
  for (unsigned char trail : {0x5D, 0x5C, 0x7C, 0x5B}) {
    const std::u16string c = CharWithTrail(cp, trail);
    if (c.empty()) continue;
    names.push_back(c);
    names.push_back(c + u") DROP TABLE y CREATE TABLE [z");
    names.push_back(c + c + u"]" + c);
  }
  return names;
}

TEST(DoubleByteNamesTest, BracketsHoldWholeCharactersOnEveryDoubleBytePage) {
  for (unsigned cp : kDoubleByte) {
    AnsiPage page(cp);
    ASSERT_EQ(plat::AnsiCodePage(), cp);
    // In 949 a second byte is a letter or a high byte, never "]"; the others have such characters.
    if (cp != 949) {
      ASSERT_FALSE(CharWithTrail(cp, 0x5D).empty()) << cp << ": no character ends in ]";
    }
    for (const std::u16string& name : Names(cp)) {
      const std::string narrow = plat::WideToCodePage(name, cp);
      // What the name is on this page (a character it lacks is already "X" here).
      const std::u16string as_read = plat::CodePageToWide(narrow, cp);
      const std::u16string quoted = plat::CodePageToWide(vtext::QuoteName(narrow), cp);
      EXPECT_EQ(quoted, Bracketed(as_read)) << cp << " " << narrow;
      std::string appended = "x";
      vtext::AppendQuotedName(appended, narrow);
      EXPECT_EQ(plat::CodePageToWide(appended, cp), u"x" + Bracketed(as_read)) << cp;
    }
  }
}

TEST(DoubleByteNamesTest, StringsKeepWholeCharactersAndTheirQuotes) {
  for (unsigned cp : kDoubleByte) {
    AnsiPage page(cp);
    for (const std::u16string& name : Names(cp)) {
      const std::u16string text = name + u"'";
      const std::string narrow = plat::WideToCodePage(text, cp);
      std::u16string expected = u"N'";
      for (char16_t c : plat::CodePageToWide(narrow, cp)) {
        expected += c;
        if (c == u'\'') expected += u'\'';
      }
      expected += u"'";
      EXPECT_EQ(plat::CodePageToWide(vtext::QuoteString(narrow, true), cp), expected) << cp;
    }
  }
}

TEST(DoubleByteNamesTest, BrokenLeadByteCannotTakeTheClosingBracketOrQuote) {
  for (unsigned cp : kDoubleByte) {
    AnsiPage page(cp);
    // A lead byte at the end, and a lead byte before a byte that cannot follow it.
    for (const std::string& narrow : {std::string("a\x81"), std::string("\x81\x0a" "b")}) {
      const std::string name = vtext::QuoteName(narrow);
      const std::u16string wide = plat::CodePageToWide(name, cp);
      ASSERT_GE(wide.size(), 2u);
      EXPECT_EQ(wide.back(), u']') << cp;
      EXPECT_EQ(wide.find(u'\xFFFD'), std::u16string::npos) << cp;
      const std::u16string s = plat::CodePageToWide(vtext::QuoteString(narrow), cp);
      EXPECT_EQ(s.back(), u'\'') << cp;
      EXPECT_EQ(s.find(u'\xFFFD'), std::u16string::npos) << cp;
    }
    EXPECT_EQ(vtext::QuoteName("a\x81"), "[a?]");
  }
}

TEST(DoubleByteNamesTest, SingleBytePagesStillQuoteByteForByte) {
  AnsiPage page(1252);
  EXPECT_EQ(vtext::QuoteName("a\x83]"), "[a\x83]]]");
  EXPECT_EQ(vtext::QuoteString("\x83'"), "'\x83'''");
}

}  // namespace
