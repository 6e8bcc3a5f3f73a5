// Bulk-copy fields made from located values: each field is the value itself, never its
// literal read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/ServerVersion.h"
#include "model/SystemTables.h"
#include "tsql/LocatedValue.h"
#include "tsql/ValueText.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Gives the n lowest bytes of v, least significant first: LE(1250, 4) is E2 04 00 00. Negative
// numbers are cast to the field's own width by the caller, so -5 in four bytes is FB FF FF FF.
Bytes LE(uint64_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
// The length comes from the std::string, so a NUL inside the text survives if the caller gave an
// explicit count, as the six bytes of "it's\0x" do.
Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Writes each UTF-16 unit low byte first: U+4E2D becomes 2D 4E.
Bytes Utf16(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<uint8_t>(c & 0xFF));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  return b;
}

// Only the type is required. The code page matters to the varchar cases, where 1252 stays bytes
// and 932 becomes UTF-16; precision and scale matter to decimal and datetimeoffset.
Syscolumn Column(int xtype, int code_page = 1252, bool not_null = false, int length = 0, int precision = 0,
                 int scale = 0) {
  Syscolumn c;
  c.xtype = static_cast<uint8_t>(xtype);
  c.code_page = code_page;
  c.typestat = not_null ? 1 : 0;
  c.length = static_cast<int16_t>(length);
  c.precision = static_cast<uint8_t>(precision);
  c.scale = static_cast<uint8_t>(scale);
  return c;
}

// One value and the field expected from it. At most one of text and wide is filled, and a result
// other than FT_SOUND goes with both empty.
struct FieldCase {
  const char* what;
  int version;
  Syscolumn column;
  bool present;          // false: the reader found no value (NULL)
  Bytes bytes;
  int result;
  std::string text;
  std::u16string wide;   // non-empty: the field is UTF-16
};

}  // namespace

TEST(BulkCopyField, FromTheValueBytes) {
  using namespace vtext;
  // Worked numbers: money counts ten-thousandths, so 123400 is 12.34. A datetime holds days since
  // 1900-01-01 and ticks of 1/300 second: 0x89B0 is 35248 days, which is 1996-07-04, and 999 ticks
  // are 3.33 seconds. Decimal 1250 at scale 2 is 12.50 after a sign byte of 1. Day 2958464 is one
  // past 9999-12-31, hence damaged.
  const std::vector<FieldCase> cases = {
      {"int", SV_2000, Column(XT_INT), true, LE(static_cast<uint32_t>(-5), 4), FT_SOUND, "-5", u""},
      {"decimal keeps its scale", SV_2005, Column(XT_DECIMAL, 0, false, 5, 10, 2), true,
       Cat({LE(1, 1), LE(1250, 4)}), FT_SOUND, "12.50", u""},
      {"money", SV_2000, Column(XT_MONEY), true, LE(123400, 8), FT_SOUND, "12.34", u""},
      {"datetime", SV_2000, Column(XT_DATETIME), true, Cat({LE(999, 4), LE(0x89B0, 4)}), FT_SOUND,
       "1996-07-04 00:00:03.330", u""},
      {"datetime of 6.5: days first", SV_65, Column(XT_DATETIME), true, Cat({LE(0x89B0, 4), LE(999, 4)}),
       FT_SOUND, "1996-07-04 00:00:03.330", u""},
      {"smalldatetime of 2005", SV_2005, Column(XT_SMALLDATETIME), true, Cat({LE(61, 2), LE(1, 2)}), FT_SOUND,
       "1900-01-02 01:01:00", u""},
      {"datetimeoffset as its literal shows it", SV_2008, Column(XT_DATETIMEOFFSET, 0, false, 10, 0, 3), true,
       Cat({LE(1000, 4), LE(693595, 3), LE(static_cast<uint16_t>(-45), 2)}), FT_SOUND,
       "1899-12-31 23:15:01.000 -00:45", u""},
      {"date", SV_2008, Column(XT_DATE), true, LE(693595, 3), FT_SOUND, "1900-01-01", u""},
      {"uniqueidentifier", SV_2000, Column(XT_UNIQUEIDENTIFIER), true,
       Bytes{0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
       FT_SOUND, "00112233-4455-6677-8899-aabbccddeeff", u""},
      {"varbinary lowercase hex", SV_2000, Column(XT_VARBINARY), true, Bytes{0xAB, 0x01}, FT_SOUND, "ab01", u""},
      {"image uppercase hex", SV_2000, Column(XT_IMAGE), true, Bytes{0xAB, 0x01}, FT_SOUND, "AB01", u""},
      {"empty varbinary", SV_2000, Column(XT_VARBINARY), true, Bytes{}, FT_SOUND, "", u""},
      {"varchar quote and NUL as they are", SV_2000, Column(XT_VARCHAR), true, Str(std::string("it's\0x", 6)),
       FT_SOUND, std::string("it's\0x", 6), u""},
      {"varchar holding the word NULL is that word", SV_2000, Column(XT_VARCHAR), true, Str("NULL"), FT_SOUND,
       "NULL", u""},
      {"varchar of 1252 keeps its bytes", SV_2000, Column(XT_VARCHAR), true, Str("caf\xE9"), FT_SOUND,
       "caf\xE9", u""},
      {"varchar of 932 goes UTF-16", SV_2000, Column(XT_VARCHAR, 932), true, Str("\x82\xA0"), FT_SOUND, "",
       u"\u3042"},
      {"nvarchar ASCII", SV_2005, Column(XT_NVARCHAR), true, Utf16(u"a'b"), FT_SOUND, "a'b", u""},
      {"nvarchar beyond ASCII", SV_2005, Column(XT_NVARCHAR), true, Utf16(u"\u4e2d'x"), FT_SOUND, "",
       u"\u4e2d'x"},
      {"nvarchar of an odd size", SV_2005, Column(XT_NVARCHAR), true, Bytes{0x41}, FT_DAMAGED, "", u""},
      {"variant int", SV_2005, Column(XT_SQL_VARIANT), true, Cat({Bytes{XT_INT, 1}, LE(7, 4)}), FT_SOUND, "7",
       u""},
      {"variant varchar is text", SV_2005, Column(XT_SQL_VARIANT), true,
       Cat({Bytes{XT_VARCHAR, 1}, LE(20, 2), LE(0, 4), Str("it's")}), FT_SOUND, "it's", u""},
      {"variant nvarchar beyond ASCII", SV_2005, Column(XT_SQL_VARIANT), true,
       Cat({Bytes{XT_NVARCHAR, 1}, LE(20, 2), LE(0, 4), Utf16(u"\u4e2d")}), FT_SOUND, "", u"\u4e2d"},
      {"variant money keeps its cast", SV_2005, Column(XT_SQL_VARIANT), true,
       Cat({Bytes{XT_MONEY, 1}, LE(10000, 8)}), FT_SOUND, "CAST(1 AS money)", u""},
      {"NULL is an empty field", SV_2000, Column(XT_INT), false, Bytes{}, FT_SOUND, "", u""},
      {"missing timestamp", SV_2000, Column(XT_TIMESTAMP, 0, true), false, Bytes{}, FT_SOUND, "DEFAULT", u""},
      {"missing value of a NOT NULL column", SV_2000, Column(XT_INT, 0, true), false, Bytes{}, FT_DAMAGED, "",
       u""},
      {"datetime out of range", SV_2000, Column(XT_DATETIME), true, Cat({LE(0, 4), LE(2958464, 4)}),
       FT_DAMAGED, "", u""},
      {"int of three bytes", SV_2000, Column(XT_INT), true, LE(1, 3), FT_DAMAGED, "", u""},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A null pointer stands for a missing value, and the column then decides: a nullable int gives
    // an empty field, a timestamp gives DEFAULT, and a NOT NULL int is damaged.
    const uint8_t* value = c.present ? c.bytes.data() : nullptr;
    const uint32_t length = static_cast<uint32_t>(c.bytes.size());
    BulkCopyField f;
    // Old text shows whether the call resets the field. The damaged and UTF-16 cases expect an
    // empty text, which would fail if the call left this in place.
    f.text = "left over";
    EXPECT_EQ(MakeBulkCopyField(c.version, c.column, 0, value, length, f), c.result);
    EXPECT_EQ(f.text, c.text);
    EXPECT_EQ(f.wide, c.wide);
    // An empty text alone does not say which form holds the value, so the flag is checked against
    // the expected wide string.
    EXPECT_EQ(f.has_wide, !c.wide.empty());
    if (c.result != FT_SOUND) continue;
    // The statement's literal of the same value is sound too.
    std::string literal;
    std::u16string wide_literal;
    // Only the result code is compared here. The literal's text may rightly differ from the field,
    // for instance in its quotes.
    EXPECT_EQ(RenderLocatedValue(c.version, c.column, 0, value, length, literal, wide_literal), FT_SOUND);
  }
}

// A value whose place in the row is damaged has no field, whatever its column allows.
TEST(BulkCopyField, DamagedPlaceHasNoField) {
  BulkCopyField f;
  const Bytes b = LE(5, 4);
  // The four bytes are a sound int and the column allows NULL, so only the negative third argument
  // can cause the failure.
  EXPECT_EQ(MakeBulkCopyField(SV_2000, Column(vtext::XT_INT), -3, b.data(), 4, f), FT_DAMAGED);
  EXPECT_TRUE(f.text.empty());
  // With the place sound again, a type number the code does not know gets its own result, distinct
  // from damage.
  EXPECT_EQ(MakeBulkCopyField(SV_2000, Column(200), 0, b.data(), 4, f), FT_UNKNOWN_TYPE);
}
