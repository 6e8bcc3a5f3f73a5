// The raw catalog rows of SQL Server 7.0 and 2000 as the catalog scan copies them from
// the pages: each keeps the fixed part of the row exactly as stored (record header
// included) and adds what the scan took from the variable columns.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format/PageFormat.h"
#include "model/SystemTables.h"

// Fixed-size copy of the first N bytes of a row with little-endian field access.
// Fields are read at constant places, checked against N when compiled.
template <size_t N>
struct RowBytes {
  uint8_t row[N] = {};
  template <size_t Off> uint16_t u16() const { return FixedU16<N, Off>(row); }
  template <size_t Off> int16_t i16() const { return FixedI16<N, Off>(row); }
  template <size_t Off> uint32_t u32() const { return FixedU32<N, Off>(row); }
  template <size_t Off> int32_t i32() const { return FixedI32<N, Off>(row); }
  template <size_t Off> uint8_t u8() const { return FixedU8<N, Off>(row); }
  uint16_t rec_type() const { return u16<0>(); }
  uint16_t fix_size() const { return u16<2>(); }
};

// A column's place as syscolumns.xoffset stores it: a byte offset in the row when
// positive, -(k + 1) for the variable-length column k (0 the first), 0 for none. The
// catalog-free column guesses and the template files keep places the same way.
inline ColumnPlace ColumnPlaceOf70(int32_t xoffset) {
  if (xoffset > 0) return ColumnPlace::Fixed(xoffset);
  if (xoffset < 0) return ColumnPlace::Variable(-xoffset - 1);
  return ColumnPlace::NotStored();
}
inline int16_t XoffsetOf70(const ColumnPlace& place) {
  switch (place.kind) {
    case ColumnPlace::FIXED: return static_cast<int16_t>(place.offset);
    case ColumnPlace::VARIABLE: return static_cast<int16_t>(-place.slot - 1);
    default: return 0;
  }
}

// One key column entry of a sysindexes row: 24 bytes.
struct KeyInfo_70 {
  uint8_t raw[24] = {};
  uint8_t xtype() const { return raw[0]; }
  uint8_t typestat() const { return raw[1]; }
  int16_t length() const { return static_cast<int16_t>(raw[4] | (raw[5] << 8)); }
  int16_t colid() const { return static_cast<int16_t>(raw[8] | (raw[9] << 8)); }
  uint16_t last_word() const { return static_cast<uint16_t>(raw[22] | (raw[23] << 8)); }
  // The column id is the low 12 bits; an entry without one, or whose flags' low bits
  // are set, names no key column. Bit 2 of the flags marks a descending key from 2000 on.
  bool names_column() const { return (colid() & 0x0FFF) != 0 && (last_word() & 3) == 0; }
  IndexKey key(int version) const {
    IndexKey k;
    k.colid = static_cast<uint16_t>(colid()) & 0x0FFF;
    k.descending = version == SV_2000 && (last_word() & 4) != 0;
    return k;
  }
};

// sysobjects row (fixed part 42 bytes).
struct SysobjInfo_70 : RowBytes<42> {
  int32_t id() const { return i32<4>(); }
  uint16_t xtype() const { return u16<8>(); }   // two ASCII characters, little-endian
  int32_t status() const { return i32<16>(); }
  int32_t parent_obj() const { return i32<28>(); }
  std::string name;
  int32_t field_count = 0;
  uint8_t valid = 0;
  uint8_t rebuilt = 0;   // RB_* when the row was made without the catalog
};

// syscolumns row: 38 bytes in 7.0, 46 in 2000. The whole fixed part the row states is
// kept, so a longer one loses nothing.
struct FieldInfo_70 {
  // The fields read here lie in the first 46 bytes, which every row holds (zero-padded
  // when the stored fixed part is shorter); SetRow keeps it so.
  static constexpr size_t kMinRow = 46;
  std::vector<uint8_t> row = std::vector<uint8_t>(kMinRow, 0);
  void SetRow(const uint8_t* bytes, size_t n) {
    row.assign(bytes, bytes + n);
    if (row.size() < kMinRow) row.resize(kMinRow, 0);
  }
  template <size_t Off> uint16_t u16() const { return FixedU16<kMinRow, Off>(Row()); }
  template <size_t Off> int16_t i16() const { return FixedI16<kMinRow, Off>(Row()); }
  template <size_t Off> uint32_t u32() const { return FixedU32<kMinRow, Off>(Row()); }
  template <size_t Off> int32_t i32() const { return FixedI32<kMinRow, Off>(Row()); }
  template <size_t Off> uint8_t u8() const { return FixedU8<kMinRow, Off>(Row()); }
  // Rows are only made through SetRow or the default; a row cut shorter by hand has no
  // fields to give and reads as the zero-padded part it lacks.
  const uint8_t* Row() const {
    static const uint8_t kPadding[kMinRow] = {};
    return row.size() >= kMinRow ? row.data() : kPadding;
  }
  uint16_t rec_type() const { return u16<0>(); }
  uint16_t fix_size() const { return u16<2>(); }
  int32_t id() const { return i32<4>(); }
  uint8_t xtype() const { return u8<8>(); }
  uint8_t typestat() const { return u8<9>(); }
  int16_t xusertype() const { return i16<10>(); }
  int16_t length() const { return i16<12>(); }
  uint8_t prec() const { return u8<14>(); }
  uint8_t scale() const { return u8<15>(); }
  int16_t colid() const { return i16<16>(); }
  int16_t xoffset() const { return i16<18>(); }
  ColumnPlace place() const { return ColumnPlaceOf70(xoffset()); }
  uint8_t bitpos() const { return u8<20>(); }
  int16_t colstat() const { return i16<22>(); }
  int32_t cdefault() const { return i32<24>(); }
  int32_t domain() const { return i32<28>(); }
  int32_t collationid() const { return fix_size() >= 42 ? i32<38>() : 0; }
  std::string name;
  uint8_t primary_key = 0;
  uint8_t ident_flag = 0;
  uint8_t ident_seed[20] = {};
  uint8_t ident_increment[20] = {};
  uint8_t ident_tmp[20] = {};
  uint8_t valid = 0;
  uint8_t detected = 0;   // made by the catalog-free detector, not read from a row
};

// sysindexes row (fixed part 82 bytes).
struct IndexInfo_70 : RowBytes<82> {
  int32_t id() const { return i32<4>(); }
  int32_t status() const { return i32<8>(); }
  int16_t indid() const { return i16<18>(); }
  int16_t keycnt() const { return i16<28>(); }
  uint8_t fill_factor() const { return u8<62>(); }
  uint16_t word76() const { return u16<76>(); }
  std::vector<KeyInfo_70> keys;
  std::string name;
  uint8_t valid = 0;
};

// sysreferences row (fixed part 20 bytes).
struct RefInfo_70 : RowBytes<20> {
  int32_t constid() const { return i32<4>(); }
  int32_t fkeyid() const { return i32<8>(); }
  int32_t rkeyid() const { return i32<12>(); }
  int16_t rkeyindid() const { return i16<16>(); }
  int16_t keycnt() const { return i16<18>(); }
  std::vector<int16_t> forkeys;
  std::vector<int16_t> refkeys;
  uint32_t row_address = 0;   // (page & 0xFFFFFF) * 8192 + record offset
};

// syscomments row (fixed part 14 bytes); the text stays in the file.
struct TextInfo_70 : RowBytes<14> {
  int32_t id() const { return i32<4>(); }
  int16_t number() const { return i16<8>(); }
  int16_t colid() const { return i16<10>(); }
  int16_t status() const { return i16<12>(); }
  int32_t page = 0;
  int32_t offset = 0;
  int32_t length = 0;
};

// systypes row: 24 bytes in 7.0, 28 in 2000.
struct TypeInfo_70 : RowBytes<28> {
  uint8_t xtype() const { return u8<4>(); }
  uint8_t status() const { return u8<5>(); }
  int16_t xusertype() const { return i16<6>(); }
  int16_t length() const { return i16<8>(); }
  uint8_t prec() const { return u8<10>(); }
  uint8_t scale() const { return u8<11>(); }
  int32_t tdefault() const { return i32<12>(); }
  int32_t domain() const { return i32<16>(); }
  std::string name;
};

// sysfiles1 row (fixed part 786 bytes).
struct FilesInfo_70 {
  uint16_t status = 0;        // bit 0x40: log file
  int16_t fileid = 0;
  std::string name;           // logical name
  std::string filename;       // physical file name
  uint8_t columns_byte = 0;
};
