// The raw catalog rows of SQL Server 6.5 as the 6.5 catalog scan copies them: the first
// bytes of each row exactly as stored, and what the scan took from the variable
// columns at the end of the row (layouts in docs/FORMAT.md, "SQL Server 6.5 files").
//
// A 6.5 row: byte 0 the number of variable columns; the fixed part up to the page's
// minimum record length; when there are variable columns, the total row length as a
// 16-bit word at the minimum record length; the variable data; then, at the end, the
// count byte (variable columns + 1) and one offset byte per variable column read
// backwards (the byte at length - k is where column k starts, the byte before it where
// it ends).
//
//   offset  sysobjects (R 66)   syscolumns (R 26)   sysindexes (R 60)   systypes (R 20)
//   0       var count (1)       var count (1, 4)    var count (1..4)    var count (1, 4)
//   2       -                   check word (0/1)    index id (2)        owner (2)
//   4       object id (4)       table id (4)        table id (4)        user type (2)
//   6                                                                   status, type (1+1)
//   8       owner check (2)     colid, status (1+1) -                   default id (4)
//   10                          type, length (1+1)
//   12                          offset (i16)                            rule id (4)
//   14                          user type (2)
//   16                          default id (4)                          length (1)
//   18                                                                  record length (2)
//   20                          rule id (4)
//   24                          record length (2)
//   36      default flag (4)
//   42                                              fill factor (1)
//   44                                              segment (2)
//   46                                              status (2)
//   56                                              key count (2)
//   58                                              record length (2)
//   60      type letters (2)                        keys, 16 bytes each
//   62      cache (2)
//   64      record length (2)
//   66      name
//
//   sysreferences (R 22): check byte 0, constraint id 2, table id 6, referenced table
//   12, key count 20, the key column ids as bytes from 22 and from 38.
//   syscomments (R 16): check byte 0 (1), check word 2 (0/1), object id 4, number 8,
//   text type 9, check word 12 (0), record length 14, the text from 16.
//   sysconstraints (R 24): byte 0 (0), constraint id 2, table id 6, column id 10,
//   status 12.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/Catalog70Records.h"

constexpr uint32_t kPage65 = 2048;
constexpr uint32_t kHeader65 = 32;

// Page header fields of a 6.5 page.
inline uint32_t Page65Number(const uint8_t* p) { return FixedU32<kHeader65, 0>(p); }
inline uint32_t Page65Next(const uint8_t* p) { return FixedU32<kHeader65, 8>(p); }
inline int32_t Page65Object(const uint8_t* p) { return FixedI32<kHeader65, 12>(p); }
inline uint8_t Page65Slots(const uint8_t* p) { return p[20]; }
inline uint8_t Page65IndexId(const uint8_t* p) { return p[23]; }
inline uint16_t Page65DataEnd(const uint8_t* p) { return FixedU16<kHeader65, 26>(p); }
inline uint16_t Page65MinLen(const uint8_t* p) { return FixedU16<kHeader65, 30>(p); }

struct SysobjInfo_65 : RowBytes<66> {
  int32_t id() const { return i32<4>(); }
  int16_t uid() const { return i16<8>(); }
  int32_t default_flag() const { return i32<36>(); }
  uint16_t type() const { return u16<60>(); }
  uint16_t cache() const { return u16<62>(); }
  uint16_t record_length() const { return u16<64>(); }
  std::string name;
  int32_t field_count = 0;
  uint8_t valid = 0;
};

struct FieldInfo_65 : RowBytes<26> {
  uint16_t check() const { return u16<2>(); }
  int32_t table_id() const { return i32<4>(); }
  uint8_t colid() const { return u8<8>(); }
  uint8_t status() const { return u8<9>(); }
  uint8_t type() const { return u8<10>(); }
  uint8_t length() const { return u8<11>(); }
  int16_t offset() const { return i16<12>(); }
  // A byte offset in the row when positive, -k for the variable-length column k (1 the
  // first); 0 is no place.
  ColumnPlace place() const {
    if (offset() > 0) return ColumnPlace::Fixed(offset());
    if (offset() < 0) return ColumnPlace::Variable(-offset() - 1);
    return ColumnPlace::NotStored();
  }
  uint16_t usertype() const { return u16<14>(); }
  int32_t cdefault() const { return i32<16>(); }
  int32_t domain() const { return i32<20>(); }
  uint16_t record_length() const { return u16<24>(); }
  std::string name;
  uint8_t precision = 0;
  uint8_t scale = 0;
  uint8_t primary_key = 0;
  uint8_t ident_flag = 0;
  uint8_t ident_from_row = 0;   // seed and increment were inside the row
  uint8_t ident_seed[20] = {};
  uint8_t ident_increment[20] = {};
  uint8_t valid = 0;
};

struct KeyInfo_65 : RowBytes<16> {
  uint8_t colid() const { return u8<2>(); }
  uint8_t type() const { return u8<4>(); }
  uint8_t length() const { return u8<5>(); }
  bool checks_zero() const { return u16<0>() == 0 && u16<10>() == 0 && u16<12>() == 0; }
};

struct IndexInfo_65 : RowBytes<60> {
  int16_t indid() const { return i16<2>(); }
  int32_t table_id() const { return i32<4>(); }
  uint8_t fill_factor() const { return u8<42>(); }
  int16_t segment() const { return i16<44>(); }
  uint16_t status() const { return u16<46>(); }
  uint16_t keycnt() const { return u16<56>(); }
  uint16_t record_length() const { return u16<58>(); }
  std::vector<KeyInfo_65> keys;
  std::string name;
  uint8_t valid = 0;
};

struct RefInfo_65 : RowBytes<22> {
  int32_t constid() const { return i32<2>(); }
  int32_t fkeyid() const { return i32<6>(); }
  int32_t rkeyid() const { return i32<12>(); }
  uint16_t keycnt() const { return u16<20>(); }
  std::vector<int16_t> forkeys;
  std::vector<int16_t> refkeys;
};

struct TextInfo_65 : RowBytes<16> {
  int32_t id() const { return i32<4>(); }
  uint8_t number() const { return u8<8>(); }
  uint8_t texttype() const { return u8<9>(); }
  uint16_t record_length() const { return u16<14>(); }
  int32_t page = 0;          // page index of the row
  int32_t text_offset = 0;   // page offset of the text
  uint16_t text_length = 0;
};

struct TypeInfo_65 : RowBytes<20> {
  int16_t owner() const { return i16<2>(); }
  uint16_t usertype() const { return u16<4>(); }
  uint8_t status() const { return u8<6>(); }
  uint8_t type() const { return u8<7>(); }
  int32_t tdefault() const { return i32<8>(); }
  int32_t domain() const { return i32<12>(); }
  uint8_t length() const { return u8<16>(); }
  uint16_t record_length() const { return u16<18>(); }
  std::string name;
  uint8_t precision = 0;
  uint8_t scale = 0;
};

struct ConstrInfo_65 : RowBytes<24> {
  int32_t constid() const { return i32<2>(); }
  int32_t table_id() const { return i32<6>(); }
  uint8_t colid() const { return u8<10>(); }
  int32_t status() const { return i32<12>(); }
};

// Type codes of the later readers for a 6.5 system type code (the type byte) and for
// a 6.5 user type number of 100 or below; other values come back unchanged.
int Convert65SystemType(int type);
int Convert65UserType(int usertype);
// The code a column or type of 6.5 is rendered and declared with: user types above
// 100 convert their type byte, the others their user type number; a result no later
// reader knows falls back to the type byte and, for the nullable variants of 6.5
// (intn, floatn, moneyn, datetimn), to the stored length.
int Converted65Type(int type, int usertype, int length);
