// Files whose catalog pages, rows or allocation-unit numbers have the shapes that
// upgrades and pre-release builds leave behind. Each fixture is a real file of the
// corpus, copied and changed the way such a database differs from it; every table must
// give the rows (and values) the unchanged file gives.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/testkit/CorpusRows.h"

namespace {

constexpr size_t kPage = 8192;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return U16(p) | (static_cast<uint32_t>(U16(p + 2)) << 16); }
uint64_t U64(const uint8_t* p) { return U32(p) | (static_cast<uint64_t>(U32(p + 4)) << 32); }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  Put16(p, static_cast<uint16_t>(v));
  Put16(p + 2, static_cast<uint16_t>(v >> 16));
}
void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// A data file in memory, changed page by page and written to a file of its own.
struct File {
  std::vector<uint8_t> bytes;
  std::string path;

  ~File() {
    if (!path.empty()) unlink(path.c_str());
  }
  bool Load(const std::string& name) {
    std::ifstream in(corpus_rows::CorpusPath("files", name), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return bytes.size() >= 10 * kPage;
  }
  size_t Pages() const { return bytes.size() / kPage; }
  uint8_t* Page(size_t n) { return bytes.data() + n * kPage; }
  // Data pages (type 1) of an object id and index id.
  std::vector<size_t> DataPages(int32_t object_id, uint16_t index_id) {
    std::vector<size_t> out;
    for (size_t n = 0; n < Pages(); ++n) {
      const uint8_t* p = Page(n);
      if (p[0] == 1 && p[1] == 1 && static_cast<int32_t>(U32(p + 24)) == object_id && U16(p + 6) == index_id)
        out.push_back(n);
    }
    return out;
  }
  std::string Write() {
    const char* dir = getenv("TMPDIR");
    std::string tmpl = std::string(dir != nullptr && *dir != 0 ? dir : "/tmp") + "/upgraded-XXXXXX.mdf";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back(0);
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0) return {};
    path = name.data();
    const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return ok ? path : std::string();
  }
};

// Every user table's rows, by table name.
std::map<std::string, corpus_rows::TableRows> AllRows(const std::string& path) {
  std::map<std::string, corpus_rows::TableRows> out;
  corpus_rows::Database db;
  if (!db.Open(path)) return out;
  std::vector<std::string> names;
  for (const auto& o : db.tables.objects)
    if (o.kind == OK_TABLE && !o.system_flag) names.push_back(o.name);
  for (const auto& n : names) out[n] = db.Read(n);
  return out;
}

size_t RowCount(const std::map<std::string, corpus_rows::TableRows>& tables) {
  size_t n = 0;
  for (const auto& t : tables) n += t.second.rows.size();
  return n;
}

// Same tables, same columns placed, same rows.
void ExpectSameRows(const std::map<std::string, corpus_rows::TableRows>& want,
                    const std::map<std::string, corpus_rows::TableRows>& got) {
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [name, rows] : want) {
    SCOPED_TRACE(name);
    auto it = got.find(name);
    ASSERT_NE(it, got.end());
    EXPECT_EQ(it->second.placed, rows.placed);
    EXPECT_EQ(it->second.rows, rows.rows);
  }
}

// Puts a new minimum record length in the headers of a base table's data pages.
void SayLength(File& f, int32_t object_id, uint16_t from, uint16_t to) {
  for (uint16_t index_id : {0, 1})
    for (size_t n : f.DataPages(object_id, index_id))
      if (U16(f.Page(n) + 14) == from) Put16(f.Page(n) + 14, to);
}

// Rewrites the records of a page, in slot order from the header's end, each through
// `change`; false when they no longer fit.
bool RewriteRecords(uint8_t* page, const std::function<std::vector<uint8_t>(std::vector<uint8_t>)>& change) {
  const uint16_t slots = U16(page + 22);
  std::vector<std::vector<uint8_t>> records;
  for (uint16_t s = 0; s < slots; ++s) {
    const size_t off = U16(page + kPage - 2 - 2 * s);
    if (off < 96 || off + 4 > kPage) return false;
    const uint8_t* r = page + off;
    const size_t fix = U16(r + 2);
    if (off + fix + 2 > kPage) return false;
    const uint16_t columns = U16(r + fix);
    size_t length = fix + 2 + (columns + 7) / 8;
    if (r[0] & 0x20) {
      const uint16_t vars = U16(r + length);
      if (vars == 0 || off + length + 2 + 2 * vars > kPage) return false;
      length = U16(r + length + 2 * vars) & 0x7FFF;
    }
    if (off + length > kPage) return false;
    records.push_back(change(std::vector<uint8_t>(r, r + length)));
  }
  size_t at = 96;
  std::vector<uint8_t> body(kPage - 96, 0);
  for (uint16_t s = 0; s < slots; ++s) {
    if (at + records[s].size() > kPage - 2 * slots) return false;
    std::copy(records[s].begin(), records[s].end(), body.begin() + static_cast<long>(at - 96));
    Put16(page + kPage - 2 - 2 * s, static_cast<uint16_t>(at));
    at += records[s].size();
  }
  std::copy(body.begin(), body.begin() + static_cast<long>(kPage - 96 - 2 * slots), page + 96);
  Put16(page + 30, static_cast<uint16_t>(at));                        // free data offset
  Put16(page + 28, static_cast<uint16_t>(kPage - at - 2 * slots));    // free bytes
  return true;
}

// Pages of allocation units (object 7) and the row of a unit on them.
uint8_t* UnitRow(File& f, uint64_t unit_id) {
  for (uint16_t index_id : {0, 1})
    for (size_t n : f.DataPages(7, index_id)) {
      uint8_t* p = f.Page(n);
      for (uint16_t s = 0; s < U16(p + 22); ++s) {
        const size_t off = U16(p + kPage - 2 - 2 * s);
        if (off >= 96 && off + 12 <= kPage && U64(p + off + 4) == unit_id) return p + off;
      }
    }
  return nullptr;
}

const char kUpgradedFrom2000[] = "mikebrind__SessionShoppingCart__App_Data_NORTHWND.MDF";
const char kPubs2005[] = "Apress__beg-sql-server-2005-express-db-apps-w-VB-express__WinCh13_Chapter13_WinChap13_WinChap13_pubs.mdf";
const char kCreatedOnPreRelease[] =
    "Apress__beg-sql-server-2005-express-db-apps-w-VB-express__SamplesForChapter11And12_Samples_WebCh12.ZIP__"
    "Chapter12_WebCh12_App_Data_northwnd.mdf";

}  // namespace

// Northwind created on SQL Server 2000 and upgraded (2008 layout). A page of a base table
// keeps the minimum record length it was created with while the rows on it take the
// layout of the server that wrote them last; whatever length the pages say, the rows
// are the same rows.
TEST(UpgradedCatalogPages, PagesOfEveryLengthGiveTheSameRows) {
  File original;
  ASSERT_TRUE(original.Load(kUpgradedFrom2000));
  const auto want = AllRows(corpus_rows::CorpusPath("files", kUpgradedFrom2000));
  ASSERT_EQ(want.size(), 13u);
  ASSERT_GT(RowCount(want), 2000u);
  const struct {
    const char* what;
    int32_t object_id;   // base table
    uint16_t from, to;   // page length as stored, as the changed file says
  } cases[] = {
      {"rowsets on pages of the 2005 length", 5, 57, 39},
      {"rowset columns on pages of the 2005 length", 3, 58, 46},
      {"rowset columns on pages of a length no layout has", 3, 58, 50},
      {"objects on pages of the 2012 length", 34, 44, 48},
      {"objects on pages of a length no layout has", 34, 44, 40},
      {"index columns on pages of the 2016 length", 55, 26, 28},
      {"allocation units on pages of the 2012 length", 7, 73, 69},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    File f = original;
    SayLength(f, c.object_id, c.from, c.to);
    ASSERT_NE(f.bytes, original.bytes);
    const std::string path = f.Write();
    ASSERT_FALSE(path.empty());
    ExpectSameRows(want, AllRows(path));
  }
}

// pubs on 2005: employee's rows store a variable column that belongs to no column of
// the table in front of lname and fname (here the uniquifier of its non-unique
// clustered index, left holding bytes as an altered or dropped column's leaves them).
// The hobt columns say which variable column is whose; counting the table's own
// variable columns gives the first ones to the wrong columns.
TEST(HobtColumnPlaces, ColumnsTakeTheVariableColumnTheCatalogNames) {
  File original;
  ASSERT_TRUE(original.Load(kPubs2005));
  const auto want = AllRows(corpus_rows::CorpusPath("files", kPubs2005));
  ASSERT_EQ(want.at("employee").rows.size(), 43u);
  std::vector<size_t> pages;
  {
    corpus_rows::Database db;
    ASSERT_TRUE(db.Open(corpus_rows::CorpusPath("files", kPubs2005)));
    const Sysobject* employee = db.FindTable("employee");
    ASSERT_NE(employee, nullptr);
    LinesData line;
    for (size_t i = 0; db.reader->GetLine(i, line); ++i)
      if (line.object_id == employee->id) pages.push_back(static_cast<size_t>(line.page));
  }
  ASSERT_FALSE(pages.empty());
  for (const std::vector<uint8_t>& leftover : {std::vector<uint8_t>{}, std::vector<uint8_t>{'o', 'l', 'd'},
                                              std::vector<uint8_t>{0xAB, 0xCD}, std::vector<uint8_t>{1, 0, 0, 0}}) {
    SCOPED_TRACE("first variable column of " + std::to_string(leftover.size()) + " bytes");
    File f = original;
    for (size_t n : pages) {
      ASSERT_TRUE(RewriteRecords(f.Page(n), [&](std::vector<uint8_t> r) {
        const uint16_t fix = U16(r.data() + 2);
        const size_t q = fix + 2 + (U16(r.data() + fix) + 7) / 8;
        if (!(r[0] & 0x20) || q + 2 > r.size() || U16(r.data() + q) != 3) return r;
        const size_t data = q + 2 + 2 * 3;
        const size_t first_end = U16(r.data() + q + 2) & 0x7FFF;
        if (first_end < data || first_end > r.size()) return r;
        // The first variable column's bytes become `leftover`; the later ones move.
        r.erase(r.begin() + static_cast<long>(data), r.begin() + static_cast<long>(first_end));
        r.insert(r.begin() + static_cast<long>(data), leftover.begin(), leftover.end());
        const int shift = static_cast<int>(leftover.size()) - static_cast<int>(first_end - data);
        for (size_t k = 0; k < 3; ++k) {
          uint8_t* e = r.data() + q + 2 + 2 * k;
          Put16(e, static_cast<uint16_t>((U16(e) & 0x8000) | ((U16(e) & 0x7FFF) + shift)));
        }
        return r;
      }));
    }
    const std::string path = f.Write();
    ASSERT_FALSE(path.empty());
    const auto got = AllRows(path);
    ExpectSameRows(want, got);
  }
}

// Northwind created on a pre-release 2005 build. Its allocation units are numbered from
// a counter that starts low, so the object id a unit's pages carry (bits 16-47 of the
// unit id) can be that of a base table; and the first allocation-unit page may keep the
// length of an older layout. Employees' pages must still reach Employees.
TEST(PreReleaseAllocationUnits, EveryTableKeepsItsPages) {
  File original;
  ASSERT_TRUE(original.Load(kCreatedOnPreRelease));
  const auto want = AllRows(corpus_rows::CorpusPath("files", kCreatedOnPreRelease));
  ASSERT_EQ(want.at("Employees").rows.size(), 9u);
  // Employees' in-row unit 0x0100000000430000: its one data page carries object id 67.
  constexpr uint64_t kEmployeesUnit = 0x0100000000430000ULL;
  ASSERT_NE(UnitRow(original, kEmployeesUnit), nullptr);
  ASSERT_EQ(original.DataPages(67, 256).size(), 1u);
  // Counter values no unit of the file has.
  for (uint32_t counter : {51u, 26u, 12u, 3u, 0u}) {
    SCOPED_TRACE("unit counter " + std::to_string(counter));
    File f = original;
    Put64(UnitRow(f, kEmployeesUnit) + 4, (kEmployeesUnit & ~0xFFFFFFFF0000ULL) | (uint64_t{counter} << 16));
    for (size_t n : f.DataPages(67, 256)) Put32(f.Page(n) + 24, counter);
    const std::string path = f.Write();
    ASSERT_FALSE(path.empty());
    ExpectSameRows(want, AllRows(path));
  }
  {
    SCOPED_TRACE("allocation units on pages of the 2008 length");
    File f = original;
    SayLength(f, 7, 69, 73);
    const std::string path = f.Write();
    ASSERT_FALSE(path.empty());
    ExpectSameRows(want, AllRows(path));
  }
}
