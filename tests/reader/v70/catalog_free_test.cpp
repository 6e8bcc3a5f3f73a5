// Tables whose catalog rows are gone: the guesses of the detector on single values and
// rows, and the tables the 7.0/2000 reader makes from them on small composed files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "reader/FieldFinder70.h"
#include "reader/MDFParser70.h"
#include "tests/testkit/CatalogCompare.h"
#include "tests/testkit/LogCapture.h"
#include "tools/pagebuilder/PageBuilder.h"

using fixture::Bytes;
using fixture::CatalogPage;
using fixture::LogCapture;
using fixture::PageBuilder;
using fixture::Record;
using fixture::Rows70;
using fixture::TempFile;

namespace {

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Double(double v) {
  Bytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Le32(uint32_t v) {
  Bytes b;
  fixture::AddU32(b, v);
  return b;
}

// A stored row: record header, the fixed bytes, the column count with its null bitmap,
// and the variable columns.
Bytes Row(const Bytes& fixed, uint16_t columns, const std::vector<Bytes>& vars = {}) {
  Record r;
  r.status = vars.empty() ? 0x10 : 0x30;
  r.fixed = fixed;
  r.columns = columns;
  r.vars = vars;
  return r.Build();
}

}  // namespace

// ---- single values ---------------------------------------------------------------------

TEST(CatalogFreeTest, VariableValuesAreGuessedByTheirBytes) {
  struct Case {
    const char* what;
    Bytes bytes;
    uint8_t type;   // 0: nothing recorded
  };
  Bytes pointer_in(16, 0), pointer_out(16, 0);
  fixture::PutU32(pointer_in, 8, 5);
  fixture::PutU32(pointer_out, 8, 11);
  const Case cases[] = {
      {"single-byte text", {0x41, 0x42, 0x43}, DT_VARCHAR},
      {"accented single-byte text", {'c', 'a', 'f', 0xE9}, DT_VARCHAR},
      {"Unicode text", {0x41, 0x00, 0x42, 0x00, 0x43, 0x00}, DT_NVARCHAR},
      {"odd bytes with zeros", {0x41, 0x00, 0x42}, DT_VARBINARY},
      {"bytes", {0x01, 0x02, 0xFF, 0x00}, DT_VARBINARY},
      {"text pointer inside the file", pointer_in, DT_TEXT},
      {"16 bytes pointing past the file", pointer_out, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyVariable(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), 10), c.type) << c.what;
}

TEST(CatalogFreeTest, LargeValuesAreToldApartByTheirBytes) {
  struct Case {
    const char* what;
    std::vector<Bytes> values;
    uint8_t type;   // 0: nothing to tell by
  };
  const Bytes text = Text("Soft drinks, coffees,\r\n\tteas");
  const Bytes wide = {'T', 0, 'e', 0, 'a', 0, '\r', 0, '\n', 0};
  const Bytes picture = {0x15, 0x1C, 0x2F, 0x00, 0x02, 0x00, 'B', 'M', 0xFF, 0x00};
  const Bytes accented = {'c', 'a', 'f', 0xE9};
  const Case cases[] = {
      {"single-byte text", {text, accented}, DT_TEXT},
      {"Unicode text", {wide, wide}, DT_NTEXT},
      {"a picture", {picture}, DT_IMAGE},
      {"text beside a picture", {text, picture}, DT_IMAGE},
      {"both kinds of text", {text, wide}, DT_IMAGE},
      {"empty values only", {Bytes(), Bytes()}, 0},
      {"no value", {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<const uint8_t*, uint32_t>> values;
    for (const Bytes& v : c.values) values.emplace_back(v.data(), static_cast<uint32_t>(v.size()));
    EXPECT_EQ(ClassifyLargeValues(values), c.type) << c.what;
  }
}

TEST(CatalogFreeTest, FixedPartIsCutByTheRecognizers) {
  struct Place {
    int16_t offset;
    int32_t length;
    uint8_t type;
  };
  struct Case {
    const char* what;
    Bytes fixed;   // bytes 4.. of the row
    std::vector<Place> places;
  };
  Bytes datetime;   // 1996-07-04 (days 35248), 10:00 (10800000 ticks)
  fixture::AddU32(datetime, 10800000);
  fixture::AddU32(datetime, 35248);
  const Case cases[] = {
      {"a double and text ending the fixed part", Cat(Double(3.25), Text("abcdefghijkl")),
       {{4, 8, DT_FLOAT}, {12, 12, DT_CHAR}}},
      {"a date", datetime, {{4, 8, DT_DATETIME}}},
      {"Unicode text", fixture::Utf16("abcdefg"), {{4, 14, DT_NCHAR}}},
      {"blank padded text followed by more text", Text("ab      cdef"), {{4, 8, DT_CHAR}, {12, 4, DT_INT}}},
      {"short leftovers by their size", {0x07}, {{4, 1, DT_TINYINT}}},
      {"two bytes", {0x07, 0x00}, {{4, 2, DT_SMALLINT}}},
      {"three bytes", {0x07, 0x00, 0x01}, {{4, 3, DT_BINARY}}},
      {"small ints four bytes at a time", Cat(Le32(7), Le32(1000)), {{4, 4, DT_INT}, {8, 4, DT_INT}}},
      // Nothing reads these bytes: they are kept as one binary column, not dropped.
      {"bytes no rule accepts", Cat(Le32(0x7FFFFFF0), {0x01, 0x02, 0x03, 0x04, 0x05}), {{4, 9, DT_BINARY}}},
  };
  for (const Case& c : cases) {
    const Bytes row = Cat({0x10, 0x00, 0x00, 0x00}, c.fixed);
    std::vector<DetectedColumn> out;
    ClassifyFixedPart(row.data(), static_cast<uint32_t>(row.size()), out);
    std::sort(out.begin(), out.end(), [](const DetectedColumn& a, const DetectedColumn& b) { return a.offset < b.offset; });
    ASSERT_EQ(out.size(), c.places.size()) << c.what;
    uint32_t covered = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].offset, c.places[i].offset) << c.what << " place " << i;
      EXPECT_EQ(out[i].length, c.places[i].length) << c.what << " place " << i;
      EXPECT_EQ(out[i].type, c.places[i].type) << c.what << " place " << i;
      covered += static_cast<uint32_t>(out[i].length);
    }
    // Every byte of the fixed part lands in a place.
    EXPECT_EQ(covered, c.fixed.size()) << c.what;
  }
}

// ---- the guesses of a table ------------------------------------------------------------

TEST(CatalogFreeTest, ColumnTypeIsTheGuessOfMostRows) {
  Finder70 f;
  f.SetPageCount(100);
  // Ten rows of text and three of bytes in the variable column: varchar, as long as the
  // longest value.
  for (int i = 0; i < 10; ++i) {
    const Bytes row = Row(Le32(static_cast<uint32_t>(i)), 2, {Text(std::string(static_cast<size_t>(3 + i), 'a'))});
    f.AnalyseRecord(5000, row.data(), static_cast<uint32_t>(row.size()));
  }
  for (int i = 0; i < 3; ++i) {
    const Bytes row = Row(Le32(7), 2, {Bytes{0x01, 0x02, 0x00}});
    f.AnalyseRecord(5000, row.data(), static_cast<uint32_t>(row.size()));
  }
  const std::vector<DetectedColumn> cols = f.Columns(5000);
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[0].offset, 4);
  EXPECT_EQ(cols[0].type, DT_INT);
  EXPECT_EQ(cols[1].offset, -1);
  EXPECT_EQ(cols[1].type, DT_VARCHAR);
  EXPECT_EQ(cols[1].length, 12);
}

TEST(CatalogFreeTest, TextColumnsAreFoundWhereverSingleRowsCutThem) {
  // Upper-case names read as a real number in some rows: the text run that every row
  // fills wins over any single row's cut, and no byte is left without a column.
  Finder70 f;
  const char* names[] = {"ABCDE", "QRSTU", "AXBDC", "HELLO", "WORLD", "DCBAA"};
  for (int i = 0; i < 6; ++i) {
    const Bytes row = Row(Cat(Le32(static_cast<uint32_t>(10 + i)), Text(names[i])), 2);
    f.AnalyseRecord(5001, row.data(), static_cast<uint32_t>(row.size()));
  }
  const std::vector<DetectedColumn> cols = f.Columns(5001);
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[0].offset, 4);
  EXPECT_EQ(cols[0].type, DT_INT);
  EXPECT_EQ(cols[1].offset, 8);
  EXPECT_EQ(cols[1].length, 5);
  EXPECT_EQ(cols[1].type, DT_CHAR);
}

TEST(CatalogFreeTest, PagesOfSystemObjectsAreNotAnalysed) {
  LogCapture log;
  PageBuilder p(0x0101);
  p.MinLen(8).ObjectId(500);
  p.Add(Row(Le32(1), 2, {Text("abc")}));
  Finder70 f;
  EXPECT_EQ(f.DetectFields(p.data()), WalkResult::kOk);
  EXPECT_EQ(f.TableCount(), 0u);
  EXPECT_TRUE(log.Has("Data of system tables"));
}

// ---- whole files -----------------------------------------------------------------------

namespace {

constexpr int32_t kA = 2001;   // tables created one after the other
constexpr int32_t kB = 2002;
constexpr int32_t kC = 2003;

void PutPage(Bytes& file, size_t n, const PageBuilder& p) {
  if (file.size() < (n + 1) * 8192) file.resize((n + 1) * 8192, 0);
  std::memcpy(file.data() + n * 8192, p.data(), 8192);
  fixture::PutU32(file, n * 8192 + 32, static_cast<uint32_t>(n));   // the page's own id, as servers write it
}

PageBuilder DataPage(int32_t object_id, const std::vector<Bytes>& rows) {
  PageBuilder p(0x0101);
  p.MinLen(8).ObjectId(object_id);
  for (const auto& r : rows) p.Add(r);
  return p;
}

// A 2000 database of three tables (id int, name varchar): A keeps its whole catalog, B
// keeps its object row only, C has no catalog row at all.
Bytes ThreeTables() {
  Rows70 rows;
  Bytes f(8192 * 20, 0);
  fixture::PutU32(f, 0, 0x0F01);
  fixture::PutU32(f, 4, 0x0108);
  fixture::PutU16(f, 9 * 8192, 0x0D01);
  fixture::PutU16(f, 9 * 8192 + 100, 539);
  PutPage(f, 10, CatalogPage(42, {rows.Sysobject(kA, "U ", 0, 0, "A"), rows.Sysobject(kB, "U ", 0, 0, "B")}));
  PutPage(f, 11, CatalogPage(rows.ColumnsMinLen(),
                             {rows.Syscolumn(kA, 56, 0, 56, 4, 10, 0, 1, 4, 0, 0, "Id"),
                              rows.Syscolumn(kA, 167, 0, 167, 20, 0, 0, 2, -1, 0, 0x3400d008, "Name")},
                             3));
  auto rows_of = [](const char* prefix) {
    std::vector<Bytes> out;
    for (int i = 1; i <= 4; ++i)
      out.push_back(Row(Le32(static_cast<uint32_t>(i)), 2, {Text(std::string(prefix) + " number " + std::to_string(i))}));
    return out;
  };
  PutPage(f, 14, DataPage(kA, rows_of("alpha")));
  PutPage(f, 15, DataPage(kB, rows_of("bravo")));
  PutPage(f, 16, DataPage(kC, rows_of("charlie")));
  return f;
}

struct Opened {
  Opened(const Bytes& contents, bool no_fields) : file(contents) {
    fd = ::open(file.path().c_str(), O_RDONLY);
    reader.version = SV_2000;
    reader.NoFields = no_fields;
    reader.Init(fd, static_cast<int64_t>(contents.size()), SV_2000);
  }
  ~Opened() { ::close(fd); }
  TempFile file;
  int fd = -1;
  MDFParser_70 reader;
};

// The values of a table's rows as text (fixed int, variable text), read the way the
// data generator reads them.
std::vector<std::string> Values(Opened& o, const SystemTables& t, int32_t id) {
  std::vector<std::string> out;
  std::vector<const Syscolumn*> cols;
  for (const auto& c : t.columns)
    if (c.id == id) cols.push_back(&c);
  std::vector<RecInfo> rows;
  o.reader.GetTableRows(id, rows);
  std::vector<uint8_t> page(8192);
  for (const RecInfo& r : rows) {
    o.reader.ReadPageByNumber(r.page, page.data());
    std::string line;
    for (const Syscolumn* c : cols) {
      const uint8_t* v = nullptr;
      uint32_t n = 0;
      if (o.reader.GetFDataPtr(*c, page.data(), page.data() + r.offset, static_cast<uint32_t>(r.length), v, n) != 0) {
        line += "<error>";
        continue;
      }
      if (c->xtype == 56 && n == 4) line += std::to_string(v[0] | (v[1] << 8)) + "|";
      else line += std::string(v, v + n) + "|";
    }
    out.push_back(line);
  }
  return out;
}

}  // namespace

TEST(CatalogFreeTest, DataPagesWithoutObjectRowsGetAdditionalTables) {
  LogCapture log;
  Opened o(ThreeTables(), false);
  o.reader.sysobj_list.clear();
  o.reader.DataObjectIds = {kB, kC};
  o.reader.CreateAdditionalTables();
  ASSERT_EQ(o.reader.sysobj_list.size(), 2u);
  EXPECT_EQ(o.reader.sysobj_list[0].name, "ADD_TAB_0");
  EXPECT_EQ(o.reader.sysobj_list[0].id(), kB);
  EXPECT_EQ(o.reader.sysobj_list[1].name, "ADD_TAB_1");
  EXPECT_EQ(o.reader.sysobj_list[1].id(), kC);
  EXPECT_EQ(MDFParser_70::ClassifyObject(o.reader.sysobj_list[1]), OK_TABLE);
  // Without column rows for them both are dropped by the validation.
  o.reader.ValidateSyscolTables();
  o.reader.ValidateSystemTables();
  EXPECT_EQ(o.reader.sysobj_list[0].valid, 0);
  EXPECT_EQ(o.reader.sysobj_list[1].valid, 0);
  EXPECT_TRUE(log.Has("Create addition tables"));
}

TEST(CatalogFreeTest, TablesWithoutCatalogRowsComeBackWithTheirRows) {
  LogCapture log;
  Opened o(ThreeTables(), false);
  ASSERT_EQ(o.reader.Prepare(nullptr, 0, 1), 0);
  SystemTables t;
  o.reader.AllocSystemTables(t);
  // A as its catalog says; B under its surviving name, C under a made-up one, both with
  // columns guessed from their rows.
  struct Expect {
    int32_t id;
    const char* name;
    uint8_t rebuilt;
    const char* prefix;
  };
  const Expect expected[] = {{kA, "A", RB_CATALOG, "alpha"}, {kB, "B", RB_DETECTED, "bravo"},
                             {kC, "table_2", RB_DETECTED, "charlie"}};
  for (const Expect& e : expected) {
    const Sysobject* obj = nullptr;
    for (const auto& s : t.objects)
      if (s.id == e.id) obj = &s;
    ASSERT_NE(obj, nullptr) << e.name;
    EXPECT_EQ(obj->name, e.name);
    EXPECT_EQ(obj->kind, OK_TABLE);
    EXPECT_EQ(obj->rebuilt, e.rebuilt) << e.name;
    const std::vector<std::string> values = Values(o, t, e.id);
    ASSERT_EQ(values.size(), 4u) << e.name;
    for (int i = 1; i <= 4; ++i)
      EXPECT_EQ(values[static_cast<size_t>(i - 1)], std::to_string(i) + "|" + e.prefix + " number " + std::to_string(i) + "|")
          << e.name;
  }
  for (const auto& c : t.columns) {
    if (c.id == kA) {
      EXPECT_EQ(c.detected, 0);
      EXPECT_EQ(c.null_bit, c.colid);
      continue;
    }
    EXPECT_EQ(c.detected, 1);
    EXPECT_EQ(c.null_bit, 0);   // a guessed column's bit is not known
    EXPECT_EQ(c.name, "field_" + std::to_string(c.colid));
  }
  EXPECT_TRUE(log.Has("recovered without its catalog"));
}

TEST(CatalogFreeTest, NoFieldsLeavesTheWholeCatalogAside) {
  Opened o(ThreeTables(), true);
  ASSERT_EQ(o.reader.Prepare(nullptr, 0, 1), 0);
  SystemTables t;
  o.reader.AllocSystemTables(t);
  ASSERT_EQ(t.objects.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t.objects[i].name, "table_" + std::to_string(i));
    EXPECT_EQ(t.objects[i].rebuilt, RB_DETECTED);
    EXPECT_EQ(Values(o, t, t.objects[i].id).size(), 4u);
  }
}

TEST(CatalogFreeTest, PagesNamingAnotherPlaceAreNotTakenForTables) {
  // C's page carries the id of another page (a page copied from elsewhere, a backup's
  // page): no table is made of it, with or without the catalog.
  Bytes f = ThreeTables();
  fixture::PutU32(f, 16 * 8192 + 32, 40);
  for (bool no_fields : {false, true}) {
    SCOPED_TRACE(no_fields ? "catalog left aside" : "default run");
    LogCapture log;
    Opened o(f, no_fields);
    o.reader.Prepare(nullptr, 0, 1);
    SystemTables t;
    o.reader.AllocSystemTables(t);
    for (const auto& s : t.objects) EXPECT_NE(s.id, kC);
    EXPECT_EQ(t.objects.size(), 2u);
  }
}

TEST(CatalogFreeTest, PagesOfUnnamedObjectsCountOnlyWhileAllocated) {
  // C has no object row at all: its page is what a dropped table left behind unless the
  // free-space map marks it allocated. B's object row survives: its page counts anyway.
  for (bool allocated : {true, false}) {
    SCOPED_TRACE(allocated ? "allocated" : "free");
    Bytes f = ThreeTables();
    PageBuilder pfs(0x0B01);
    fixture::PutU32(pfs.bytes(), 32, 1);
    Bytes& b = pfs.bytes();
    for (size_t p = 0; p < 20; ++p) b[100 + p] = 0x40;
    if (!allocated) b[100 + 15] = b[100 + 16] = 0x20;   // B's and C's pages
    std::memcpy(f.data() + 8192, pfs.data(), 8192);
    Opened o(f, false);
    o.reader.Prepare(nullptr, 0, 1);
    SystemTables t;
    o.reader.AllocSystemTables(t);
    bool b_made = false, c_made = false;
    for (const auto& s : t.objects) {
      b_made = b_made || s.id == kB;
      c_made = c_made || s.id == kC;
    }
    EXPECT_TRUE(b_made);
    EXPECT_EQ(c_made, allocated);
  }
}

namespace {

// A row of sysfiles1 (2000): status, file id, logical and physical names.
Record FileRow(uint32_t status, uint16_t fileid, const std::string& name, const std::string& path) {
  Record r;
  r.status = 0x10;
  r.fixed.assign(782, 0);
  fixture::PutU32(r.fixed, 0, status);
  fixture::PutU16(r.fixed, 4, fileid);
  const Bytes n = fixture::Utf16(name + std::string(128 - name.size(), ' '));
  std::copy(n.begin(), n.end(), r.fixed.begin() + 6);
  const Bytes p = fixture::Utf16(path + std::string(260 - path.size(), ' '));
  std::copy(p.begin(), p.end(), r.fixed.begin() + 262);
  r.columns = 4;
  return r;
}

}  // namespace

TEST(CatalogFreeTest, NoFieldsMakesTheTablesOfEveryFileOfTheSet) {
  // The primary file lists file 3 of the set; table D has its rows only there (page 5,
  // the header naming file 3), E's page there names another file: stale bytes, no table.
  constexpr int32_t kD = 2004, kE = 2005;
  Bytes primary = ThreeTables();
  PutPage(primary, 12, CatalogPage(786, {FileRow(0x2, 1, "sales", "C:\\Data\\sales.mdf"),
                                         FileRow(0x42, 2, "sales_log", "C:\\Data\\sales_log.ldf"),
                                         FileRow(0x2, 3, "sales2", "C:\\Data\\sales2.ndf")},
                                   8));
  Bytes secondary(8192 * 8, 0);
  std::vector<Bytes> delta;
  for (int i = 1; i <= 5; ++i)
    delta.push_back(Row(Le32(static_cast<uint32_t>(100 + i)), 2, {Text("delta row " + std::to_string(i))}));
  PutPage(secondary, 5, DataPage(kD, delta));
  fixture::PutU16(secondary, 5 * 8192 + 36, 3);
  PutPage(secondary, 6, DataPage(kE, delta));
  fixture::PutU16(secondary, 6 * 8192 + 36, 4);
  TempFile second(secondary);

  Opened o(primary, true);
  o.reader.file_paths = {{3, second.path()}};
  ASSERT_EQ(o.reader.Prepare(nullptr, 0, 8), 0);
  SystemTables t;
  o.reader.AllocSystemTables(t);
  // Every table is there before any row is read: the schema is written from this.
  std::vector<int32_t> ids;
  for (const auto& s : t.objects) ids.push_back(s.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int32_t>{kA, kB, kC, kD}));
  EXPECT_TRUE(Values(o, t, kD).empty());   // its rows are in the other file
  ASSERT_EQ(t.files.size(), 2u);

  // The further file, read as the run reads it: the same tables, D's rows.
  const int fd = ::open(second.path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  o.reader.current_file_number = 3;
  o.reader.Init(fd, static_cast<int64_t>(secondary.size()), SV_2000);
  ASSERT_EQ(o.reader.Prepare(nullptr, 0, 2), 0);
  SystemTables t2;
  o.reader.AllocSystemTables(t2);
  EXPECT_EQ(t2.objects.size(), t.objects.size());
  EXPECT_EQ(t2.columns.size(), t.columns.size());
  const std::vector<std::string> d = Values(o, t2, kD);
  ASSERT_EQ(d.size(), 5u);
  for (int i = 1; i <= 5; ++i) EXPECT_NE(std::find(d.begin(), d.end(), std::to_string(100 + i) + "|delta row " + std::to_string(i) + "|"), d.end()) << i;
  ::close(fd);
}

// ---- large values of real files ---------------------------------------------------------

namespace {

constexpr uint8_t kImage = 34, kText = 35, kNtext = 99;

bool LargeType(uint8_t t) { return t == kImage || t == kText || t == kNtext; }

// Per table that has rows (in no order): the types of its large-value columns in column
// order, and every non-empty value those columns give, as bytes.
struct LargeColumns {
  std::multiset<std::vector<uint8_t>> types;
  std::multiset<std::string> values;
};

LargeColumns LargeColumnsOf(fixture::OpenedCatalog& cat) {
  LargeColumns out;
  std::vector<uint8_t> page(8192);
  for (const Sysobject& o : cat.tables.objects) {
    if (o.kind != OK_TABLE) continue;
    std::vector<const Syscolumn*> cols;
    std::vector<uint8_t> types;
    for (const Syscolumn* c : cat.Columns(o.id))
      if (LargeType(c->xtype)) {
        cols.push_back(c);
        types.push_back(c->xtype);
      }
    if (cols.empty()) continue;
    std::vector<RecInfo> rows;
    cat.reader->GetTableRows(o.id, rows);
    for (const RecInfo& r : rows) {
      if (cat.reader->ReadPageByNumber(r.page, page.data()) != PageRead::kRead) continue;
      for (const Syscolumn* c : cols) {
        const uint8_t* v = nullptr;
        uint32_t n = 0;
        if (cat.reader->GetFDataPtr(*c, page.data(), page.data() + r.offset, static_cast<uint32_t>(r.length), v, n) ==
                0 &&
            v != nullptr && n != 0)
          out.values.insert(std::string(reinterpret_cast<const char*>(v), n));
      }
    }
    // A table without rows cannot be seen without its catalog.
    if (!rows.empty()) out.types.insert(types);
  }
  return out;
}

}  // namespace

// Columns of text pointers guessed without the catalog take the kind of their values
// (pictures image, Unicode text ntext): the same kinds, in the same order per table, as
// the catalog gives, and every value read whole through them.
class GuessedLargeValuesTest : public testing::TestWithParam<const char*> {};

TEST_P(GuessedLargeValuesTest, TakeTheKindOfTheirValues) {
  const std::string path = std::string(TLX_CORPUS_DIR) + "/files/" + GetParam();
  fixture::OpenedCatalog with, without;
  ASSERT_TRUE(fixture::OpenCatalog(path, with));
  ASSERT_TRUE(fixture::OpenCatalog(path, without, true));
  const LargeColumns expected = LargeColumnsOf(with);
  const LargeColumns guessed = LargeColumnsOf(without);
  ASSERT_FALSE(expected.types.empty());
  EXPECT_EQ(guessed.types, expected.types);
  EXPECT_EQ(guessed.values.size(), expected.values.size());
  EXPECT_TRUE(guessed.values == expected.values);
  size_t bytes = 0;
  for (const auto& v : guessed.values) bytes += v.size();
  std::printf("[ figures  ] %s: %zu tables with large values, %zu values (%zu bytes)\n", GetParam(),
              guessed.types.size(), guessed.values.size(), bytes);
}

// Northwind of 2000, 2005 and 2008 (pictures and Unicode notes); pubs of 2008 (a logo
// and single-byte text).
INSTANTIATE_TEST_SUITE_P(Corpus, GuessedLargeValuesTest,
                         testing::Values("ahaoouba__sqldata__Data__northwnd.mdf", "edwardyi__rentHouse__App_Data_NORTHWND.MDF",
                                         "itsligo__sampledbs__northwnd.mdf", "itsligo__sampledbs__pubs.mdf"),
                         [](const testing::TestParamInfo<const char*>& info) { return "file" + std::to_string(info.index); });
