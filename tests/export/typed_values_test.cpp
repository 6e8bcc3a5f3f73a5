// Values of the exports made from located bytes: each type's storage and text, the
// checks that make a value unreadable, and the CSV form of every kind of value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "export/CsvSink.h"
#include "export/RowSink.h"
#include "export/TypedValue.h"

namespace {

using exportdb::Cell;

// Builds a type from its number and sizes, with one flavor for all. length counts bytes, so an
// nvarchar of 4 characters has length 8, and -1 stands for max.
vtext::ValueType Type(int xtype, int length = 0, int precision = 0, int scale = 0, unsigned code_page = 0) {
  vtext::ValueType t;
  t.xtype = xtype;
  t.length = length;
  t.precision = precision;
  t.scale = scale;
  t.code_page = code_page;
  t.flavor = vtext::FLAVOR_2005;
  return t;
}

// One value as stored and the cell expected from it. For Unreadable, text is the reason, which
// DecodeCell leaves in the cell's bytes.
struct DecodeCase {
  const char* what;
  vtext::ValueType type;
  std::vector<uint8_t> bytes;
  Cell::Kind kind;
  std::string text;       // Text/Blob bytes, or the integer/real as text
};

// Turns a cell into one comparable string. Nine significant digits are enough to tell any two
// 32-bit floats apart, so 0.15 stored as a real shows as 0.150000006 and not as a rounded 0.15.
std::string Shown(const Cell& c) {
  if (c.kind == Cell::Integer) return std::to_string(c.integer);
  if (c.kind == Cell::Real) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", c.real);
    return buf;
  }
  return c.bytes;
}

TEST(TypedValue, EveryTypeFromItsBytes) {
  // Numbers are stored low byte first. Money counts ten-thousandths: 20 4E is 20000, so "2". It is
  // kept as text because a double cannot hold all 19 digits of the largest value. A decimal starts
  // with a sign byte, 1 for positive: 1A 04 is 1050, and scale 2 gives "10.50". A datetime has
  // 1/300 second ticks and then days since 1900-01-01: 1 tick is .003, and D1 45 is day 17873,
  // 1948-12-08. The datetimeoffset holds UTC plus 60 minutes of offset, so midnight is shown as
  // 01:00.
  const DecodeCase cases[] = {
      {"tinyint", Type(vtext::XT_TINYINT), {0xFF}, Cell::Integer, "255"},
      {"smallint negative", Type(vtext::XT_SMALLINT), {0xFE, 0xFF}, Cell::Integer, "-2"},
      {"int", Type(vtext::XT_INT), {0x30, 0x28, 0, 0}, Cell::Integer, "10288"},
      {"bigint min", Type(vtext::XT_BIGINT), {0, 0, 0, 0, 0, 0, 0, 0x80}, Cell::Integer, "-9223372036854775808"},
      {"real 0.15", Type(vtext::XT_REAL), {0x9A, 0x99, 0x19, 0x3E}, Cell::Real, "0.150000006"},
      {"money keeps every digit", Type(vtext::XT_MONEY), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       Cell::Text, "922337203685477.5807"},
      {"smallmoney", Type(vtext::XT_SMALLMONEY), {0x20, 0x4E, 0, 0}, Cell::Text, "2"},
      {"decimal(4,2) keeps its scale", Type(vtext::XT_DECIMAL, 5, 4, 2), {1, 0x1A, 0x04, 0, 0}, Cell::Text, "10.50"},
      {"decimal negative", Type(vtext::XT_DECIMAL, 5, 9, 3), {0, 0x39, 0x30, 0, 0}, Cell::Text, "-12.345"},
      {"datetime to the millisecond", Type(vtext::XT_DATETIME), {0x01, 0, 0, 0, 0xD1, 0x45, 0, 0}, Cell::Text,
       "1948-12-08 00:00:00.003"},
      {"smalldatetime to the minute", Type(vtext::XT_SMALLDATETIME), {0xD0, 0x02, 0x0C, 0x9A}, Cell::Text,
       "2007-12-22 12:00:00"},
      {"date", Type(vtext::XT_DATE), {0x00, 0x00, 0x00}, Cell::Text, "0001-01-01"},
      {"time(0)", Type(vtext::XT_TIME, 0, 0, 0), {0x7F, 0x51, 0x01}, Cell::Text, "23:59:59"},
      {"datetimeoffset(0) +01:00", Type(vtext::XT_DATETIMEOFFSET, 0, 0, 0),
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 60, 0}, Cell::Text, "0001-01-01 01:00:00+01:00"},
      {"varchar in code page 1252", Type(vtext::XT_VARCHAR, 10, 0, 0, 1252), {'M', 0xFC, 'n'}, Cell::Text,
       "M\xC3\xBCn"},
      {"nvarchar with a surrogate pair", Type(vtext::XT_NVARCHAR, 8), {'a', 0, 0x3D, 0xD8, 0x00, 0xDE}, Cell::Text,
       "a\xF0\x9F\x98\x80"},
      {"nvarchar lone surrogate", Type(vtext::XT_NVARCHAR, 8), {0x3D, 0xD8}, Cell::Text, "\xEF\xBF\xBD"},
      {"empty varchar stays text", Type(vtext::XT_VARCHAR, 10), {}, Cell::Text, ""},
      {"varbinary", Type(vtext::XT_VARBINARY, 4), {0, 1, 0xFF}, Cell::Blob, std::string("\0\1\xFF", 3)},
      {"uniqueidentifier as stored", Type(vtext::XT_UNIQUEIDENTIFIER), std::vector<uint8_t>(16, 7), Cell::Blob,
       std::string(16, '\7')},
      // Damaged: sizes and ranges that no value of the type has.
      {"int of 3 bytes", Type(vtext::XT_INT), {1, 2, 3}, Cell::Unreadable, "the value's bytes do not fit its type"},
      {"nvarchar of odd length", Type(vtext::XT_NVARCHAR, 8), {'a', 0, 'b'}, Cell::Unreadable,
       "the value's bytes do not fit its type"},
      {"datetime past 9999", Type(vtext::XT_DATETIME), {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}, Cell::Unreadable,
       "the value's bytes do not fit its type"},
      {"decimal wider than its precision", Type(vtext::XT_DECIMAL, 5, 2, 0), {1, 0x39, 0x30, 0, 0},
       Cell::Unreadable, "the value's bytes do not fit its type"},
      {"real NaN", Type(vtext::XT_REAL), {0, 0, 0xC0, 0x7F}, Cell::Unreadable, "the value's bytes do not fit its type"},
      // xml: the XML text of the binary XML, as UTF-8.
      {"xml", Type(241),
       {0xDF, 0xFF, 0x01, 0xB0, 0x04, 0xF0, 0x01, 'a', 0, 0xEF, 0, 0, 1, 0xF8, 1, 0x11, 2, 0xFC, 0, '&', 0, 0xF7},
       Cell::Text, "<a>\xC3\xBC&amp;</a>"},
      {"xml empty", Type(241), {}, Cell::Text, ""},
      {"xml without its header", Type(241), {1, 2}, Cell::Unreadable, "xml value not readable: no binary XML header"},
      {"xml cut inside its element", Type(241), {0xDF, 0xFF, 0x01, 0xB0, 0x04, 0xF0, 0x01, 'a', 0, 0xEF, 0, 0, 1, 0xF8, 1},
       Cell::Unreadable, "xml value not readable: the value ends inside an element"},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    Cell cell;
    // A null pointer means that there is no value and would decode as NULL. data() of an empty
    // vector may be null, so the empty cases pass the address of "" instead and stay text of
    // length 0.
    exportdb::DecodeCell(c.type, true, 0, c.bytes.empty() ? reinterpret_cast<const uint8_t*>("") : c.bytes.data(),
                         static_cast<uint32_t>(c.bytes.size()), true, cell);
    EXPECT_EQ(cell.kind, c.kind);
    EXPECT_EQ(Shown(cell), c.text);
  }
}

// The declared type of an exported column: the server's name of the type with its size,
// precision or scale; a type the exports do not declare keeps its number.
TEST(TypedValue, DeclaredTypeNames) {
  // The size in the name does not always equal the stored length: nchar of 20 bytes is nchar(10),
  // as each character takes two, and length -1 gives (max). Decimal and numeric use precision and
  // scale, here 18 and 4, and leave out their 9 bytes of storage; time, datetime2 and
  // datetimeoffset show the scale alone.
  const struct {
    vtext::ValueType type;
    const char* name;
  } cases[] = {
      {Type(vtext::XT_TINYINT), "tinyint"},
      {Type(vtext::XT_SMALLINT), "smallint"},
      {Type(vtext::XT_INT), "int"},
      {Type(vtext::XT_BIGINT), "bigint"},
      {Type(vtext::XT_BIT), "bit"},
      {Type(vtext::XT_REAL), "real"},
      {Type(vtext::XT_FLOAT), "float"},
      {Type(vtext::XT_MONEY), "money"},
      {Type(vtext::XT_SMALLMONEY), "smallmoney"},
      {Type(vtext::XT_DECIMAL, 9, 18, 4), "decimal(18,4)"},
      {Type(vtext::XT_NUMERIC, 5, 5, 0), "numeric(5,0)"},
      {Type(vtext::XT_DATETIME), "datetime"},
      {Type(vtext::XT_SMALLDATETIME), "smalldatetime"},
      {Type(vtext::XT_DATE), "date"},
      {Type(vtext::XT_TIME, 5, 0, 3), "time(3)"},
      {Type(vtext::XT_DATETIME2, 8, 0, 7), "datetime2(7)"},
      {Type(vtext::XT_DATETIMEOFFSET, 8, 0, 0), "datetimeoffset(0)"},
      {Type(vtext::XT_UNIQUEIDENTIFIER), "uniqueidentifier"},
      {Type(vtext::XT_TIMESTAMP), "timestamp"},
      {Type(vtext::XT_SQL_VARIANT), "sql_variant"},
      {Type(vtext::XT_TEXT), "text"},
      {Type(vtext::XT_NTEXT), "ntext"},
      {Type(vtext::XT_IMAGE), "image"},
      {Type(vtext::XT_CHAR, 10), "char(10)"},
      {Type(vtext::XT_VARCHAR, 8000), "varchar(8000)"},
      {Type(vtext::XT_VARCHAR, -1), "varchar(max)"},
      {Type(vtext::XT_NCHAR, 20), "nchar(10)"},
      {Type(vtext::XT_NVARCHAR, -1), "nvarchar(max)"},
      {Type(vtext::XT_BINARY, 8), "binary(8)"},
      {Type(vtext::XT_VARBINARY, -1), "varbinary(max)"},
      {Type(241), "xml"},
      // The CLR types and their column type are not declared in an export.
      {Type(128), "type 128"},
      {Type(130), "type 130"},
      {Type(240), "type 240"},
      {Type(0), "type 0"},
      {Type(300), "type 300"},
  };
  // The type number is printed on failure, since the rows of this table carry no label of their
  // own.
  for (const auto& c : cases) EXPECT_EQ(exportdb::SqlTypeName(c.type), c.name) << c.type.xtype;
}

TEST(TypedValue, MissingValuesAndDamagedPlaces) {
  // One cell goes through all the calls, so each DecodeCell has to replace what the one before
  // left. The last check, for empty bytes, would fail if an earlier reason stayed behind.
  Cell cell;
  // The second argument says whether the column allows NULL. With a null pointer it decides
  // between Null here and Unreadable in the next call.
  exportdb::DecodeCell(Type(vtext::XT_INT), true, 0, nullptr, 0, true, cell);
  EXPECT_EQ(cell.kind, Cell::Null);
  exportdb::DecodeCell(Type(vtext::XT_INT), false, 0, nullptr, 0, true, cell);
  EXPECT_EQ(cell.kind, Cell::Unreadable) << "a NOT NULL column without a value";
  // Timestamp is the exception to that rule: NOT NULL and without a value, it is still Null and
  // does not make its row damaged.
  exportdb::DecodeCell(Type(vtext::XT_TIMESTAMP), false, 0, nullptr, 0, true, cell);
  EXPECT_EQ(cell.kind, Cell::Null) << "the server fills a timestamp";
  const uint8_t four[4] = {1, 0, 0, 0};
  // The four bytes would decode as the integer 1, but the negative third argument marks the place
  // as damaged and wins over them.
  exportdb::DecodeCell(Type(vtext::XT_INT), true, -3, four, 4, true, cell);
  EXPECT_EQ(cell.kind, Cell::Unreadable) << "a value whose place is damaged is never NULL";
  // Counting only: the kind without the bytes.
  exportdb::DecodeCell(Type(vtext::XT_VARCHAR, 10), true, 0, four, 4, false, cell);
  EXPECT_EQ(cell.kind, Cell::Text);
  EXPECT_TRUE(cell.bytes.empty());
}

TEST(CsvField, NullEmptyQuotedAndBinary) {
  // The defaults let each case name only the member its kind uses; a Real has to pass an empty
  // string and a 0 to reach r.
  auto cell = [](Cell::Kind k, std::string bytes = std::string(), int64_t i = 0, double r = 0) {
    Cell c;
    c.kind = k;
    c.bytes = std::move(bytes);
    c.integer = i;
    c.real = r;
    return c;
  };
  // NULL is an empty field and empty text or an empty blob is a pair of quotes, so a reader can
  // tell them apart. single marks a Real that came from a 32-bit float: 0.15f widened to double is
  // about 0.150000006, and with the flag it is written in the short form "0.15".
  struct Case {
    Cell cell;
    bool single;
    const char* csv;
  } cases[] = {
      {cell(Cell::Null), false, ""},
      {cell(Cell::Text, ""), false, "\"\""},
      {cell(Cell::Text, "plain"), false, "plain"},
      {cell(Cell::Text, "a,b"), false, "\"a,b\""},
      {cell(Cell::Text, "say \"hi\""), false, "\"say \"\"hi\"\"\""},
      {cell(Cell::Text, "two\r\nlines"), false, "\"two\r\nlines\""},
      {cell(Cell::Blob, std::string("\x00\xAB", 2)), false, "00ab"},
      {cell(Cell::Blob, ""), false, "\"\""},
      {cell(Cell::Integer, "", -42), false, "-42"},
      {cell(Cell::Real, "", 0, static_cast<double>(0.15f)), true, "0.15"},
      {cell(Cell::Real, "", 0, 0.1), false, "0.1"},
  };
  for (const Case& c : cases) {
    // A new string for each case, so that out holds just the one field.
    std::string out;
    exportdb::AppendCsvField(out, c.cell, c.single);
    EXPECT_EQ(out, c.csv);
  }
}

// A row with an unreadable value is damaged, with the column named, and NULL there;
// a deleted row stays deleted unless it is damaged too.
class Recorder : public exportdb::RowSink {
 public:
  void BeginTable(const exportdb::ExportTable&) override {}
  // Keeps the kind and reason of every row but the cells of the latest only. They are copied, so
  // they can be checked after EndRow whatever the collector does with its own vector.
  void Row(exportdb::RowKind kind, const std::vector<Cell>& cells, const std::string& reason) override {
    kinds.push_back(kind);
    reasons.push_back(reason);
    last = cells;
  }
  void EndTable() override {}
  bool Finish(bool) override { return true; }
  bool Failed() const override { return false; }
  std::vector<exportdb::RowKind> kinds;
  std::vector<std::string> reasons;
  std::vector<Cell> last;
};

// Drives a RowCollector by hand and reads what it passes to its sink. The order is BeginTable,
// then for each row BeginRow, one Value per column and EndRow, then EndTable.
TEST(RowCollector, RowKindsAndReasons) {
  exportdb::ExportTable t;
  t.name = "t";
  exportdb::ExportColumn a, b;
  a.name = "a";
  a.type = Type(vtext::XT_INT);
  b.name = "b";
  b.type = Type(vtext::XT_INT);
  t.columns = {a, b};
  // Declared before the collector, which passes rows on to it, so it is also destroyed after it.
  Recorder r;
  exportdb::RowCollector rows(r);
  rows.BeginTable(t);
  const uint8_t one[4] = {1, 0, 0, 0};
  // Three bytes cannot be an int, so this value decodes as Unreadable.
  const uint8_t bad[3] = {1, 0, 0};
  // Damage outranks deletion: a deleted row with a bad value arrives as Damaged, and only the
  // "deleted row; " in front of its reason still tells that it was deleted. script_damaged makes a
  // row Damaged although both of its values decode.
  struct Step {
    const uint8_t* b_value;
    uint32_t b_length;
    bool deleted, script_damaged;
    exportdb::RowKind kind;
    const char* reason;
  } steps[] = {
      {one, 4, false, false, exportdb::RowKind::Live, ""},
      {one, 4, true, false, exportdb::RowKind::Deleted, ""},
      {bad, 3, false, false, exportdb::RowKind::Damaged, "column b: the value's bytes do not fit its type"},
      {bad, 3, true, false, exportdb::RowKind::Damaged, "deleted row; column b: the value's bytes do not fit its type"},
      {one, 4, false, true, exportdb::RowKind::Damaged, "a value could not be written as a literal"},
  };
  for (const Step& s : steps) {
    rows.BeginRow();
    rows.Value(0, 0, one, 4);
    // Only column b varies. Column a stays good in each step, which shows that one bad value does
    // not cost the row its other cells.
    rows.Value(1, 0, s.b_value, s.b_length);
    rows.EndRow(s.deleted, s.script_damaged);
    // The row has to reach the sink within EndRow; if it were held back, back() would give the row
    // of the step before, or find nothing in the first step.
    EXPECT_EQ(r.kinds.back(), s.kind);
    EXPECT_EQ(r.reasons.back(), s.reason);
    EXPECT_EQ(r.last[0].kind, Cell::Integer);
    // The sink gets Null for the unreadable value, never Unreadable; the reason alone tells it
    // from a real NULL. In the script_damaged step b has its 4 bytes and stays an Integer.
    EXPECT_EQ(r.last[1].kind, s.b_length == 4 ? Cell::Integer : Cell::Null);
  }
  rows.EndTable();
}

}  // namespace
