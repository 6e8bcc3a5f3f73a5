// The reading of the install scripts: the rows and values the value tests hold the
// files against, checked on values known from the scripts themselves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/testkit/TruthRows.h"
#include "tests/testkit/CorpusRows.h"

namespace {

using Inserts = std::map<std::string, std::vector<truthrows::TruthInsert>>;

// Keys and values are written as the script reader returns them, with the kind in front: s: for
// text, n: for numbers, d: for dates, and a bare NULL. The key needs its prefix too, because Find
// compares whole strings.
struct KnownValue {
  const char* table;
  const char* key_column;
  std::string key;
  const char* column;
  std::string value;
};

// The one row of the table whose key column holds key; nullptr when not exactly one.
const truthrows::TruthInsert* Find(const Inserts& all, const KnownValue& k) {
  // The lookup is exact, so table and column names in the cases must be spelled as the reader
  // stores them, in lower case.
  auto t = all.find(k.table);
  if (t == all.end()) return nullptr;
  const truthrows::TruthInsert* found = nullptr;
  for (const auto& r : t->second) {
    auto v = r.values.find(k.key_column);
    // A row without the key column is passed over, not treated as an error.
    if (v == r.values.end() || v->second != k.key) continue;
    // A second match makes the key ambiguous. Returning nullptr then keeps a test from silently
    // checking whichever row came first.
    if (found != nullptr) return nullptr;
    found = &r;
  }
  // Points into all, so it is valid only as long as the caller keeps that map alive and unchanged.
  return found;
}

// ASSERT returns from this helper only. A missing row or column ends the list at that entry and
// the calling test goes on, while a wrong value is reported and the next entry is still checked.
void ExpectKnown(const Inserts& all, const std::vector<KnownValue>& known) {
  for (const KnownValue& k : known) {
    SCOPED_TRACE(std::string(k.table) + " " + k.key + " " + k.column);
    const truthrows::TruthInsert* r = Find(all, k);
    ASSERT_NE(r, nullptr) << "not exactly one row";
    auto v = r->values.find(k.column);
    ASSERT_NE(v, r->values.end());
    EXPECT_EQ(v->second, k.value);
  }
}

TEST(PubsInstallScript, RowsOfEveryTable) {
  const Inserts all =
      truthrows::ReadTruthInserts(corpus_rows::CorpusPath("truth", "itsligo__sampledbs__instpubs.sql"));
  const std::map<std::string, size_t> counts = {{"authors", 23}, {"publishers", 8}, {"pub_info", 8},
                                                {"titles", 18},  {"titleauthor", 25}, {"stores", 6},
                                                {"sales", 21},   {"roysched", 86},  {"discounts", 3},
                                                {"jobs", 14},    {"employee", 43}};
  // Equal table counts here, together with each name being found below, mean that the script
  // yields no table outside this list.
  ASSERT_EQ(all.size(), counts.size());
  for (const auto& [table, n] : counts) {
    auto it = all.find(table);
    ASSERT_NE(it, all.end()) << table;
    EXPECT_EQ(it->second.size(), n) << table;
  }
}

TEST(PubsInstallScript, ValuesAsTheDatabaseHoldsThem) {
  const Inserts all =
      truthrows::ReadTruthInserts(corpus_rows::CorpusPath("truth", "itsligo__sampledbs__instpubs.sql"));
  // Strings are compared exactly, padding included: UNDECIDED has 9 characters and gets 3 spaces
  // for char(12), business has 8 and gets 4. kAnyDate is compared as a plain string as well, so
  // the reader itself must return that marker for a getdate() default. Bytes above 0x7F are
  // expected as UTF-8: 0x81 becomes C2 81 and 0xFC becomes C3 BC.
  ExpectKnown(
      all,
      {
          // identity counted on
          {"jobs", "job_desc", "s:New Hire - Job not specified", "job_id", "n:1"},
          {"jobs", "job_desc", "s:Designer", "job_id", "n:14"},
          // left-out columns: default padded to char(12), getdate(), NULL
          {"titles", "title_id", "s:MC3026", "type", "s:UNDECIDED   "},
          {"titles", "title_id", "s:MC3026", "pubdate", truthrows::kAnyDate},
          {"titles", "title_id", "s:MC3026", "price", "NULL"},
          {"titles", "title_id", "s:PC9999", "type", "s:popular_comp"},
          {"titles", "title_id", "s:PC9999", "notes", "s:A must-read for computer conferencing."},
          // money, dates given as month/day/two-digit year, char padding
          {"titles", "title_id", "s:BU1032", "price", "n:19.99"},
          {"titles", "title_id", "s:BU1032", "pubdate", "d:1991-06-12 00:00:00.000"},
          {"titles", "title_id", "s:BU1032", "type", "s:business    "},
          {"titles", "title_id", "s:BU1032", "title", "s:The Busy Executive's Database Guide"},
          {"sales", "ord_num", "s:722a", "ord_date", "d:1994-09-13 00:00:00.000"},
          {"sales", "ord_num", "s:QA879.1", "ord_date", "d:1993-05-22 00:00:00.000"},
          {"employee", "emp_id", "s:F-C16315M", "minit", "s: "},
          {"employee", "emp_id", "s:PTC11962M", "hire_date", "d:1989-11-11 00:00:00.000"},
          // a bit given as 3
          {"authors", "au_id", "s:472-27-2349", "contract", "n:1"},
          // the single-byte script's 0x81 and 0xFC
          {"publishers", "pub_id", "s:9901", "city", "s:M\xc2\x81nchen"},
          {"publishers", "pub_id", "s:9901", "state", "NULL"},
          {"pub_info", "pub_id", "s:9901", "pr_info",
           "s:This is sample text data for GGG&G, publisher 9901 in the pubs database. GGG&G is located in "
           "M\xc3\xbcnchen, Germany."},
          {"discounts", "discounttype", "s:Initial Customer", "discount", "n:10.5"},
          {"discounts", "discounttype", "s:Initial Customer", "stor_id", "NULL"},
      });
}

TEST(NorthwindInstallScript, ValuesAsTheDatabaseHoldsThem) {
  const Inserts all =
      truthrows::ReadTruthInserts(corpus_rows::CorpusPath("truth", "itsligo__sampledbs__Northwind_Script.sql"));
  // The address checks that a line break inside a string literal survives as CR LF, and the ship
  // address that an apostrophe comes back single.
  ExpectKnown(all, {
                       {"employees", "employeeid", "n:1", "address", "s:507 - 20th Ave. E.\r\nApt. 2A"},
                       {"employees", "employeeid", "n:1", "birthdate", "d:1948-12-08 00:00:00.000"},
                       {"employees", "employeeid", "n:5", "region", "NULL"},
                       {"orders", "orderid", "n:10248", "freight", "n:32.38"},
                       {"orders", "orderid", "n:10248", "shipaddress", "s:59 rue de l'Abbaye"},
                       {"customers", "customerid", "s:ALFKI", "companyname", "s:Alfreds Futterkiste"},
                   });
}

// The forms the sample scripts do not use but a script may: defaults added by ALTER
// TABLE, the DEFAULT keyword, explicit identity values, ISO and compact dates, times.
TEST(InstallScriptForms, DefaultsIdentityAndDates) {
  // The process id keeps test processes running side by side from writing the same file.
  const std::string path = testing::TempDir() + "truth_forms_" + std::to_string(::getpid()) + ".sql";
  {
    // Binary mode keeps the CR LF pairs as written on every platform. The stream lives in its own
    // block so that it is closed, and its content written out, before the file is read.
    std::ofstream f(path, std::ios::binary);
    // The first insert names no columns, so its four values go to c, d, b and v, and the identity
    // column id is skipped. The second gives id itself, and the third leaves it out again. All
    // three spellings of the table must be gathered under the name t.
    f << "CREATE TABLE [dbo].[t](\r\n"
         "\t[id] [int] IDENTITY(100,5) NOT NULL,\r\n"
         "\t[c] [nchar](3) NULL,\r\n"
         "\t[d] [datetime] NOT NULL,\r\n"
         "\t[b] [bit] NULL,\r\n"
         "\t[v] [varchar](10) NULL CONSTRAINT [DF_v] DEFAULT ('dv'))\r\n"
         "GO\r\n"
         "ALTER TABLE [dbo].[t] ADD  CONSTRAINT [DF_c]  DEFAULT (N'x') FOR [c]\r\n"
         "GO\r\n"
         "insert t values (N'ab', '2001-02-03 04:05:06.007', 5, DEFAULT)\r\n"
         "INSERT [dbo].[t] ([id], [d]) VALUES (200, '20010203')\r\n"
         "insert t (d, b) values ('12/31/1999 23:59', 0)\r\n";
  }
  const Inserts all = truthrows::ReadTruthInserts(path);
  // Removed before the first assertion, so a failing check does not leave the file behind.
  std::remove(path.c_str());
  auto it = all.find("t");
  ASSERT_NE(it, all.end());
  // Fatal on purpose: the loop below indexes the rows by position and needs all three.
  ASSERT_EQ(it->second.size(), 3u);
  // In the order id, c, d, b, v. The first id is the seed 100, and after the explicit 200 the
  // third row gets 200 + 5 = 205. N'ab' is padded to three characters, the bit given as 5 becomes
  // 1, and b without a value or default is NULL.
  const std::vector<std::vector<std::string>> want = {
      {"n:100", "s:ab ", "d:2001-02-03 04:05:06.007", "n:1", "s:dv"},
      {"n:200", "s:x  ", "d:2001-02-03 00:00:00.000", "NULL", "s:dv"},
      {"n:205", "s:x  ", "d:1999-12-31 23:59:00.000", "n:0", "s:dv"},
  };
  for (size_t r = 0; r < want.size(); ++r) {
    SCOPED_TRACE(r);
    const auto& v = it->second[r].values;
    const char* const columns[] = {"id", "c", "d", "b", "v"};
    for (size_t k = 0; k < 5; ++k) {
      auto f = v.find(columns[k]);
      ASSERT_NE(f, v.end()) << columns[k];
      EXPECT_EQ(f->second, want[r][k]) << columns[k];
    }
  }
}

TEST(InstallScriptForms, WildcardDateMatchesOnlyDates) {
  std::vector<truthrows::Row> missing, extra;
  // The two lists hold the same rows in different order, and the wildcard stands against a real
  // date. Nothing may be left over on either side.
  truthrows::CompareRows({{"s:a", truthrows::kAnyDate}, {"s:b", "n:1"}},
                         {{"s:b", "n:1"}, {"s:a", "d:2010-02-14 16:30:50.373"}}, missing, extra);
  EXPECT_TRUE(missing.empty());
  EXPECT_TRUE(extra.empty());
  // The text 2010 looks like a year but is tagged s:, so the wildcard refuses it. The pair then
  // counts on both sides, once as missing and once as extra.
  truthrows::CompareRows({{"s:a", truthrows::kAnyDate}}, {{"s:a", "s:2010"}}, missing, extra);
  EXPECT_EQ(missing.size(), 1u);
  EXPECT_EQ(extra.size(), 1u);
}

}  // namespace
