// The steps every reader shares when it assembles the catalog, and the numbers their
// named results show in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "reader/CatalogAssembly.h"
#include "reader/MDFParser2005.h"
#include "reader/MDFParser70.h"
#include "tests/testkit/CatalogCompare.h"
#include "tests/testkit/LogCapture.h"
#include "tools/pagebuilder/PageBuilder.h"

using fixture::LogCapture;

namespace {

// Every name with the number the log has always shown for it: a refusal keeps the code
// of its table's damage, a step that ends early -1, the key verdicts their own.
TEST(AssemblyResultTest, LoggedCodes) {
  const struct {
    AssemblyResult result;
    long logged;
  } cases[] = {
      {AssemblyResult::kOk, 0},
      {AssemblyResult::kNoMemory, -1},
      {AssemblyResult::kObjectsRefused, -10},
      {AssemblyResult::kColumnsRefused, -11},
      {AssemblyResult::kIndexesRefused, -12},
      {AssemblyResult::kKeyWithoutColumn, -1},
      {AssemblyResult::kKeyWithSeveralColumns, -2},
      {AssemblyResult::kKeysUnreadable, -3},
      {AssemblyResult::kIndexStatusUnread, -1},
      {AssemblyResult::kColumnPlacesUnread, -1},
      {AssemblyResult::kDataPagesUntied, -1},
  };
  for (const auto& k : cases) EXPECT_EQ(LoggedCode(k.result), k.logged) << static_cast<int>(k.result);
}

// Each name is in the table once, so no name falls back to another's number.
TEST(AssemblyResultTest, EveryNameHasOneEntry) {
  const int last = static_cast<int>(AssemblyResult::kDataPagesUntied);
  EXPECT_EQ(std::size(kAssemblyCodes), static_cast<size_t>(last + 1));
  for (int v = 0; v <= last; ++v) {
    const auto n = std::count_if(std::begin(kAssemblyCodes), std::end(kAssemblyCodes),
                                 [&](const AssemblyCode& c) { return static_cast<int>(c.result) == v; });
    EXPECT_EQ(n, 1) << v;
  }
}

// Names that share a number stay apart: code tells an object refusal from a column
// refusal, and a key without a column from the catalog's lack of memory.
TEST(AssemblyResultTest, NamesSharingANumberStayApart) {
  EXPECT_EQ(LoggedCode(AssemblyResult::kNoMemory), LoggedCode(AssemblyResult::kKeyWithoutColumn));
  EXPECT_NE(AssemblyResult::kNoMemory, AssemblyResult::kKeyWithoutColumn);
  EXPECT_NE(AssemblyResult::kObjectsRefused, AssemblyResult::kColumnsRefused);
  EXPECT_NE(AssemblyResult::kColumnsRefused, AssemblyResult::kIndexesRefused);
}

TEST(AssemblyResultTest, KeyMatchVerdicts) {
  const struct {
    int matches;
    AssemblyResult result;
    const char* line;   // the line logged, or null
  } cases[] = {
      {0, AssemblyResult::kKeyWithoutColumn, "    invalid key (fields quantity = 0)"},
      {1, AssemblyResult::kOk, nullptr},
      {2, AssemblyResult::kKeyWithSeveralColumns, "    invalid key (fields quantity > 1)"},
      {7, AssemblyResult::kKeyWithSeveralColumns, "    invalid key (fields quantity > 1)"},
  };
  for (const auto& k : cases) {
    LogCapture log;
    EXPECT_EQ(KeyMatchResult(k.matches), k.result) << k.matches;
    if (k.line != nullptr) {
      EXPECT_EQ(log.Count(k.line), 1) << k.matches;
    } else {
      EXPECT_FALSE(log.Has("invalid key")) << k.matches;
    }
  }
}

struct RawRow {
  int valid;
  std::string name;
};

// The valid rows are taken in their order; each refused one is logged with its name and
// gives the table's own name as the result.
TEST(AssemblyResultTest, TakeValidRowsNamesTheRefusingTable) {
  const struct {
    const char* what;
    std::vector<RawRow> raw;
    AssemblyResult refused;
    AssemblyResult result;
    std::vector<std::string> taken;
  } cases[] = {
      {"all valid", {{1, "a"}, {1, "b"}}, AssemblyResult::kObjectsRefused, AssemblyResult::kOk, {"a", "b"}},
      {"empty", {}, AssemblyResult::kColumnsRefused, AssemblyResult::kOk, {}},
      {"one object refused", {{1, "a"}, {0, "bad"}, {1, "c"}}, AssemblyResult::kObjectsRefused,
       AssemblyResult::kObjectsRefused, {"a", "c"}},
      {"columns refused", {{0, "x"}, {0, "y"}}, AssemblyResult::kColumnsRefused, AssemblyResult::kColumnsRefused, {}},
      {"index refused", {{0, "ix"}, {1, "pk"}}, AssemblyResult::kIndexesRefused, AssemblyResult::kIndexesRefused,
       {"pk"}},
  };
  for (const auto& k : cases) {
    LogCapture log;
    std::vector<RawRow> raw = k.raw;
    std::vector<std::string> out;
    const AssemblyResult r =
        TakeValidRows(raw, out, "    invalid thing", k.refused, [](const RawRow& row) { return row.name; });
    EXPECT_EQ(r, k.result) << k.what;
    EXPECT_EQ(out, k.taken) << k.what;
    int refused = 0;
    for (const RawRow& row : k.raw) {
      if (row.valid) continue;
      ++refused;
      EXPECT_TRUE(log.Has("    invalid thing [" + row.name + "]")) << k.what;
    }
    EXPECT_EQ(log.Count("    invalid thing"), refused) << k.what;
  }
}

// ---- a real catalog with one column row damaged --------------------------------------

fixture::Bytes ReadWholeFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string s = ss.str();
  return fixture::Bytes(s.begin(), s.end());
}

// The stored bytes of one column row (from its first byte, as the extractor kept them)
// and the place of its type byte in them; empty when the reader holds no such row.
std::vector<uint8_t> ColumnRowBytes(MDFParser& reader, int32_t table, int16_t colid, size_t& type_at) {
  if (auto* r = dynamic_cast<MDFParser_70*>(&reader)) {
    type_at = 8;
    for (const FieldInfo_70& f : r->fields_list)
      if (f.valid && f.id() == table && f.colid() == colid) return f.row;
  }
  if (auto* r = dynamic_cast<MDFParser_2005*>(&reader)) {
    type_at = 14;
    for (const FieldInfo_2005& f : r->fields_list)
      if (f.valid && f.id() == table && f.colid() == colid) return std::vector<uint8_t>(std::begin(f.row), std::end(f.row));
  }
  return {};
}

struct RefusedColumnCase {
  const char* name;
  const char* file;
  const char* table;
  const char* column;   // no key column: its loss leaves the index keys whole
};

class RefusedColumnTest : public ::testing::TestWithParam<RefusedColumnCase> {};

// A column row whose type no server has is refused by the assembly: the result names
// the columns, the row is logged by name, and the table keeps its other columns.
TEST_P(RefusedColumnTest, TheColumnsAreNamedAndTheTableStays) {
  const RefusedColumnCase& k = GetParam();
  const std::string path = std::string(TLX_CORPUS_DIR) + "/files/" + k.file;
  fixture::OpenedCatalog sound;
  ASSERT_TRUE(fixture::OpenCatalog(path, sound));
  ASSERT_EQ(sound.alloc, AssemblyResult::kOk);
  const Sysobject* table = sound.Table(k.table);
  ASSERT_NE(table, nullptr);
  const std::vector<const Syscolumn*> columns = sound.Columns(table->id);
  const auto lost = std::find_if(columns.begin(), columns.end(), [&](const Syscolumn* c) { return c->name == k.column; });
  ASSERT_NE(lost, columns.end());
  size_t type_at = 0;
  const std::vector<uint8_t> row = ColumnRowBytes(*sound.reader, table->id, (*lost)->colid, type_at);
  ASSERT_GT(row.size(), type_at);

  // Every stored copy of the row gets a type byte no server uses.
  fixture::Bytes bytes = ReadWholeFile(path);
  int copies = 0;
  for (auto at = std::search(bytes.begin(), bytes.end(), row.begin(), row.end()); at != bytes.end();
       at = std::search(at + 1, bytes.end(), row.begin(), row.end())) {
    at[static_cast<std::ptrdiff_t>(type_at)] = 200;
    ++copies;
  }
  ASSERT_GE(copies, 1);
  fixture::TempFile damaged(bytes);

  LogCapture log;
  fixture::OpenedCatalog cat;
  ASSERT_TRUE(fixture::OpenCatalog(damaged.path(), cat));
  EXPECT_EQ(cat.prepare, sound.prepare);
  EXPECT_EQ(cat.alloc, AssemblyResult::kColumnsRefused);
  EXPECT_EQ(LoggedCode(cat.alloc), -11);
  EXPECT_TRUE(log.Has(std::string("    invalid field [") + k.column + "]"));
  const Sysobject* kept = cat.Table(k.table);
  ASSERT_NE(kept, nullptr);
  std::vector<std::string> want, got;
  for (const Syscolumn* c : columns)
    if (c->name != k.column) want.push_back(c->name);
  for (const Syscolumn* c : cat.Columns(kept->id)) got.push_back(c->name);
  EXPECT_EQ(got, want);
}

const RefusedColumnCase kRefusedColumnCases[] = {
    {"Northwind2000", "ahaoouba__sqldata__Data__northwnd.mdf", "Customers", "Fax"},
    {"Northwind2008", "itsligo__sampledbs__northwnd.mdf", "Customers", "Fax"},
    {"Pubs2005", "Apress__beg-sql-server-2005-express-db-apps-w-VB-express__WinCh13_Chapter13_WinChap13_WinChap13_pubs.mdf",
     "authors", "phone"},
};

INSTANTIATE_TEST_SUITE_P(Corpus, RefusedColumnTest, ::testing::ValuesIn(kRefusedColumnCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
