// Small stored rows for the value-location tests, and the column records that point
// into them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/SystemTables.h"
#include "tests/testkit/ColumnPlaces.h"
#include "tools/pagebuilder/PageBuilder.h"

namespace rows {

using Bytes = std::vector<uint8_t>;

// A column record with the fields the locator reads.
inline Syscolumn Col(int16_t colid, ColumnPlace place, int16_t length, uint8_t xtype = 56,
                     int16_t null_bit = 0, int16_t table_columns = 0, bool not_null = false) {
  Syscolumn c;
  c.colid = colid;
  c.place = place;
  c.length = length;
  c.xtype = xtype;
  c.null_bit = null_bit != 0 ? null_bit : colid;
  c.table_column_count = table_columns;
  c.typestat = not_null ? 1 : 0;
  return c;
}

inline Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline void Put16(Bytes& b, size_t off, uint16_t v) {
  b.at(off) = static_cast<uint8_t>(v & 0xFF);
  b.at(off + 1) = static_cast<uint8_t>(v >> 8);
}
inline uint16_t Get16(const Bytes& b, size_t off) {
  return static_cast<uint16_t>(b.at(off) | (b.at(off + 1) << 8));
}

// The reference row of the tests: a table (int, smallint, varchar, varchar) whose row
// holds 0x11223344, 0x0102, "ab" and "cde".
//   0 status 0x30 | 2 fix_size 10 | 4 int | 8 smallint | 10 column count 4 |
//   12 null bitmap | 13 variable count 2 | 15 end 21 | 17 end 24 | 19 "ab" | 21 "cde"
constexpr size_t kFixEnd = 10;
constexpr size_t kBitmap = 12;
constexpr size_t kVarCount = 13;
constexpr size_t kVarEnd0 = 15;
constexpr size_t kVarEnd1 = 17;
constexpr size_t kVarData = 19;

inline fixture::Record ReferenceRecord() {
  fixture::Record r;
  r.status = 0x30;
  r.fixed = {0x44, 0x33, 0x22, 0x11, 0x02, 0x01};
  r.columns = 4;
  r.vars = {Str("ab"), Str("cde")};
  return r;
}
inline Bytes ReferenceRow() { return ReferenceRecord().Build(); }

// The reference table's columns.
inline Syscolumn IntCol() { return Col(1, Fix(4), 4, 56); }
inline Syscolumn SmallCol() { return Col(2, Fix(8), 2, 52); }
inline Syscolumn Var1() { return Col(3, Var(0), 10, 167); }
inline Syscolumn Var2() { return Col(4, Var(1), 10, 167); }

}  // namespace rows
