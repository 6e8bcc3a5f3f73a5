// The whole 7.0/2000 reader on small composed database files: the scan, the data-page
// list, the catalog checks and the assembled catalog.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "support/LibraryState.h"
#include "reader/MDFParser70.h"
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

constexpr int32_t kT1 = 1001;
constexpr int32_t kT2 = 1002;

Record DataRow(int32_t id, const std::string& name) {
  Record r;
  r.status = 0x30;
  r.fixed.resize(4);
  fixture::PutU32(r.fixed, 0, static_cast<uint32_t>(id));
  r.columns = 2;
  r.vars = {Bytes(name.begin(), name.end())};
  return r;
}

PageBuilder DataPage(int32_t object_id, const std::vector<Record>& rows) {
  PageBuilder p(0x0101);
  p.MinLen(8).ObjectId(object_id);
  for (const auto& r : rows) p.Add(r);
  return p;
}

void PutPage(Bytes& file, size_t n, const PageBuilder& p) {
  if (file.size() < (n + 1) * 8192) file.resize((n + 1) * 8192, 0);
  std::memcpy(file.data() + n * 8192, p.data(), 8192);
  fixture::PutU32(file, n * 8192 + 32, static_cast<uint32_t>(n));   // the page's own id, as servers write it
}

// A small 2000 database: two tables T1 (three rows, one data page repeated) and T2
// (no columns left), an object 99 data page.
Bytes SmallDatabase(bool is2000 = true) {
  Rows70 rows;
  rows.is2000 = is2000;
  Bytes f(8192 * 20, 0);
  fixture::PutU32(f, 0, 0x0F01);
  fixture::PutU32(f, 4, is2000 ? 0x0108 : 0);
  fixture::PutU16(f, 9 * 8192, 0x0D01);
  fixture::PutU16(f, 9 * 8192 + 100, is2000 ? 539 : 515);

  Record ghost = rows.Sysobject(kT1, "U ", 0, 0, "T1");
  ghost.status = 0x3C;
  PutPage(f, 10, CatalogPage(42, {rows.Sysobject(kT1, "U ", 0, 0, "T1"), ghost,
                                  rows.Sysobject(kT2, "U ", 0, 0, "T2"),
                                  rows.Sysobject(2001, "PK", 0, kT1, "PK_T1")}));
  const Bytes ident = fixture::IntIdentity(1, 1);
  PutPage(f, 11, CatalogPage(rows.ColumnsMinLen(),
                             {rows.Syscolumn(kT1, 56, 1, 56, 4, 10, 0, 1, 4, 1, 0, "Id", &ident),
                              rows.Syscolumn(kT1, 167, 0, 167, 20, 0, 0, 2, -1, 0, 0x3400d008, "Name"),
                              // T2's only column has an unknown type
                              rows.Syscolumn(kT2, 200, 0, 200, 20, 0, 0, 1, -1, 0, 0, "Bad")},
                             3));
  PutPage(f, 12, CatalogPage(82, {rows.Sysindex(kT1, 0x800, 1, {{56, 1, 4, 1}}, "PK_T1")}, 2));
  PutPage(f, 13, CatalogPage(rows.TypesMinLen(), {rows.Systype(56, 0, 56, 4, "int")}, 4));
  const PageBuilder data = DataPage(kT1, {DataRow(1, "one"), DataRow(2, "two"), DataRow(3, "three")});
  PutPage(f, 14, data);
  PutPage(f, 15, data);  // the same page again (a copy the server left behind)
  PutPage(f, 16, DataPage(99, {DataRow(7, "sys")}));
  return f;
}

struct Opened {
  explicit Opened(const Bytes& contents, int version) : file(contents) {
    fd = ::open(file.path().c_str(), O_RDONLY);
    reader.version = version;
    reader.Init(fd, static_cast<int64_t>(contents.size()), version);
  }
  ~Opened() { ::close(fd); }
  TempFile file;
  int fd = -1;
  MDFParser_70 reader;
};

}  // namespace

TEST(CatalogScanTest, ListsCatalogRowsAndDataPages) {
  LogCapture log;
  Opened o(SmallDatabase(), SV_2000);
  EXPECT_EQ(o.reader.Prepare(nullptr, 0, 1), 0);
  EXPECT_EQ(o.reader.sysobj_list.size(), 3u);     // the ghost row is not taken
  EXPECT_EQ(o.reader.fields_list.size(), 3u);
  EXPECT_EQ(o.reader.index_list.size(), 1u);
  // Page 15 repeats page 14: listed once, "uid match" logged.
  ASSERT_EQ(o.reader.lines.size(), 2u);
  EXPECT_EQ(o.reader.lines[0].page, 14);
  EXPECT_EQ(o.reader.lines[0].object_id, kT1);
  EXPECT_EQ(o.reader.lines[0].slot_count, 3);
  EXPECT_EQ(o.reader.lines[1].page, 16);
  EXPECT_TRUE(log.Has("uid match"));
  // Object 99 is listed as a page but is not a user object.
  EXPECT_EQ(o.reader.DataObjectIds, std::vector<int32_t>{kT1});
  EXPECT_TRUE(log.Has("bl_num = 10, bl_type = 1"));
  EXPECT_TRUE(log.Has("Running MDFParser_70::ExtractSystemTables()"));
}

TEST(CatalogScanTest, RepeatedPagesAreKeptWhenTheCheckIsOff) {
  tlx::SetDisableUidCheck(true);
  Opened o(SmallDatabase(), SV_2000);
  EXPECT_EQ(o.reader.Prepare(nullptr, 0, 1), 0);
  tlx::SetDisableUidCheck(false);
  ASSERT_EQ(o.reader.lines.size(), 3u);
  // Nothing is compared, so no signature is taken.
  for (const LinesData& line : o.reader.lines) EXPECT_EQ(line.signature, 0);
  // With the check on, the repeated page's signature is the one of the page it repeats.
  Opened checked(SmallDatabase(), SV_2000);
  ASSERT_EQ(checked.reader.Prepare(nullptr, 0, 1), 0);
  ASSERT_EQ(checked.reader.lines.size(), 2u);
  EXPECT_NE(checked.reader.lines[0].signature, 0);
  EXPECT_NE(checked.reader.lines[0].signature, checked.reader.lines[1].signature);
}

TEST(CatalogScanTest, EveryRepeatIsFoundAmongManyListedPages) {
  // Far more distinct pages than the repeated-page index starts with, then a copy of each
  // in the opposite order, and pages of T2 holding T1's rows: each copy is found once the
  // index has grown, and a page of another table is no copy whatever its rows.
  constexpr size_t kDistinct = 1200, kOther = 50, kFirst = 17;
  Bytes f = SmallDatabase();
  auto page_of = [](int32_t table, size_t i) {
    return DataPage(table, {DataRow(static_cast<int32_t>(i), "row " + std::to_string(i))});
  };
  size_t n = kFirst;
  for (size_t i = 0; i < kDistinct; ++i) PutPage(f, n++, page_of(kT1, i));
  for (size_t i = kDistinct; i-- > 0;) PutPage(f, n++, page_of(kT1, i));
  for (size_t i = 0; i < kOther; ++i) PutPage(f, n++, page_of(kT2, i));
  LogCapture log;
  Opened o(f, SV_2000);
  EXPECT_EQ(o.reader.Prepare(nullptr, 0, 1), 0);
  // Pages 14 and 16 of the small database, the distinct pages, T2's pages.
  ASSERT_EQ(o.reader.lines.size(), 2 + kDistinct + kOther);
  for (size_t i = 0; i < kDistinct; ++i) ASSERT_EQ(o.reader.lines[2 + i].page, static_cast<int32_t>(kFirst + i));
  for (size_t i = 0; i < kOther; ++i) {
    EXPECT_EQ(o.reader.lines[2 + kDistinct + i].object_id, kT2);
    EXPECT_EQ(o.reader.lines[2 + kDistinct + i].page, static_cast<int32_t>(kFirst + 2 * kDistinct + i));
  }
  EXPECT_EQ(log.Count("uid match"), static_cast<int>(1 + kDistinct));
}

TEST(CatalogScanTest, CatalogFreeScanReadsOnlyDataPages) {
  LogCapture log;
  Opened o(SmallDatabase(), SV_2000);
  o.reader.NoFields = true;
  EXPECT_EQ(o.reader.Prepare(nullptr, 0, 1), 0);
  // No catalog row is read: the only object row is the table guessed from T1's rows
  // (object 99's page is not analysed).
  ASSERT_EQ(o.reader.sysobj_list.size(), 1u);
  EXPECT_EQ(o.reader.sysobj_list[0].name, "table_0");
  EXPECT_EQ(o.reader.sysobj_list[0].id(), kT1);
  EXPECT_TRUE(log.Has("Data of system tables"));
  EXPECT_FALSE(log.Has("bl_num = 10,"));
  EXPECT_TRUE(log.Has("bl_num = 14, bl_type = 9"));
  EXPECT_EQ(o.reader.lines.size(), 2u);
}

TEST(CatalogScanTest, ProgressRisesToTheFullStageShare) {
  static std::vector<int> seen;
  seen.clear();
  Opened o(SmallDatabase(), SV_2000);
  o.reader.Prepare([](const char*, int p, int user) { if (user == 7) seen.push_back(p); }, 7, 2);
  ASSERT_FALSE(seen.empty());
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
  EXPECT_EQ(seen.back(), 50);  // 100 / stages
}

TEST(CatalogScanTest, StopFlagEndsTheScan) {
  volatile uint8_t stop = 1;
  tlx::SetStopFlagPointer(&stop);
  Opened o(SmallDatabase(), SV_2000);
  const int r = o.reader.Prepare(nullptr, 0, 1);
  static uint8_t zero = 0;
  tlx::SetStopFlagPointer(&zero);
  EXPECT_EQ(r, -1000);
}

TEST(CatalogScanTest, AssembledCatalog) {
  LogCapture log;
  Opened o(SmallDatabase(), SV_2000);
  ASSERT_EQ(o.reader.Prepare(nullptr, 0, 1), 0);
  SystemTables t;
  // T2's only column has an unknown type: column and table are left out, and the later
  // of the two refusals (the objects', then the columns') is the result.
  EXPECT_EQ(o.reader.AllocSystemTables(t), AssemblyResult::kColumnsRefused);
  EXPECT_TRUE(log.Has("    invalid table"));
  EXPECT_TRUE(log.Has("    invalid field"));
  EXPECT_TRUE(log.Has("There was only 1 file in a database"));
  EXPECT_TRUE(log.Has("    table is not valid (no fields were found for it)"));
  EXPECT_TRUE(t.files.empty());
  ASSERT_EQ(t.objects.size(), 2u);
  EXPECT_EQ(t.objects[0].name, "T1");
  EXPECT_EQ(t.objects[0].kind, OK_TABLE);
  EXPECT_EQ(t.objects[0].fld_qnt, 2);
  EXPECT_EQ(t.objects[1].kind, OK_PRIMARY_KEY);
  EXPECT_EQ(t.objects[1].parent_obj, kT1);
  ASSERT_EQ(t.columns.size(), 2u);
  EXPECT_EQ(t.columns[0].name, "Id");
  EXPECT_EQ(t.columns[0].primary_key, 1);
  EXPECT_EQ(t.columns[0].ident_flag, 1);
  EXPECT_EQ(t.columns[0].typestat, 1);
  EXPECT_EQ(t.columns[1].primary_key, 0);
  EXPECT_EQ(t.columns[1].code_page, 1252);
  ASSERT_EQ(t.table_columns.size(), 1u);
  EXPECT_EQ(t.table_columns[0].id, kT1);
  EXPECT_EQ(t.table_columns[0].first, 0);
  EXPECT_EQ(t.table_columns[0].count, 2);
  ASSERT_EQ(t.indexes.size(), 1u);
  EXPECT_EQ(t.indexes[0].keys.size(), 1u);

  std::vector<RecInfo> rows;
  EXPECT_EQ(o.reader.GetTableRows(kT1, rows), 0);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].page, 14u);
  EXPECT_EQ(rows[0].offset, 96);
}

TEST(CatalogScanTest, SevenZeroIndexPageOfSyscolumnsMarksTheScan) {
  Bytes f = SmallDatabase(false);
  PageBuilder idx(0x0201);
  idx.FlagBits(2).MinLen(9).ObjectId(3);
  idx.Add(Bytes(20, 0x06));
  PutPage(f, 17, idx);
  LogCapture log;
  Opened o(f, SV_70);
  EXPECT_EQ(o.reader.ExtractSystemTables(nullptr, 0, 1), -11);
  EXPECT_TRUE(log.Has("bl_num = 17, bl_type = 2"));
  // The 7.0 rows were read all the same.
  EXPECT_EQ(o.reader.fields_list.size(), 3u);
  EXPECT_EQ(o.reader.fields_list[1].collationid(), 0);
}

TEST(CatalogScanTest, EmptyCatalogPagesAreNotDamage) {
  Bytes f = SmallDatabase();
  PutPage(f, 18, CatalogPage(42, {}));
  Opened o(f, SV_2000);
  EXPECT_EQ(o.reader.ExtractSystemTables(nullptr, 0, 1), 0);
}

TEST(CatalogScanTest, FurtherFilesOfASetAppend) {
  Opened o(SmallDatabase(), SV_2000);
  ASSERT_EQ(o.reader.Prepare(nullptr, 0, 1), 0);
  const size_t objects = o.reader.sysobj_list.size();
  // The next file of the set: Init clears the page list, the scan appends.
  o.reader.Init(o.fd, 20 * 8192, SV_2000);
  EXPECT_TRUE(o.reader.lines.empty());
  EXPECT_EQ(o.reader.Prepare(nullptr, 0, 2), 0);
  EXPECT_EQ(o.reader.sysobj_list.size(), 2 * objects);
  EXPECT_EQ(o.reader.lines.size(), 2u);
}

TEST(CatalogScanTest, UnreadableFileEndsTheScan) {
  Opened o(SmallDatabase(), SV_2000);
  o.reader.Init(-1, 20 * 8192, SV_2000);
  EXPECT_EQ(o.reader.Prepare(nullptr, 0, 1), -2);
}
