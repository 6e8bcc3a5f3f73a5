// Value location for the 2005 and 2008 readers.
#include "rows/FieldValue2005.h"

bool IsLargeObjectPointer2005(const uint8_t* in_row, uint32_t size) {
  // Size alone decides here, so in_row may be null; the larger sizes need its first byte and give
  // false without it.
  if (size == 16 || size == 24) return true;
  return in_row != nullptr && (size == 36 || size == 48 || size == 72) && in_row[0] == 4;
}

int LocateField2005(const Syscolumn& column, const uint8_t* page, const uint8_t* row, uint32_t row_length,
                    const uint8_t*& value, uint32_t& value_length, LargeValueReader* large) {
  // The lookup itself is shared code; this wrapper adds only the rule set, built once and never
  // changed.
  static const field_detail::RowRules kRules{true};
  return field_detail::LocateField(column, page, row, row_length, kRules, value, value_length, large);
}
