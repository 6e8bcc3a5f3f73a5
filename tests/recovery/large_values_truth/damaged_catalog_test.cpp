// Real Northwind and pubs files with a share of their catalog pages zeroed (fixed
// seeds) and every user data page intact, recovered with the default settings: the
// text values of the install script must come back (under whatever table and column
// names), and no row of a table whose catalog survived may change.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "format/PageFormat.h"
#include "tests/testkit/RecoveredOutput.h"
#include "tests/testkit/ScopedSettings.h"
#include "api/tlxdll.h"
#include "tests/testkit/ScriptChecker.h"
#include "tests/testkit/TruthRows.h"
#include "tools/pagebuilder/PageBuilder.h"

namespace {

const char* const kNorthwind = "itsligo__sampledbs__Northwind_Script.sql";
const char* const kPubs = "itsligo__sampledbs__instpubs.sql";

struct DamageCase {
  const char* file;
  const char* script;
  bool later_server;   // 2005 and later: catalog pages are those of the system allocation units
};

std::string Corpus(const std::string& kind, const std::string& name) {
  return std::string(TLX_CORPUS_DIR) + "/" + kind + "/" + name;
}

fixture::Bytes ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return fixture::Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

uint32_t U32(const fixture::Bytes& b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

// Pages of the catalog's own tables: data, index and text pages of objects 1-99 in a
// 7.0/2000 file; of the system allocation units (index id below 256) in a later one.
std::vector<size_t> CatalogPages(const fixture::Bytes& file, bool later_server) {
  std::vector<size_t> pages;
  for (size_t p = 16; (p + 1) * size_t{kPageSize} <= file.size(); ++p) {
    const size_t base = p * kPageSize;
    const uint8_t type = file[base + 1];
    if (type < 1 || type > 4) continue;
    const uint32_t object = U32(file, base + 24);
    const uint32_t index = file[base + 6] | (uint32_t(file[base + 7]) << 8);
    // Pages that a database brought from 2000 keeps for its user tables carry index id 0
    // and the table's own id (above 100) also in a later file.
    const bool system = object >= 1 && object <= 99 && (!later_server || index < 256);
    if (system) pages.push_back(p);
  }
  return pages;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

size_t Utf8Length(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

using TableRows = std::multiset<std::map<std::string, std::string>>;

std::map<std::string, TableRows> RowsByTable(const lvtruth::RecoveredOutput& out) {
  std::map<std::string, TableRows> rows;
  for (const auto& [table, list] : out.rows)
    for (const auto& r : list) rows[table].insert(r.values);
  return rows;
}

// The install script's text values of four characters or more, one per row and column.
std::vector<std::string> TextValues(const char* script) {
  std::vector<std::string> wanted;
  for (const auto& [table, inserts] : truthrows::ReadTruthInserts(Corpus("truth", script)))
    for (const auto& row : inserts)
      for (const auto& [column, value] : row.values)
        if (value.rfind("s:", 0) == 0 && Utf8Length(TrimRight(value.substr(2))) >= 4)
          wanted.push_back(TrimRight(value.substr(2)));
  return wanted;
}

// How many of the wanted values the output holds, as a value or inside one (text columns
// next to each other can come back as one).
size_t FoundIn(const lvtruth::RecoveredOutput& out, const std::vector<std::string>& wanted) {
  std::set<std::string> exact;
  std::string all;
  for (const auto& [table, rows] : out.rows)
    for (const auto& r : rows)
      for (const auto& [column, value] : r.values)
        if (value.rfind("s:", 0) == 0) {
          exact.insert(TrimRight(value.substr(2)));
          all += value.substr(2);
          all += '\x01';
        }
  size_t found = 0;
  for (const std::string& w : wanted)
    if (exact.count(w) || all.find(w) != std::string::npos) ++found;
  return found;
}

void PutU16(fixture::Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

class DamagedCatalog : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedCatalog, TextValuesComeBackAndSurvivingTablesStayAsTheyWere) {
  const DamageCase& c = GetParam();
  const fixture::Bytes original = ReadAll(Corpus("files", c.file));
  ASSERT_GT(original.size(), 16 * size_t{kPageSize});
  const std::vector<size_t> catalog = CatalogPages(original, c.later_server);
  ASSERT_GT(catalog.size(), 10u);

  const std::vector<std::string> wanted = TextValues(c.script);
  ASSERT_GT(wanted.size(), 100u);

  fixture::TempFile healthy_copy(original);
  const lvtruth::RecoveredOutput healthy = lvtruth::RecoverAndRead(healthy_copy.path());
  ASSERT_TRUE(healthy.problems.empty());
  const std::map<std::string, TableRows> healthy_rows = RowsByTable(healthy);

  size_t guessed_total = 0;
  for (const auto& [percent, seed] : std::vector<std::pair<int, uint32_t>>{{10, 1}, {10, 2}, {25, 1}, {25, 2}, {50, 1}, {50, 2}}) {
    SCOPED_TRACE(std::to_string(percent) + "% of the catalog pages zeroed, seed " + std::to_string(seed));
    std::vector<size_t> hit = catalog;
    std::mt19937 rng(static_cast<uint32_t>(1000 * seed + static_cast<uint32_t>(percent)));
    std::shuffle(hit.begin(), hit.end(), rng);
    hit.resize(hit.size() * static_cast<size_t>(percent) / 100);
    fixture::Bytes file = original;
    for (size_t p : hit) std::fill(file.begin() + static_cast<std::ptrdiff_t>(p * kPageSize),
                                   file.begin() + static_cast<std::ptrdiff_t>((p + 1) * kPageSize), 0);
    fixture::TempFile damaged(file);
    const lvtruth::RecoveredOutput out = lvtruth::RecoverAndRead(damaged.path());

    const size_t found = FoundIn(out, wanted);
    const double share = 100.0 * static_cast<double>(found) / static_cast<double>(wanted.size());
    size_t guessed = 0;   // tables whose columns were guessed (generated column names)
    for (const auto& [table, rows] : out.rows)
      if (!rows.empty() && rows.front().values.count("field_1")) ++guessed;
    guessed_total += guessed;
    std::printf("[ figures  ] %s: %d%% of %zu catalog pages zeroed (seed %u): %zu of %zu text values (%.1f%%), %zu"
                " tables with guessed columns\n", c.file, percent, catalog.size(), seed, found, wanted.size(), share,
                guessed);
    EXPECT_GE(share, 95.0);

    // A table whose catalog survived (its name and columns as in the healthy run) keeps
    // every row exactly.
    for (const auto& [table, rows] : RowsByTable(out)) {
      const auto h = healthy_rows.find(table);
      if (h == healthy_rows.end() || rows.empty() || h->second.empty()) continue;
      std::set<std::string> cols_now, cols_then;
      for (const auto& kv : *rows.begin()) cols_now.insert(kv.first);
      for (const auto& kv : *h->second.begin()) cols_then.insert(kv.first);
      if (cols_now != cols_then) continue;
      std::string first_changed;
      for (const auto& r : rows)
        if (!h->second.count(r)) {
          for (const auto& [column, value] : r) first_changed += column + "=" + value + " ";
          break;
        }
      EXPECT_TRUE(rows == h->second) << table << ": " << rows.size() << " rows for " << h->second.size() << "; "
                                     << first_changed;
    }
  }
  // The damage reached tables: some came back only through their guessed columns.
  EXPECT_GT(guessed_total, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, DamagedCatalog,
    testing::Values(
        DamageCase{"ahaoouba__sqldata__Data__northwnd.mdf", kNorthwind, false},
        DamageCase{"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__SamplesForChapter11And12_Samples_"
                   "WebCh12.ZIP__Chapter12_WebCh12_App_Data_northwnd.mdf",
                   kNorthwind, true},
        DamageCase{"edwardyi__rentHouse__App_Data_NORTHWND.MDF", kNorthwind, true},
        DamageCase{"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__WinCh13_Chapter13_WinChap13_WinChap13_"
                   "pubs.mdf",
                   kPubs, true},
        DamageCase{"itsligo__sampledbs__northwnd.mdf", kNorthwind, true},
        DamageCase{"itsligo__sampledbs__pubs.mdf", kPubs, true}),
    [](const testing::TestParamInfo<DamageCase>& info) { return "file" + std::to_string(info.index); });

}  // namespace

namespace {

// A secondary file whose primary file is lost: pubs as 2008 wrote it, made into file 3
// of a set, without its boot page and without the catalog (which lives in the primary
// file). Two pages of another file are copied in: one naming another file, one naming
// another page. The forced versions find no catalog; the rows come back through the
// guessed columns, and the copied pages are kept apart.
TEST(SecondaryFileAlone, RowsComeBackWithoutTheCatalogAndForeignPagesAreKeptApart) {
  fixture::Bytes file = ReadAll(Corpus("files", "itsligo__sampledbs__pubs.mdf"));
  ASSERT_GT(file.size(), 200 * size_t{kPageSize});
  std::vector<size_t> data_pages;
  for (size_t p = 0; (p + 1) * size_t{kPageSize} <= file.size(); ++p) {
    const size_t base = p * kPageSize;
    if (file[base] != 1) continue;
    const uint8_t type = file[base + 1];
    const uint32_t object = U32(file, base + 24);
    const uint32_t index = file[base + 6] | (uint32_t(file[base + 7]) << 8);
    if (p == 9 || (type >= 1 && type <= 4 && object >= 1 && object <= 99 && index < 256)) {
      std::fill(file.begin() + static_cast<std::ptrdiff_t>(base), file.begin() + static_cast<std::ptrdiff_t>(base + kPageSize), 0);
      continue;
    }
    PutU16(file, base + 36, 3);
    if (type == 1 && index == 256) data_pages.push_back(p);
  }
  ASSERT_GE(data_pages.size(), 2u);
  // Free pages at the end of the file receive the copies.
  size_t free_page = file.size() / kPageSize - 1;
  while (free_page > 0 && file[free_page * kPageSize] != 0) --free_page;
  ASSERT_GT(free_page, data_pages.back());
  const size_t other_file = free_page, other_page = free_page - 1;
  ASSERT_EQ(file[other_page * kPageSize], 0);
  for (size_t target : {other_file, other_page})
    std::copy(file.begin() + static_cast<std::ptrdiff_t>(data_pages[0] * kPageSize),
              file.begin() + static_cast<std::ptrdiff_t>((data_pages[0] + 1) * kPageSize),
              file.begin() + static_cast<std::ptrdiff_t>(target * kPageSize));
  // The pages now name file 3: their checksums are made anew, as the server would have
  // written them in a file of that number.
  auto reseal = [](fixture::Bytes& f) {
    for (size_t base = 0; base + kPageSize <= f.size(); base += kPageSize)
      if (f[base] == 1 && (f[base + 5] & 0x02) != 0) {
        const uint32_t sum = PageChecksum(f.data() + base);
        for (int k = 0; k < 4; ++k) f[base + 60 + k] = static_cast<uint8_t>(sum >> (8 * k));
      }
  };
  reseal(file);
  fixture::TempFile without_copies(file);
  const lvtruth::RecoveredOutput plain = lvtruth::RecoverAndRead(without_copies.path());
  PutU16(file, other_file * kPageSize + 32, static_cast<uint16_t>(other_file));
  PutU16(file, other_file * kPageSize + 36, 4);   // page of file 4 at its own number
  // Each copy differs from the page it was made from and from the other (not a repeat of
  // a listed page), and the free-space map marks both allocated, as stale pages of another
  // database inside this file's allocated extents would be.
  file[other_file * kPageSize + 96 + 4] ^= 0x5A;
  file[other_page * kPageSize + 96 + 4] ^= 0xA5;
  for (size_t target : {other_file, other_page}) file[kPageSize + 100 + target] |= 0x40;
  reseal(file);  // sound pages in every check but their place

  fixture::TempFile secondary(file);
  const lvtruth::RecoveredOutput out = lvtruth::RecoverAndRead(secondary.path());
  EXPECT_EQ(out.result, 0);
  const std::vector<std::string> wanted = TextValues(kPubs);
  const size_t found = FoundIn(out, wanted);
  std::printf("[ figures  ] pubs 2008 as a secondary file alone: %zu of %zu text values\n", found, wanted.size());
  EXPECT_GE(100.0 * static_cast<double>(found) / static_cast<double>(wanted.size()), 95.0);
  // The copied pages add no row. (Besides pubs's 255 rows the file holds the rows of a
  // table of the server's own that the catalog would have left aside.)
  size_t rows = 0, rows_plain = 0;
  for (const auto& [table, list] : out.rows) rows += list.size();
  for (const auto& [table, list] : plain.rows) rows_plain += list.size();
  EXPECT_GE(rows_plain, 255u);
  EXPECT_EQ(rows, rows_plain);
}

}  // namespace

namespace {

// Files that are no database: the forced version attempts that follow a failed
// detection must not make tables of them from bytes that only look like rows. Random
// bytes and a web page end as nothing recovered; a backup's pages lie in the file at
// places their headers do not name, and whatever the backup reader makes of it, no
// guessed table comes out.
TEST(NotADatabase, NoTableIsGuessedFromBytesThatAreNoDatabase) {
  namespace fs = std::filesystem;
  fixture::Bytes random(3u << 20);
  std::mt19937 rng(77);
  for (auto& b : random) b = static_cast<uint8_t>(rng());
  // Every 8 KiB block starts like a data page of a user table.
  for (size_t at = 0; at + kPageSize <= random.size(); at += kPageSize) {
    random[at] = 1;
    random[at + 1] = 1;
  }
  fixture::TempFile random_file(random);
  struct Case {
    std::string what, path;
    bool nothing;   // no database and no backup: exit -3
  };
  const Case cases[] = {
      {"random bytes", random_file.path(), true},
      {"a web page named .mdf", Corpus("files", "Jalen-Wanda__Nexified_Backend__App_Data_Database1.mdf"), true},
      {"a 2000 backup", Corpus("files", "Apress__developing-.net-enterprise-apps__Source_Code_Part_III__Database_Backup__IssueTracker"),
       false},
      {"a 2008 backup", Corpus("files", "mikhailtarrasov__SalesReport__Northwind.bak"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = fs::temp_directory_path() / ("tlx_not_a_database_" + std::to_string(::getpid()));
    fs::remove_all(target);
    fs::create_directories(target);
    const int result = FileRecover(c.path.c_str(), target.c_str(), "", nullptr, nullptr, 0, nullptr);
    if (c.nothing) {
      EXPECT_EQ(result, -3);
    }
    for (const auto& e : fs::recursive_directory_iterator(target)) {
      if (e.path().extension() != ".sql") continue;
      const std::string text = scriptcheck::ReadScriptText(e.path().string());
      EXPECT_EQ(text.find("[table_"), std::string::npos) << e.path();
      EXPECT_EQ(text.find("[ADD_TAB_"), std::string::npos) << e.path();
      if (c.nothing) {
        EXPECT_EQ(text.find("INSERT ["), std::string::npos) << e.path();
      }
    }
    fs::remove_all(target);
  }
}

}  // namespace

namespace {

// Northwind as 2008 wrote it without the data pages of the objects table: the allocation
// units still lead to the tables' object ids, and the index of the objects table by name
// still lists every table. The tables come back under their own names with their rows.
TEST(ObjectRowsLost, TablesAreNamedFromTheIndexPagesOfTheObjectsTable) {
  fixture::Bytes file = ReadAll(Corpus("files", "itsligo__sampledbs__northwnd.mdf"));
  size_t zeroed = 0;
  for (size_t p = 0; (p + 1) * size_t{kPageSize} <= file.size(); ++p) {
    const size_t base = p * kPageSize;
    const uint32_t index = file[base + 6] | (uint32_t(file[base + 7]) << 8);
    if (file[base] == 1 && file[base + 1] == 1 && U32(file, base + 24) == 34 && index < 256) {
      std::fill(file.begin() + static_cast<std::ptrdiff_t>(base), file.begin() + static_cast<std::ptrdiff_t>(base + kPageSize), 0);
      ++zeroed;
    }
  }
  ASSERT_GT(zeroed, 0u);
  fixture::TempFile damaged(file);
  const lvtruth::RecoveredOutput out = lvtruth::RecoverAndRead(damaged.path());
  for (const char* table : {"categories", "customers", "employees", "order details", "orders", "products", "region",
                            "shippers", "suppliers", "territories", "employeeterritories"}) {
    const auto it = out.rows.find(table);
    EXPECT_TRUE(it != out.rows.end() && !it->second.empty()) << table;
  }
  const std::vector<std::string> wanted = TextValues(kNorthwind);
  EXPECT_GE(100.0 * static_cast<double>(FoundIn(out, wanted)) / static_cast<double>(wanted.size()), 95.0);
}

}  // namespace

namespace {

// Northwind as 2000 wrote it with its whole catalog lost (every page of objects 1-99
// zeroed). Customers' live pages repeat the rows of older copies in extents the database
// freed before: the copies the allocation map owns are the ones read, so Customers comes
// back with its 91 rows, and the text values of the other tables with it.
TEST(WholeCatalogLost, RepeatedRowsAreReadFromTheAllocatedCopyAndEveryTableComesBack) {
  const fixture::Bytes original = ReadAll(Corpus("files", "ahaoouba__sqldata__Data__northwnd.mdf"));
  fixture::Bytes file = original;
  for (size_t p : CatalogPages(original, false))
    std::fill(file.begin() + static_cast<std::ptrdiff_t>(p * kPageSize),
              file.begin() + static_cast<std::ptrdiff_t>((p + 1) * kPageSize), 0);
  fixture::TempFile damaged(file);
  const lvtruth::RecoveredOutput out = lvtruth::RecoverAndRead(damaged.path());

  const auto truth = truthrows::ReadTruthInserts(Corpus("truth", kNorthwind));
  const auto customers = truth.find("customers");
  ASSERT_TRUE(customers != truth.end());
  ASSERT_EQ(customers->second.size(), 91u);
  // The table whose rows hold the customers' company names, under whatever names.
  size_t best = 0, rows_of_best = 0;
  for (const auto& [table, rows] : out.rows) {
    std::string all;
    for (const auto& r : rows)
      for (const auto& [column, value] : r.values) all += value + '\x01';
    size_t names = 0;
    for (const auto& row : customers->second) {
      const auto name = row.values.find("companyname");
      if (name != row.values.end() && all.find(TrimRight(name->second.substr(2))) != std::string::npos) ++names;
    }
    if (names > best) {
      best = names;
      rows_of_best = rows.size();
    }
  }
  EXPECT_EQ(best, 91u);
  EXPECT_EQ(rows_of_best, 91u);

  const std::vector<std::string> wanted = TextValues(kNorthwind);
  const size_t found = FoundIn(out, wanted);
  const double share = 100.0 * static_cast<double>(found) / static_cast<double>(wanted.size());
  std::printf("[ figures  ] Northwind 2000, whole catalog lost: %zu of %zu text values (%.1f%%)\n", found, wanted.size(),
              share);
  EXPECT_GE(share, 95.0);
}

}  // namespace

namespace {

struct ColumnIndexCase {
  const char* file;
  size_t named_columns;   // text columns at least named from the index pages
};

// The text values of one column, as the rows give them: trimmed, without the zero bytes
// that a two-byte text read byte by byte shows, empty ones (NULL) left out.
std::multiset<std::string> TextsOf(const std::vector<lvtruth::OutputRow>& rows, const std::string& column) {
  std::multiset<std::string> texts;
  for (const auto& r : rows) {
    const auto v = r.values.find(column);
    if (v == r.values.end() || v->second.rfind("s:", 0) != 0) continue;
    std::string t = v->second.substr(2);
    t.erase(std::remove(t.begin(), t.end(), '\0'), t.end());
    t = TrimRight(t);
    if (!t.empty()) texts.insert(t);
  }
  return texts;
}

class ColumnRowsLost : public testing::TestWithParam<ColumnIndexCase> {};

// 2005 and 2008 files without the data pages of the columns table: the index of that
// table by name still holds every column's object id, column id and name, and the
// rowset columns still give each column its place in the row. A guessed column that
// covers exactly one column's place comes back under that column's name, holding what
// that column holds in the undamaged file; none gets a name that is not its own.
TEST_P(ColumnRowsLost, GuessedColumnsAreNamedFromTheIndexPagesOfTheColumnsTable) {
  const ColumnIndexCase& c = GetParam();
  fixture::Bytes file = ReadAll(Corpus("files", c.file));
  fixture::TempFile healthy_copy(file);
  const lvtruth::RecoveredOutput healthy = lvtruth::RecoverAndRead(healthy_copy.path());
  size_t zeroed = 0;
  for (size_t p = 0; (p + 1) * size_t{kPageSize} <= file.size(); ++p) {
    const size_t base = p * kPageSize;
    const uint32_t index = file[base + 6] | (uint32_t(file[base + 7]) << 8);
    if (file[base] == 1 && file[base + 1] == 1 && U32(file, base + 24) == 41 && index < 256) {
      std::fill(file.begin() + static_cast<std::ptrdiff_t>(base), file.begin() + static_cast<std::ptrdiff_t>(base + kPageSize), 0);
      ++zeroed;
    }
  }
  ASSERT_GT(zeroed, 0u);
  fixture::TempFile damaged(file);
  const lvtruth::RecoveredOutput out = lvtruth::RecoverAndRead(damaged.path());

  size_t named = 0, guessed = 0;
  for (const auto& [table, rows] : out.rows) {
    if (rows.empty()) continue;
    const auto before = healthy.rows.find(table);
    ASSERT_TRUE(before != healthy.rows.end()) << table;
    for (const auto& [column, first] : rows.front().values) {
      if (column.rfind("field_", 0) == 0) {
        ++guessed;
        continue;
      }
      EXPECT_TRUE(before->second.front().values.count(column)) << table << "." << column;
      // Numbers and dates may be written otherwise under a guessed type (a date the
      // guessed column cannot tell from NULL, say): the text columns are compared. Rows
      // the guessed types reject go to corrupted.sql, so the damaged run may hold fewer.
      const std::multiset<std::string> now = TextsOf(rows, column), then = TextsOf(before->second, column);
      static const std::regex date(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3})");
      if (now.empty() || then.empty() || std::regex_match(*then.begin(), date)) continue;
      size_t kept = 0;
      for (const std::string& t : now) {
        EXPECT_TRUE(then.count(t) >= now.count(t)) << table << "." << column << ": " << t;
        kept += then.count(t) != 0;
      }
      EXPECT_GE(100 * kept, 95 * then.size()) << table << "." << column;
      ++named;
    }
  }
  std::printf("[ figures  ] %s without its column rows: %zu text columns named from the index, %zu left guessed\n", c.file,
              named, guessed);
  EXPECT_GE(named, c.named_columns);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, ColumnRowsLost,
    testing::Values(ColumnIndexCase{"itsligo__sampledbs__northwnd.mdf", 40},
                    ColumnIndexCase{"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__WinCh13_Chapter13_"
                                    "WinChap13_WinChap13_pubs.mdf",
                                    20},
                    ColumnIndexCase{"itsligo__sampledbs__pubs.mdf", 20}),
    [](const testing::TestParamInfo<ColumnIndexCase>& info) { return "file" + std::to_string(info.index); });

}  // namespace

namespace {

class CatalogLeftAside : public testing::TestWithParam<DamageCase> {};

// NoFields set: the catalog is left aside in every version, every table is made from
// its data pages ("table_N", "field_N"), and the install script's text values still
// come back.
TEST_P(CatalogLeftAside, EveryTableIsGuessedFromItsRowsAndTheTextValuesComeBack) {
  const DamageCase& c = GetParam();
  lvtruth::RecoveredOutput out;
  {
    fixture::ScopedSettings settings("\"NoFields\"=\"1\"");
    out = lvtruth::RecoverAndRead(Corpus("files", c.file));
  }
  EXPECT_EQ(out.result, 0);
  ASSERT_FALSE(out.rows.empty());
  for (const auto& [table, rows] : out.rows) {
    EXPECT_EQ(table.rfind("table_", 0), 0u) << table;
    for (const auto& r : rows)
      for (const auto& [column, value] : r.values) EXPECT_EQ(column.rfind("field_", 0), 0u) << table << "." << column;
  }
  const std::vector<std::string> wanted = TextValues(c.script);
  const size_t found = FoundIn(out, wanted);
  const double share = 100.0 * static_cast<double>(found) / static_cast<double>(wanted.size());
  std::printf("[ figures  ] %s with the catalog left aside: %zu of %zu text values (%.1f%%)\n", c.file, found,
              wanted.size(), share);
  EXPECT_GE(share, 95.0);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, CatalogLeftAside,
    testing::Values(
        DamageCase{"ahaoouba__sqldata__Data__northwnd.mdf", kNorthwind, false},
        DamageCase{"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__SamplesForChapter11And12_Samples_"
                   "WebCh12.ZIP__Chapter12_WebCh12_App_Data_northwnd.mdf",
                   kNorthwind, true},
        DamageCase{"edwardyi__rentHouse__App_Data_NORTHWND.MDF", kNorthwind, true},
        DamageCase{"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__WinCh13_Chapter13_WinChap13_WinChap13_"
                   "pubs.mdf",
                   kPubs, true},
        DamageCase{"itsligo__sampledbs__northwnd.mdf", kNorthwind, true},
        DamageCase{"itsligo__sampledbs__pubs.mdf", kPubs, true},
        DamageCase{"mikebrind__SessionShoppingCart__App_Data_NORTHWND.MDF", kNorthwind, true}),
    [](const testing::TestParamInfo<DamageCase>& info) { return "file" + std::to_string(info.index); });

}  // namespace
