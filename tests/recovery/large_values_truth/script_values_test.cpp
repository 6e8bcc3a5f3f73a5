// The readers the whole-run tests rely on: literals, INSERT statements and bulk-copy
// lines, each on the forms the install scripts and the generated scripts use.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testkit/RecoveredOutput.h"
#include "tests/testkit/ScriptValues.h"

namespace {

// The comparable form carries its kind as a prefix: s: for strings, x: for bytes, n: for numbers,
// d: for dates and ?: for text that could not be read as a value, while NULL and DEFAULT stand
// bare. The string '5' and the number 5 therefore never compare equal.
struct LiteralCase {
  const char* literal;
  // A std::string, since one expected value holds a NUL byte: s:x\0y is built with its length of
  // 5, where a plain C string would end after the x.
  std::string comparable;
};

TEST(ScriptLiteral, ComparableForms) {
  // The date literals are worked from their hex halves. 0x45D1 is 17873 days after 1900-01-01,
  // which is 1948-12-08; a time half of 1 is one tick of 1/300 second, cut to .003. In the
  // SmallDateTime, 0x9A0C is 39436 days and 0x02D0 is 720 minutes, hence noon on 2007-12-22.
  const LiteralCase cases[] = {
      {"NULL", "NULL"},
      {"null", "NULL"},
      {"DEFAULT", "DEFAULT"},
      {"N'it''s'", "s:it's"},
      {"''", "s:"},
      {"'a' + CHAR(13) + CHAR(10) + 'b'", "s:a\r\nb"},
      {"N'x' + NCHAR(0) + N'y'", std::string("s:x\0y", 5)},
      {"N'a$' + N'(b'", "s:a$(b"},
      {"0x0A0b", "x:0a0b"},
      {"0x", "x:"},
      {"$20.00", "n:20"},
      {"-$5.50", "n:-5.5"},
      {"1e+21", "n:1e+21"},
      {"007", "n:7"},
      {"-0.000", "n:0"},
      {"10.5", "n:10.5"},
      {"CAST(0x000045D100000000 AS DateTime)", "d:1948-12-08 00:00:00.000"},
      {"CAST(0x0000000000000001 AS DateTime)", "d:1900-01-01 00:00:00.003"},
      {"CAST(0x9A0C02D0 AS SmallDateTime)", "d:2007-12-22 12:00:00.000"},
      {"'x' y", "?:trailing 'x' y"},
      {"'unclosed", "?:'unclosed"},
  };
  for (const LiteralCase& c : cases) EXPECT_EQ(scriptvalues::ValueOf(c.literal), c.comparable) << c.literal;
}

// The three lists run in parallel: entry k of each belongs to the k-th statement found. A
// statement without a column list has an empty inner list in columns.
struct InsertCase {
  const char* name;
  const char* text;
  std::vector<std::string> tables;                     // of the statements found, in order
  std::vector<std::vector<std::string>> columns;       // of each
  std::vector<std::vector<std::string>> values;        // of each
};

TEST(ScriptInserts, StatementForms) {
  // Column names are expected in lower case (OrderID gives orderid), while table names keep the
  // case of the statement. In the damaged statement the value that cannot be read takes the rest
  // of the text into its ?: form.
  const InsertCase cases[] = {
      {"lower case, no column list, values on the next line",
       "insert authors\r\n   values('1', 2)\r\n",
       {"authors"},
       {{}},
       {{"s:1", "n:2"}}},
      {"schema, INTO, bracketed names with a doubled bracket",
       "INSERT INTO [dbo].[Order Details] ([OrderID], [a]]b]) VALUES (1, N'x')",
       {"Order Details"},
       {{"orderid", "a]b"}},
       {{"n:1", "s:x"}}},
      {"generated form: names on one line, values on the next after a tab",
       "SET IDENTITY_INSERT [t] ON\r\nGO\r\n\r\nINSERT [t] ([a], [b])\r\n\tVALUES (1, 0x00ff)\r\nGO\r\n",
       {"t"},
       {{"a", "b"}},
       {{"n:1", "x:00ff"}}},
      {"a column list with some columns", "insert titles (title_id, title) values('MC3026',\r\n'The Psychology')",
       {"titles"},
       {{"title_id", "title"}},
       {{"s:MC3026", "s:The Psychology"}}},
      {"not at the start of a line, or not followed by VALUES",
       "select 1 insert t values (1)\r\nFOR insert, UPDATE\r\nINSERT t SELECT * FROM u\r\n",
       {},
       {},
       {}},
      {"a string that holds a line starting with insert is one value",
       "INSERT t VALUES ('a\r\ninsert u values (2)')\r\nINSERT v VALUES (3)",
       {"t", "v"},
       {{}, {}},
       {{"s:a\r\ninsert u values (2)"}, {"n:3"}}},
      {"a damaged row's statement: the value list ends early", "INSERT [t] ([a], [b])\r\n\tVALUES (1, )\r\nGO",
       {"t"},
       {{"a", "b"}},
       {{"n:1", "?:)\r\nGO"}}},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto found = scriptvalues::ReadInserts(c.text);
    // Must stop here on a mismatch, as the loop below indexes the expected lists by the number of
    // statements found.
    ASSERT_EQ(found.size(), c.tables.size());
    for (size_t k = 0; k < found.size(); ++k) {
      EXPECT_EQ(found[k].table, c.tables[k]);
      EXPECT_EQ(found[k].columns, c.columns[k]);
      EXPECT_EQ(found[k].values, c.values[k]);
    }
  }
}

struct BcpCase {
  const char* name;
  std::string text;
  // The reader needs the column count to tell a line end inside a value from the end of a row.
  size_t columns;
  bool ok;
  std::vector<std::vector<std::string>> rows;
};

TEST(BulkCopyLines, SplitIntoRows) {
  // With three columns, the line end after "1, tab, a" comes after only one of the two tabs a row
  // needs, so it belongs to the value. With two columns, the line "y" has no tab and cannot be a
  // row, so it joins the last value of the row before.
  const BcpCase cases[] = {
      {"plain rows", "1\ta\r\n2\tb\r\n", 2, true, {{"1", "a"}, {"2", "b"}}},
      {"a line end inside a middle value", "1\ta\r\nb\tc\r\n2\td\te\r\n", 3, true,
       {{"1", "a\r\nb", "c"}, {"2", "d", "e"}}},
      {"a line end inside the last value", "1\tx\r\ny\r\n2\tz\r\n", 2, true, {{"1", "x\r\ny"}, {"2", "z"}}},
      {"empty values (NULL)", "1\t\t\r\n", 3, true, {{"1", "", ""}}},
      {"one column", "a\r\nb\r\n", 1, true, {{"a"}, {"b"}}},
      {"no rows", "", 2, true, {}},
      {"a row with a field too many", "1\ta\tb\r\n", 2, false, {}},
      {"a row with a field too few", "1\ta\r\n2\r\n", 3, false, {}},
      {"no line end after the last row", "1\ta", 2, false, {}},
  };
  for (const BcpCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::string>> rows;
    std::string problem;
    EXPECT_EQ(scriptvalues::SplitBcpRows(c.text, c.columns, rows, problem), c.ok) << problem;
    // What a failed split leaves in rows is not part of the contract; only the result and the
    // problem text are.
    if (c.ok) {
      EXPECT_EQ(rows, c.rows);
    }
    EXPECT_EQ(problem.empty(), c.ok);
  }
}

// These must be the same forms that literals get, or a value could not be compared across a script
// and a bulk-copy file: hex in lower case, trailing zeros of money dropped, milliseconds added to
// smalldatetime, and an empty field read as NULL.
TEST(BulkCopyLines, FieldsByColumnType) {
  const struct {
    const char* type;
    const char* field;
    const char* comparable;
  } cases[] = {
      {"int", "5", "n:5"},         {"image", "0A1B", "x:0a1b"},  {"varbinary", "ff", "x:ff"},
      {"ntext", "", "NULL"},       {"ntext", "a b", "s:a b"},    {"text", "M\xc3\xbcnchen", "s:M\xc3\xbcnchen"},
      {"money", "32.3800", "n:32.38"},
      {"datetime", "1996-07-04 00:00:00.000", "d:1996-07-04 00:00:00.000"},
      {"smalldatetime", "1996-07-04 10:30:00", "d:1996-07-04 10:30:00.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(lvtruth::BcpComparable(c.type, c.field), c.comparable) << c.type;
}

}  // namespace
