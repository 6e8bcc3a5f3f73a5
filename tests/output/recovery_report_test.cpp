// The counters of a run and the totals block that closes it.
#include "output/RecoveryReport.h"

#include <cstdio>
#include <vector>

#include "support/Logger.h"
#include "output/ScriptOutput.h"
#include "output_fixture.h"

using namespace outtest;

namespace {

using Field = int32_t RecoveryCounters::*;

// All thirty-one counters in their order.
const Field kAll[] = {
    &RecoveryCounters::tables, &RecoveryCounters::lines, &RecoveryCounters::stored_procedures,
    &RecoveryCounters::functions, &RecoveryCounters::views, &RecoveryCounters::rules,
    &RecoveryCounters::triggers, &RecoveryCounters::predefined_defaults,
    &RecoveryCounters::default_values, &RecoveryCounters::primary_keys,
    &RecoveryCounters::unique_keys, &RecoveryCounters::indexes,
    &RecoveryCounters::check_constraints, &RecoveryCounters::foreign_keys,
    &RecoveryCounters::user_types, &RecoveryCounters::invalid_tables,
    &RecoveryCounters::invalid_fields_data, &RecoveryCounters::unfounded_stored_procedures,
    &RecoveryCounters::unfounded_functions, &RecoveryCounters::unfounded_views,
    &RecoveryCounters::unfounded_predefined_defaults, &RecoveryCounters::unfounded_default_values,
    &RecoveryCounters::unfounded_rules, &RecoveryCounters::unfounded_triggers,
    &RecoveryCounters::defaults_indeterminable_type, &RecoveryCounters::invalid_primary_keys,
    &RecoveryCounters::invalid_unique_keys, &RecoveryCounters::invalid_indexes,
    &RecoveryCounters::invalid_check_constraints, &RecoveryCounters::invalid_foreign_keys,
    &RecoveryCounters::invalid_user_types};

// Counter n (1-based) set to 100 + n, so every line shows which counter it prints.
RecoveryCounters Numbered() {
  RecoveryCounters c;
  for (size_t i = 0; i < std::size(kAll); ++i) c.*kAll[i] = static_cast<int32_t>(101 + i);
  return c;
}

// Sets one counter at a time, so a counter missing from its group, or counted in both, fails under
// its own 1-based number. The split relies on the order of kAll: the recovered counters come
// first, the error counters after them.
TEST(RecoveryCounters, SumCoversTheFifteenRecoveredCountersOnly) {
  // The thirty-one counters, the two notes and the three of tables recovered without
  // their catalog, which are tables already counted.
  static_assert(sizeof(RecoveryCounters) == 36 * sizeof(int32_t));
  for (size_t i = 0; i < std::size(kAll); ++i) {
    RecoveryCounters c;
    c.*kAll[i] = 1;
    // Index 14, user_types, is the last one that adds to the sum; index 15, invalid_tables, is the
    // first that counts as an error.
    EXPECT_EQ(c.RecoveredSum(), i < 15 ? 1 : 0) << i + 1;
    EXPECT_EQ(c.AnyErrors(), i >= 15) << i + 1;
  }
  RecoveryCounters big;
  big.tables = 0x7FFFFFFF;
  big.lines = 0x7FFFFFFF;
  big.rules = 2;
  // The sum must be wider than the 32-bit counters: 2 * 2147483647 + 2 is 4294967296, which is
  // 2^32 and would wrap to 0 in 32 bits.
  EXPECT_EQ(big.RecoveredSum(), 2LL * 0x7FFFFFFF + 2);
  RecoveryCounters c = Numbered();
  c.Reset();
  for (Field f : kAll) EXPECT_EQ(c.*f, 0);
  EXPECT_FALSE(c.AnyRecovered());
}

// The distinct values pin the printed order, which is not the order of the fields: rules and
// triggers (123, 124) come before the predefined defaults and default values (121, 122), and
// indexes (128) before unique keys (127). The labels are compared byte for byte, spelling
// included, so a corrected word in the report breaks this test.
TEST(RecoveryReport, CommentBlockListsEveryCounterInItsPlace) {
  EXPECT_EQ(TotalsCommentText(Numbered()),
            "/*****************************************************************\r\n"
            "Total recovered:"
            "\r\n Tables : 101\r\n Lines : 102\r\n Stored procedures : 103\r\n Functions : 104"
            "\r\n Views : 105\r\n Rules : 106\r\n Triggers : 107\r\n Predefined Defaults : 108"
            "\r\n Default values : 109\r\n Primary keys : 110\r\n Unique keys : 111"
            "\r\n Indexes : 112\r\n Check constraints : 113\r\n Foreigen keys : 114"
            "\r\n User types : 115"
            "\r\n- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -"
            "\r\nErrors:"
            "\r\n Invalid tables : 116\r\n Invalid fields data : 117"
            "\r\n Unfounded stored procedures : 118\r\n Functions : 119\r\n Unfounded views : 120"
            "\r\n Unfounded rules : 123\r\n Unfounded triggers : 124"
            "\r\n Unfounded Predefined Defaults : 121\r\n Unfounded Default Values : 122"
            "\r\n Quantity Defaults with indeterminable type : 125"
            "\r\n Invalid primary keys : 126\r\n Invalid indexes : 128\r\n Invalid unique keys : 127"
            "\r\n Invalid check constraints : 129\r\n Invalid foreigen keys : 130"
            "\r\n Invalid user types : 131"
            "\r\n"
            "*****************************************************************/\r\n");
  // Zeros are written too.
  EXPECT_NE(TotalsCommentText(RecoveryCounters()).find("\r\n Invalid user types : 0\r\n"),
            std::string::npos);
}

// The two notes are neither recovered objects nor part of the fixed list: at zero their lines are
// left out, while the ordinary counters are written even as 0.
TEST(RecoveryReport, NotesFollowTheErrorsOnlyWhenNotZero) {
  RecoveryCounters c;
  const std::string none = TotalsCommentText(c);
  EXPECT_EQ(none.find("instead of bcp"), std::string::npos);
  EXPECT_EQ(none.find("torn-page"), std::string::npos);
  c.statement_tables = 3;
  c.failed_check_pages = 2;
  // A table written as INSERT statements is a note about how it was written, so it does not make
  // the run count as having recovered something.
  EXPECT_FALSE(c.AnyRecovered());
  const std::string both = TotalsCommentText(c);
  // The expected piece runs from the last error line to the closing stars, so it also proves that
  // the notes come last, in this order, with nothing between them.
  EXPECT_NE(both.find("\r\n Invalid user types : 0"
                      "\r\n Tables written as INSERT statements instead of bcp : 3"
                      "\r\n Pages failing their checksum or torn-page check : 2\r\n*****"),
            std::string::npos)
      << both;
}

// CountRebuilt takes the way a table was rebuilt, 1 to 3, and each way has its own line under a
// common total. The numbered counters alone must not bring up that section.
TEST(RecoveryReport, TablesWithoutTheirCatalogAreSaidOnlyWhenThereAreAny) {
  const std::string none = TotalsCommentText(Numbered());
  EXPECT_EQ(none.find("without their catalog"), std::string::npos);
  struct Case {
    int how;
    const char* line;
  };
  const Case cases[] = {{1, "\r\n   named by their object id, columns from the catalog : 1"},
                        {2, "\r\n   with columns guessed from their rows : 1"},
                        {3, "\r\n   defined by the template : 1"}};
  for (const Case& c : cases) {
    RecoveryCounters counters = Numbered();
    CountRebuilt(counters, c.how);
    // Zero stands for a table that was not rebuilt: the total expected below stays 1, not 2.
    CountRebuilt(counters, 0);
    EXPECT_EQ(counters.RecoveredSum(), Numbered().RecoveredSum());
    const std::string text = TotalsCommentText(counters);
    // The text is matched from the user types to the separator, so a line for either of the other
    // two ways would break the match.
    EXPECT_NE(text.find("\r\n User types : 115\r\n Tables recovered without their catalog : 1" + std::string(c.line) +
                        "\r\n- - -"),
              std::string::npos)
        << c.how;
  }
}

// Rotate moves the output from schema.sql to data0001.sql, where the row goes. The totals have to
// be written before CloseSQL, since closing the data file is what appends the commit footer.
TEST(RecoveryReport, BlockGoesIntoLastDataFileBeforeItsFooter) {
  ScratchFolder dir;
  ScriptOutput out;
  out.BeginRun(dir.path(), false);
  ASSERT_EQ(out.OpenSQL(dir.path(), 0), 0);
  ASSERT_EQ(out.Rotate(), 0);
  out.WriteSQL("INSERT row\r\n", ScriptOutput::MAIN);
  RecoveryCounters c;
  c.lines = 1;
  WriteTotals(out, c);
  out.CloseSQL(out.dest_cnt);
  const std::string data = ReadBytes(dir / "data0001.sql");
  const size_t row = data.find(Utf16("INSERT row"));
  const size_t block = data.find(Utf16("Total recovered:\r\n Tables : 0\r\n Lines : 1"));
  const size_t footer = data.find(Utf16("COMMIT TRANSACTION --Script stop"));
  ASSERT_NE(block, std::string::npos);
  EXPECT_LT(row, block);
  EXPECT_LT(block, footer);
  // The first and the last match are the same position, so the block is in the file once.
  EXPECT_EQ(data.find(Utf16("Total recovered")), data.rfind(Utf16("Total recovered")));
}

// Runs LogTotals against a log file of its own and returns the block's lines, heading first. The
// logger is shared by the whole process, so its file name and threshold are saved and put back;
// otherwise later tests would log into a folder that is deleted when this function returns.
std::vector<std::string> LogLines(const RecoveryCounters& c) {
  ScratchFolder dir;
  const std::string path = dir / "run.log";
  Logger& log = Logger::Get();
  const std::string before = log.FileName();
  const int threshold = log.Threshold();
  log.SetThreshold(LOG_DEBUG);
  log.MoveTo(path.c_str());
  LogTotals(c);
  log.MoveTo(before.c_str());
  log.SetThreshold(threshold);
  // The block starts at its heading; the log may hold its banner and earlier lines.
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // Starting over at the heading drops whatever was logged before it, so callers can rely on
    // index 0 being the heading.
    if (line.find("== Total recovered") != std::string::npos) lines.clear();
    lines.push_back(line);
  }
  return lines;
}

// Looks for the value anywhere after the label, so the padding between the two does not matter.
bool Has(const std::string& line, const std::string& label, const std::string& value) {
  size_t at = line.find(label);
  return at != std::string::npos && line.find(value, at + label.size()) != std::string::npos;
}

TEST(RecoveryReport, LogBlockNamesOnlyNonZeroCounters) {
  RecoveryCounters only_rule;
  only_rule.unfounded_rules = 1;
  std::vector<std::string> lines = LogLines(only_rule);
  // Two headings and one counter. The exact size is what proves that counters at zero are left
  // out; the recovered heading appears even with nothing recovered.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("== Total recovered ================================="), std::string::npos);
  EXPECT_NE(lines[1].find("== Errors =========================================="), std::string::npos);
  EXPECT_TRUE(Has(lines[2], "Unfounded rules =", "1"));

  RecoveryCounters mixed;
  mixed.tables = 7;
  mixed.functions = 2;
  mixed.invalid_unique_keys = 3;
  mixed.invalid_indexes = 4;
  lines = LogLines(mixed);
  // Heading, two recovered counters, errors heading, two errors. Here unique keys come before
  // indexes, the reverse of the comment block in the script, so the two orders must be kept apart.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_TRUE(Has(lines[1], "Tables =", "7"));
  EXPECT_TRUE(Has(lines[2], "User-Defined Functions =", "2"));
  EXPECT_TRUE(Has(lines[4], "Invalid unique keys =", "3"));
  EXPECT_TRUE(Has(lines[5], "Invalid indexes =", "4"));

  lines = LogLines(RecoveryCounters());
  ASSERT_EQ(lines.size(), 1u);  // no errors: no errors heading
}

}  // namespace
