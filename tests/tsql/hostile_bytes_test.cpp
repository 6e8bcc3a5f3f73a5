// Random bytes of every size for every type: no crash, a known result, the fallback for
// damaged values, and a literal that cannot break out of its quoting or start a line
// the load tools would take as a command.
#include <gtest/gtest.h>

#include <random>

#include "ValueTestUtil.h"

using namespace vtest;
using namespace vtext;

namespace {

bool IsToolCommandLine(const std::u16string& s, size_t at) {
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
  if (at >= s.size()) return false;
  if (s[at] == ':' || (s[at] == '!' && at + 1 < s.size() && s[at + 1] == '!')) return true;
  for (const char* w : {"go", "reset", "ed", "exit", "quit"}) {
    size_t k = 0;
    while (w[k] && at + k < s.size() && (s[at + k] | 0x20) == w[k]) ++k;
    if (w[k] == 0) {
      const char16_t next = at + k < s.size() ? s[at + k] : u' ';
      const bool word = (next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z') ||
                        (next >= u'0' && next <= u'9') || next == u'_';
      if (!word) return true;
    }
  }
  return false;
}

// Outside strings a literal holds only the characters of numbers, hex, CAST(... AS
// type(n)) and CHAR(n) joins; every string is closed; no NUL or SUB anywhere; no line
// after the first starts with a tool command; no "$(" inside a string.
::testing::AssertionResult SafeLiteral(const std::u16string& s) {
  bool in_string = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c == 0 || c == 0x1A) return ::testing::AssertionFailure() << "raw control at " << i;
    if ((c == u'\r' || c == u'\n') && IsToolCommandLine(s, i + 1))
      return ::testing::AssertionFailure() << "tool command line after " << i;
    if (in_string) {
      if (c == u'\'') {
        if (i + 1 < s.size() && s[i + 1] == u'\'') {
          ++i;
        } else {
          in_string = false;
        }
      } else if (c == u'$' && i + 1 < s.size() && s[i + 1] == u'(') {
        return ::testing::AssertionFailure() << "scripting variable at " << i;
      }
      continue;
    }
    if (c == u'\'') {
      in_string = true;
      continue;
    }
    const bool allowed = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                         c == u' ' || c == u'+' || c == u'-' || c == u'.' || c == u'(' || c == u')' || c == u',';
    if (!allowed) return ::testing::AssertionFailure() << "character " << int(c) << " outside a string at " << i;
  }
  if (in_string) return ::testing::AssertionFailure() << "string left open";
  return ::testing::AssertionSuccess();
}

const int kTypes[] = {34, 35, 36, 40, 41, 42, 43, 48, 52, 56, 58, 59, 60, 61, 62, 98, 99, 104,
                      106, 108, 122, 127, 165, 167, 173, 175, 189, 231, 239, 0, 240, 241, 255};

}  // namespace

TEST(HostileBytes, EveryTypeEverySizeIsSafe) {
  std::mt19937 rng(777);
  // Bytes biased towards the characters that matter for quoting.
  const uint8_t special[] = {'\'', 0, 0x1A, '\r', '\n', 'G', 'O', 'g', 'o', ' ', ':', '!', '$', '(', ']', 0xFF, 0x80};
  for (int round = 0; round < 40000; ++round) {
    ValueType t;
    t.xtype = kTypes[rng() % std::size(kTypes)];
    t.length = static_cast<int>(rng() % 20) - 2;
    t.precision = static_cast<int>(rng() % 42) - 1;
    t.scale = static_cast<int>(rng() % 42) - 1;
    t.bitpos = static_cast<int>(rng() % 10) - 1;
    t.code_page = (rng() % 3 == 0) ? 0u : (rng() % 2 ? 1252u : 932u);
    t.flavor = static_cast<Flavor>(rng() % 3);
    const size_t n = rng() % 3 == 0 ? rng() % 24 : rng() % 6;
    Bytes b(n);
    for (auto& x : b) x = rng() % 2 ? special[rng() % std::size(special)] : static_cast<uint8_t>(rng());
    if (t.xtype == XT_SQL_VARIANT && n > 0) {
      b[0] = static_cast<uint8_t>(kTypes[rng() % std::size(kTypes)]);
    }
    SCOPED_TRACE(::testing::Message() << "xtype " << t.xtype << " size " << n << " round " << round);

    Rendered r = Render(t, b);
    ASSERT_TRUE(r.wide_result == VR_SOUND || r.wide_result == VR_DAMAGED || r.wide_result == VR_UNKNOWN_TYPE)
        << r.wide_result;
    if (r.wide_result == VR_DAMAGED) {
      ASSERT_EQ(r.wide, Widen(FallbackLiteral(t.xtype)));
    } else if (r.wide_result == VR_UNKNOWN_TYPE) {
      ASSERT_TRUE(r.wide.empty());
    } else {
      ASSERT_FALSE(r.wide.empty());
    }
    ASSERT_TRUE(SafeLiteral(r.wide));

    // The narrow form agrees, or asks for the UTF-16 form without writing anything.
    if (r.result == VR_NEEDS_WIDE) {
      ASSERT_TRUE(r.text.empty());
      ASSERT_EQ(r.wide_result, VR_SOUND);
    } else {
      ASSERT_EQ(r.result, r.wide_result);
      ASSERT_TRUE(SafeLiteral(Widen(r.text)));
      const bool single_byte_text = t.xtype == XT_CHAR || t.xtype == XT_VARCHAR || t.xtype == XT_TEXT ||
                                    t.xtype == XT_SQL_VARIANT;
      if (!single_byte_text) {
        ASSERT_EQ(Widen(r.text), r.wide);
      }
    }
  }
}
