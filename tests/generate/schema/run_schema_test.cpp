// GenerateDDL_70 on a recovery run: the reader names the types and reads the text
// pages, the stages are announced through the run, and progress stays inside the span.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recovery/MDFRecover.h"
#include "generate/SchemaScripts.h"
#include "tests/output/output_fixture.h"
#include "tests/testkit/ScriptChecker.h"

namespace {

// The two callbacks are plain functions with nowhere of their own to keep what they receive, so it
// goes into these globals. They outlive a single test, which is why the test clears both first.
std::vector<std::string> g_texts;
std::vector<int> g_percents;

void OnText(const char* text, int) { g_texts.push_back(text); }
void OnProgress(const char*, int percent, int) { g_percents.push_back(percent); }

TEST(RunSchemaTest, NorthwindOf2000ThroughTheRun) {
  g_texts.clear();
  g_percents.clear();
  outtest::ScratchFolder folder;
  MDFRecover run;
  ASSERT_EQ(run.Open(std::string(TLX_CORPUS_DIR) + "/files/ahaoouba__sqldata__Data__northwnd.mdf", true), 0);
  ASSERT_EQ(run.version, SV_2000);
  run.SetCallbacks(OnText, OnProgress, 0);
  run.counters.Reset();
  run.out.BeginRun(folder.path(), false);
  ASSERT_EQ(run.out.OpenSQL(folder.path(), 0), 0);
  ASSERT_EQ(run.reader->Prepare(nullptr, 0, 7), 0);
  ASSERT_EQ(run.reader->AllocSystemTables(run.tables), AssemblyResult::kOk);
  run.stage_total = 7;
  // The counter stands at 1, so the first stage announced below is "Pass 2".
  run.stage_counter = 1;   // preprocessing was stage 1

  EXPECT_EQ(GenerateDDL_70(run.Generators(), 0, 100), 0);
  // The scripts are read back from disk further down, so they have to be closed before that.
  run.out.CloseSQL(0);
  run.out.CloseAll();

  // Each announcement first ends the stage before it with "done". The list therefore opens with a
  // "done" for preprocessing, and "Pass 6" has none, because no further stage starts within this
  // call.
  const std::vector<std::string> expected = {
      "done", "Pass 2: recovering user defined data types...",
      "done", "Pass 3: recovering predefined defaults, rules...",
      "done", "Pass 4: recovering tables...",
      "done", "Pass 5: recovering stored procedures, views, triggers...",
      "done", "Pass 6: recovering keys..."};
  EXPECT_EQ(g_texts, expected);
  // With an empty list the range loop and the order check below would both pass without having
  // tested anything.
  ASSERT_FALSE(g_percents.empty());
  for (int p : g_percents) {
    EXPECT_GE(p, 0);
    EXPECT_LE(p, 100);
  }
  // Equal neighbours count as sorted: a percentage may repeat but must not fall back.
  EXPECT_TRUE(std::is_sorted(g_percents.begin(), g_percents.end()));

  EXPECT_EQ(run.counters.tables, 13);
  EXPECT_EQ(run.counters.views, 16);
  EXPECT_EQ(run.counters.stored_procedures, 7);
  EXPECT_EQ(run.counters.primary_keys, 13);
  EXPECT_EQ(run.counters.foreign_keys, 13);
  EXPECT_EQ(run.counters.check_constraints, 8);
  EXPECT_EQ(run.counters.invalid_tables, 0);
  for (const char* f : {"schema.sql", "view.sql", "sp.sql", "index.sql", "fkey.sql", "types.sql", "defaults.sql"}) {
    const std::string text = scriptcheck::ReadScriptText(folder / f);
    EXPECT_TRUE(scriptcheck::CheckScript(text).empty()) << f;
  }
  // The scripts are UTF-16 with a byte-order mark, like every script of a run.
  EXPECT_EQ(outtest::ReadBytes(folder / "fkey.sql").substr(0, 2), outtest::kMark);
  // The table name holds a blank, so it has to appear in brackets.
  EXPECT_NE(scriptcheck::ReadScriptText(folder / "schema.sql").find("CREATE TABLE [Order Details]"), std::string::npos);
}

}  // namespace
