// The literal of one column of one row: NULL, damaged and missing values, and the
// hand-over of located bytes to the value text conversions.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "rows/FieldValue2005.h"
#include "rows/FieldValue70.h"
#include "generate/FieldValueText.h"
#include "reader/MDFParser.h"
#include "tests/rows/located_values/row_cases.h"

namespace {

using rows::Bytes;
using rows::Col;

// A reader whose only working operations are the value location of one version.
class RowReader : public MDFParser {
 public:
  explicit RowReader(int version) : version_(version) {}
  void Init(int, int64_t, int) override {}
  void Clear() override {}
  int Prepare(ProgressCallback, int, int) override { return 0; }
  AssemblyResult AllocSystemTables(SystemTables&) override { return AssemblyResult::kOk; }
  int GetTableRows(int32_t, std::vector<RecInfo>&) override { return 0; }
  int AllocTableLines(uint32_t, const uint8_t*, std::vector<RecInfo>&) override { return 0; }
  bool IsKnownType(int) override { return true; }
  std::string TypeName(int) override { return {}; }
  void RemapFileNames(const std::map<std::string, std::string>&) override {}
  // RenderFieldText is given this reader by GetFDataText and fetches the column's bytes through
  // this override, so the test decides which locator runs. SV_2005 and SV_2008 go to
  // LocateField2005, SV_70 and SV_2000 to LocateField70.
  int GetFDataPtr(const Syscolumn& c, const uint8_t* page, const uint8_t* row, uint32_t len, const uint8_t*& v,
                  uint32_t& n) override {
    // Thrown before any locator runs, so v and n are left as the caller had them.
    if (throw_) throw std::runtime_error("broken");
    return version_ >= SV_2005 ? LocateField2005(c, page, row, len, v, n) : LocateField70(c, page, row, len, v, n);
  }
  int GetFDataText(const Syscolumn& c, const uint8_t* page, const uint8_t* row, uint32_t len, std::string& text,
                   std::u16string& wide) {
    return RenderFieldText(*this, version_, c, page, row, len, text, wide);
  }
  // Public so that a test can switch it on after construction. While it is false the real locators
  // do the work.
  bool throw_ = false;

 private:
  int version_;
};

// The return code and both output strings of one call, kept together so that a test can check that
// the form not used is empty.
struct Rendered {
  int result;
  std::string text;
  std::u16string wide;
};

// Renders one column of one row with a fresh reader. A negative cut passes the whole row, while 0
// or more passes that length instead. The length is handed on as it is, so cut must not exceed
// row.size().
Rendered Render(int version, const Syscolumn& c, const Bytes& row, int cut = -1) {
  RowReader reader(version);
  // Both strings start with old content. A test that expects an empty string therefore also proves
  // that the call clears what the caller left there.
  Rendered r{0, "stale", u"stale"};
  const uint32_t len = cut >= 0 ? static_cast<uint32_t>(cut) : static_cast<uint32_t>(row.size());
  r.result = reader.GetFDataText(c, nullptr, row.data(), len, r.text, r.wide);
  return r;
}

// Works on its own copy, so the caller's column record keeps its typestat. The value 1 is the one
// Col() sets for not_null.
Syscolumn NotNull(Syscolumn c) {
  c.typestat = 1;
  return c;
}

// Two versions for each side of the choice in GetFDataPtr, so a loop over this list runs both
// locators.
constexpr int kVersions[] = {SV_70, SV_2000, SV_2005, SV_2008};

TEST(RenderFieldText, ReferenceRowValues) {
  // The integers are stored low byte first: 44 33 22 11 reads as 0x11223344, which is 287454020,
  // and 02 01 reads as 0x0102, which is 258.
  const Bytes row = rows::ReferenceRow();
  for (int version : kVersions) {
    SCOPED_TRACE(version);
    struct {
      Syscolumn column;
      const char* literal;
    } cases[] = {
        {rows::IntCol(), "287454020"},
        {rows::SmallCol(), "258"},
        {rows::Var1(), "'ab'"},
        {rows::Var2(), "'cde'"},
    };
    for (const auto& c : cases) {
      const Rendered r = Render(version, c.column, row);
      EXPECT_EQ(r.result, 0);
      EXPECT_EQ(r.text, c.literal);
      EXPECT_TRUE(r.wide.empty());
    }
  }
}

// A damaged value is damaged in every column, nullable or not: its type's fallback
// literal and -11, never NULL counted as sound.
TEST(RenderFieldText, DamagedValuesGetTheFallbackLiteral) {
  Bytes ghost = rows::ReferenceRow();
  // Only the status word changes, from 0x30 to 0x3C. Columns, null bitmap and end offsets stay
  // intact, so the status alone makes each value damaged.
  rows::Put16(ghost, 0, 0x3C);
  struct {
    const char* name;
    Syscolumn column;
    const char* fallback;
  } cases[] = {
      {"int", rows::IntCol(), "0"},
      {"smallint", rows::SmallCol(), "0"},
      {"varchar", rows::Var1(), "''"},
      {"nvarchar", Col(3, Var(0), 10, 231), "''"},
      {"varbinary", Col(3, Var(0), 10, 165), "0x0"},
      {"uniqueidentifier", Col(1, Fix(4), 16, 36), "0x0"},
      {"datetime", Col(1, Fix(4), 8, 61), "'1/1/2000 00:00:00'"},
      {"smalldatetime", Col(1, Fix(4), 4, 58), "'1/1/2000 00:00:00'"},
      {"money", Col(1, Fix(4), 8, 60), "0"},
      {"bit", Col(1, Fix(4), 1, 104), "NULL"},
      {"timestamp", Col(1, Fix(4), 8, 189), "DEFAULT"},
  };
  for (int version : kVersions) {
    for (const auto& c : cases) {
      for (bool not_null : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << " version " << version << (not_null ? " NOT NULL" : " NULL"));
        Syscolumn col = c.column;
        // Overrides what the case's column record says, so each type runs once as nullable and
        // once as NOT NULL and must give the same answer.
        col.typestat = not_null ? 1 : 0;
        const Rendered r = Render(version, col, ghost);
        // The code matters as much as the text. The fallback of a bit is the literal NULL, and
        // only -11 tells it apart from a real NULL, which returns 0.
        EXPECT_EQ(r.result, -11);
        EXPECT_EQ(r.text, c.fallback);
        EXPECT_TRUE(r.wide.empty());
      }
    }
  }
}

TEST(RenderFieldText, MissingValues) {
  Bytes row = rows::ReferenceRow();
  // Col() uses the column id as null bit when none is given, and column 1 is the lowest bit. 0x0F
  // therefore covers columns 1 to 4 of the reference row.
  row.at(rows::kBitmap) = 0x0F;   // every column NULL
  for (int version : kVersions) {
    SCOPED_TRACE(version);
    // A nullable column without a value is NULL.
    Rendered r = Render(version, rows::IntCol(), row);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.text, "NULL");
    r = Render(version, rows::Var1(), row);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.text, "NULL");
    // A NOT NULL column without a value contradicts its table: damaged, and no value is
    // made up for it (no date, no zero GUID, no empty string passed off as read).
    struct {
      Syscolumn column;
      const char* fallback;
    } missing[] = {
        {Col(1, Fix(4), 4, 56), "0"},
        {Col(1, Fix(4), 8, 61), "'1/1/2000 00:00:00'"},
        {Col(1, Fix(4), 16, 36), "0x0"},
        {Col(3, Var(0), 10, 167), "''"},
        {Col(3, Var(0), 10, 173), "0x0"},
    };
    for (const auto& m : missing) {
      SCOPED_TRACE(static_cast<int>(m.column.xtype));
      // The same null bitmap gave NULL with result 0 for the nullable columns above. Setting
      // typestat is what turns the missing value into damage.
      r = Render(version, NotNull(m.column), row);
      EXPECT_EQ(r.result, -11);
      EXPECT_EQ(r.text, m.fallback);
    }
    // A timestamp is always written as DEFAULT: the server fills it in.
    r = Render(version, NotNull(Col(1, Fix(4), 8, 189)), row);
    // Result 0 here, unlike the damaged row, where a timestamp also yields DEFAULT but with -11. A
    // missing timestamp is no error even when the column is NOT NULL.
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.text, "DEFAULT");
  }
}

TEST(RenderFieldText, EmptyVariableValues) {
  Bytes row = rows::ReferenceRow();
  // Status 0x10 drops the 0x20 bit of 0x30. The bytes of "ab" are still in the buffer but must not
  // be read, and the null bit is clear, so the column holds a value of length zero.
  rows::Put16(row, 0, 0x10);   // no variable columns stored
  for (int version : kVersions) {
    SCOPED_TRACE(version);
    Rendered r = Render(version, NotNull(rows::Var1()), row);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.text, "''");
    r = Render(version, NotNull(Col(3, Var(0), 10, 165)), row);
    EXPECT_EQ(r.result, 0);
    // An empty binary value is 0x with result 0, whereas the fallback of a damaged one is 0x0 with
    // -11.
    EXPECT_EQ(r.text, "0x");
  }
}

// A row of one fixed column holding `bytes`.
Bytes FixedRow(const Bytes& bytes) {
  fixture::Record r;
  r.status = 0x10;
  // The fixed bytes start at offset 4 of the built row, right after the status and the fixed size,
  // which is why the columns read from such a row use Fix(4).
  r.fixed = bytes;
  r.columns = 1;
  return r.Build();
}

// A row of one variable column holding `bytes`.
Bytes VarRow(const Bytes& bytes) {
  fixture::Record r;
  r.status = 0x30;
  r.columns = 1;
  // A single entry, so the column that reads it must be Var(0). Status 0x30 is needed for the
  // variable part to be looked at, as the empty-value test shows.
  r.vars = {bytes};
  return r.Build();
}

TEST(RenderFieldText, BytesGoToTheValueTextConversions) {
  // Worked values: the money bytes are 0x0001E208 = 123400 ten-thousandths, so 12.34. The byte
  // 0x04 has only bit 2 set, so bitpos 2 gives 1 and bitpos 1 gives 0. Eight zero bytes are a
  // sound datetime, the first moment of 1900, and must not come out as the fallback date of 2000.
  struct {
    const char* name;
    Syscolumn column;
    Bytes row;
    const char* literal;
  } cases[] = {
      {"tinyint 255 stays 255", Col(1, Fix(4), 1, 48), FixedRow({255}), "255"},
      {"binary keeps every zero byte", Col(1, Fix(4), 4, 173), FixedRow({0, 0, 0, 0}), "0x00000000"},
      {"varbinary", Col(1, Var(0), 10, 165), VarRow({0xAB, 0x01}), "0xab01"},
      {"quotes are doubled", Col(1, Var(0), 10, 167), VarRow(rows::Str("it's")), "'it''s'"},
      {"nvarchar quotes", Col(1, Var(0), 10, 231), VarRow({'a', 0, '\'', 0, 'b', 0}), "N'a''b'"},
      {"bit 2 of the byte", [] { Syscolumn c = Col(1, Fix(4), 1, 104); c.bitpos = 2; return c; }(), FixedRow({0x04}),
       "1"},
      {"bit 1 of the byte", [] { Syscolumn c = Col(1, Fix(4), 1, 104); c.bitpos = 1; return c; }(), FixedRow({0x04}),
       "0"},
      {"money", Col(1, Fix(4), 8, 60), FixedRow({0x08, 0xE2, 0x01, 0, 0, 0, 0, 0}), "12.34"},
      {"datetime", Col(1, Fix(4), 8, 61), FixedRow({0, 0, 0, 0, 0, 0, 0, 0}), "'01/01/1900 00:00:00.000'"},
  };
  for (int version : kVersions) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " version " << version);
      const Rendered r = Render(version, c.column, c.row);
      EXPECT_EQ(r.result, 0);
      EXPECT_EQ(r.text, c.literal);
    }
  }
}

TEST(RenderFieldText, SizeThatDoesNotFitTheTypeIsDamaged) {
  // A variable column claiming to be an int: three bytes cannot be one.
  const Rendered r = Render(SV_2000, Col(1, Var(0), 4, 56), VarRow({1, 2, 3}));
  // The bytes were located without trouble. It is the conversion that refuses them, because their
  // count does not match the type, and the int fallback is written.
  EXPECT_EQ(r.result, -11);
  EXPECT_EQ(r.text, "0");
}

TEST(RenderFieldText, TextOutsideTheNarrowFormComesBackInUtf16) {
  // nvarchar "Bólido": the narrow form cannot carry it.
  const Bytes value = {'B', 0, 0xF3, 0, 'l', 0, 'i', 0, 'd', 0, 'o', 0};
  for (int version : kVersions) {
    const Rendered r = Render(version, Col(1, Var(0), 20, 231), VarRow(value));
    // Success with an empty text means the literal is in wide. A caller that looks at text alone
    // would lose the value.
    EXPECT_EQ(r.result, 0);
    EXPECT_TRUE(r.text.empty());
    EXPECT_EQ(r.wide, u"N'B\u00f3lido'");
  }
  // An odd number of bytes is no UTF-16 text.
  const Rendered odd = Render(SV_2005, Col(1, Var(0), 20, 231), VarRow({'a', 0, 'b'}));
  // Three bytes are one whole UTF-16 unit and a half. The complete 'a' is not rescued: the whole
  // value becomes the fallback, in the narrow string.
  EXPECT_EQ(odd.result, -11);
  EXPECT_EQ(odd.text, "''");
  EXPECT_TRUE(odd.wide.empty());
}

TEST(RenderFieldText, UnknownTypeWritesNothing) {
  Bytes ghost = rows::ReferenceRow();
  rows::Put16(ghost, 0, 0x3C);
  // The sound and the damaged row give the same answer, so an unknown type is reported as -10 even
  // where a known type would give -11.
  for (const Bytes& row : {rows::ReferenceRow(), ghost}) {
    const Rendered r = Render(SV_2008, Col(1, Fix(4), 4, 240), row);
    EXPECT_EQ(r.result, -10);
    EXPECT_TRUE(r.text.empty());
    EXPECT_TRUE(r.wide.empty());
  }
  // NULL needs no type.
  Bytes nulls = rows::ReferenceRow();
  // Sets the null bit of column 1 only. The type is the same unknown one as above, yet the result
  // is 0.
  nulls.at(rows::kBitmap) = 1;
  const Rendered n = Render(SV_2008, Col(1, Fix(4), 4, 240), nulls);
  EXPECT_EQ(n.result, 0);
  EXPECT_EQ(n.text, "NULL");
}

TEST(RenderFieldText, LargeObjectWithoutLargeValueReadingIsDamaged) {
  // A text pointer: the value's bytes are elsewhere and none are made up.
  for (int version : kVersions) {
    // Sixteen bytes in a column of type 35 are taken as a pointer in all four versions, so none of
    // them may show up in the literal.
    const Rendered r = Render(version, Col(1, Var(0), 16, 35), VarRow(Bytes(16, 1)));
    EXPECT_EQ(r.result, -11);
    EXPECT_EQ(r.text, "''");
  }
  // 2005/2008 text kept in the row is the value.
  const Rendered in_row = Render(SV_2005, Col(1, Var(0), 16, 35), VarRow(rows::Str("in the row")));
  EXPECT_EQ(in_row.result, 0);
  EXPECT_EQ(in_row.text, "'in the row'");
}

TEST(RenderFieldText, FailureInsideIsCaught) {
  // Render() builds its own reader and offers no way to set throw_, so this test drives a reader
  // directly.
  RowReader reader(SV_2000);
  reader.throw_ = true;
  std::string text = "stale";
  std::u16string wide = u"stale";
  const Bytes row = rows::ReferenceRow();
  const int r = reader.GetFDataText(rows::IntCol(), nullptr, row.data(), static_cast<uint32_t>(row.size()), text, wide);
  // The exception must not leave GetFDataText. It ends as an ordinary damaged int, with the old
  // contents of both strings replaced.
  EXPECT_EQ(r, -11);
  EXPECT_EQ(text, "0");
  EXPECT_TRUE(wide.empty());
}

TEST(RenderFieldText, TracedColumnRendersTheSame) {
  // A real page buffer, where the other tests pass nullptr.
  std::vector<uint8_t> page(8192, 0);
  Syscolumn c = rows::Var1();
  c.name = "filecontent";
  RowReader reader(SV_2005);
  const Bytes row = rows::ReferenceRow();
  std::string text;
  std::u16string wide;
  // The second pass uses the same reader and the same strings, so anything the first call left
  // behind that changes the literal would show.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(reader.GetFDataText(c, page.data(), row.data(), static_cast<uint32_t>(row.size()), text, wide), 0);
    EXPECT_EQ(text, "'ab'");
  }
}

}  // namespace
