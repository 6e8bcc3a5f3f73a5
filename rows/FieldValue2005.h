// Value location in the rows of SQL Server 2005 and 2008 (and later servers read by the
// 2008 reader). Differs from 7.0/2000 in three ways: the null bit and the "column not
// stored" test use the column's storage position instead of its column id; a row that
// stores more columns than the table has (the hidden uniquifier of a non-unique
// clustered index) holds one extra variable column in front of the table's own, when
// that first variable column can be a uniquifier (4 bytes or empty); and a
// variable value marked as lying outside the row is never taken for the value itself.
#pragma once

#include <cstdint>

#include "rows/FieldValue70.h"

struct Syscolumn;

// Same outcomes as LocateField70.
int LocateField2005(const Syscolumn& column, const uint8_t* page, const uint8_t* row, uint32_t row_length,
                    const uint8_t*& value, uint32_t& value_length, LargeValueReader* large = nullptr);

// In-row sizes of a 2005/2008 large-object value that are pointers or in-row roots
// rather than the value's own bytes (16, 24; 36, 48 and 72 when the first byte is 4).
bool IsLargeObjectPointer2005(const uint8_t* in_row, uint32_t size);
