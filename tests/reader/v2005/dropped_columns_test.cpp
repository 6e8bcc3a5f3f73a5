// Column places in tables whose rows store more columns than the table has: a column
// dropped after rows were written keeps its place in every row, and a non-unique
// clustered index stores a uniquifier in front of the variable columns. The rowset
// rows of 2008 and later servers say where each column lies; the places must come
// from them, and the summed lengths only where no rowset row says it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "rows/FieldValue2005.h"
#include "reader/MDFParser2008.h"
#include "tests/reader/v2005/corpus_catalog.h"
#include "tools/pagebuilder/PageBuilder.h"
#include "tests/testkit/ColumnPlaces.h"

using fixture::Bytes;
using fixture::PageBuilder;
using fixture::Record;

namespace {

constexpr uint8_t kInt = 56, kVarchar = 167, kBit = 104;
constexpr uint64_t kRowset = 0x100000000010000ULL;

void Put32(uint8_t* row, size_t off, int32_t v) {
  for (int i = 0; i < 4; ++i) row[off + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
void Put16(uint8_t* row, size_t off, int16_t v) {
  row[off] = static_cast<uint8_t>(v & 0xFF);
  row[off + 1] = static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF);
}

SysobjInfo_2005 Table(int32_t id, int32_t field_count) {
  SysobjInfo_2005 o;
  Put16(o.row, 0, 0x30);
  Put16(o.row, 2, 44);
  Put32(o.row, 4, id);
  o.row[17] = 'U';
  o.row[18] = ' ';
  o.field_count = field_count;
  o.valid = 1;
  o.name = "T";
  return o;
}

FieldInfo_2005 Column(int32_t table, int16_t colid, uint8_t xtype, int16_t length) {
  FieldInfo_2005 f;
  Put16(f.row, 0, 0x30);
  Put16(f.row, 2, 45);
  Put32(f.row, 4, table);
  Put32(f.row, 10, colid);
  f.row[14] = xtype;
  Put16(f.row, 19, length);
  f.name = "c" + std::to_string(colid);
  f.valid = 1;
  return f;
}

// One rowset-column row as the 2008 scan keeps it.
struct PlaceRow {
  int32_t colid;    // 0x04000001, ... for a dropped column
  int16_t storage;  // the row's storage position (row offset 16)
  int16_t leaf_offset;
  int16_t null_bit;
  uint16_t bit_position;
  uint32_t status;  // 2: dropped
};

// Gives the parser one table of `columns` and its rowset with `rows`; with `places`
// false the rows carry no place, as the 2005 rows do.
void Fill(MDFParser_2005& r, const std::vector<FieldInfo_2005>& columns, const std::vector<PlaceRow>& rows,
          bool places = true) {
  r.sysobj_list.push_back(Table(500, static_cast<int32_t>(columns.size())));
  r.fields_list = columns;
  TablePartitions_2005 rs;
  rs.rowset_id = kRowset;
  rs.object_id = 500;
  for (const PlaceRow& p : rows) {
    Partition_2005 e;
    e.rowset_id = kRowset;
    e.colid = p.colid;
    e.storage_position = p.storage;
    e.has_place = places;
    e.leaf_offset = p.leaf_offset;
    e.leaf_null_bit = p.null_bit;
    e.leaf_bit_position = p.bit_position;
    e.status = p.status;
    r.partition_list.push_back(e);
    rs.columns.push_back(RowsetColumn{p.colid, p.storage});
  }
  std::stable_sort(rs.columns.begin(), rs.columns.end(), [](const RowsetColumn& a, const RowsetColumn& b) {
    return a.storage_position < b.storage_position;
  });
  r.rowset_list.push_back(rs);
}

const FieldInfo_2005& FieldOf(const MDFParser_2005& p, int16_t colid) {
  for (const auto& f : p.fields_list)
    if (f.colid() == colid && f.valid) return f;
  static FieldInfo_2005 none;
  return none;
}

struct Place {
  int16_t colid;
  ColumnPlace place;
  int16_t storage;
  uint8_t bitpos;
  bool from_rowset;
};

void ExpectPlaces(const MDFParser_2005& r, const std::vector<Place>& want) {
  for (const Place& w : want) {
    SCOPED_TRACE("column " + std::to_string(w.colid));
    const FieldInfo_2005& f = FieldOf(r, w.colid);
    EXPECT_EQ(f.place, w.place);
    EXPECT_EQ(f.storage_position, w.storage);
    EXPECT_EQ(f.bitpos, w.bitpos);
    EXPECT_EQ(f.place_from_rowset != 0, w.from_rowset);
  }
}

const uint32_t kDropped = 0x2;

}  // namespace

// The rows of a table (a int, b varchar, c varchar) still store the varchar column
// dropped between b and c: c is the row's third variable column, not its second.
TEST(DroppedColumnPlaces, LaterColumnsTakeTheirRowsetPlaces) {
  MDFParser_2008 r;
  Fill(r, {Column(500, 1, kInt, 4), Column(500, 2, kVarchar, 10), Column(500, 4, kVarchar, 10)},
       {{1, 1, 4, 1, 0, 0}, {2, 2, -1, 2, 0, 0}, {0x04000001, 3, -2, 3, 0, kDropped}, {4, 4, -3, 4, 0, 0}});
  ASSERT_EQ(r.GenXoffset(), AssemblyResult::kOk);
  ExpectPlaces(r, {{1, Fix(4), 1, 0, true}, {2, Var(0), 2, 0, true}, {4, Var(2), 4, 0, true}});
}

// Without places in the rowset rows the summing rule is all there is: it stops at the
// stored column no table column fills, and c gets no place (never a wrong one).
TEST(DroppedColumnPlaces, WithoutRowsetPlacesTheSummedPlacesStayAsBefore) {
  MDFParser_2008 r;
  Fill(r, {Column(500, 1, kInt, 4), Column(500, 2, kVarchar, 10), Column(500, 4, kVarchar, 10)},
       {{1, 1, 4, 1, 0, 0}, {2, 2, -1, 2, 0, 0}, {0x04000001, 3, -2, 3, 0, kDropped}, {4, 4, -3, 4, 0, 0}}, false);
  ASSERT_EQ(r.GenXoffset(), AssemblyResult::kOk);
  ExpectPlaces(r, {{1, Fix(4), 1, 0, false}, {2, Var(0), 2, 0, false}, {4, Unplaced(), 0, 0, false}});
}

// A dropped fixed column keeps its bytes: the next fixed column lies after them, and
// bit columns take the byte and bit the rowset names.
TEST(DroppedColumnPlaces, FixedAndBitColumnsAfterADroppedFixedColumn) {
  MDFParser_2008 r;
  Fill(r,
       {Column(500, 1, kInt, 4), Column(500, 3, kInt, 4), Column(500, 4, kBit, 1), Column(500, 5, kBit, 1),
        Column(500, 6, kVarchar, 20)},
       {{1, 1, 4, 1, 0, 0},
        {0x04000001, 2, 8, 2, 0, kDropped},
        {3, 3, 12, 3, 0, 0},
        {4, 4, 16, 4, 0, 0},
        {5, 5, 16, 5, 1, 0},
        {6, 6, -1, 6, 0, 0}});
  ASSERT_EQ(r.GenXoffset(), AssemblyResult::kOk);
  ExpectPlaces(
      r, {{1, Fix(4), 1, 0, true}, {3, Fix(12), 3, 0, true}, {4, Fix(16), 4, 0, true}, {5, Fix(16), 5, 1, true}, {6, Var(0), 6, 0, true}});
}

// The uniquifier of a non-unique clustered index is the first variable column and the
// first stored column; its rowset row (column id 0) is not kept, but the places of the
// other columns count it.
TEST(DroppedColumnPlaces, UniquifierIsCountedByTheRowsetPlaces) {
  MDFParser_2008 r;
  Fill(r, {Column(500, 1, kVarchar, 20), Column(500, 2, kInt, 4)}, {{1, 2, -2, 2, 0, 0}, {2, 3, 4, 3, 0, 0}});
  ASSERT_EQ(r.GenXoffset(), AssemblyResult::kOk);
  ExpectPlaces(r, {{1, Var(1), 2, 0, true}, {2, Fix(4), 3, 0, true}});
}

// A rowset row whose place cannot be the column's is not taken; the column keeps its
// summed place. A table whose rowset rows give two columns one null bit keeps the
// summed places for all its columns.
TEST(DroppedColumnPlaces, UnusableRowsetPlacesAreNotTaken) {
  const std::vector<FieldInfo_2005> cols = {Column(500, 1, kInt, 4), Column(500, 2, kVarchar, 10),
                                            Column(500, 3, kBit, 1), Column(500, 4, kVarchar, 10)};
  const struct {
    const char* what;
    std::vector<PlaceRow> rows;
    std::vector<Place> want;
  } cases[] = {
      {"variable column at a byte offset",
       {{1, 1, 4, 1, 0, 0}, {2, 2, 12, 2, 0, 0}, {3, 3, 8, 3, 0, 0}},
       {{1, Fix(4), 1, 0, true}, {2, Var(0), 2, 0, false}, {3, Fix(8), 3, 0, true}}},
      {"fixed column at a variable index",
       {{1, 1, -1, 1, 0, 0}, {2, 2, -1, 2, 0, 0}, {3, 3, 8, 3, 0, 0}},
       {{1, Fix(4), 1, 0, false}, {2, Var(0), 2, 0, true}, {3, Fix(8), 3, 0, true}}},
      {"fixed column inside the record header",
       {{1, 1, 2, 1, 0, 0}, {2, 2, -1, 2, 0, 0}, {3, 3, 8, 3, 0, 0}},
       {{1, Fix(4), 1, 0, false}, {2, Var(0), 2, 0, true}, {3, Fix(8), 3, 0, true}}},
      {"fixed column past the longest row",
       {{1, 1, 8058, 1, 0, 0}, {2, 2, -1, 2, 0, 0}, {3, 3, 8, 3, 0, 0}},
       {{1, Fix(4), 1, 0, false}, {2, Var(0), 2, 0, true}, {3, Fix(8), 3, 0, true}}},
      {"null bit 0",
       {{1, 1, 4, 0, 0, 0}, {2, 2, -1, 2, 0, 0}, {3, 3, 8, 3, 0, 0}},
       {{1, Fix(4), 1, 0, false}, {2, Var(0), 2, 0, true}, {3, Fix(8), 3, 0, true}}},
      {"null bit beyond any row",
       {{1, 1, 4, 1, 0, 0}, {2, 2, -1, 4001, 0, 0}, {3, 3, 8, 3, 0, 0}},
       {{1, Fix(4), 1, 0, true}, {2, Var(0), 2, 0, false}, {3, Fix(8), 3, 0, true}}},
      {"bit 8 of a byte",
       {{1, 1, 4, 1, 0, 0}, {2, 2, -1, 2, 0, 0}, {3, 3, 8, 3, 8, 0}},
       {{1, Fix(4), 1, 0, true}, {2, Var(0), 2, 0, true}, {3, Fix(8), 3, 0, false}}},
      {"live column's row marked dropped",
       {{1, 1, 4, 1, 0, kDropped}, {2, 2, -1, 2, 0, 0}, {3, 3, 8, 3, 0, 0}},
       {{1, Fix(4), 1, 0, false}, {2, Var(0), 2, 0, true}, {3, Fix(8), 3, 0, true}}},
      {"two columns on one null bit",
       {{1, 1, 4, 1, 0, 0}, {2, 2, -1, 1, 0, 0}, {3, 3, 20, 3, 0, 0}},
       {{1, Fix(4), 1, 0, false}, {2, Var(0), 2, 0, false}, {3, Fix(8), 3, 0, false}}},
      {"two columns on one variable column",
       {{1, 1, 4, 1, 0, 0}, {2, 2, -1, 2, 0, 0}, {3, 3, 8, 3, 0, 0}, {4, 4, -1, 4, 0, 0}},
       {{1, Fix(4), 1, 0, false}, {2, Var(0), 2, 0, false}, {3, Fix(8), 3, 0, false}, {4, Var(1), 4, 0, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MDFParser_2008 r;
    Fill(r, cols, c.rows);
    ASSERT_EQ(r.GenXoffset(), AssemblyResult::kOk);
    ExpectPlaces(r, c.want);
  }
}

// The scan keeps the place fields of both later layouts (58 bytes in 2008 and 2008 R2,
// 54 from 2012 on): status at 40, leaf offset at 44, null bit at 48 (low 16 bits; the
// high ones are the index level's) and bit position at 52.
TEST(DroppedColumnPlaces, ScanKeepsThePlaceFieldsOfRowsetColumnRows) {
  for (uint16_t fix : {uint16_t{58}, uint16_t{54}}) {
    SCOPED_TRACE(fix);
    auto row = [&](int32_t colid, int32_t storage, uint32_t status, uint32_t offset, uint32_t null_bit,
                   uint16_t bitpos) {
      Record rec;
      rec.status = 0x10;
      rec.fixed.assign(fix - 4u, 0);
      Bytes& b = rec.fixed;
      fixture::PutU32(b, 0, static_cast<uint32_t>(kRowset));
      fixture::PutU32(b, 4, static_cast<uint32_t>(kRowset >> 32));
      fixture::PutU32(b, 8, static_cast<uint32_t>(colid));
      fixture::PutU32(b, 12, static_cast<uint32_t>(storage));
      fixture::PutU32(b, 36, status);
      fixture::PutU32(b, 40, offset);
      fixture::PutU32(b, 44, null_bit);
      fixture::PutU16(b, 48, bitpos);
      rec.columns = 13;
      return rec;
    };
    PageBuilder page(0x0101);
    page.MinLen(fix).ObjectId(3);
    page.Add(row(1, 1, 0x80, 0x00010004, 0x00010001, 0));
    page.Add(row(0x04000001, 2, 0x82, 0x0000FFFF, 2, 0));
    page.Add(row(3, 3, 0, 0x0000FFFE, 3, 0));
    page.Add(row(4, 4, 0x80, 0x00000008, 4, 1));
    page.Add(row(0, 5, 0x90, 0xFFFDFFFF, 5, 0));  // a uniquifier: no column id, not kept
    MDFParser_2008 r;
    ASSERT_EQ(r.ClassifyPage(page.data()), BL5_ROWSET_COLUMNS);
    ASSERT_EQ(r.AppendPartitionList(page.data(), 0), WalkResult::kOk);
    ASSERT_EQ(r.partition_list.size(), 4u);
    const struct {
      int32_t colid;
      bool dropped;
      int16_t offset, null_bit;
      uint16_t bitpos;
    } want[] = {{1, false, 4, 1, 0}, {0x04000001, true, -1, 2, 0}, {3, false, -2, 3, 0}, {4, false, 8, 4, 1}};
    for (size_t k = 0; k < 4; ++k) {
      const Partition_2005& e = r.partition_list[k];
      EXPECT_TRUE(e.has_place);
      EXPECT_EQ(e.colid, want[k].colid);
      EXPECT_EQ(e.dropped(), want[k].dropped);
      EXPECT_EQ(e.leaf_offset, want[k].offset);
      EXPECT_EQ(e.leaf_null_bit, want[k].null_bit);
      EXPECT_EQ(e.leaf_bit_position, want[k].bitpos);
    }
  }
}

// A record too short for the place fields gives no place.
TEST(DroppedColumnPlaces, ShortRecordGivesNoPlace) {
  PageBuilder page(0x0101);
  Record rec;
  rec.status = 0x10;
  rec.fixed.assign(46, 0xFF);
  rec.columns = 13;
  const uint16_t off = page.Add(rec);
  CatalogRecord r;
  r.off = off;
  r.fix_size = 50;
  r.end = off + 50;
  Partition_2005 item;
  item.has_place = true;
  ReadRowsetColumnPlace(page.data(), r, item);
  EXPECT_FALSE(item.has_place);
  r.fix_size = 54;  // a fixed part that claims more than the record holds
  ReadRowsetColumnPlace(page.data(), r, item);
  EXPECT_FALSE(item.has_place);
}

// A row of (id int, adv varchar, dropped varchar, email varchar) read for the table of
// three columns: the row stores a column more than the table has and its first
// variable value is 4 bytes long, as a uniquifier is. With the rowset's places the
// values come from where the rowset says; summed places keep the uniquifier guess.
TEST(DroppedColumnPlaces, RowsetPlacesAreReadWithoutTheUniquifierGuess) {
  Record rec;
  rec.status = 0x30;
  rec.fixed = {7, 0, 0, 0};
  rec.columns = 4;
  rec.vars = {Bytes{'M', '6', '1', 'S'}, Bytes{'o', 'l', 'd'}, Bytes{'a', '@', 'b'}};
  const Bytes row = rec.Build();
  Syscolumn adv, email;
  adv.colid = 2;
  adv.xtype = kVarchar;
  adv.length = 50;
  adv.table_column_count = 3;
  email = adv;
  email.colid = 4;
  auto read = [&](const Syscolumn& c) {
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    const int result = LocateField2005(c, nullptr, row.data(), static_cast<uint32_t>(row.size()), value, length);
    if (result != 0) return "error " + std::to_string(result);
    return std::string(reinterpret_cast<const char*>(value), length);
  };
  adv.place_from_rowset = email.place_from_rowset = 1;
  adv.place = Var(0);
  adv.null_bit = 2;
  email.place = Var(2);
  email.null_bit = 4;
  EXPECT_EQ(read(adv), "M61S");
  EXPECT_EQ(read(email), "a@b");
  // Summed places: the 4-byte first value is taken for a uniquifier.
  adv.place_from_rowset = 0;
  EXPECT_EQ(read(adv), "old");
}

// ---- The real files --------------------------------------------------------------------

namespace {

struct CorpusPlace {
  const char* file;
  const char* table;
  const char* column;
  ColumnPlace place;
  int16_t storage;
};

// Read from the rowset rows of the files (object 3): the tables with dropped columns
// (status 0x2, column ids 0x04000001, ...) and pubs' employee, whose non-unique
// clustered index stores a uniquifier at position 1 as variable column 1.
const CorpusPlace kCorpusPlaces[] = {
    {"mnmpradeep__Flea-Market__App_Data_Classifieds.mdf", "Advr", "Quantity", Var(7), 9},
    {"mnmpradeep__Flea-Market__App_Data_Classifieds.mdf", "Advr", "Phone_Number", Var(9), 11},
    {"mnmpradeep__Flea-Market__App_Data_Classifieds.mdf", "Advr", "Image", Var(12), 14},
    {"mnmpradeep__Flea-Market__App_Data_Classifieds.mdf", "Advr", "Days_Left", Var(17), 19},
    {"mnmpradeep__Flea-Market__App_Data_Classifieds.mdf", "Reply", "First_Name", Var(1), 3},
    {"mnmpradeep__Flea-Market__App_Data_Classifieds.mdf", "Reply", "Email_Id", Var(4), 6},
    {"mnmpradeep__Flea-Market__App_Data_Classifieds.mdf", "Reply", "Reply_By", Var(7), 9},
    {"Dirie__From-Database__Shafici.mdf", "Schools", "Address", Var(4), 5},
    {"Dirie__From-Database__Shafici.mdf", "Schools", "Phone", Var(5), 6},
    {"Dirie__From-Database__Shafici.mdf", "Sponsors", "RegistrationDate", Var(6), 7},
    {"johndavedecano__tanghalangpasigenyo__App_Data_YnaresDatabase.mdf", "ReservationTbl", "ModeOfReservation", Var(2), 7},
    {"johndavedecano__tanghalangpasigenyo__App_Data_YnaresDatabase.mdf", "ReservationTbl", "ClientId", Fix(20), 9},
    {"johndavedecano__tanghalangpasigenyo__App_Data_YnaresDatabase.mdf", "ReservationTbl", "DatePaid", Fix(104), 14},
    {"itsligo__sampledbs__pubs.mdf", "employee", "lname", Var(1), 2},
    {"itsligo__sampledbs__pubs.mdf", "employee", "fname", Var(2), 3},
    {"itsligo__sampledbs__pubs.mdf", "employee", "emp_id", Fix(5), 5},
};

// The 2008-and-later files of the corpus.
const char* const kLaterFiles[] = {
    "Admin-573__HotelSystem__App_Data_Database.mdf",
    "Dirie__From-Database__Shafici.mdf",
    "a1exb1__Accounts__App_Data_Database1.mdf",
    "inat97__CSDLNC__QLSinhVien.mdf",
    "itsligo__sampledbs__Bookshop.mdf",
    "itsligo__sampledbs__northwnd.mdf",
    "itsligo__sampledbs__pubs.mdf",
    "johndavedecano__tanghalangpasigenyo__App_Data_YnaresDatabase.mdf",
    "mikebrind__SessionShoppingCart__App_Data_NORTHWND.MDF",
    "mnmpradeep__Flea-Market__App_Data_Classifieds.mdf",
    "soosinyi92__webshopinholland__64d74e0__App_Data_ASPNETDB.MDF",
    "soosinyi92__webshopinholland__App_Data_ASPNETDB.MDF",
};

}  // namespace

TEST(DroppedColumnPlacesCorpus, ColumnsTakeThePlacesTheirRowsetRowsGive) {
  std::string loaded;
  std::unique_ptr<corpus2005::Catalog> cat;
  for (const CorpusPlace& p : kCorpusPlaces) {
    SCOPED_TRACE(std::string(p.file) + " " + p.table + "." + p.column);
    if (loaded != p.file) {
      cat = std::make_unique<corpus2005::Catalog>();
      ASSERT_TRUE(cat->Load(corpus2005::CorpusFile(p.file)));
      loaded = p.file;
    }
    const Sysobject* t = cat->FindTable(p.table);
    ASSERT_NE(t, nullptr);
    const Syscolumn* c = nullptr;
    for (const Syscolumn* x : cat->Columns(t->id))
      if (x->name == p.column) c = x;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->place, p.place);
    EXPECT_EQ(c->null_bit, p.storage);
    EXPECT_EQ(c->place_from_rowset, 1);
  }
}

// Everywhere else the rowset's places are the summed ones: only the tables that store
// dropped columns or a uniquifier are placed differently than by summing lengths.
TEST(DroppedColumnPlacesCorpus, RowsetPlacesDifferFromSummedOnlyWhereRowsStoreMore) {
  std::set<std::pair<std::string, std::string>> differ;
  long from_rowset = 0;
  for (const char* file : kLaterFiles) {
    SCOPED_TRACE(file);
    corpus2005::Catalog cat;
    ASSERT_TRUE(cat.Load(corpus2005::CorpusFile(file)));
    MDFParser_2005& r = *cat.reader;
    const std::vector<FieldInfo_2005> exact = r.fields_list;
    for (auto& p : r.partition_list) p.has_place = false;
    ASSERT_EQ(r.GenXoffset(), AssemblyResult::kOk);
    for (size_t k = 0; k < exact.size(); ++k) {
      const FieldInfo_2005& a = exact[k];
      const FieldInfo_2005& b = r.fields_list[k];
      if (!a.valid || !a.place_from_rowset) continue;
      ++from_rowset;
      if (a.place == b.place && a.storage_position == b.storage_position && a.bitpos == b.bitpos) continue;
      const Sysobject* t = cat.FindObject(a.id());
      differ.emplace(file, t ? t->name : "?");
    }
  }
  const std::set<std::pair<std::string, std::string>> want = {
      {"Dirie__From-Database__Shafici.mdf", "Schools"},
      {"Dirie__From-Database__Shafici.mdf", "Sponsors"},
      {"itsligo__sampledbs__pubs.mdf", "employee"},
      {"johndavedecano__tanghalangpasigenyo__App_Data_YnaresDatabase.mdf", "ReservationTbl"},
      {"mnmpradeep__Flea-Market__App_Data_Classifieds.mdf", "Advr"},
      {"mnmpradeep__Flea-Market__App_Data_Classifieds.mdf", "Reply"},
  };
  EXPECT_EQ(differ, want);
  EXPECT_GT(from_rowset, 1000);
}
