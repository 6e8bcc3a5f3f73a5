// The rules of the 2005/2008 readers on small composed pages and catalog rows: page
// classes, record location, column placement, index statuses, rowsets, allocation
// units, foreign keys, types and collations, and damaged or repeated catalog rows.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "reader/MDFParser2008.h"
#include "tools/pagebuilder/PageBuilder.h"
#include "tests/testkit/ColumnPlaces.h"

using fixture::Bytes;
using fixture::PageBuilder;
using fixture::Record;

namespace {

void Put32(uint8_t* row, size_t off, int32_t v) {
  for (int i = 0; i < 4; ++i) row[off + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
void Put16(uint8_t* row, size_t off, int16_t v) {
  row[off] = static_cast<uint8_t>(v & 0xFF);
  row[off + 1] = static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF);
}

SysobjInfo_2005 Object(int32_t id, const char* xtype, int32_t field_count, uint16_t rec_type = 0x30) {
  SysobjInfo_2005 o;
  Put16(o.row, 0, static_cast<int16_t>(rec_type));
  Put16(o.row, 2, 44);
  Put32(o.row, 4, id);
  o.row[17] = static_cast<uint8_t>(xtype[0]);
  o.row[18] = static_cast<uint8_t>(xtype[1]);
  o.field_count = field_count;
  o.valid = 1;
  o.name = "T";
  return o;
}

FieldInfo_2005 Column(int32_t table, int16_t colid, uint8_t xtype, int16_t length, const char* name) {
  FieldInfo_2005 f;
  Put16(f.row, 0, 0x30);
  Put16(f.row, 2, 45);
  Put32(f.row, 4, table);
  Put32(f.row, 10, colid);
  f.row[14] = xtype;
  Put16(f.row, 19, length);
  f.name = name;
  f.valid = 1;
  return f;
}

// A valid index row of the indexes table.
IndexInfo_2005 Index(int32_t table, int32_t indid, int32_t status) {
  IndexInfo_2005 ix;
  Put16(ix.row, 0, 0x30);
  Put16(ix.row, 2, 39);
  Put32(ix.row, 4, table);
  Put32(ix.row, 8, indid);
  Put32(ix.row, 12, status);
  ix.final_status = status;
  ix.valid = 1;
  return ix;
}

TablePartitions_2005 Rowset(uint64_t id, int32_t object, std::vector<std::pair<int32_t, int16_t>> cols) {
  TablePartitions_2005 r;
  r.rowset_id = id;
  r.object_id = object;
  for (auto& c : cols) r.columns.push_back(RowsetColumn{c.first, c.second});
  return r;
}

const FieldInfo_2005& FieldOf(const MDFParser_2005& p, int16_t colid) {
  for (const auto& f : p.fields_list)
    if (f.colid() == colid && f.valid) return f;
  static FieldInfo_2005 none;
  return none;
}

// A header-only page for the classifiers.
PageBuilder Header(uint16_t w0, uint16_t flags, uint16_t index_id, uint16_t min_len, int32_t object_id) {
  PageBuilder p(w0);
  p.FlagBits(flags).IndexId(index_id).MinLen(min_len).ObjectId(object_id);
  return p;
}

}  // namespace

TEST(PageClass2005Test, ClassesInTestOrder) {
  const struct {
    uint16_t w0, flags, index_id, min_len;
    int32_t oid;
    int cls;
  } cases[] = {
      // Index id 256 is a user unit's, whatever its counter (pre-release builds start it
      // low): neither a base table's page, nor source texts, nor rowset columns.
      {0x0101, 0x0200, 256, 30, 66, BL5_DATA},
      {0x0101, 0x0200, 256, 28, 60, BL5_DATA},
      {0x0101, 0x0200, 256, 34, 4, BL5_DATA},
      {0x0101, 0x0200, 256, 39, 1, BL5_DATA},
      {0x0101, 0x0200, 256, 30, 67, BL5_DATA},
      {0x0101, 0x0100, 256, 30, 67, BL5_DATA},          // torn-page verified page
      {0x0101, 0x0000, 256, 30, 67, BL5_IGNORED},
      {0x0101, 0x0100, 0, 58, 21575115, BL5_DATA},      // page kept from SQL Server 2000
      {0x0101, 0x0200, 1, 25, 74, BL5_REFERENCES},      // a base table, not user data
      {0x0101, 0x8200, 1, 44, 34, BL5_OBJECTS},
      {0x0101, 0x8200, 1, 45, 41, BL5_COLUMNS},
      {0x0101, 0x0200, 1, 39, 54, BL5_INDEXES},
      {0x0101, 0x0200, 1, 26, 55, BL5_INDEX_KEYS},
      {0x0101, 0x8200, 0, 37, 15, BL5_DOP_INDEXES},
      {0x0101, 0x0200, 1, 17, 60, BL5_TEXTS},
      {0x0301, 0x8200, 255, 0, 60, BL5_TEXTS},          // any page of object 60
      {0x0101, 0x0200, 1, 21, 26, BL5_CLASS13},
      {0x0101, 0x8200, 0, 34, 4, BL5_ROWSET_COLUMNS},
      {0x0101, 0x8200, 0, 39, 5, BL5_ROWSETS},
      {0x0101, 0x8200, 0, 69, 7, BL5_ALLOC_UNITS},
      {0x0101, 0x8200, 0, 41, 13, BL5_HOBT_COLUMNS},
      // The tables that tie pages to tables are known by their object ids; the length a
      // page was created with says nothing about its rows' layout now.
      {0x0101, 0x8200, 0, 46, 4, BL5_ROWSET_COLUMNS},
      {0x0101, 0x8200, 0, 57, 5, BL5_ROWSETS},
      {0x0101, 0x8200, 0, 73, 7, BL5_ALLOC_UNITS},
      {0x0101, 0x8200, 0, 33, 13, BL5_HOBT_COLUMNS},
      {0x0101, 0x8200, 1, 48, 34, BL5_OBJECTS},
      // and another base table's page of the same length is none of them.
      {0x0101, 0x8200, 1, 34, 58, BL5_IGNORED},
      {0x0101, 0x8200, 1, 39, 58, BL5_IGNORED},
      {0x0301, 0x8200, 256, 0, 77, BL5_TEXT_PAGE},
      {0x0401, 0xC200, 256, 0, 77, BL5_TEXT_TREE},
      {0x0D01, 0x0200, 0, 0, 99, BL5_BOOT},
      {0x0101, 0x0206, 0, 786, 8, BL5_FILES},           // sysfiles1 as servers write it
  };
  MDFParser_2005 r;
  for (const auto& c : cases) {
    PageBuilder p = Header(c.w0, c.flags, c.index_id, c.min_len, c.oid);
    EXPECT_EQ(r.ClassifyPage(p.data()), c.cls) << c.oid << " M=" << c.min_len;
  }
}

TEST(PageClass2008Test, ClassesInTestOrderWithTheLayoutsOfLaterServers) {
  const struct {
    uint16_t w0, flags, index_id, min_len;
    int32_t oid;
    int cls;
  } cases[] = {
      {0x0101, 0x0200, 256, 30, 28, BL5_DATA},
      {0x0101, 0x0200, 0, 44, 34, BL5_OBJECTS},         // index id 0: not a user data page
      {0x0101, 0x0100, 0, 108, 885578193, BL5_DATA},    // page kept from SQL Server 2000
      {0x0101, 0x0200, 0, 58, 3, BL5_ROWSET_COLUMNS},
      {0x0101, 0x0200, 0, 54, 3, BL5_ROWSET_COLUMNS},   // 2012 and later
      // A page of object 3 with the 2005 length: its rows are read by their own length.
      {0x0101, 0x0202, 0, 46, 3, BL5_ROWSET_COLUMNS},
      {0x0101, 0x0202, 2, 46, 3, BL5_IGNORED},          // not a leaf page of the table
      {0x0101, 0x0200, 0, 57, 5, BL5_ROWSETS},
      {0x0101, 0x0200, 0, 39, 5, BL5_ROWSETS},          // first rowsets page of an upgraded file
      {0x0101, 0x0200, 0, 73, 7, BL5_CLASS13},
      {0x0101, 0x0200, 0, 69, 7, BL5_CLASS13},          // 2012 and later
      {0x0101, 0x0200, 0, 61, 7, BL5_CLASS13},          // any length the page was made with
      {0x0101, 0x0200, 1, 40, 34, BL5_OBJECTS},
      {0x0101, 0x0200, 1, 24, 55, BL5_INDEX_KEYS},
      {0x0101, 0x0200, 1, 39, 54, BL5_INDEXES},
      {0x0101, 0x0200, 1, 26, 55, BL5_INDEX_KEYS},
      {0x0101, 0x0200, 1, 27, 55, BL5_INDEX_KEYS},      // 2012
      {0x0101, 0x0200, 1, 28, 55, BL5_INDEX_KEYS},      // 2016
      {0x0101, 0x0200, 1, 17, 60, BL5_TEXTS},
      {0x0101, 0x0200, 1, 48, 34, BL5_OBJECTS},         // 2012 and later
      {0x0101, 0x0200, 1, 21, 26, BL5_CLASS13},
      {0x0101, 0x0200, 1, 25, 74, BL5_REFERENCES},
      {0x0101, 0x0200, 1, 45, 41, BL5_COLUMNS},
      {0x0301, 0x8200, 256, 0, 39, BL5_TEXT_PAGE},
      {0x0D01, 0x0200, 0, 0, 99, BL5_BOOT},
  };
  MDFParser_2008 r;
  for (const auto& c : cases) {
    PageBuilder p = Header(c.w0, c.flags, c.index_id, c.min_len, c.oid);
    EXPECT_EQ(r.ClassifyPage(p.data()), c.cls) << c.oid << " M=" << c.min_len;
  }
}

TEST(Locator2005Test, PlainSlotEntriesWithoutFallback) {
  PageBuilder p;
  p.MinLen(8);
  Record rec;
  rec.status = 0x10;
  rec.fixed.assign(8, 1);
  rec.columns = 2;
  const uint16_t first = p.Add(rec);
  const uint16_t second = p.Add(rec);
  LocatorState st;
  int16_t len = 0;
  EXPECT_EQ(LocateRecordBy(kLocator2005, st, p.data(), 1, len), second);
  EXPECT_EQ(len, 4 + 8 + 2 + 1);
  len = 0;
  EXPECT_EQ(LocateRecordBy(kLocator2005, st, p.data(), 2, len), -1);   // a slot equal to the count
  len = kLocateFirstRecord;
  EXPECT_EQ(LocateRecordBy(kLocator2005, st, p.data(), 7, len), first);
  // An empty slot is not replaced by the end of the previous record.
  p.Slot(1, 0);
  len = 0;
  EXPECT_EQ(LocateRecordBy(kLocator2005, st, p.data(), 1, len), -1);
  // A fixed part of 4096 bytes or more is refused outside text pages.
  fixture::PutU16(p.bytes(), first + 2, 4096);
  len = 0;
  EXPECT_EQ(LocateRecordBy(kLocator2005, st, p.data(), 0, len), -1);
}

TEST(Locator2008Test, SlotEntriesInTheRecordAreaAreTakenAsTheyAre) {
  PageBuilder p;
  p.MinLen(8);
  Record rec;
  rec.status = 0x10;
  rec.fixed.assign(8, 1);
  rec.columns = 2;
  const uint16_t a = p.Add(rec);
  const uint16_t b = p.Add(rec);
  const uint16_t c = p.Add(rec);
  // Slots in another order than the records: 0 -> c, 1 -> a, 2 -> b.
  p.Slot(0, c).Slot(1, a).Slot(2, b);
  LocatorState st;
  st.mode = 1;   // the walk is already following records
  int16_t len = 0;
  EXPECT_EQ(LocateRecordBy(kLocator2008, st, p.data(), 0, len), c);
  EXPECT_EQ(LocateRecordBy(kLocator2008, st, p.data(), 1, len), a);
  EXPECT_EQ(LocateRecordBy(kLocator2008, st, p.data(), 2, len), b);
  // An empty slot takes the record after the previous one: a deleted row.
  p.Slot(1, 0);
  st.Reset();
  len = 0;
  EXPECT_EQ(LocateRecordBy(kLocator2008, st, p.data(), 0, len), c);
  st.mode = 1;
  st.kept_offset = a;
  EXPECT_EQ(LocateRecordBy(kLocator2008, st, p.data(), 1, len), b);
  EXPECT_EQ(st.mode, 4);
  len = 0;
  EXPECT_EQ(LocateRecordBy(kLocator2008, st, p.data(), 3, len), -1);   // a slot equal to the count
}

TEST(GenXoffsetTest, FixedVariableAndBitColumnsTakeTheirPlaces) {
  MDFParser_2005 r;
  r.sysobj_list.push_back(Object(500, "U ", 5));
  r.fields_list = {Column(500, 1, 56, 4, "a"), Column(500, 2, 167, 10, "b"), Column(500, 3, 56, 4, "c"),
                   Column(500, 4, 104, 1, "d"), Column(500, 5, 104, 1, "e")};
  r.rowset_list.push_back(Rowset(0x100000000010000ULL, 500, {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}));
  ASSERT_EQ(r.GenXoffset(), AssemblyResult::kOk);
  const struct {
    int16_t colid;
    ColumnPlace place;
    uint8_t bitpos;
  } want[] = {{1, Fix(4), 0}, {2, Var(0), 0}, {3, Fix(8), 0}, {4, Fix(12), 0}, {5, Fix(12), 1}};
  for (const auto& w : want) {
    EXPECT_EQ(FieldOf(r, w.colid).place, w.place) << w.colid;
    EXPECT_EQ(FieldOf(r, w.colid).bitpos, w.bitpos) << w.colid;
    EXPECT_EQ(FieldOf(r, w.colid).table_column_count, 5);
  }
}

// Lengths of damaged column rows can sum past any row offset, or below the record
// header: such a summed offset is no place, never a variable column's number.
TEST(GenXoffsetTest, SummedOffsetsNoRowCanHoldAreNoPlace) {
  const struct {
    const char* what;
    std::vector<int16_t> lengths;
    std::vector<ColumnPlace> want;
  } cases[] = {
      {"past 16 bits", {8000, 8000, 8000, 8000, 8000, 4},
       {Fix(4), Fix(8004), Fix(16004), Fix(24004), Fix(32004), Unplaced()}},
      {"a negative length", {-10, 4, 4}, {Fix(4), Unplaced(), Unplaced()}},
      {"back to offset 0", {-4, 4}, {Fix(4), Unplaced()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MDFParser_2005 r;
    r.sysobj_list.push_back(Object(500, "U ", static_cast<int32_t>(c.lengths.size())));
    std::vector<std::pair<int32_t, int16_t>> stored;
    for (size_t k = 0; k < c.lengths.size(); ++k) {
      const int16_t colid = static_cast<int16_t>(k + 1);
      r.fields_list.push_back(Column(500, colid, 175, c.lengths[k], "c"));
      stored.emplace_back(colid, colid);
    }
    r.rowset_list.push_back(Rowset(1, 500, stored));
    ASSERT_EQ(r.GenXoffset(), AssemblyResult::kOk);
    for (size_t k = 0; k < c.want.size(); ++k)
      EXPECT_EQ(FieldOf(r, static_cast<int16_t>(k + 1)).place, c.want[k]) << "column " << k + 1;
  }
}

TEST(GenXoffsetTest, StoragePositionsFollowTheRowsetColumnList) {
  // The rowset stores column 2 before column 1.
  MDFParser_2005 r;
  r.sysobj_list.push_back(Object(500, "U ", 2));
  r.fields_list = {Column(500, 1, 56, 4, "a"), Column(500, 2, 127, 8, "b")};
  r.rowset_list.push_back(Rowset(1, 500, {{2, 1}, {1, 2}}));
  ASSERT_EQ(r.GenXoffset(), AssemblyResult::kOk);
  EXPECT_EQ(FieldOf(r, 2).place, Fix(4));
  EXPECT_EQ(FieldOf(r, 2).storage_position, 1);
  EXPECT_EQ(FieldOf(r, 1).place, Fix(12));
  EXPECT_EQ(FieldOf(r, 1).storage_position, 2);
}

TEST(GenXoffsetTest, AColumnMissingFromItsRowsetList) {
  for (bool is2008 : {false, true}) {
    std::unique_ptr<MDFParser_2005> r(is2008 ? new MDFParser_2008() : new MDFParser_2005());
    r->sysobj_list.push_back(Object(500, "U ", 3));
    r->fields_list = {Column(500, 1, 56, 4, "a"), Column(500, 2, 56, 4, "b"), Column(500, 3, 56, 4, "c")};
    r->rowset_list.push_back(Rowset(1, 500, {{1, 1}, {3, 3}}));   // column 2 missing
    ASSERT_EQ(r->GenXoffset(), AssemblyResult::kOk);
    if (!is2008) {
      // 2005: placed by its column id.
      EXPECT_EQ(FieldOf(*r, 2).place, Fix(8));
      EXPECT_EQ(FieldOf(*r, 2).storage_position, 2);
    } else {
      // 2008: passed over; it has no place in the row.
      EXPECT_EQ(FieldOf(*r, 2).place, Unplaced());
      EXPECT_EQ(FieldOf(*r, 1).place, Fix(4));
    }
  }
}

TEST(DuplicateRowsTest, TheLastCopyOfAColumnStaysAndKeepsItsPlace) {
  MDFParser_2005 r;
  r.sysobj_list.push_back(Object(500, "U ", 0));
  FieldInfo_2005 stale = Column(500, 2, 56, 4, "old_b");
  r.fields_list = {Column(500, 1, 56, 4, "a"), stale, Column(500, 2, 61, 8, "b"), Column(500, 3, 56, 4, "c")};
  r.ValidateSyscolTables();
  EXPECT_EQ(r.fields_list[1].valid, 0);
  EXPECT_EQ(r.fields_list[2].valid, 1);
  r.ValidateSystemTables();
  EXPECT_EQ(r.sysobj_list[0].valid, 1);
  EXPECT_EQ(r.sysobj_list[0].field_count, 3);
  r.rowset_list.push_back(Rowset(1, 500, {{1, 1}, {2, 2}, {3, 3}}));
  ASSERT_EQ(r.GenXoffset(), AssemblyResult::kOk);
  EXPECT_EQ(r.fields_list[2].place, Fix(8));
  EXPECT_EQ(r.fields_list[3].place, Fix(16));   // after the 8-byte datetime
}

TEST(DuplicateRowsTest, RepeatedObjectsAndRowsetColumns) {
  MDFParser_2005 r;
  r.sysobj_list = {Object(500, "U ", 0), Object(500, "U ", 0)};
  r.sysobj_list[1].name = "Second";
  r.fields_list = {Column(500, 1, 56, 4, "a"), Column(500, 2, 56, 4, "b")};
  r.ValidateSyscolTables();
  r.ValidateSystemTables();
  EXPECT_EQ(r.sysobj_list[0].valid, 0);
  EXPECT_EQ(r.sysobj_list[1].valid, 1);
  // The same rowset column listed twice (a stale copy of its row) counts once.
  Partition_2005 p1{7, 1, 1}, p2{7, 2, 2};
  r.partition_list = {p1, p2, p1, p2};
  r.rowset_list.push_back(Rowset(7, 500, {}));
  r.AttachRowsetColumns();
  ASSERT_EQ(r.rowset_list[0].columns.size(), 2u);
  ASSERT_EQ(r.GenXoffset(), AssemblyResult::kOk);
  EXPECT_EQ(r.fields_list[0].place, Fix(4));
  EXPECT_EQ(r.fields_list[1].place, Fix(8));
}

// The index-column rows give the keys as column ids, in the order the rows were read.
// Column ids of a wide table pass 4095; a key names them whole.
TEST(IndexKeysTest, IndexColumnRowsBecomeKeysByColumnId) {
  MDFParser_2008 r;
  r.index_list.push_back(Index(500, 2, 0));
  r.index_list.push_back(Index(500, 3, 0));   // another index of the table, without key rows
  auto key = [](int32_t table, int32_t indid, int32_t colid) {
    KeyInfo_2005 k;
    Put32(k.row, 4, table);
    Put32(k.row, 8, indid);
    Put32(k.row, 20, colid);
    return k;
  };
  r.key_list = {key(500, 2, 3), key(501, 2, 9), key(500, 2, 5000), key(500, 2, 1)};
  ASSERT_EQ(r.ParseIndexes(), AssemblyResult::kOk);
  EXPECT_EQ(r.index_list[0].keys, (std::vector<IndexKey>{{3, false}, {5000, false}, {1, false}}));
  EXPECT_EQ(r.index_list[0].keycnt, 3);
  EXPECT_TRUE(r.index_list[1].keys.empty());
}

TEST(IndexStatusTest, The2005StatusRewrite) {
  const struct {
    int32_t stored;
    int32_t value12;
    int32_t expected;
  } cases[] = {{43, 18, 2066}, {43, 0, 2050}, {11, 0, 2}, {15, 18, 17}, {832, 0, 0x1000000}, {7, 0, 0}};
  for (const auto& c : cases) {
    MDFParser_2005 r;
    IndexInfo_2005 ix = Index(500, 1, c.stored);
    Put32(ix.row, 33, 0x1234);
    r.index_list.push_back(ix);
    DopIndexInfo_2005 dop;
    Put16(dop.row, 6, 0x1234);
    dop.value12 = c.value12;
    dop.table_id = 500;
    r.dop_list.push_back(dop);
    DopIndexInfo_2005 other = dop;   // another rowset of the table: not matched
    Put16(other.row, 6, 0x1235);
    other.value12 = 99;
    r.dop_list.push_back(other);
    ASSERT_EQ(r.ParseIndexes(), AssemblyResult::kOk);
    EXPECT_EQ(r.index_list[0].final_status, c.expected) << c.stored;
  }
  // The 2008 reader keeps statuses as stored.
  MDFParser_2008 r8;
  SystemTables t;
  IndexInfo_2005 ix = Index(500, 0, 43);
  ix.row[21] = 1;
  r8.index_list.push_back(ix);
  r8.AllocSystemTables(t);
  ASSERT_EQ(t.indexes.size(), 1u);
  EXPECT_EQ(t.indexes[0].status, 43);
  EXPECT_EQ(t.indexes[0].index_type, 1);
}

TEST(RowsetPageTest, OnlyHeapsAndClusteredIndexesOfUserObjects) {
  PageBuilder p;
  p.MinLen(39).ObjectId(5);
  auto row = [](uint64_t rowset, int32_t object, int32_t index) {
    Record rec;
    rec.status = 0x10;
    rec.fixed.assign(35, 0);
    for (int i = 0; i < 8; ++i) rec.fixed[i] = static_cast<uint8_t>(rowset >> (8 * i));
    Put32(rec.fixed.data(), 9, object);
    Put32(rec.fixed.data(), 13, index);
    rec.columns = 8;
    return rec;
  };
  p.Add(row(1, 5000, 0));
  p.Add(row(2, 5001, 1));
  p.Add(row(3, 5002, 2));    // nonclustered index
  p.Add(row(4, 100, 1));     // system object
  MDFParser_2005 r;
  EXPECT_EQ(r.AppendTablePartitionsList(p.data(), 40), WalkResult::kOk);
  ASSERT_EQ(r.rowset_list.size(), 2u);
  EXPECT_EQ(r.rowset_list[0].object_id, 5000);
  EXPECT_EQ(r.rowset_list[1].object_id, 5001);
}

TEST(SetDataIdTest, PagesMapToTablesThroughTheirAllocationUnits) {
  MDFParser_2008 r;
  // User unit 0x0100000000290000 owned by rowset 0x0100000000110000 of table 5000.
  r.rowset_list.push_back(Rowset(0x0100000000110000ULL, 5000, {}));
  r.alloc_list.push_back(AllocInfo_2008{0x0100000000290000ULL, 1, 0x0100000000110000ULL, 0});
  // A unit whose id equals its owner id is passed over.
  r.rowset_list.push_back(Rowset(0x0100000000330000ULL, 6000, {}));
  r.alloc_list.push_back(AllocInfo_2008{0x0100000000330000ULL, 1, 0x0100000000330000ULL, 0});
  r.lines = {LinesData{0x29, 10, 3, 0}, LinesData{0x33, 11, 3, 0}, LinesData{0x77, 12, 3, 0}};
  ASSERT_EQ(r.SetDataId(), AssemblyResult::kOk);
  EXPECT_EQ(r.lines[0].object_id, 5000);
  EXPECT_EQ(r.lines[1].object_id, 0x33);   // unchanged
  EXPECT_EQ(r.lines[2].object_id, 0x77);   // no unit: belongs to no table

  // 2005: (unit's page object id, rowset's object) pairs by the owner's low 4 bytes.
  MDFParser_2005 r5;
  r5.rowset_list.push_back(Rowset(0x0100000000110000ULL, 5000, {}));
  r5.alloc_list.push_back(AllocInfo_2005{0x0100000000290000ULL, 1, 0x0100000000110000ULL, 0});
  r5.lines = {LinesData{0x29, 10, 3, 0}};
  ASSERT_EQ(r5.SetDataId(), AssemblyResult::kOk);
  EXPECT_EQ(r5.lines[0].object_id, 5000);
}

// A rowset numbered by the server's counter and one a database brought from SQL Server
// 2000 (index id and object id in its id) can share their low 4 bytes; a unit belongs
// to the rowset with its whole owner id, in whatever order the rowsets are listed. Only
// an owner id no rowset has in full is looked up by its low 4 bytes.
TEST(SetDataIdTest, The2005OwnerIsTheRowsetWithTheWholeId) {
  constexpr uint64_t kUpgraded = 0x0001000600060000ULL;   // object 0x00060006, index 1
  constexpr uint64_t kCounted = 0x0100000000060000ULL;
  constexpr uint64_t kUnit = 0x0100000000430000ULL;
  for (bool upgraded_first : {true, false}) {
    SCOPED_TRACE(upgraded_first ? "upgraded rowset listed first" : "counted rowset listed first");
    MDFParser_2005 r;
    if (upgraded_first) r.rowset_list.push_back(Rowset(kUpgraded, 0x00060006, {}));
    r.rowset_list.push_back(Rowset(kCounted, 7000, {}));
    if (!upgraded_first) r.rowset_list.push_back(Rowset(kUpgraded, 0x00060006, {}));
    r.alloc_list.push_back(AllocInfo_2005{kUnit, 1, kCounted, 0});
    // An owner id known by its low 4 bytes only (the high ones lost).
    r.rowset_list.push_back(Rowset(0x0100000000090000ULL, 8000, {}));
    r.alloc_list.push_back(AllocInfo_2005{0x0100000000440000ULL, 1, 0x0000000000090000ULL, 0});
    r.lines = {LinesData{0x43, 10, 3, 0}, LinesData{0x44, 11, 3, 0}};
    ASSERT_EQ(r.SetDataId(), AssemblyResult::kOk);
    EXPECT_EQ(r.lines[0].object_id, 7000);
    EXPECT_EQ(r.lines[1].object_id, 8000);
  }
}

TEST(ForeignKeyTest, SidesGiveTheTablesAndColumnsInOrder) {
  MDFParser_2005 r;
  r.sysobj_list = {Object(700, "F ", 0), Object(701, "F ", 0)};
  r.fkey_list = {
      AddFkeyInfo_70{27, 700, 0, 300, 1},
      AddFkeyInfo_70{28, 700, 2, 400, 5},   // second key column listed first
      AddFkeyInfo_70{28, 700, 1, 400, 3},
      AddFkeyInfo_70{29, 700, 2, 300, 2},
      AddFkeyInfo_70{29, 700, 1, 300, 1},
      AddFkeyInfo_70{27, 701, 0, 300, 1},   // its referencing side is missing
      AddFkeyInfo_70{29, 701, 1, 300, 1},
      AddFkeyInfo_70{27, 999, 0, 300, 1},   // no such object
  };
  std::vector<Sysref> refs;
  r.BuildForeignKeys(refs);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].constid, 700);
  EXPECT_EQ(refs[0].fkeyid, 400);
  EXPECT_EQ(refs[0].rkeyid, 300);
  EXPECT_EQ(refs[0].keycnt, 2);
  EXPECT_EQ(refs[0].forkeys, (std::vector<int16_t>{3, 5}));
  EXPECT_EQ(refs[0].refkeys, (std::vector<int16_t>{1, 2}));
  EXPECT_EQ(refs[1].constid, 701);
  EXPECT_EQ(refs[1].fkeyid, 0);
  EXPECT_EQ(refs[1].keycnt, 0);
  EXPECT_EQ(refs[1].rkeyid, 300);
}

TEST(ObjectKindTest, ByTypeWithDefaultsAndInlineFunctions) {
  const struct {
    const char* xtype;
    uint16_t rec_type;
    int kind;
  } cases[] = {{"U ", 0x30, OK_TABLE},  {"D ", 0x30, OK_DEFAULT},   {"IF", 0x30, OK_FUNCTION},
               {"FN", 0x30, OK_FUNCTION}, {"TF", 0x30, OK_FUNCTION}, {"PK", 0x30, OK_PRIMARY_KEY},
               {"S ", 0x30, OK_NONE},   {"IT", 0x30, OK_NONE},      {"U ", 0x3C, OK_NONE}};
  for (const auto& c : cases)
    EXPECT_EQ(MDFParser_2005::ClassifyObject(Object(1, c.xtype, 0, c.rec_type)), c.kind) << c.xtype;
}

TEST(TypesTest, NamesOfTheBuiltInTypes) {
  const struct {
    int id;
    const char* name;
    bool known;
  } cases[] = {{40, "date", true},         {41, "time", true},           {42, "datetime2", true},
               {43, "datetimeoffset", true}, {127, "bigint", true},       {241, "xml", true},
               {98, "sql_variant", true},  {240, "varbinary", true},     {56, "int", true},
               {189, "timestamp", true},   {128, "hierarchyid", false},  {129, "geometry", false},
               {130, "geography", false},  {0, "", false},               {200, "", false}};
  MDFParser_2008 r;
  for (const auto& c : cases) {
    EXPECT_EQ(r.TypeName(c.id), c.name) << c.id;
    EXPECT_EQ(r.IsKnownType(c.id), c.known) << c.id;
  }
}

TEST(CollationTest, CodePagesOfThe2005Table) {
  const struct {
    int32_t id;
    int cp;
    bool known;
  } cases[] = {{0x0000d008, 1252, true}, {0x00010037, 1251, true}, {64, 949, true},
               {53, 0, true},            {48, 932, true},          {39, 0, false},
               {2, 0, false},            {0, 0, false}};
  for (const auto& c : cases) {
    bool known = false;
    EXPECT_EQ(CollationCodePage(c.id, SV_2005, &known), c.cp) << c.id;
    EXPECT_EQ(known, c.known) << c.id;
  }
}

TEST(PageReadTest, TornPagesArePutBackAndChecksummedPagesLeftAsRead) {
  for (uint16_t flags : {0x0100, 0x0200}) {
    PageBuilder p;
    p.FlagBits(flags).TornBits(0x0000000D);   // sector 1 saved bits 11b
    Bytes file(8192 * 2, 0);
    std::memcpy(file.data() + 8192, p.data(), 8192);
    fixture::TempFile tmp(file);
    const int fd = open(tmp.path().c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    MDFParser_2005 r;
    r.Init(fd, static_cast<int64_t>(file.size()), SV_2005);
    uint8_t page[8192];
    ASSERT_EQ(r.ReadPageByNumber(1, page), PageRead::kRead);
    EXPECT_EQ(page[1023] & 3, flags == 0x0100 ? 3 : 0) << flags;
    EXPECT_EQ(r.ReadPageByNumber(2, page), PageRead::kUnreadable);   // past the end of the file
    close(fd);
  }
}

TEST(RowListingTest, LiveRowsAndADeletedRowBetweenThem) {
  auto row = [](uint8_t fill) {
    Record rec;
    rec.status = 0x10;
    rec.fixed.assign(6, fill);
    rec.columns = 2;
    return rec;
  };
  for (bool is2008 : {false, true}) {
    PageBuilder p;
    p.MinLen(10).IndexId(256).FlagBits(0x0200).ObjectId(41);
    const uint16_t a = p.Add(row(1));
    const uint16_t b = p.Add(row(2));
    const uint16_t c = p.Add(row(3));
    p.Slot(1, 0);   // the row at b was deleted: its slot is empty
    std::unique_ptr<MDFParser_2005> r(is2008 ? new MDFParser_2008() : new MDFParser_2005());
    r->lines.push_back(LinesData{5000, 7, 3, 0});
    std::vector<RecInfo> rows;
    const int res = r->AllocTableLines(0, p.data(), rows);
    if (is2008) {
      // The empty slot takes the record after the previous one: the deleted row.
      EXPECT_EQ(res, 0);
      ASSERT_EQ(rows.size(), 3u);
      EXPECT_EQ(rows[0].offset, a);
      EXPECT_EQ(rows[0].Del_flag, 0);
      EXPECT_EQ(rows[1].offset, b);
      EXPECT_EQ(rows[1].Del_flag, 1);
      EXPECT_EQ(rows[2].offset, c);
      EXPECT_EQ(rows[2].Del_flag, 0);
    } else {
      // The plain 2005 locator has nothing to follow for an empty slot.
      EXPECT_EQ(res, -3);
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(rows[0].offset, a);
      EXPECT_EQ(rows[1].offset, c);
      EXPECT_EQ(rows[1].Del_flag, 0);
    }
    for (const auto& x : rows) {
      EXPECT_EQ(x.page, 7u);
      EXPECT_EQ(x.length, 4 + 6 + 2 + 1);
    }
  }
}

TEST(RowListingTest, GhostRowsAreLeftOutAndSlotsOutOfRecordOrderAreKept) {
  Record live;
  live.status = 0x10;
  live.fixed.assign(6, 7);
  live.columns = 2;
  Record ghost = live;
  ghost.status = 0x1C;
  PageBuilder p;
  p.MinLen(10);
  const uint16_t a = p.Add(live);
  const uint16_t g = p.Add(ghost);
  const uint16_t c = p.Add(live);
  const uint16_t d = p.Add(live);
  p.Slot(0, d).Slot(1, a).Slot(2, g).Slot(3, c);
  MDFParser_2008 r;
  r.lines.push_back(LinesData{5000, 9, 4, 0});
  std::vector<RecInfo> rows;
  EXPECT_EQ(r.AllocTableLines(0, p.data(), rows), -3);
  std::vector<int32_t> live_offsets;
  for (const auto& x : rows)
    if (x.Del_flag == 0) live_offsets.push_back(x.offset);
  std::sort(live_offsets.begin(), live_offsets.end());
  EXPECT_EQ(live_offsets, (std::vector<int32_t>{a, c, d}));
  // A page whose minimum record length is out of range gives no list.
  p.MinLen(2);
  EXPECT_EQ(r.AllocTableLines(0, p.data(), rows), -2);
  EXPECT_TRUE(rows.empty());
}
