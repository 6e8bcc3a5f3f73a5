// Conversions between UTF-16 and the ANSI code page, and the two-form path text.
#include <gtest/gtest.h>

#include <string>

#include "support/Logger.h"
#include "support/vx_error.h"
#include "support/vx_string.h"
#include "support/vx_utils.h"
#include "common_test_util.h"

using namespace cmn_test;

TEST(VxUtils, NullAndEmptyGiveEmptyTexts) {
  EXPECT_EQ(vx_utils::to_string(static_cast<const char16_t*>(nullptr)), "");
  EXPECT_EQ(vx_utils::to_string(u""), "");
  EXPECT_EQ(vx_utils::to_string(std::u16string()), "");
  // The pointer decides before the length does: a null pointer with a length of 5 gives an empty
  // text, and nothing is read.
  EXPECT_EQ(vx_utils::to_string(nullptr, 5), "");
  EXPECT_EQ(vx_utils::to_wstring(static_cast<const char*>(nullptr)), u"");
  EXPECT_EQ(vx_utils::to_wstring(""), u"");
  EXPECT_EQ(vx_utils::to_wstring(nullptr, 3), u"");
}

TEST(VxUtils, ConvertsThroughTheAnsiCodePage) {
  // Each pair is converted in both directions, through the string and the pointer overloads. The
  // accented letter is the single byte e9 on the narrow side, where UTF-8 would need two.
  struct Case {
    std::u16string wide;
    std::string narrow;
  } cases[] = {
      {u"Northwind.mdf", "Northwind.mdf"},
      {u"caf\u00e9", "caf\xe9"},
      {u"C:\\data\\x y.bak", "C:\\data\\x y.bak"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vx_utils::to_string(c.wide), c.narrow);
    EXPECT_EQ(vx_utils::to_string(c.wide.c_str()), c.narrow);
    EXPECT_EQ(vx_utils::to_wstring(c.narrow), c.wide);
    EXPECT_EQ(vx_utils::to_wstring(c.narrow.c_str()), c.wide);
  }
  // No equivalent in the code page: "X", one per character.
  EXPECT_EQ(vx_utils::to_string(u"a\u4e2db"), "aXb");
  // Embedded zero characters stay when a length is given.
  EXPECT_EQ(vx_utils::to_string(u"a\0b", 3), std::string("a\0b", 3));
}

TEST(VxString, KeepsBothFormsAndMakesTheMissingOne) {
  vx_string from_wide(u"D:\\in\\sales.mdf");
  EXPECT_EQ(from_wide.narrow(), "D:\\in\\sales.mdf");
  EXPECT_STREQ(from_wide.c_str(), "D:\\in\\sales.mdf");
  // The wide form is made from the narrow one, and the narrow original must come back unchanged.
  vx_string from_narrow("caf\xe9");
  EXPECT_EQ(from_narrow.wide(), u"caf\u00e9");
  EXPECT_EQ(from_narrow.narrow(), "caf\xe9");
  // A null wide pointer counts as an empty text, whereas a null narrow pointer is refused in the
  // next test.
  vx_string null_wide(static_cast<const char16_t*>(nullptr));
  EXPECT_TRUE(null_wide.empty());
  EXPECT_EQ(null_wide.narrow(), "");
  EXPECT_TRUE(vx_string().empty());
}

TEST(VxString, UnreadableOrOverlongNarrowTextIsAnInvalidArgument) {
  Scratch scratch;
  LogCapture capture(Logger::Get(), scratch / "library.log");
  EXPECT_THROW(vx_string(static_cast<const char*>(nullptr)), vx_invalid_arg);
  EXPECT_NE(capture.Text().find("ASSERT  | [CMN] A.F. String invalid [str = 0x0 ] File ["), std::string::npos);
  // The limit itself is still allowed: a text of kMaxChars characters passes, and one more is
  // refused.
  std::string longest(vx_string::kMaxChars, 'a');
  EXPECT_NO_THROW(vx_string(longest.c_str()));
  std::string too_long(vx_string::kMaxChars + 1, 'a');
  EXPECT_THROW(vx_string(too_long.c_str()), vx_invalid_arg);
  // Braces again matter: vx_string(too_long) as a statement would declare a new variable named
  // too_long and check nothing.
  EXPECT_THROW(vx_string{too_long}, vx_invalid_arg);
}
