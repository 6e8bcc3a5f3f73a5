// Real Northwind and pubs files whose text pages were damaged at random in the bytes
// that describe the values (page headers, slot arrays, the headers of text records), not
// in the value bytes themselves. A value is then either assembled exactly as the install
// script put it in or reported damaged: every row of the tables is written once, to the
// data scripts or bulk-copy files with its install-script values, or to corrupted.sql.
// AddressSanitizer watches every read the large-value readers make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "format/PageFormat.h"
#include "tests/testkit/RecoveredOutput.h"
#include "tools/pagebuilder/PageBuilder.h"
#include "tests/testkit/TruthRows.h"

namespace {


struct DamagedCopy {
  const char* file;
  const char* script;
  std::vector<std::pair<const char*, const char*>> tables;   // table, key column
  std::vector<const char*> large_columns;
};

std::string Corpus(const std::string& kind, const std::string& name) {
  return std::string(TLX_CORPUS_DIR) + "/" + kind + "/" + name;
}

fixture::Bytes ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return fixture::Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

uint16_t U16(const fixture::Bytes& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Damages `hits` describing bytes of the file's text pages (page type 3); returns how
// many text pages the file has.
size_t DamageTextPages(fixture::Bytes& file, std::mt19937& rng, size_t hits) {
  // Record places are taken from the undamaged pages: a slot entry damaged first must
  // not lead a later hit into the value bytes.
  const fixture::Bytes original = file;
  std::vector<size_t> text_pages;
  for (size_t p = 0; (p + 1) * size_t{kPageSize} <= file.size(); ++p)
    if (file[p * kPageSize] == 1 && file[p * kPageSize + 1] == 3) text_pages.push_back(p);
  if (text_pages.empty()) return 0;
  for (size_t i = 0; i < hits; ++i) {
    const size_t base = text_pages[rng() % text_pages.size()] * kPageSize;
    size_t at = 0;
    switch (rng() % 3) {
      case 0:   // page header, keeping the page type (so the page stays a text page) and
                // the torn-page flag and bits (which rewrite bytes inside the values)
        do at = 2 + rng() % 94;
        while (at == 4 || at == 5 || (at >= 60 && at < 64));
        break;
      case 1: {   // slot array
        const size_t entries = std::min<size_t>(U16(original, base + 22), 4);
        if (entries == 0) continue;
        at = kPageSize - 1 - rng() % (2 * entries);
        break;
      }
      default: {   // header of a record the slot array names: status, length, identifier, type
        // As the readers see the page: with the bits torn-page detection kept put back.
        uint8_t page[kPageSize];
        std::memcpy(page, original.data() + base, kPageSize);
        if (U16(original, base + 4) & 0x0100) RepairTornBits(page);
        const uint16_t slots = PageHeader(page).slot_count();
        // A slot count past the slot array may pick a word of the header, or no place at all.
        const uint16_t off =
            slots ? ReadPageU16(page, kPageSize - 2 - 2 * (rng() % slots)).value_or(0) : 0;
        if (off < 96 || off + 14u > kPageSize) continue;
        at = off + rng() % 14;
        break;
      }
    }
    file[base + at] = static_cast<uint8_t>(rng());
  }
  return text_pages.size();
}

class DamagedTextPages : public testing::TestWithParam<DamagedCopy> {};

TEST_P(DamagedTextPages, ValuesComeBackExactOrDamaged) {
  const DamagedCopy& copy = GetParam();
  const auto truth = truthrows::ReadTruthInserts(Corpus("truth", copy.script));
  ASSERT_FALSE(truth.empty());
  const fixture::Bytes original = ReadAll(Corpus("files", copy.file));
  ASSERT_GT(original.size(), 16 * kPageSize);
  std::mt19937 rng(1215);
  size_t damaged_rows = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fixture::Bytes file = original;
    ASSERT_GT(DamageTextPages(file, rng, 40 + 80 * static_cast<size_t>(round)), 0u);
    fixture::TempFile damaged(file);
    const lvtruth::RecoveredOutput out = lvtruth::RecoverAndRead(damaged.path());
    for (const auto& [table, key] : copy.tables) {
      SCOPED_TRACE(table);
      auto tr = truth.find(table);
      ASSERT_NE(tr, truth.end());
      std::map<std::string, const truthrows::TruthInsert*> by_key;
      for (const auto& ins : tr->second) by_key[ins.values.at(key)] = &ins;
      const auto rows = out.rows.find(table);
      const size_t written = rows == out.rows.end() ? 0 : rows->second.size();
      const auto d = out.damaged.find(table);
      const size_t in_corrupted = d == out.damaged.end() ? 0 : d->second;
      damaged_rows += in_corrupted;
      // Text pages hold no rows: every row is listed, and lands in exactly one place.
      EXPECT_EQ(written + in_corrupted, tr->second.size());
      if (rows == out.rows.end()) continue;
      for (const lvtruth::OutputRow& r : rows->second) {
        auto k = r.values.find(key);
        ASSERT_NE(k, r.values.end());
        auto want = by_key.find(k->second);
        ASSERT_NE(want, by_key.end()) << "row " << k->second << " is not in the install script";
        for (const char* column : copy.large_columns) {
          auto have = r.values.find(column);
          auto expected = want->second->values.find(column);
          if (have == r.values.end() || expected == want->second->values.end()) continue;
          if (have->second == expected->second) continue;
          const std::string& a = expected->second;
          const std::string& b = have->second;
          size_t i = 0;
          while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
          ADD_FAILURE() << column << " of row " << k->second << " in " << r.file
                        << " differs from the install script: " << b.size() << " characters for " << a.size()
                        << ", first difference at " << i;
        }
      }
    }
  }
  // The damage reached the values: some rows were reported damaged.
  EXPECT_GT(damaged_rows, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, DamagedTextPages,
    testing::Values(
        DamagedCopy{"ahaoouba__sqldata__Data__northwnd.mdf",
                    "itsligo__sampledbs__Northwind_Script.sql",
                    {{"categories", "categoryid"}, {"employees", "employeeid"}},
                    {"description", "picture", "photo", "notes"}},
        DamagedCopy{"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__SamplesForChapter11And12_Samples_"
                    "WebCh12.ZIP__Chapter12_WebCh12_App_Data_northwnd.mdf",
                    "itsligo__sampledbs__Northwind_Script.sql",
                    {{"categories", "categoryid"}, {"employees", "employeeid"}},
                    {"description", "picture", "photo", "notes"}},
        DamagedCopy{"itsligo__sampledbs__pubs.mdf",
                    "itsligo__sampledbs__instpubs.sql",
                    {{"pub_info", "pub_id"}},
                    {"logo", "pr_info"}}),
    [](const testing::TestParamInfo<DamagedCopy>& info) { return "file" + std::to_string(info.index); });

}  // namespace

namespace {

// Data pages damaged anywhere, rows and their large-value pointers included: the run
// ends, and every script it writes reads back whole (statements that name as many
// values as columns, bulk-copy lines of the table's width, UTF-16 with its mark).
class DamagedDataPages : public testing::TestWithParam<const char*> {};

TEST_P(DamagedDataPages, RunEndsWithReadableScripts) {
  const fixture::Bytes original = ReadAll(Corpus("files", GetParam()));
  ASSERT_GT(original.size(), 16 * kPageSize);
  std::vector<size_t> data_pages;
  for (size_t p = 16; (p + 1) * size_t{kPageSize} <= original.size(); ++p)
    if (original[p * kPageSize] == 1 && original[p * kPageSize + 1] == 1) data_pages.push_back(p);
  ASSERT_FALSE(data_pages.empty());
  std::mt19937 rng(201);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    fixture::Bytes file = original;
    for (int i = 0; i < 100 + 200 * round; ++i)
      file[data_pages[rng() % data_pages.size()] * kPageSize + 96 + rng() % (kPageSize - 96)] =
          static_cast<uint8_t>(rng());
    fixture::TempFile damaged(file);
    const lvtruth::RecoveredOutput out = lvtruth::RecoverAndRead(damaged.path());
    for (const std::string& p : out.problems) ADD_FAILURE() << p;
    // Rows of pages that fail their checksum are kept in corrupted.sql.
    EXPECT_FALSE(out.rows.empty() && out.damaged.empty()) << "nothing recovered";
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamagedDataPages,
                         testing::Values("ahaoouba__sqldata__Data__northwnd.mdf", "itsligo__sampledbs__pubs.mdf",
                                         "mikebrind__SessionShoppingCart__App_Data_NORTHWND.MDF"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return "file" + std::to_string(info.index);
                         });

}  // namespace
