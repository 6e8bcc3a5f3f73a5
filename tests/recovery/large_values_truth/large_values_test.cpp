// Whole recoveries of the Northwind and pubs copies among the corpus's data files: the
// text, ntext and image values (Categories.Description and Picture, Employees.Photo and
// Notes, pub_info.logo and pr_info) come out of the data scripts and bulk-copy files
// exactly as the install scripts put them in, every row of these tables exactly once,
// none of them damaged or deleted.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "model/SystemTables.h"
#include "tests/testkit/RecoveredOutput.h"
#include "tests/testkit/TruthRows.h"

namespace {

using lvtruth::OutputRow;
using lvtruth::RecoveredOutput;

struct LargeColumn {
  const char* name;
  bool image_or_ntext;   // a long value of it moves the row to the bulk-copy file (text does not)
};

struct LargeTable {
  const char* table;
  const char* key;
  std::vector<LargeColumn> columns;   // the large-object columns
};

const std::vector<LargeTable> kNorthwindTables = {
    {"categories", "categoryid", {{"description", true}, {"picture", true}}},
    {"employees", "employeeid", {{"photo", true}, {"notes", true}}}};
const std::vector<LargeTable> kPubsTables = {{"pub_info", "pub_id", {{"logo", true}, {"pr_info", false}}}};

struct SampleCopy {
  const char* file;
  int version;
  const char* script;
  const std::vector<LargeTable>* tables;
};

const char* const kNorthwindScript = "itsligo__sampledbs__Northwind_Script.sql";
const char* const kPubsScript = "itsligo__sampledbs__instpubs.sql";

std::string Corpus(const std::string& kind, const std::string& name) {
  return std::string(TLX_CORPUS_DIR) + "/" + kind + "/" + name;
}

const std::map<std::string, std::vector<truthrows::TruthInsert>>& Truth(const std::string& script) {
  static std::map<std::string, std::map<std::string, std::vector<truthrows::TruthInsert>>> cache;
  auto it = cache.find(script);
  if (it == cache.end()) it = cache.emplace(script, truthrows::ReadTruthInserts(Corpus("truth", script))).first;
  return it->second;
}

std::string ValueAt(const std::map<std::string, std::string>& values, const std::string& column) {
  auto it = values.find(column);
  return it == values.end() ? "?:no value" : it->second;
}

// Where two long values part: lengths, the first differing offset and the text around it.
std::string Difference(const std::string& want, const std::string& have) {
  size_t i = 0;
  while (i < want.size() && i < have.size() && want[i] == have[i]) ++i;
  const size_t from = i > 20 ? i - 20 : 0;
  return "expected " + std::to_string(want.size()) + " characters, read " + std::to_string(have.size()) +
         "; first difference at " + std::to_string(i) + ": expected \"" + want.substr(from, 60) + "\", read \"" +
         have.substr(from, 60) + "\"";
}

std::vector<const OutputRow*> RowsWithKey(const RecoveredOutput& out, const LargeTable& t, const std::string& key) {
  std::vector<const OutputRow*> found;
  auto it = out.rows.find(t.table);
  if (it == out.rows.end()) return found;
  for (const OutputRow& r : it->second)
    if (ValueAt(r.values, t.key) == key) found.push_back(&r);
  return found;
}

// Before large values can be read, every row holding one lands in corrupted.sql.
void ExpectNoRowDamagedOrDeleted(const SampleCopy& copy, const RecoveredOutput& out) {
  for (const LargeTable& t : *copy.tables) {
    auto d = out.damaged.find(t.table);
    const size_t damaged = d == out.damaged.end() ? 0 : d->second;
    EXPECT_EQ(damaged, 0u) << "rows of " << t.table << " in corrupted.sql";
    const bool deleted_file = out.deleted.count(t.table) != 0;
    EXPECT_FALSE(deleted_file) << "a deleted-rows file of " << t.table;
  }
}

void ExpectEveryRowOnce(const SampleCopy& copy, const RecoveredOutput& out) {
  const auto& truth = Truth(copy.script);
  for (const LargeTable& t : *copy.tables) {
    SCOPED_TRACE(t.table);
    auto tr = truth.find(t.table);
    ASSERT_NE(tr, truth.end()) << "table not in the install script";
    std::vector<std::string> want, have;
    for (const auto& ins : tr->second) want.push_back(ValueAt(ins.values, t.key));
    auto it = out.rows.find(t.table);
    if (it != out.rows.end())
      for (const OutputRow& r : it->second) have.push_back(ValueAt(r.values, t.key));
    std::sort(want.begin(), want.end());
    std::sort(have.begin(), have.end());
    EXPECT_EQ(have, want);
  }
}

void ExpectInstalledValues(const SampleCopy& copy, const RecoveredOutput& out) {
  const auto& truth = Truth(copy.script);
  size_t compared = 0;
  for (const LargeTable& t : *copy.tables) {
    auto tr = truth.find(t.table);
    ASSERT_NE(tr, truth.end()) << t.table << " not in the install script";
    for (const auto& ins : tr->second) {
      const std::string key = ValueAt(ins.values, t.key);
      SCOPED_TRACE(std::string(t.table) + " " + t.key + " " + key);
      const std::vector<const OutputRow*> found = RowsWithKey(out, t, key);
      if (found.size() != 1) {
        ADD_FAILURE() << "written " << found.size() << " times";
        continue;
      }
      for (const LargeColumn& column : t.columns) {
        const std::string want = ValueAt(ins.values, column.name);
        const std::string have = ValueAt(found[0]->values, column.name);
        ++compared;
        if (have != want) ADD_FAILURE() << column.name << " in " << found[0]->file << ": " << Difference(want, have);
      }
    }
  }
  EXPECT_GT(compared, 0u);
}

// A row goes to the bulk-copy file only for an image or ntext value of more than 4096
// characters as the statement writes it, and then only when no value of the row holds a
// tab or a line break, which the character format cannot carry. (No value of these
// files lies near the limit, where the literal's quotes or prefix would tip it.)
void ExpectBulkCopyForLongValues(const SampleCopy& copy, const RecoveredOutput& out) {
  for (const LargeTable& t : *copy.tables) {
    auto it = out.rows.find(t.table);
    if (it == out.rows.end()) continue;
    for (const OutputRow& r : it->second) {
      SCOPED_TRACE(std::string(t.table) + " " + ValueAt(r.values, t.key) + " in " + r.file);
      bool long_value = false, separator = false;
      for (const auto& value : r.values)
        if (value.second.find_first_of("\t\r\n") != std::string::npos) separator = true;
      for (const LargeColumn& column : t.columns) {
        if (!column.image_or_ntext) continue;
        const std::string v = ValueAt(r.values, column.name);
        // "x:" + two hex digits a byte, as the statement writes them; "s:" + UTF-8.
        const bool image = v.rfind("x:", 0) == 0 && v.size() - 2 > 4096;
        const bool ntext = v.rfind("s:", 0) == 0 &&
                           std::count_if(v.begin() + 2, v.end(), [](char c) { return (c & 0xC0) != 0x80; }) > 4096;
        long_value = long_value || image || ntext;
      }
      const bool in_bcp = r.file.size() > 4 && r.file.compare(r.file.size() - 4, 4, ".bcp") == 0;
      EXPECT_EQ(in_bcp, long_value && !separator);
    }
  }
}

class LargeValues : public testing::TestWithParam<SampleCopy> {};

// One recovery per file (each test runs in a process of its own), all checks on it.
TEST_P(LargeValues, ComeBackWhole) {
  const SampleCopy& copy = GetParam();
  ASSERT_FALSE(Truth(copy.script).empty()) << "truth script not read";
  const RecoveredOutput out = lvtruth::RecoverAndRead(Corpus("files", copy.file));
  ASSERT_EQ(out.result, 0);
  for (const std::string& p : out.problems) ADD_FAILURE() << p;
  {
    SCOPED_TRACE("no row of these tables damaged or deleted");
    ExpectNoRowDamagedOrDeleted(copy, out);
  }
  {
    SCOPED_TRACE("every row written once");
    ExpectEveryRowOnce(copy, out);
  }
  {
    SCOPED_TRACE("values equal the install script");
    ExpectInstalledValues(copy, out);
  }
  {
    SCOPED_TRACE("bulk-copy rows are the long ones");
    ExpectBulkCopyForLongValues(copy, out);
  }
}

std::string CopyName(const testing::TestParamInfo<SampleCopy>& info) {
  return std::string(info.param.tables == &kPubsTables ? "pubs" : "northwind") + "_v" +
         std::to_string(info.param.version) + "_" + std::to_string(info.index);
}

// Every Northwind and pubs data file of the corpus (2000, 2005, 2008); there is no 2000
// pubs data file.
INSTANTIATE_TEST_SUITE_P(
    Corpus, LargeValues,
    testing::Values(
        SampleCopy{"ahaoouba__sqldata__Data__northwnd.mdf", SV_2000, kNorthwindScript, &kNorthwindTables},
        SampleCopy{"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__SamplesForChapter11And12_Samples_"
                   "WebCh12.ZIP__Chapter12_WebCh12_App_Data_northwnd.mdf",
                   SV_2005, kNorthwindScript, &kNorthwindTables},
        SampleCopy{"edwardyi__rentHouse__App_Data_NORTHWND.MDF", SV_2005, kNorthwindScript, &kNorthwindTables},
        SampleCopy{"itsligo__sampledbs__northwnd.mdf", SV_2008, kNorthwindScript, &kNorthwindTables},
        SampleCopy{"mikebrind__SessionShoppingCart__App_Data_NORTHWND.MDF", SV_2008, kNorthwindScript,
                   &kNorthwindTables},
        SampleCopy{"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__WinCh13_Chapter13_WinChap13_"
                   "WinChap13_pubs.mdf",
                   SV_2005, kPubsScript, &kPubsTables},
        SampleCopy{"itsligo__sampledbs__pubs.mdf", SV_2008, kPubsScript, &kPubsTables}),
    CopyName);

}  // namespace
