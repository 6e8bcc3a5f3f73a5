// Value location in a stored row of SQL Server 6.5.
#include "rows/FieldValue65.h"

#include "model/SystemTables.h"

bool VariableColumn65(const uint8_t* row, uint32_t L, uint16_t min_len, int k, uint32_t& start, uint32_t& length,
                      bool& bad) {
  start = 0;
  length = 0;
  bad = false;
  if (row == nullptr || L == 0 || k < 1) return false;
  const int count = row[0];
  if (count < k) return false;
  // The count byte and count + 1 offset bytes end the row; the last offset byte read
  // is at L - k - 1.
  if (static_cast<uint32_t>(k) + 1 >= L || static_cast<uint32_t>(count) + 2 > L) {
    bad = true;
    return false;
  }
  const uint32_t d = row[L - k];
  const uint32_t e = row[L - k - 1];
  uint32_t high = min_len >> 8;
  for (int i = 1; i < k; ++i)
    if (row[L - i - 1] < row[L - i]) ++high;
  start = 256 * high + d;
  length = e >= d ? e - d : e + 256 - d;
  // The data of a variable column lies between the fixed part and the offset table.
  const uint32_t table_start = L - static_cast<uint32_t>(count) - 2;
  if (start < 1 || start > table_start || length > table_start - start) {
    bad = true;
    return false;
  }
  return true;
}

int LocateField65(const Syscolumn& c, uint16_t min_len, const uint8_t* row, uint32_t L, const uint8_t*& value,
                  uint32_t& value_length, uint8_t& bit_byte) {
  value = nullptr;
  value_length = 0;
  if (row == nullptr || L == 0) return FL_SHORT_ROW;
  if (L > kMaxRow65) return FL_NOT_PRIMARY;
  if (c.place.fixed()) {
    if (c.place.offset < 1) return FL_BAD_COLUMN;
    const uint32_t at = static_cast<uint32_t>(c.place.offset);
    if (c.xtype == 104) {
      if (at >= L) return FL_SHORT_ROW;
      bit_byte = static_cast<uint8_t>((row[at] >> (c.bitpos % 8)) & 1);
      value = &bit_byte;
      value_length = 1;
      return FL_OK;
    }
    const int length = c.length;
    if (length <= 0) return FL_BAD_COLUMN;
    if (at + static_cast<uint32_t>(length) > L) return FL_SHORT_ROW;
    value = row + at;
    value_length = static_cast<uint32_t>(length);
    return FL_OK;
  }
  if (!c.place.variable() || c.place.slot < 0 || c.place.slot > 254) return FL_BAD_COLUMN;
  const int k = c.place.slot + 1;   // the row's offset table counts from 1
  uint32_t start = 0, length = 0;
  bool bad = false;
  if (!VariableColumn65(row, L, min_len, k, start, length, bad)) {
    if (bad) return FL_BAD_COUNT;
    return FL_OK;   // the row has fewer variable columns: NULL
  }
  // Equal offsets are an absent value, unless the row has this one variable column.
  if (length == 0 && row[0] != 1) return FL_OK;
  value = row + start;
  value_length = length;
  if (length == 0) value = row;
  return FL_OK;
}
