// Real 2005 and 2008 copies of Northwind and pubs: every large value of Categories,
// Employees and pub_info equals what the script that filled the database inserted, byte
// for byte (pictures and logos as image, descriptions and notes as ntext, pr_info as
// text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rows/large_objects2005/large_rows.h"

namespace {

using corpus_rows::Row;

struct TableCase {
  const char* table;
  const char* key;
  size_t large_columns;   // the table's large columns
};

struct TruthCase {
  const char* file;
  const char* script;
  std::vector<TableCase> tables;
};

const char kNorthwind[] = "itsligo__sampledbs__Northwind_Script.sql";
const char kPubs[] = "itsligo__sampledbs__instpubs.sql";

// Pictures and notes; HomePage is NULL in most rows, and files upgraded from 2000 hold
// roots of type 8 beside the values.
const std::vector<TableCase> kNorthwindTables = {
    {"categories", "categoryid", 2}, {"employees", "employeeid", 2}, {"suppliers", "supplierid", 1}};
const std::vector<TableCase> kPubsTables = {{"pub_info", "pub_id", 2}};

const TruthCase kCases[] = {
    {"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__SamplesForChapter11And12_Samples_WebCh12.ZIP__"
     "Chapter12_WebCh12_App_Data_northwnd.mdf",
     kNorthwind, kNorthwindTables},
    {"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__WinCh13_Chapter13_WinChap13_WinChap13_pubs.mdf", kPubs,
     kPubsTables},
    {"edwardyi__rentHouse__App_Data_NORTHWND.MDF", kNorthwind, kNorthwindTables},
    {"itsligo__sampledbs__northwnd.mdf", kNorthwind, kNorthwindTables},
    {"itsligo__sampledbs__pubs.mdf", kPubs, kPubsTables},
    {"mikebrind__SessionShoppingCart__App_Data_NORTHWND.MDF", kNorthwind, kNorthwindTables},
};

std::string Show(const Row& r) {
  std::string s;
  for (const std::string& v : r) {
    s += s.empty() ? "" : " | ";
    s += v.size() > 80 ? v.substr(0, 80) + "...(" + std::to_string(v.size()) + ")" : v;
  }
  return s;
}

class TruthLargeValues2005 : public testing::TestWithParam<TruthCase> {};
void PrintTo(const TruthCase& c, std::ostream* os) { *os << c.file; }

TEST_P(TruthLargeValues2005, EqualTheScriptThatFilledTheDatabase) {
  const TruthCase& tc = GetParam();
  const auto inserts = corpus_rows::ReadTruthInserts(corpus_rows::CorpusPath("truth", tc.script));
  corpus_rows::Database db;
  ASSERT_TRUE(db.Open(corpus_rows::CorpusPath("files", tc.file)));
  for (const TableCase& t : tc.tables) {
    SCOPED_TRACE(t.table);
    auto it = inserts.find(t.table);
    ASSERT_NE(it, inserts.end()) << "script inserts no rows into " << t.table;
    long damaged = -1;
    const corpus_rows::TableRows got = large_rows::ReadWithLarge(db, t.table, {t.key}, &damaged);
    ASSERT_EQ(got.columns.size(), 1 + t.large_columns);
    EXPECT_EQ(damaged, 0);

    std::vector<Row> want;
    for (const corpus_rows::TruthInsert& ins : it->second) {
      Row r;
      for (const std::string& c : got.columns) {
        auto v = ins.values.find(c);
        r.push_back(v == ins.values.end() ? "?:not in script" : v->second);
      }
      want.push_back(std::move(r));
    }
    // The script gives these tables large values (so that the comparison shows them).
    size_t present = 0;
    for (const Row& r : want)
      for (size_t i = 1; i < r.size(); ++i) present += r[i] != "NULL";
    EXPECT_GT(present, 0u);
    ASSERT_EQ(got.rows.size(), want.size());
    std::vector<Row> missing, extra;
    corpus_rows::CompareRows(want, got.rows, missing, extra);
    for (const Row& r : missing) ADD_FAILURE() << "missing: " << Show(r);
    for (const Row& r : extra) ADD_FAILURE() << "read:    " << Show(r);
  }
}

std::string CaseName(const testing::TestParamInfo<TruthCase>& info) {
  std::string s = std::string(info.param.file).substr(0, 24) + "_" + std::to_string(info.index);
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Corpus, TruthLargeValues2005, testing::ValuesIn(kCases), CaseName);

}  // namespace
