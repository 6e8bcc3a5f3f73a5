// The catalog scan of 7.0/2000 files on small composed pages: the page-level and
// record-level rules of each catalog table, and damaged rows.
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

namespace {

// Reads a little-endian number, such as 64 00 00 00 as 100. The top byte is widened to unsigned
// before the shift, since shifting a byte of 0x80 or more by 24 would not fit a signed int.
int32_t IdentityLe32(const uint8_t* v) {
  return static_cast<int32_t>(v[0] | (v[1] << 8) | (v[2] << 16) | (static_cast<uint32_t>(v[3]) << 24));
}

}  // namespace

// Tests the two sides of the limit. A page over it is turned down as a whole: the list stays
// empty, with no first 184 rows taken from it.
TEST(SysobjectsPageTest, SlotCountLimitIs184) {
  Rows70 rows;
  for (int slots : {184, 185}) {
    // One 42-byte-fixed record listed by every slot: the page's limit is what counts.
    PageBuilder p = CatalogPage(42, {rows.Sysobject(1001, "U ", 0, 0, "T")});
    // Offset 96 is where the first record starts, right after the page header. All slots share
    // that record, so the page gets many slots without needing room for 185 rows.
    for (int s = 1; s < slots; ++s) p.Slot(static_cast<uint16_t>(s), 96);
    LogCapture log;
    MDFParser_70 r;
    r.version = SV_2000;
    const WalkResult res = r.AppendSysobjList(p.data(), 20);
    if (slots == 185) {
      EXPECT_EQ(res, WalkResult::kNotThisTable);
      EXPECT_TRUE(r.sysobj_list.empty());
      EXPECT_TRUE(log.Has("  this block has more than max_recs records"));
    } else {
      EXPECT_EQ(res, WalkResult::kOk);
      // The same row is stored 184 times: appending does not look for duplicates, which is the
      // work of the later validation.
      EXPECT_EQ(r.sysobj_list.size(), 184u);
      EXPECT_FALSE(log.Has("more than max_recs"));
    }
  }
}

TEST(SysobjectsPageTest, GhostRowsAreSkippedAndWrongRowsMarkTheResult) {
  Rows70 rows;
  Record ghost = rows.Sysobject(1002, "U ", 0, 0, "Deleted");
  // A deleted row that still has its slot. In 0x3C the record type bits 0x0C mark the ghost, next
  // to the bits 0x30 for null bitmap and variable columns.
  ghost.status = 0x3C;
  Record wrong_fix = rows.Sysobject(1003, "U ", 0, 0, "Bad");
  // The row states a fixed part of 40 bytes where a sysobjects row needs 42.
  wrong_fix.fix_size_override = 40;
  {
    PageBuilder p = CatalogPage(42, {rows.Sysobject(1001, "U ", 0, 0, "Good"), ghost});
    LogCapture log;
    MDFParser_70 r;
    r.version = SV_2000;
    // A ghost is an ordinary thing to find, so the result stays kOk although the skip is logged.
    // Compare the wrong fixed size below, which changes the result.
    EXPECT_EQ(r.AppendSysobjList(p.data(), 20), WalkResult::kOk);
    ASSERT_EQ(r.sysobj_list.size(), 1u);
    EXPECT_EQ(r.sysobj_list[0].name, "Good");
    EXPECT_EQ(r.sysobj_list[0].id(), 1001);
    EXPECT_TRUE(log.Has("    invalid record"));
  }
  {
    // The bad row comes first, so finding "Good" proves that the walk goes on after a skip and
    // that kRecordSkipped is not overwritten by the sound row.
    PageBuilder p = CatalogPage(42, {wrong_fix, rows.Sysobject(1001, "U ", 0, 0, "Good")});
    MDFParser_70 r;
    r.version = SV_2000;
    EXPECT_EQ(r.AppendSysobjList(p.data(), 20), WalkResult::kRecordSkipped);
    ASSERT_EQ(r.sysobj_list.size(), 1u);
    EXPECT_EQ(r.sysobj_list[0].name, "Good");
  }
}

TEST(SysobjectsPageTest, PagesOfOtherTablesAreNotRead) {
  Rows70 rows;
  // Minimum length 46 is that of syscolumns on 2000, so the page is turned down although it holds
  // a sysobjects row.
  PageBuilder p = CatalogPage(46, {rows.Sysobject(1001, "U ", 0, 0, "T")});
  MDFParser_70 r;
  r.version = SV_2000;
  EXPECT_EQ(r.AppendSysobjList(p.data(), 20), WalkResult::kNotThisTable);
  // The right minimum length is not enough: a page without rows gets the same answer as a page of
  // another table.
  PageBuilder empty = CatalogPage(42, {});
  EXPECT_EQ(r.AppendSysobjList(empty.data(), 20), WalkResult::kNotThisTable);
  EXPECT_TRUE(r.sysobj_list.empty());
}

TEST(SysobjectsPageTest, DamagedVariablePartsEndThePageOrSkipTheRow) {
  Rows70 rows;
  struct Case {
    const char* what;
    // 0 means no patch; that case changes the column count of the row before it is built.
    size_t patch_at;     // offset inside the record
    uint16_t value;
    WalkResult result;
  };
  // A row with two variable columns: 42 fixed, count at 42, bitmap 3 bytes at 44,
  // variable count at 47, end offsets at 49 and 51, data from 53.
  const Case cases[] = {
      {"name end before the first variable byte", 49, 40, WalkResult::kRecordSkipped},
      {"name end beyond the record", 49, 400, WalkResult::kRecordSkipped},
      {"too many columns (sysobjects skips without a result)", 0, 0, WalkResult::kOk},
  };
  for (const Case& c : cases) {
    Record two = rows.Sysobject(1001, "U ", 0, 0, "Damaged");
    // The second variable column gives the row two end offsets, at 49 and 51. The patches hit the
    // first, the end of the name: 40 lies before the data at 53, and 400 lies past the end of the
    // record.
    two.vars.push_back(Bytes{1, 2, 3, 4});
    // The builder writes a bitmap to suit the count, 4 bytes for 26 columns, so the row is sound
    // in itself and is refused for its number of columns alone.
    if (c.patch_at == 0) two.columns = 26;  // a consistent row with 26 columns
    Bytes bad = two.Build();
    if (c.patch_at != 0) fixture::PutU16(bad, c.patch_at, c.value);
    // The page starts empty and takes finished bytes, because the damage is done to the built
    // record. The good row behind it shows that the walk continues.
    PageBuilder p = CatalogPage(42, {});
    p.Add(bad);
    p.Add(rows.Sysobject(1002, "U ", 0, 0, "Good"));
    LogCapture log;
    MDFParser_70 r;
    r.version = SV_2000;
    EXPECT_EQ(r.AppendSysobjList(p.data(), 20), c.result) << c.what;
    ASSERT_EQ(r.sysobj_list.size(), 1u) << c.what;
    EXPECT_EQ(r.sysobj_list.back().name, "Good") << c.what;
    // The log line tells which rule refused the row; the list looks the same in all three cases,
    // with "Good" alone in it.
    if (c.result == WalkResult::kRecordSkipped) EXPECT_TRUE(log.Has("        var2_off is out of range")) << c.what;
    else EXPECT_TRUE(log.Has("quantity of flags is more than sobj_max_flags")) << c.what;
  }
  // A record too short for its own variable-column list ends the page.
  Record tiny = rows.Sysobject(1003, "U ", 0, 0, "");
  // 0x30 announces a null bitmap and variable columns, so the reader has to look for a variable
  // count.
  tiny.status = 0x30;
  Bytes b = tiny.Build();
  // Leaves 48 bytes: 42 fixed, 2 for the column count, 3 of bitmap and the first byte of the
  // variable count. Reading the count in full would run past the record.
  b.resize(42 + 2 + 3 + 1);  // cut inside the variable count
  PageBuilder p = CatalogPage(42, {});
  p.Add(b);
  p.Add(rows.Sysobject(1002, "U ", 0, 0, "Good"));
  MDFParser_70 r;
  r.version = SV_2000;
  // Asks only that the page is not reported as kOk; which other result comes back is left open.
  EXPECT_NE(r.AppendSysobjList(p.data(), 20), WalkResult::kOk);
}

TEST(SyscolumnsPageTest, IdentityDescriptionLengthMustMatchTheType) {
  Rows70 rows;
  const Bytes good = fixture::IntIdentity(100, 5);
  Bytes short_one = good;
  // One byte less than the int type needs. The length is compared exactly, so a description cut at
  // its end is refused too.
  short_one.pop_back();
  PageBuilder p = CatalogPage(46, {rows.Syscolumn(1001, 56, 1, 56, 4, 10, 0, 1, 4, 1, 0, "Id", &good),
                                   rows.Syscolumn(1002, 56, 1, 56, 4, 10, 0, 1, 4, 1, 0, "Id2", &short_one)});
  LogCapture log;
  MDFParser_70 r;
  r.version = SV_2000;
  // The refused second row sets the result for the page, while the first row, already appended, is
  // kept. A caller must therefore not take a result other than kOk to mean an empty list.
  EXPECT_EQ(r.AppendFieldsList(p.data(), 30), WalkResult::kBadIdentity);
  ASSERT_EQ(r.fields_list.size(), 1u);
  const FieldInfo_70& f = r.fields_list[0];
  EXPECT_EQ(f.name, "Id");
  EXPECT_EQ(f.ident_flag, 1);
  // Seed and increment are kept as raw little-endian bytes, so the test has to put the number
  // together itself.
  EXPECT_EQ(IdentityLe32(f.ident_seed), 100);
  EXPECT_EQ(IdentityLe32(f.ident_increment), 5);
  EXPECT_TRUE(log.Has("    found Identity"));
}

// Each type has its own length, offsets and width. For type 127 the increment is at bytes 8 to 15
// and the seed at 16 to 23; for 106 and 108 the order is reversed, with the seed at 3 and the
// increment at 23.
TEST(SyscolumnsPageTest, IdentityOfEachTypeIsTakenAtItsOffsets) {
  Rows70 rows;
  struct Case {
    uint8_t xtype;
    size_t length, inc_at, seed_at, width;
  } cases[] = {{48, 4, 1, 2, 1}, {52, 7, 2, 4, 2}, {127, 25, 8, 16, 8}, {106, 61, 23, 3, 17}, {108, 61, 23, 3, 17}};
  for (const Case& c : cases) {
    Bytes desc(c.length, 0);
    for (size_t i = 0; i < c.width; ++i) {
      // The two runs never share a value: with the largest width, 17, they are 0x10 to 0x20 and
      // 0x40 to 0x50. Swapped or shifted offsets thus show up at once.
      desc[c.inc_at + i] = static_cast<uint8_t>(0x10 + i);
      desc[c.seed_at + i] = static_cast<uint8_t>(0x40 + i);
    }
    PageBuilder p = CatalogPage(46, {rows.Syscolumn(1001, c.xtype, 1, c.xtype, 8, 10, 0, 1, 4, 1, 0, "Id", &desc)});
    MDFParser_70 r;
    r.version = SV_2000;
    EXPECT_EQ(r.AppendFieldsList(p.data(), 30), WalkResult::kOk) << int(c.xtype);
    ASSERT_EQ(r.fields_list.size(), 1u);
    // Checks 20 bytes, more than the widest value, so the bytes behind a short value must be zero
    // and not left over from the description.
    for (size_t i = 0; i < 20; ++i) {
      EXPECT_EQ(r.fields_list[0].ident_increment[i], i < c.width ? 0x10 + i : 0) << int(c.xtype) << " " << i;
      EXPECT_EQ(r.fields_list[0].ident_seed[i], i < c.width ? 0x40 + i : 0) << int(c.xtype) << " " << i;
    }
  }
  // Identity on a type without identity values.
  const Bytes desc(13, 0);
  PageBuilder p = CatalogPage(46, {rows.Syscolumn(1001, 175, 1, 175, 8, 0, 0, 1, 4, 1, 0, "C", &desc)});
  LogCapture log;
  MDFParser_70 r;
  r.version = SV_2000;
  // Here the type is at fault and not the length. The field is dropped as well, not stored without
  // its identity.
  EXPECT_EQ(r.AppendFieldsList(p.data(), 30), WalkResult::kBadIdentity);
  EXPECT_TRUE(r.fields_list.empty());
  EXPECT_TRUE(log.Has("      invalid type of field"));
}

TEST(SyscolumnsPageTest, LongerFixedPartIsKeptWhole) {
  Rows70 rows;
  Record rec = rows.Syscolumn(1001, 56, 1, 56, 4, 10, 0, 1, 4, 0, 0, "Wide");
  // 60 bytes plus the 4-byte record header make 64, against a page minimum of 46. The last filler
  // byte is therefore row[63].
  rec.fixed.resize(60, 0x5A);  // a fixed part of 64 bytes
  PageBuilder p = CatalogPage(46, {rec});
  MDFParser_70 r;
  r.version = SV_2000;
  EXPECT_EQ(r.AppendFieldsList(p.data(), 30), WalkResult::kOk);
  ASSERT_EQ(r.fields_list.size(), 1u);
  EXPECT_EQ(r.fields_list[0].row.size(), 64u);
  EXPECT_EQ(r.fields_list[0].row[63], 0x5A);
  // The name lies behind the fixed part, so it is found only if the reader goes by the row's own
  // fixed size of 64 and not by 46.
  EXPECT_EQ(r.fields_list[0].name, "Wide");
}

TEST(SyscolumnsPageTest, SevenZeroRowsHaveNoCollation) {
  Rows70 rows;
  rows.is2000 = false;
  // Collation 0x09 is passed to the builder, but the 38-byte row of 7.0 has no place for it, so
  // the reader must return 0.
  PageBuilder p = CatalogPage(38, {rows.Syscolumn(1001, 167, 0, 167, 20, 0, 0, 1, -1, 0, 0x09, "Name")});
  MDFParser_70 r;
  r.version = SV_70;
  EXPECT_EQ(r.AppendFieldsList(p.data(), 30), WalkResult::kOk);
  ASSERT_EQ(r.fields_list.size(), 1u);
  EXPECT_EQ(r.fields_list[0].collationid(), 0);
  EXPECT_EQ(r.fields_list[0].length(), 20);
  // A 2000-sized page is not a 7.0 syscolumns page.
  PageBuilder q = CatalogPage(46, {});
  EXPECT_EQ(r.AppendFieldsList(q.data(), 31), WalkResult::kNotThisTable);
}

TEST(SysindexesPageTest, KeyListMustHoldKeycntEntries) {
  Rows70 rows;
  const std::vector<Rows70::Key> keys = {{56, 1, 4, 1}, {175, 1, 10, 2}, {61, 0, 8, 3}};
  Record ok = rows.Sysindex(1001, 0x800, 1, keys, "PK_T");
  // Copied before the damage, so the two rows differ in the key list and nothing else. The bad row
  // has the same name and goes first on the page.
  Record bad = ok;
  // 72 bytes would hold three entries of 7.0, where an entry is 24 bytes long. In a 2000 row that
  // does not fit a key count of 3, and the row is skipped.
  bad.vars[0].resize(72);  // three 24-byte entries in a 2000 row
  PageBuilder p = CatalogPage(82, {bad, ok});
  LogCapture log;
  MDFParser_70 r;
  r.version = SV_2000;
  EXPECT_EQ(r.AppendIndexList(p.data(), 40), WalkResult::kRecordSkipped);
  EXPECT_TRUE(log.Has("        invalid var1_size"));
  ASSERT_EQ(r.index_list.size(), 1u);
  const IndexInfo_70& x = r.index_list[0];
  EXPECT_EQ(x.name, "PK_T");
  ASSERT_EQ(x.keys.size(), 3u);
  // Compares entry by entry, since a wrong entry size would still read the first key correctly and
  // go astray from the second on.
  for (size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(x.keys[j].xtype(), keys[j].xtype);
    EXPECT_EQ(x.keys[j].typestat(), keys[j].typestat);
    EXPECT_EQ(x.keys[j].length(), keys[j].length);
    EXPECT_EQ(x.keys[j].colid(), keys[j].colid);
    EXPECT_EQ(x.keys[j].last_word(), 0);
  }
}

TEST(SysindexesPageTest, SevenZeroKeysAre24Bytes) {
  Rows70 rows;
  rows.is2000 = false;
  // The page minimum is 82 as on 2000; the difference between the versions lies in the size of the
  // key entries.
  PageBuilder p = CatalogPage(82, {rows.Sysindex(1001, 0, 2, {{56, 1, 4, 7}}, "IX")});
  MDFParser_70 r;
  r.version = SV_70;
  EXPECT_EQ(r.AppendIndexList(p.data(), 40), WalkResult::kOk);
  ASSERT_EQ(r.index_list.size(), 1u);
  ASSERT_EQ(r.index_list[0].keys.size(), 1u);
  EXPECT_EQ(r.index_list[0].keys[0].colid(), 7);
}

TEST(SysreferencesPageTest, KeyListsOfBothSidesAreCopied) {
  Rows70 rows;
  // Two rows that must be skipped: one without keys, and one with two foreign columns against one
  // referenced column. Keys are pairs by position, 2 with 1 and 3 with 4 in the kept row, so lists
  // of unequal length have no meaning.
  Record none = rows.Sysreference(3000, 1001, 1002, {}, {});
  Record mismatch = rows.Sysreference(3001, 1001, 1002, {1, 2}, {1});
  PageBuilder p = CatalogPage(20, {none, mismatch, rows.Sysreference(3002, 1001, 1002, {2, 3}, {1, 4})});
  MDFParser_70 r;
  r.version = SV_2000;
  EXPECT_EQ(r.AppendRefList(p.data(), 7), WalkResult::kRecordSkipped);
  ASSERT_EQ(r.ref_list.size(), 1u);
  const RefInfo_70& ref = r.ref_list[0];
  EXPECT_EQ(ref.constid(), 3002);
  EXPECT_EQ(ref.fkeyid(), 1001);
  EXPECT_EQ(ref.rkeyid(), 1002);
  EXPECT_EQ(ref.forkeys, (std::vector<int16_t>{2, 3}));
  EXPECT_EQ(ref.refkeys, (std::vector<int16_t>{1, 4}));
  // The address is page number times 8192 plus the row's offset in the page. The kept row is in
  // slot 2, and slots are 2 bytes each, counted back from the page end: slot 0 at 8190, slot 1 at
  // 8188, slot 2 at 8186, low byte first.
  EXPECT_EQ(ref.row_address, 7u * 8192u + p.data()[8192 - 6] + (p.data()[8192 - 5] << 8));
}

TEST(SyscommentsPageTest, OnlyTheTextLocationIsStored) {
  Rows70 rows;
  PageBuilder p = CatalogPage(14, {rows.Syscomment(2001, 1, 1, "CREATE VIEW v AS SELECT 1")});
  MDFParser_70 r;
  r.version = SV_2000;
  EXPECT_EQ(r.AppendTextList(p.data(), 12), WalkResult::kOk);
  ASSERT_EQ(r.text_list.size(), 1u);
  const TextInfo_70& t = r.text_list[0];
  EXPECT_EQ(t.id(), 2001);
  // Page and offset are what is needed to find the text again, so the page data must be at hand
  // when it is wanted. The length counts bytes, here one for each of the 25 characters.
  EXPECT_EQ(t.page, 12);
  EXPECT_EQ(t.length, 25);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data() + t.offset), 25), "CREATE VIEW v AS SELECT 1");
}

TEST(SystypesPageTest, TypeRowsOfBothVersions) {
  for (bool is2000 : {false, true}) {
    Rows70 rows;
    rows.is2000 = is2000;
    PageBuilder p = CatalogPage(rows.TypesMinLen(), {rows.Systype(167, 1, 257, 11, "id")});
    MDFParser_70 r;
    r.version = is2000 ? SV_2000 : SV_70;
    EXPECT_EQ(r.AppendTypeList(p.data(), 3), WalkResult::kOk);
    ASSERT_EQ(r.type_list.size(), 1u);
    EXPECT_EQ(r.type_list[0].name, "id");
    EXPECT_EQ(r.type_list[0].xusertype(), 257);
    EXPECT_EQ(r.type_list[0].length(), 11);
    // Type 257 is found through the row just appended, so type rows have to be read before names
    // of user types are asked for.
    EXPECT_EQ(r.TypeName(257), "id");
    EXPECT_TRUE(r.IsKnownType(257));
  }
}

// Version, page type, flags and minimum length decide together. Length 82 means sysindexes with
// flags 2 and plain data with flags 0. Length 38 is syscolumns on 7.0 and data on 2000, and 46 the
// other way round. The first case has another page type and no flags and is still sysobjects, so
// 42 has to be tested first.
TEST(PageClassTest, ClassifierOrder) {
  struct Case {
    int version;
    uint16_t w0;
    uint16_t flags;
    uint16_t min_len;
    int cls;
  } cases[] = {
      {SV_2000, 0x0201, 0, 42, BL_SYSOBJECTS},  // minimum length 42 wins whatever the page
      {SV_2000, 0x0101, 2, 82, BL_SYSINDEXES},
      {SV_70, 0x0101, 2, 38, BL_SYSCOLUMNS},
      {SV_2000, 0x0101, 2, 38, BL_DATA},
      {SV_70, 0x0201, 2, 9, BL_SYSCOLUMNS},
      {SV_2000, 0x0101, 2, 46, BL_SYSCOLUMNS},
      {SV_70, 0x0101, 2, 46, BL_DATA},
      {SV_2000, 0x0101, 2, 20, BL_SYSREFERENCES},
      {SV_2000, 0x0101, 2, 14, BL_SYSCOMMENTS},
      {SV_70, 0x0101, 2, 24, BL_SYSTYPES},
      {SV_2000, 0x0101, 2, 28, BL_SYSTYPES},
      {SV_2000, 0x0101, 2, 786, BL_SYSFILES1},
      {SV_2000, 0x0101, 2, 11, BL_SYSPROPERTIES},
      {SV_2000, 0x0101, 0, 82, BL_DATA},
      {SV_2000, 0x0301, 0, 0, BL_TEXT},
      {SV_2000, 0x0D01, 0, 0, BL_BOOT},
      {SV_2000, 0x0A01, 0, 90, BL_IGNORED},
  };
  for (const Case& c : cases) {
    PageBuilder p(c.w0);
    p.FlagBits(c.flags).MinLen(c.min_len);
    MDFParser_70 r;
    r.version = c.version;
    EXPECT_EQ(r.ClassifyPage(p.data()), c.cls) << c.version << " " << std::hex << c.w0 << " " << c.min_len;
  }
}

TEST(SysfilesPageTest, FileRowsWithTheirNames) {
  auto file_row = [](uint32_t status, uint16_t fileid, const std::string& name, const std::string& path) {
    Record r;
    r.status = 0x10;
    // 782 bytes plus the 4-byte record header give the page minimum of 786. The fields fill it
    // exactly: 6 bytes of status and file id, 128 characters of name up to 262, 260 characters of
    // path up to 782.
    r.fixed.assign(782, 0);
    fixture::PutU32(r.fixed, 0, status);
    fixture::PutU16(r.fixed, 4, fileid);
    // Pads to the full width with spaces, which the reader has to trim. The name must not be
    // longer than 128, or the unsigned subtraction wraps to a huge count; the same holds for the
    // path and 260.
    Bytes n = fixture::Utf16(name + std::string(128 - name.size(), ' '));
    std::copy(n.begin(), n.end(), r.fixed.begin() + 6);
    Bytes p = fixture::Utf16(path + std::string(260 - path.size(), ' '));
    std::copy(p.begin(), p.end(), r.fixed.begin() + 262);
    r.columns = 4;
    return r;
  };
  Record other_layout = file_row(0x2, 9, "x", "y");
  // A row with a column count other than 4 is passed over, and the page is still kOk.
  other_layout.columns = 5;
  PageBuilder p = CatalogPage(786, {file_row(0x2, 1, "sales", "C:\\Data\\sales.mdf"),
                                    file_row(0x42, 2, "sales_log", "\r\n C:\\Data\\sales_log.ldf"), other_layout},
                              8);
  MDFParser_70 r;
  r.version = SV_2000;
  EXPECT_EQ(r.AppendFilesList(p.data(), 5), WalkResult::kOk);
  ASSERT_EQ(r.files_list.size(), 2u);
  EXPECT_EQ(r.files_list[0].fileid, 1);
  EXPECT_EQ(r.files_list[0].name, "sales");
  EXPECT_EQ(r.files_list[0].filename, "C:\\Data\\sales.mdf");
  EXPECT_EQ(r.files_list[1].status & 0x40, 0x40);
  // The stored path began with a line break and a space, so trimming works on the front as well as
  // on the padded end.
  EXPECT_EQ(r.files_list[1].filename, "C:\\Data\\sales_log.ldf");
  SystemTables t;
  r.AllocSystemTables(t);
  // The file with status bit 0x40 is in files_list but not in the catalog.
  ASSERT_EQ(t.files.size(), 1u);
  EXPECT_EQ(t.files[0].name, "sales.mdf");
}

TEST(SyspropertiesPageTest, LongNamesAndValuesAreKeptWhole) {
  auto prop_row = [](int32_t id, uint8_t type, const std::string& name, const Bytes& value) {
    Record r;
    r.status = 0x30;
    // 7 bytes plus the 4-byte record header make the page minimum of 11: object id in bytes 0 to
    // 3, minor id from byte 4, type in byte 6.
    r.fixed.assign(7, 0);
    fixture::PutU32(r.fixed, 0, static_cast<uint32_t>(id));
    r.fixed[4] = 2;  // minor id
    r.fixed[6] = type;
    r.columns = 5;
    // The filler 0xEE makes the header visible: if any of its 8 bytes were kept, the stored value
    // would differ from the expected one.
    Bytes v(8, 0xEE);  // the value's own header
    v.insert(v.end(), value.begin(), value.end());
    r.vars = {fixture::Utf16(name), v};
    return r;
  };
  const std::string long_name(100, 'n');  // 200 bytes of UTF-16, longer than 128
  PageBuilder p = CatalogPage(11, {prop_row(1001, 4, "MS_Description", Bytes{'h', 'i'}),
                                   prop_row(1002, 4, long_name, Bytes{1, 2, 3}),
                                   prop_row(1003, 4, "Empty", Bytes{})},
                              11);
  MDFParser_70 r;
  r.version = SV_2000;
  // The row whose value is a header and nothing else is left out without changing the result.
  EXPECT_EQ(r.AppendSysPropList(p.data(), 6), WalkResult::kOk);
  ASSERT_EQ(r.prop_list.size(), 2u);  // a property without a value is not kept
  EXPECT_EQ(r.prop_list[0].id, 1001);
  EXPECT_EQ(r.prop_list[0].minor_id, 2);
  EXPECT_EQ(r.prop_list[0].type, 4);
  EXPECT_EQ(r.prop_list[0].name, fixture::Utf16("MS_Description"));
  EXPECT_EQ(r.prop_list[0].value, (Bytes{'h', 'i'}));
  // Counts bytes of UTF-16 and not characters: 100 characters make 200.
  EXPECT_EQ(r.prop_list[1].name_length, 200);
  EXPECT_EQ(r.prop_list[1].name.size(), 200u);
  EXPECT_EQ(r.prop_list[1].value_length, 3);
  SystemTables t;
  r.AllocSystemTables(t);
  ASSERT_EQ(t.properties.size(), 2u);
  EXPECT_EQ(t.properties[1].name.size(), 200u);
}
