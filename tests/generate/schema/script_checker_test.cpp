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

// What a script must hold so that it loads as meant, beyond complete statements: one case
// per rule, each with a script that keeps it and one that breaks it.
TEST(ScriptCheckerTest, LoadRulesFindWhatBreaksThem) {
  const std::string mark = "\xEF\xBB\xBF";
  const std::string settings = "SET QUOTED_IDENTIFIER ON\r\nGO\r\nSET ANSI_NULLS OFF\r\nGO\r\n";
  struct Case {
    const char* rule;
    std::string sound, broken;
  };
  const Case cases[] = {
      {"mark at a row's start", "INSERT [t] ([a]) VALUES (N'" + mark + "x')\r\nGO\r\n",
       "INSERT [t] ([a]) VALUES (1)\r\nGO\r\n" + mark + "INSERT [t] ([a]) VALUES (2)\r\nGO\r\n"},
      {"value count", "INSERT [t] ([a], [b]) VALUES (CONVERT(int, 1), N'x, y' + NCHAR(13))\r\nGO\r\n",
       "INSERT [t] ([a], [b]) VALUES (1, 2, 3)\r\nGO\r\n"},
      {"value count of each row", "INSERT INTO dbo.[t] ([a]) VALUES (1), (2)\r\nGO\r\n",
       "INSERT INTO dbo.[t] ([a]) VALUES (1), (2, 3)\r\nGO\r\n"},
      {"date before DATEFORMAT",
       "SET DATEFORMAT dmy\r\nGO\r\nINSERT [t] ([d]) VALUES ('13/09/2002 16:38:34.043')\r\nGO\r\n",
       "INSERT [t] ([d]) VALUES ('13/09/2002 16:38:34.043')\r\nGO\r\nSET DATEFORMAT dmy\r\nGO\r\n"},
      {"program text without settings", settings + "CREATE VIEW v AS SELECT 1 AS a\r\nGO\r\n",
       "-- header\r\nCREATE VIEW v AS SELECT 1 AS a\r\nGO\r\n"},
      {"settings of the object before", settings + "CREATE PROC p AS SELECT 1\r\nGO\r\n" + settings +
                                            "CREATE PROC q AS SELECT 1\r\nGO\r\n",
       settings + "CREATE PROC p AS SELECT 1\r\nGO\r\nCREATE PROC q AS SELECT 1\r\nGO\r\n"},
      {"one setting only", settings + "/* x */ CREATE TRIGGER t ON x FOR INSERT AS RETURN\r\nGO\r\n",
       "SET ANSI_NULLS ON\r\nGO\r\nCREATE FUNCTION f() RETURNS int AS BEGIN RETURN 1 END\r\nGO\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(scriptcheck::CheckScript(c.sound).empty()) << c.rule << ": " << scriptcheck::CheckScript(c.sound).front();
    EXPECT_FALSE(scriptcheck::CheckScript(c.broken).empty()) << c.rule;
  }
  // Rows kept for review end at their damaged value.
  scriptcheck::Options review;
  review.value_counts = false;
  EXPECT_TRUE(scriptcheck::CheckScript("INSERT [t] ([a], [b]) VALUES (1, )\r\nGO\r\n", review).empty());
  // Text that only looks like a date, or a date outside INSERT values, needs no setting.
  EXPECT_TRUE(scriptcheck::CheckScript("INSERT [t] ([a]) VALUES ('1/2')\r\nGO\r\nSELECT '1/2/2003'\r\nGO\r\n").empty());
}
