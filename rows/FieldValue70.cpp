// Value location in a stored row (7.0 and later) and the 7.0/2000 entry point.
#include "rows/FieldValue70.h"

#include "rows/FieldValue2005.h"
#include "model/SystemTables.h"

namespace {

// Bounds are checked by the callers before every read.
inline uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

constexpr uint16_t kNullBitmapPresent = 0x10;
constexpr uint16_t kVariablePresent = 0x20;
constexpr uint16_t kKindAndBitmap = 0x1C;     // bitmap bit and the record kind bits 0x0C
constexpr uint32_t kOutsideRow = 0x8000;
constexpr uint32_t kOffsetMask = 0x7FFF;
constexpr int kMaxColumns = 4000;
constexpr uint32_t kMaxFixedEnd = 8096;       // page minus header: no row ends later
constexpr uint32_t kRecordHeader = 4;         // status word and fixed-part end

int Null(const uint8_t*& value, uint32_t& length) {
  value = nullptr;
  length = 0;
  return FL_OK;
}

int Empty(const uint8_t* row, const uint8_t*& value, uint32_t& length) {
  value = row;
  length = 0;
  return FL_OK;
}

int Fail(int code, const uint8_t*& value, uint32_t& length) {
  value = nullptr;
  length = 0;
  return code;
}

}  // namespace

bool IsLargeObjectType(int xtype) { return xtype == 34 || xtype == 35 || xtype == 99; }

namespace field_detail {

int LocateField(const Syscolumn& column, const uint8_t* page, const uint8_t* row, uint32_t L,
                const RowRules& rules, const uint8_t*& value, uint32_t& value_length, LargeValueReader* large) {
  value = nullptr;
  value_length = 0;
  if (row == nullptr || L < 2) return FL_SHORT_ROW;
  const uint32_t status = U16(row);
  if ((status & kKindAndBitmap) != kNullBitmapPresent) return FL_NOT_PRIMARY;

  const int colid = column.colid;
  const ColumnPlace& place = column.place;
  if (colid < 1 || colid > kMaxColumns) return FL_BAD_COLUMN;
  if ((place.fixed() && place.offset < 0) || (place.variable() && place.slot < 0)) return FL_BAD_COLUMN;
  if (!rules.later_server && ((place.fixed() && place.offset > static_cast<int>(kMaxFixedEnd)) ||
                              (place.variable() && place.slot >= kMaxColumns)))
    return FL_BAD_COLUMN;
  // The column's bit in the null bitmap, as its catalog numbers it. A guessed column has
  // none: its bytes are its value. A catalog column without one cannot be found in the row.
  const int position = column.null_bit;
  const bool bitmap_known = column.detected != 1;
  if (bitmap_known && (position < 1 || position > kMaxColumns)) return FL_BAD_COLUMN;

  if (L < kRecordHeader) return FL_SHORT_ROW;
  const uint32_t F = U16(row + 2);
  if (F < 1 || F > kMaxFixedEnd || F > L) return FL_BAD_COUNT;
  // A fixed column beyond the row's fixed part was added after the row was written.
  if (place.fixed() && static_cast<uint32_t>(place.offset) > F) return Null(value, value_length);

  if (F + 2 > L) return FL_SHORT_ROW;
  const uint32_t N = U16(row + F);
  if (N < 1 || N > static_cast<uint32_t>(kMaxColumns)) return FL_BAD_COUNT;
  // A row written before the column was added stores fewer columns.
  if (bitmap_known && static_cast<uint32_t>(position) > N) return Null(value, value_length);
  const uint32_t B = (N + 7) / 8;
  if (F + 2 + B > L) return FL_SHORT_ROW;
  if (bitmap_known) {
    const uint32_t bit = static_cast<uint32_t>(position - 1);
    if (row[F + 2 + bit / 8] & (1u << (bit % 8))) return Null(value, value_length);
  }

  // A column without a place has no value to find, unless the null bitmap said NULL.
  if (!place.stored()) return FL_BAD_COLUMN;
  if (place.fixed()) {
    const int length = column.length;
    if (length < 1 || length > 4095) return FL_BAD_COLUMN;
    // The record header is no column's place.
    const uint32_t offset = static_cast<uint32_t>(place.offset);
    if (offset < kRecordHeader) return FL_BAD_COLUMN;
    const uint32_t end = offset + static_cast<uint32_t>(length);
    if (end > L) return FL_SHORT_ROW;
    // A value that would run into the column count is not this row's value.
    if (end > F) return FL_BAD_COUNT;
    value = row + offset;
    value_length = static_cast<uint32_t>(length);
    return FL_OK;
  }

  // Variable column k (0-based) of the table.
  const uint32_t k = static_cast<uint32_t>(place.slot);
  if (!(status & kVariablePresent)) return Empty(row, value, value_length);
  const uint32_t Q = F + 2 + B;
  if (Q + 2 > L) return FL_SHORT_ROW;
  const uint32_t V = U16(row + Q);
  if (V > static_cast<uint32_t>(kMaxColumns)) return FL_BAD_COUNT;
  if (k >= V) return Empty(row, value, value_length);
  const uint32_t data_start = Q + 2 + 2 * V;   // first byte after the offset array

  uint32_t start_entry = 0, end_entry = 0;
  // A place the rowset gave already counts the uniquifier and any dropped column.
  bool shifted = rules.later_server && !column.place_from_rowset && column.table_column_count > 0 &&
                 N > static_cast<uint32_t>(column.table_column_count);
  if (shifted && Q + 4 <= L) {
    // The extra column is taken for a uniquifier only when the row's first variable
    // column can be one (4 bytes, or none for the first row of a key); columns dropped
    // after the row was written also leave the row storing more columns than the table
    // has, and reading one place further on would then give the next column's value.
    const uint32_t first_end = U16(row + Q + 2) & kOffsetMask;
    if (first_end >= data_start && first_end - data_start != 0 && first_end - data_start != 4) shifted = false;
  }
  if (shifted) {
    // The row's first variable column is the uniquifier: the table's column k is the
    // row's column k + 1, which starts where the row's column k ends.
    if (k + 1 >= V) return Empty(row, value, value_length);
    if (Q + 2 * k + 6 > L) return FL_SHORT_ROW;
    start_entry = U16(row + Q + 2 + 2 * k);
    end_entry = U16(row + Q + 4 + 2 * k);
  } else {
    if (Q + 2 * k + 4 > L) return FL_SHORT_ROW;
    end_entry = U16(row + Q + 2 + 2 * k);
    start_entry = k == 0 ? data_start : U16(row + Q + 2 * k);
  }
  const uint32_t end = end_entry & kOffsetMask;
  const uint32_t start = start_entry & kOffsetMask;
  if (end > L) return FL_SHORT_ROW;
  // Variable data lies after the offset array, in order.
  if (start > L || start > end || start < data_start) return FL_SHORT_ROW;
  const uint8_t* bytes = row + start;
  const uint32_t size = end - start;

  const bool lob = IsLargeObjectType(column.xtype);
  const bool outside = (end_entry & kOutsideRow) != 0;
  if (!rules.later_server) {
    if (!lob) {
      value = bytes;
      value_length = size;
      return FL_OK;
    }
    if (large == nullptr) return FL_LARGE_OBJECT;
    const int r = large->ReadLargeValue(column, page, row, L, bytes, size, value, value_length);
    if (r != FL_OK) return Fail(r, value, value_length);
    return FL_OK;
  }

  // 2005/2008.
  if (lob && size == 0) return Empty(row, value, value_length);
  bool pointer = false;
  if (lob) {
    // Text kept in the row is the value itself; a pointer or in-row root is not.
    pointer = outside || IsLargeObjectPointer2005(bytes, size);
  } else {
    // A value pushed out of the row (row overflow, max types) leaves only a pointer.
    pointer = outside;
  }
  if (!pointer) {
    value = bytes;
    value_length = size;
    return FL_OK;
  }
  if (large == nullptr) return FL_LARGE_OBJECT;
  const int r = large->ReadLargeValue(column, page, row, L, bytes, size, value, value_length);
  if (r != FL_OK) return Fail(r, value, value_length);
  return FL_OK;
}

}  // namespace field_detail

int LocateField70(const Syscolumn& column, const uint8_t* page, const uint8_t* row, uint32_t row_length,
                  const uint8_t*& value, uint32_t& value_length, LargeValueReader* large) {
  static const field_detail::RowRules kRules{false};
  return field_detail::LocateField(column, page, row, row_length, kRules, value, value_length, large);
}
