// The value locator of both row formats and the literal renderer, for a column whose
// description comes from the input as well: 24 bytes of column, then the row's page.
#include <string>

#include "fuzz/FuzzInput.h"
#include "model/SystemTables.h"
#include "rows/FieldValue2005.h"
#include "rows/FieldValue70.h"
#include "tsql/LocatedValue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  if (size < 28) return 0;
  auto u16 = [data](size_t at) { return static_cast<int16_t>(data[at] | (data[at + 1] << 8)); };
  Syscolumn c;
  c.id = 101;
  c.xtype = data[0];
  c.typestat = data[1] & 7;
  c.xusertype = c.xtype;
  c.length = u16(2);
  c.precision = data[4];
  c.scale = data[5];
  c.colid = u16(6);
  // Any place, also those no catalog gives (a negative offset or slot).
  const int16_t place = u16(8);
  switch (data[18] >> 1 & 3) {
    case 0: c.place = ColumnPlace::NotStored(); break;
    case 1: c.place = ColumnPlace::Variable(place); break;
    default: c.place = ColumnPlace::Fixed(place); break;
  }
  c.bitpos = data[10] & 7;
  c.colstat = u16(11);
  c.code_page = data[13] & 1 ? 1252 : (data[13] & 2 ? 932 : 65001);
  c.null_bit = u16(14);
  c.table_column_count = u16(16);
  c.place_from_rowset = data[18] & 1;
  const uint16_t row_offset = static_cast<uint16_t>(data[19] | (data[20] << 8)) % kPageSize;
  const uint16_t row_length = static_cast<uint16_t>(data[21] | (data[22] << 8));
  const int version = 2 + data[23] % 4;   // 7.0, 2000, 2005, 2008

  std::vector<uint8_t> page = fuzz::Pages(data + 24, size - 24, 1);
  const uint32_t room = kPageSize - row_offset;
  const uint32_t length = row_length < room ? row_length : room;
  const uint8_t* row = page.data() + row_offset;
  const uint8_t* value = nullptr;
  uint32_t value_length = 0;
  const int r = version >= 4 ? LocateField2005(c, page.data(), row, length, value, value_length)
                             : LocateField70(c, page.data(), row, length, value, value_length);
  std::string text;
  std::u16string wide;
  RenderLocatedValue(version, c, r, value, value_length, text, wide);
  // The renderer on its own, over the whole remaining input as the value's bytes.
  RenderLocatedValue(version, c, 0, page.data(), static_cast<uint32_t>(size - 24 < kPageSize ? size - 24 : kPageSize),
                     text, wide);
  return 0;
}
