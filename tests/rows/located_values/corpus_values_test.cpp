// Real Northwind files: every value of every row the install script inserts comes back
// equal (numbers as numbers, dates as dates, strings exactly), through the readers' row
// listing, the value location and the literal rendering.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "rows/FieldValue2005.h"
#include "rows/FieldValue70.h"
#include "generate/FieldValueText.h"
#include "tests/testkit/CorpusRows.h"

namespace {

using corpus_rows::Database;
using corpus_rows::Row;

const char* const kNorthwindScript = "itsligo__sampledbs__Northwind_Script.sql";
const char* const kPubsScript = "itsligo__sampledbs__instpubs.sql";

const std::map<std::string, std::vector<corpus_rows::TruthInsert>>& Truth(const std::string& script) {
  static std::map<std::string, std::map<std::string, std::vector<corpus_rows::TruthInsert>>> cache;
  auto it = cache.find(script);
  if (it == cache.end())
    it = cache.emplace(script, corpus_rows::ReadTruthInserts(corpus_rows::CorpusPath("truth", script))).first;
  return it->second;
}

std::string Show(const Row& r) {
  std::string s;
  for (const std::string& v : r) s += (s.empty() ? "" : " | ") + v;
  return s;
}

// A value the file's owner changed after installing the sample (seen in the page bytes).
struct Changed {
  const char* table;
  const char* truth_value;
  const char* file_value;
};

// A row the file's owner added after installing the sample, its values in the file's
// column order (seen in the page bytes as a live record).
struct Added {
  const char* table;
  Row values;
};

struct InstalledCopy {
  const char* file;
  int version;
  std::vector<Changed> changed = {};
  std::vector<Added> added = {};
};

// Every row the install script inserts comes back from the file with every value that
// is not a large object, and the file holds no other row.
void ExpectInstalledRows(const std::string& script, const InstalledCopy& copy, size_t min_tables) {
  const auto& truth = Truth(script);
  ASSERT_GE(truth.size(), min_tables) << "truth script not read";
  Database db;
  ASSERT_TRUE(db.Open(corpus_rows::CorpusPath("files", copy.file)));
  EXPECT_EQ(db.version, copy.version);
  size_t tables = 0;
  for (const auto& [name, inserts] : truth) {
    SCOPED_TRACE(name);
    long damaged = -1;
    const corpus_rows::TableRows got = db.Read(name, &damaged);
    ASSERT_FALSE(got.columns.empty()) << "table not in the catalog";
    ++tables;
    EXPECT_EQ(damaged, 0);
    std::vector<Row> want;
    for (const auto& ins : inserts) {
      Row r;
      for (const std::string& c : got.columns) {
        auto it = ins.values.find(c);
        r.push_back(it == ins.values.end() ? "?:column not in the script" : it->second);
        for (const Changed& ch : copy.changed)
          if (name == ch.table && r.back() == ch.truth_value) r.back() = ch.file_value;
      }
      want.push_back(std::move(r));
    }
    for (const Added& a : copy.added)
      if (name == a.table) want.push_back(a.values);
    EXPECT_EQ(got.rows.size(), want.size());
    std::vector<Row> missing, extra;
    corpus_rows::CompareRows(want, got.rows, missing, extra);
    for (size_t i = 0; i < std::min<size_t>(3, missing.size()); ++i) ADD_FAILURE() << "expected " << Show(missing[i]);
    for (size_t i = 0; i < std::min<size_t>(3, extra.size()); ++i) ADD_FAILURE() << "read " << Show(extra[i]);
  }
  EXPECT_EQ(tables, truth.size());
}

std::string CopyName(const testing::TestParamInfo<InstalledCopy>& info) {
  return "v" + std::to_string(info.param.version) + "_" + std::to_string(info.index);
}

class NorthwindValues : public testing::TestWithParam<InstalledCopy> {};

TEST_P(NorthwindValues, EveryInsertedValueComesBack) { ExpectInstalledRows(kNorthwindScript, GetParam(), 11); }

INSTANTIATE_TEST_SUITE_P(
    Corpus, NorthwindValues,
    testing::Values(InstalledCopy{"ahaoouba__sqldata__Data__northwnd.mdf", SV_2000},
                    InstalledCopy{"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__SamplesForChapter11And12_"
                                  "Samples_WebCh12.ZIP__Chapter12_WebCh12_App_Data_northwnd.mdf",
                                  SV_2005,
                                  // The book's update exercise left its mark on the Shippers page.
                                  {{"shippers", "s:Speedy Express", "s:Speedy Exprexx"}}},
                    InstalledCopy{"edwardyi__rentHouse__App_Data_NORTHWND.MDF", SV_2005},
                    InstalledCopy{"itsligo__sampledbs__northwnd.mdf", SV_2008},
                    InstalledCopy{"mikebrind__SessionShoppingCart__App_Data_NORTHWND.MDF", SV_2008}),
    CopyName);

// pubs: no 2000 data file of it exists in the corpus (only a 2012 backup besides these).
class PubsValues : public testing::TestWithParam<InstalledCopy> {};

TEST_P(PubsValues, EveryInsertedValueComesBack) { ExpectInstalledRows(kPubsScript, GetParam(), 11); }

INSTANTIATE_TEST_SUITE_P(
    Corpus, PubsValues,
    testing::Values(InstalledCopy{"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__WinCh13_Chapter13_"
                                  "WinChap13_WinChap13_pubs.mdf",
                                  SV_2005,
                                  {},
                                  // The book's exercise added a title: slot 0 of titles page 171 is a
                                  // live record (status 0x30), also in the title index (page 195).
                                  {{"titles",
                                    {"s:AA1234", "s:Book by Rick Dobson", "s:popular_comp", "NULL", "NULL",
                                     "NULL", "NULL", "NULL", "NULL", "d:2005-12-15 00:00:00.000"}}}},
                    InstalledCopy{"itsligo__sampledbs__pubs.mdf", SV_2008}),
    CopyName);

// The literals themselves, as the data scripts will carry them, for a few well-known
// values of the 2000 file.
TEST(NorthwindLiterals, ShippersOrdersProducts) {
  Database db;
  ASSERT_TRUE(db.Open(corpus_rows::CorpusPath("files", "ahaoouba__sqldata__Data__northwnd.mdf")));
  struct Want {
    const char* table;
    const char* key_column;
    const char* key;
    const char* column;
    const char* literal;
  } wants[] = {
      {"Shippers", "ShipperID", "1", "CompanyName", "N'Speedy Express'"},
      {"Shippers", "ShipperID", "3", "Phone", "N'(503) 555-9931'"},
      {"Categories", "CategoryID", "2", "CategoryName", "N'Condiments'"},
      {"Orders", "OrderID", "10248", "OrderDate", "'04/07/1996 00:00:00.000'"},
      {"Orders", "OrderID", "10248", "Freight", "32.38"},
      {"Orders", "OrderID", "10248", "ShipRegion", "NULL"},
      {"Orders", "OrderID", "10248", "ShipAddress", "N'59 rue de l''Abbaye'"},
      {"Products", "ProductID", "1", "UnitPrice", "18"},
      {"Products", "ProductID", "1", "Discontinued", "0"},
      {"Products", "ProductID", "5", "Discontinued", "1"},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(std::string(w.table) + "." + w.column);
    const Sysobject* t = db.FindTable(w.table);
    ASSERT_NE(t, nullptr);
    const Syscolumn* key = nullptr;
    const Syscolumn* col = nullptr;
    for (const Syscolumn* c : db.Columns(t->id)) {
      if (c->name == w.key_column) key = c;
      if (c->name == w.column) col = c;
    }
    ASSERT_NE(key, nullptr);
    ASSERT_NE(col, nullptr);
    std::vector<RecInfo> rows;
    db.reader->GetTableRows(t->id, rows);
    std::vector<uint8_t> page(8192);
    int found = 0;
    for (const RecInfo& ri : rows) {
      if (ri.Del_flag != 0) continue;
      ASSERT_EQ(db.reader->ReadPageByNumber(ri.page, page.data()), PageRead::kRead);
      const uint8_t* row = page.data() + ri.offset;
      const uint32_t len = static_cast<uint16_t>(ri.length);
      std::string text;
      std::u16string wide;
      int r = RenderFieldText(*db.reader, db.version, *key, page.data(), row, len, text, wide);
      ASSERT_EQ(r, 0);
      if (text != w.key) continue;
      ++found;
      r = RenderFieldText(*db.reader, db.version, *col, page.data(), row, len, text, wide);
      EXPECT_EQ(r, 0) << text;
      EXPECT_EQ(text, w.literal);
    }
    EXPECT_EQ(found, 1);
  }
}

}  // namespace
