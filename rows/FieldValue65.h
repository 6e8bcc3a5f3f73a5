// Where a column's value lies inside a stored row of SQL Server 6.5.
//
// Fixed columns lie at their offset in the row. Variable columns are found through the
// offset table at the end of the row, read backwards: the byte at row_length - k is
// where column k starts, the byte at row_length - k - 1 where it ends. Offsets are one
// byte each, so they count modulo 256: the high part of a start is the high byte of
// the page's minimum record length plus one for every step of the table at which the
// offsets fall (the columns before crossed a 256-byte boundary); a column whose end
// byte is below its start byte crossed one itself.
//
// A row is untrusted: every offset is checked against the row's own length before a
// byte is read, and an offset table that points outside the row is a damaged row.
#pragma once

#include <cstdint>

#include "rows/FieldValue70.h"

struct Syscolumn;

// Rows of 6.5 never exceed this length.
constexpr uint32_t kMaxRow65 = 2047;

// Start and length of variable column k (1-based) of a row; false when the row has
// fewer variable columns (the value is NULL). `bad` is set when the offset table
// points outside the row.
bool VariableColumn65(const uint8_t* row, uint32_t row_length, uint16_t min_len, int k, uint32_t& start,
                      uint32_t& length, bool& bad);

// The 6.5 value location for the in-row part of a value. On result FL_OK: value null and
// length 0 for NULL; value == row and length 0 for an empty value; otherwise the bytes.
// A bit column (code 104) yields one byte, 1 or 0, in `bit_byte`. Large values (text,
// image) yield the in-row pointer bytes; the reader follows them.
int LocateField65(const Syscolumn& column, uint16_t min_len, const uint8_t* row, uint32_t row_length,
                  const uint8_t*& value, uint32_t& value_length, uint8_t& bit_byte);
