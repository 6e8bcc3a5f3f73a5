// The raw catalog rows of SQL Server 2005 and 2008 as their catalog scans copy them from
// the hidden system base tables. Each keeps the leading bytes of the row as stored
// (record header included) and adds what the scan took from the variable columns.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "catalog/Catalog70Records.h"
#include "format/PageFormat.h"
#include "model/SystemTables.h"

// Objects (sysschobjs): fixed part 44 bytes (48 from SQL Server 2012 on; the first 44
// are laid out alike).
struct SysobjInfo_2005 : RowBytes<44> {
  int32_t id() const { return i32<4>(); }
  uint16_t word12() const { return u16<12>(); }   // 0x0100 on system objects
  uint32_t status() const { return u32<13>(); }   // module settings among its bits
  uint16_t xtype() const { return u16<17>(); }    // two ASCII characters, little-endian
  int32_t parent_obj() const { return i32<19>(); }
  std::string name;
  int32_t field_count = 0;
  uint8_t valid = 0;
};
using SysobjInfo_2008 = SysobjInfo_2005;

// Scalar types (sysscalartypes): fixed part 49 bytes. The user-defined types (ids above
// 256) are what the columns' user type ids name.
struct TypeInfo_2005 : RowBytes<49> {
  int32_t id() const { return i32<4>(); }
  uint8_t xtype() const { return u8<12>(); }
  int16_t length() const { return i16<13>(); }
  uint8_t prec() const { return u8<15>(); }
  uint8_t scale() const { return u8<16>(); }
  uint32_t status() const { return u32<21>(); }    // bit 0: NOT NULL
  int32_t dflt() const { return i32<41>(); }       // default object bound to the type
  int32_t chk() const { return i32<45>(); }        // rule bound to the type
  std::string name;
};

// Columns (syscolpars): fixed part 45 bytes.
struct FieldInfo_2005 : RowBytes<45> {
  int32_t id() const { return i32<4>(); }
  int16_t colid() const { return i16<10>(); }      // low 16 bits of the int32 at 10
  uint8_t xtype() const { return u8<14>(); }
  int32_t utype() const { return i32<15>(); }      // user type id
  int16_t length() const { return i16<19>(); }
  uint8_t prec() const { return u8<21>(); }
  uint8_t scale() const { return u8<22>(); }
  int32_t collationid() const { return i32<23>(); }
  uint32_t status() const { return u32<27>(); }    // bit 0: NOT NULL
  int32_t cdefault() const { return i32<37>(); }
  std::string name;
  uint8_t ident_flag = 0;
  uint8_t ident_seed[20] = {};
  uint8_t ident_increment[20] = {};
  // Filled by the column placement (GenXoffset).
  uint8_t var_flag = 0;
  ColumnPlace place;
  uint8_t bitpos = 0;
  int16_t storage_position = 0;
  int16_t table_column_count = 0;
  uint8_t place_from_rowset = 0;   // place, bitpos and storage position are the rowset's own
  uint8_t valid = 0;
};
using FieldInfo_2008 = FieldInfo_2005;

// Indexes (sysidxstats): fixed part 39 bytes.
struct IndexInfo_2005 : RowBytes<39> {
  int32_t id() const { return i32<4>(); }
  int32_t indid() const { return i32<8>(); }
  int32_t status() const { return i32<12>(); }
  uint8_t index_type() const { return u8<21>(); }      // 2008: 1 clustered, 2 nonclustered
  uint32_t rowset_part() const { return u32<33>(); }   // bytes 2-5 of the rowset id at 31
  std::string name;
  std::vector<IndexKey> keys;                        // filled by ParseIndexes
  int16_t keycnt = 0;
  int32_t final_status = 0;                          // status after the 2005 rewrite
  uint8_t valid = 0;
};
using IndexInfo_2008 = IndexInfo_2005;

// Index key columns (sysiscols): fixed part 26 bytes (27 or 28 on later servers).
struct KeyInfo_2005 : RowBytes<26> {
  int32_t id() const { return i32<4>(); }
  int32_t indid() const { return i32<8>(); }
  int32_t keyno() const { return i32<12>(); }
  int32_t colid() const { return i32<20>(); }
};
using KeyInfo_2008 = KeyInfo_2005;

// Additional index records (syshobts of 2005): fixed part 37 bytes.
struct DopIndexInfo_2005 : RowBytes<20> {
  uint16_t word6() const { return u16<6>(); }
  int32_t value12 = 0;     // int32 at row offset 12
  int32_t table_id = 0;    // int32 at row offset 31
};

// Single object references (syssingleobjrefs): fixed part 25 bytes.
struct AddFkeyInfo_70 {
  uint8_t cls = 0;         // 27 foreign key, 28 referencing side, 29 referenced side
  int32_t object_id = 0;   // the foreign key
  int32_t ordinal = 0;     // int32 at row 9: 1-based key column number on the sides
  int32_t object2 = 0;     // the table of that side
  int16_t colid = 0;
};

// Object values (sysobjvalues) that hold source texts.
struct TextInfo_2005 {
  uint8_t value_class = 0;
  int32_t id = 0;
  int16_t number = 0;
  int32_t page = 0;
  int32_t offset = 0;
  int32_t length = 0;
};
using TextInfo_2008 = TextInfo_2005;

// Rowset columns: 2005 sysrowsetcolumns (34 bytes), 2008 sysrscols (58; 54 from 2012).
struct Partition_2005 {
  uint64_t rowset_id = 0;
  int32_t colid = 0;              // a dropped column's row holds no column id here (0x04000001, ...)
  int32_t storage_position = 0;   // 2005: the column's number in its hobt (row 16)
  // Where the column lies in the rows the rowset stores: the rows of 2008 and later say
  // it themselves; a 2005 row takes it from its hobt column (HobtColumn_2005).
  bool has_place = false;
  uint32_t status = 0;            // row 40; bit 0x2: the column was dropped
  int16_t leaf_offset = 0;        // row 44, low 16 bits: byte offset, or -k for variable column k
  int16_t leaf_null_bit = 0;      // row 48, low 16 bits: 1-based bit of the null bitmap
  uint16_t leaf_bit_position = 0; // row 52: bit of a bit column within its byte
  bool dropped() const { return (status & kRowsetColumnDropped) != 0; }
  ColumnPlace leaf_place() const {
    if (leaf_offset > 0) return ColumnPlace::Fixed(leaf_offset);
    if (leaf_offset < 0) return ColumnPlace::Variable(-leaf_offset - 1);
    return ColumnPlace::NotStored();
  }
  static constexpr uint32_t kRowsetColumnDropped = 0x2;
};
using Partition_2008 = Partition_2005;

// Hobt columns (syshobtcolumns of 2005, object 13): fixed part 41 bytes. The hobt of a
// 2005 rowset has the rowset's id; its column number is what the rowset-column row
// holds at row 16. The row says where the column lies in the stored rows.
struct HobtColumn_2005 {
  uint64_t hobt_id = 0;           // row 4
  int32_t column = 0;             // row 12
  int16_t leaf_offset = 0;        // row 31: byte offset, or -k for variable column k
  uint8_t leaf_bit_position = 0;  // row 35
  int16_t leaf_null_bit = 0;      // row 37: 1-based bit of the null bitmap
  static constexpr uint16_t kFixedSize = 41;
};

// Takes the place fields of a 2008-and-later rowset-column row (fixed part of 54 or 58
// bytes) into `item`; a row too short to hold them leaves has_place false.
void ReadRowsetColumnPlace(const uint8_t* page, const CatalogRecord& r, Partition_2005& item);

// One column of a rowset's column list: column id and its storage position.
struct RowsetColumn {
  int32_t colid = 0;
  int16_t storage_position = 0;
};

// Rowsets (sysrowsets): 39 bytes in 2005, 57 from 2008 on.
struct TablePartitions_2005 {
  uint64_t rowset_id = 0;
  uint8_t owner_type = 0;
  int32_t object_id = 0;
  int32_t index_id = 0;
  int32_t value21 = 0;
  std::vector<RowsetColumn> columns;   // sorted by storage position after the scan
};
using TablePartitions_2008 = TablePartitions_2005;

// Allocation units (sysallocunits): 69 bytes in 2005 and from 2012 on, 73 in 2008/R2.
struct AllocInfo_2005 {
  uint64_t unit_id = 0;
  uint8_t type = 0;
  uint64_t owner_id = 0;
  uint32_t status = 0;
  // What the data pages of the unit carry as object id (bytes 2-5 of the unit id).
  int32_t page_object_id() const { return static_cast<int32_t>(static_cast<uint32_t>(unit_id >> 16)); }
};
using AllocInfo_2008 = AllocInfo_2005;

// 2005 list of object id 26 (read, used by nothing).
struct Class13Info_2005 {
  int32_t value7 = 0;
  int32_t value15 = 0;
};

// A record of a text page and a record of a text tree page (large objects).
struct TextPageEntry_2005 {
  uint16_t id_low = 0;      // row bytes 6-7
  int32_t object_id = 0;    // page header object id
  uint32_t page_id = 0;     // page header offset 32
  uint16_t offset = 0;
  uint8_t type = 0;         // row byte 12
};
struct TextTreeEntry_2005 {
  uint32_t id = 0;          // row bytes 6-9
  uint16_t count = 0;       // row bytes 16-17
  std::vector<uint32_t> values;   // 4 bytes from row offsets 28 + 16 j
};
