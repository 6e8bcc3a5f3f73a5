// Where a column's value lies inside a stored row of SQL Server 7.0 and later, and
// whether it is NULL, empty or damaged. The 7.0/2000 rules live here; the 2005/2008
// differences are in FieldValue2005.h.
//
// A row is untrusted: every count and offset read from it is checked against the row's
// own length before a byte is read, and nothing outside [row, row + row_length) is read.
#pragma once

#include <cstdint>

struct Syscolumn;

// Results of locating a value (the reader's GetFDataPtr results).
enum FieldLocateResult : int {
  FL_OK = 0,
  FL_NOT_PRIMARY = -1,     // not a primary record with a null bitmap (ghost, stub, index row)
  FL_BAD_COLUMN = -2,      // the column record cannot describe a place in a row
  FL_BAD_COUNT = -3,       // a count or the fixed-part end in the row is out of range
  FL_LARGE_OBJECT = -4,    // a large-object (or out-of-row) value that cannot be read
  FL_SHORT_ROW = -5,       // the row is shorter than what it states
  FL_PAGE_READ = -6,       // a page of a large object cannot be read
};

// Reads a value that the row holds only a pointer to: text, ntext and image values, and
// in 2005/2008 also values pushed out of the row (row-overflow and max types). Given the
// in-row bytes it answers the value's bytes (0), an empty value (value == row, length
// 0), NULL (value null, length 0) or a negative FieldLocateResult. The bytes it returns
// must stay valid until the next call on the same reader.
class LargeValueReader {
 public:
  virtual ~LargeValueReader() = default;
  virtual int ReadLargeValue(const Syscolumn& column, const uint8_t* page, const uint8_t* row,
                             uint32_t row_length, const uint8_t* in_row, uint32_t in_row_length,
                             const uint8_t*& value, uint32_t& value_length) = 0;
};

// text (35), ntext (99) and image (34): the row holds a pointer to the value.
bool IsLargeObjectType(int xtype);

// The 7.0/2000 value location. On result 0: value null and length 0 for NULL; value ==
// row and length 0 for an empty value; otherwise the value's bytes. On a negative result
// value is null and length 0. Large-object values go to `large`; without one they are
// reported as FL_LARGE_OBJECT (their bytes are not in the row, and none are made up).
int LocateField70(const Syscolumn& column, const uint8_t* page, const uint8_t* row, uint32_t row_length,
                  const uint8_t*& value, uint32_t& value_length, LargeValueReader* large = nullptr);

// The rules shared by both locators; LocateField70 and LocateField2005 are the only
// callers.
namespace field_detail {

struct RowRules {
  bool later_server = false;   // 2005/2008: storage positions, shifted variable columns
};

int LocateField(const Syscolumn& column, const uint8_t* page, const uint8_t* row, uint32_t row_length,
                const RowRules& rules, const uint8_t*& value, uint32_t& value_length, LargeValueReader* large);

}  // namespace field_detail
