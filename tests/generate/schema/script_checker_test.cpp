// The completeness checker the script tests rely on finds what it must find.
#include <gtest/gtest.h>

#include "tests/testkit/ScriptChecker.h"

TEST(ScriptCheckerTest, SoundScriptsPass) {
  const char* const sound[] = {
      "",
      "SET DATEFORMAT dmy\r\nGO\r\n\r\n",
      "CREATE TABLE [a]]b] (\r\n\t[c] [int] NULL\r\n)\r\nGO\r\n",
      "INSERT INTO [t] VALUES ('it''s (', N'x]')\r\ngo\r\n",
      "/* comment ( ' [ /* nested */ */ SELECT 1 -- it's ( \r\n  GO  \r\n",
      "SELECT \"a\"\"b\" FROM t\nGO\n",
  };
  for (const char* s : sound) EXPECT_TRUE(scriptcheck::CheckScript(s).empty()) << s;
}

TEST(ScriptCheckerTest, IncompleteScriptsFail) {
  const char* const broken[] = {
      "SELECT 'abc\r\nGO\r\n",                 // string open across GO
      "SELECT [abc\r\nGO\r\n",                 // name open
      "SELECT (1\r\nGO\r\nSELECT 1)\r\nGO\r\n",  // parentheses split by GO
      "SELECT 1)\r\nGO\r\n",                   // closing without opening
      "SELECT 1\r\n",                          // no GO after the last batch
      "/* open comment\r\nGO\r\n",
      "SELECT a] FROM t\r\nGO\r\n",            // stray closing bracket
  };
  for (const char* s : broken) EXPECT_FALSE(scriptcheck::CheckScript(s).empty()) << s;
  scriptcheck::Options lenient;
  lenient.require_go = false;
  EXPECT_TRUE(scriptcheck::CheckScript("EXEC p 'a'\r\n", lenient).empty());
}

TEST(ScriptCheckerTest, BatchesSplitAtGoLinesOnly) {
  const auto b = scriptcheck::SplitBatches("a\r\nGO\r\nGOTO x\r\n go \r\nb");
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[0], "a\n");
  EXPECT_EQ(b[1], "GOTO x\n");
  EXPECT_EQ(b[2], "b\n");
}
