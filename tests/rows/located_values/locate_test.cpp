// Value location in hand-made rows: fixed and variable columns, the null bitmap, the
// counts a damaged row can lie about, and the 2005/2008 storage-position rules.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "rows/FieldValue2005.h"
#include "rows/FieldValue70.h"
#include "tests/rows/located_values/row_cases.h"

namespace {

using rows::Bytes;
using rows::Col;

enum Outcome { kNull, kEmpty, kValue, kError };

struct Case {
  const char* name;
  std::function<void(Bytes&)> mutate;   // applied to the reference row
  Syscolumn column;
  int cut = -1;                         // row length handed in (-1: the whole row)
  int result = 0;
  Outcome outcome = kValue;
  Bytes value = {};
};

struct Located {
  int result;
  Outcome outcome;
  Bytes bytes;
};

using Locator = int (*)(const Syscolumn&, const uint8_t*, const uint8_t*, uint32_t, const uint8_t*&, uint32_t&,
                        LargeValueReader*);

Located LocateIn(Locator locate, const Bytes& row, const Syscolumn& c, int cut, LargeValueReader* large = nullptr) {
  const uint32_t len = cut >= 0 ? static_cast<uint32_t>(cut) : static_cast<uint32_t>(row.size());
  // The row is copied to a block of exactly its stated length, so that a read past it
  // is caught by the address checker.
  std::vector<uint8_t> exact(row.begin(), row.begin() + std::min<size_t>(len, row.size()));
  const uint8_t* base = exact.empty() ? row.data() : exact.data();
  const uint8_t* v = reinterpret_cast<const uint8_t*>(1);
  uint32_t n = 77;
  const int r = locate(c, nullptr, base, len, v, n, large);
  Located out{r, kError, {}};
  if (r != 0) {
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(n, 0u);
    return out;
  }
  if (v == nullptr) {
    EXPECT_EQ(n, 0u);
    out.outcome = kNull;
  } else if (v == base && n == 0) {
    out.outcome = kEmpty;
  } else {
    // Values of the row lie inside it; a large value lies in the reader's buffer.
    if (large == nullptr) {
      EXPECT_GE(v, base);
      EXPECT_LE(v + n, base + len);
    }
    out.outcome = kValue;
    out.bytes.assign(v, v + n);
  }
  return out;
}

void Check(Locator locate, const Case& c) {
  SCOPED_TRACE(c.name);
  Bytes row = rows::ReferenceRow();
  if (c.mutate) c.mutate(row);
  const Located got = LocateIn(locate, row, c.column, c.cut);
  EXPECT_EQ(got.result, c.result);
  if (c.result != 0) return;
  EXPECT_EQ(got.outcome, c.outcome);
  if (c.outcome == kValue) {
    EXPECT_EQ(got.bytes, c.value);
  }
}

void SetNullBit(Bytes& b, int bit) { b.at(rows::kBitmap + bit / 8) |= static_cast<uint8_t>(1 << (bit % 8)); }

const auto kNothing = std::function<void(Bytes&)>();

// Cases that hold alike for every server version (the column's storage position equals
// its column id here).
std::vector<Case> CommonCases() {
  using namespace rows;
  return {
      {"fixed int", kNothing, IntCol(), -1, 0, kValue, {0x44, 0x33, 0x22, 0x11}},
      {"fixed smallint", kNothing, SmallCol(), -1, 0, kValue, {0x02, 0x01}},
      {"first variable column", kNothing, Var1(), -1, 0, kValue, Str("ab")},
      {"second variable column", kNothing, Var2(), -1, 0, kValue, Str("cde")},
      {"null bit of a fixed column", [](Bytes& b) { SetNullBit(b, 0); }, IntCol(), -1, 0, kNull},
      {"null bit of a variable column", [](Bytes& b) { SetNullBit(b, 3); }, Var2(), -1, 0, kNull},
      {"null bit of another column leaves this one", [](Bytes& b) { SetNullBit(b, 2); }, Var2(), -1, 0, kValue,
       Str("cde")},
      {"ghost record", [](Bytes& b) { Put16(b, 0, 0x3C); }, IntCol(), -1, -1},
      {"ghost record, variable column", [](Bytes& b) { Put16(b, 0, 0x3C); }, Var1(), -1, -1},
      {"ghost record without variable columns", [](Bytes& b) { Put16(b, 0, 0x1C); }, IntCol(), -1, -1},
      {"no null bitmap", [](Bytes& b) { Put16(b, 0, 0x20); }, IntCol(), -1, -1},
      {"forwarding stub", [](Bytes& b) { Put16(b, 0, 0x34); }, IntCol(), -1, -1},
      {"forwarded record is a primary record", [](Bytes& b) { Put16(b, 0, 0x32); }, IntCol(), -1, 0, kValue,
       {0x44, 0x33, 0x22, 0x11}},
      {"colid 0", kNothing, Col(0, Fix(4), 4), -1, -2},
      {"colid 4001", kNothing, Col(4001, Fix(4), 4), -1, -2},
      {"row of one byte", kNothing, IntCol(), 1, -5},
      {"row of three bytes", kNothing, IntCol(), 3, -5},
      {"fixed part end 0", [](Bytes& b) { Put16(b, 2, 0); }, IntCol(), -1, -3},
      {"fixed part end past the row", [](Bytes& b) { Put16(b, 2, 200); }, IntCol(), -1, -3},
      {"fixed part end above 8096", [](Bytes& b) { Put16(b, 2, 9000); }, IntCol(), -1, -3},
      {"column count word cut off", kNothing, IntCol(), 11, -5},
      {"column count 0", [](Bytes& b) { Put16(b, kFixEnd, 0); }, IntCol(), -1, -3},
      {"column count 4001", [](Bytes& b) { Put16(b, kFixEnd, 4001); }, IntCol(), -1, -3},
      {"null bitmap cut off", kNothing, IntCol(), 12, -5},
      {"column beyond the stored column count is NULL", [](Bytes& b) { Put16(b, kFixEnd, 2); }, Var1(), -1, 0,
       kNull},
      {"fixed length 0", kNothing, Col(1, Fix(4), 0), -1, -2},
      {"fixed length 4096", kNothing, Col(1, Fix(4), 4096), -1, -2},
      {"fixed column inside the record header", kNothing, Col(1, Fix(2), 2), -1, -2},
      {"fixed column running into the column count", kNothing, Col(1, Fix(8), 4), -1, -3},
      {"fixed column past the row end", [](Bytes& b) { Put16(b, 2, 10); }, Col(1, Fix(8), 30), -1, -5},
      {"variable column 3 of a row with 2 is empty", kNothing, Col(4, Var(2), 10, 167), -1, 0, kEmpty},
      {"no variable columns in the row: empty", [](Bytes& b) { Put16(b, 0, 0x10); }, Var1(), -1, 0, kEmpty},
      {"variable count cut off", kNothing, Var1(), 14, -5},
      {"variable count 4001", [](Bytes& b) { Put16(b, kVarCount, 4001); }, Var1(), -1, -3},
      {"end-offset entry cut off", kNothing, Var2(), 18, -5},
      {"end offset past the row", [](Bytes& b) { Put16(b, kVarEnd1, 60); }, Var2(), -1, -5},
      {"start after end", [](Bytes& b) { Put16(b, kVarEnd0, 23); Put16(b, kVarEnd1, 22); }, Var2(), -1, -5},
      {"start inside the offset array", [](Bytes& b) { Put16(b, kVarEnd0, 16); }, Var2(), -1, -5},
      {"first end before the data", [](Bytes& b) { Put16(b, kVarEnd0, 17); }, Var1(), -1, -5},
      {"zero-length variable value", [](Bytes& b) { Put16(b, kVarEnd0, 19); }, Var1(), -1, 0, kValue, {}},
      // A column the catalog gives no place has no value to read, unless its bit says NULL.
      {"column without a place", kNothing, Col(1, Unplaced(), 4), -1, -2},
      {"column without a place, NULL by its bit", [](Bytes& b) { SetNullBit(b, 0); }, Col(1, Unplaced(), 4), -1, 0,
       kNull},
      // Places no catalog gives: neither NULL nor empty, but no place.
      {"fixed place before the row", kNothing, Col(1, Fix(-4), 4), -1, -2},
      {"variable column before the first", kNothing, Col(3, Var(-1), 10, 167), -1, -2},
  };
}

TEST(LocateField70, CommonCases) {
  for (const Case& c : CommonCases()) Check(&LocateField70, c);
}

TEST(LocateField2005, CommonCases) {
  for (const Case& c : CommonCases()) Check(&LocateField2005, c);
}

TEST(LocateField70, VersionRules) {
  using namespace rows;
  const std::vector<Case> cases = {
      {"variable column 4000", kNothing, Col(3, Var(4000), 10, 167), -1, -2},
      {"fixed at 8097", kNothing, Col(1, Fix(8097), 4), -1, -2},
      // The bit 0x8000 of an end offset is masked off: the value is the same.
      {"end offset with the outside bit", [](Bytes& b) { Put16(b, kVarEnd0, 0x8000 | 21); }, Var1(), -1, 0, kValue,
       Str("ab")},
      {"previous end with the outside bit", [](Bytes& b) { Put16(b, kVarEnd0, 0x8000 | 21); }, Var2(), -1, 0, kValue,
       Str("cde")},
  };
  for (const Case& c : cases) Check(&LocateField70, c);
}

// The column carries its own bit of the null bitmap, as its reader numbered it (column
// id up to 2000, storage position from 2005 on): both locators read that bit and the
// stored count against it, never the column id.
TEST(LocateField, TheColumnsNullBitNamesItsBitAndTheStoredCount) {
  using namespace rows;
  const std::vector<Case> cases = {
      {"null bit of the column", [](Bytes& b) { SetNullBit(b, 2); }, Col(1, Fix(4), 4, 56, 3), -1, 0, kNull},
      {"column id bit does not count", [](Bytes& b) { SetNullBit(b, 0); }, Col(1, Fix(4), 4, 56, 3), -1, 0, kValue,
       {0x44, 0x33, 0x22, 0x11}},
      {"null bit past the stored count", kNothing, Col(1, Fix(4), 4, 56, 5), -1, 0, kNull},
      {"no null bit known", [](Bytes&) {}, [] { Syscolumn c = IntCol(); c.null_bit = 0; return c; }(), -1, -2},
      // A guessed column has no bit: its bytes are its value whatever the bitmap says.
      {"guessed column", [](Bytes& b) { SetNullBit(b, 0); },
       [] { Syscolumn c = IntCol(); c.null_bit = 0; c.detected = 1; return c; }(), -1, 0, kValue,
       {0x44, 0x33, 0x22, 0x11}},
  };
  for (const Case& c : cases) Check(&LocateField70, c);
  for (const Case& c : cases) Check(&LocateField2005, c);
}

TEST(LocateField70, FixedColumnBeyondTheFixedPartIsNull) {
  // A table whose fixed part ends at 36 and a column at 40 added later.
  fixture::Record r;
  r.fixed.assign(32, 0xAB);
  r.columns = 5;
  r.status = 0x10;
  const Bytes row = r.Build();
  ASSERT_EQ(rows::Get16(row, 2), 36);
  const Located got = LocateIn(&LocateField70, row, Col(5, Fix(40), 4), -1);
  EXPECT_EQ(got.result, 0);
  EXPECT_EQ(got.outcome, kNull);
  const Located inside = LocateIn(&LocateField70, row, Col(1, Fix(32), 4), -1);
  EXPECT_EQ(inside.result, 0);
  EXPECT_EQ(inside.bytes, Bytes(4, 0xAB));
}

TEST(LocateField70, ColumnsPastTheStoredCountAreNullWhateverTheirBits) {
  // A table of five columns whose row stores three: 4 and 5 are NULL even though the
  // bitmap byte (read past the three stored bits) is all ones.
  fixture::Record r;
  r.status = 0x10;
  r.fixed = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  r.columns = 3;
  r.null_bitmap = {0xF8};
  const Bytes row = r.Build();
  for (int16_t colid = 1; colid <= 5; ++colid) {
    SCOPED_TRACE(colid);
    const Located got = LocateIn(&LocateField70, row, Col(colid, Fix(4 * colid), 4), -1);
    EXPECT_EQ(got.result, 0);
    if (colid <= 3) {
      EXPECT_EQ(got.outcome, kValue);
      EXPECT_EQ(got.bytes, Bytes({static_cast<uint8_t>(colid), 0, 0, 0}));
    } else {
      EXPECT_EQ(got.outcome, kNull);
    }
  }
}

TEST(LocateField70, EveryCutOfTheRowIsDetectedBeforeReading) {
  // Whatever length the row is said to have, no column reads outside it (the copy in
  // Run has exactly that length) and a short row is never located as a value.
  const Bytes row = rows::ReferenceRow();
  const Syscolumn cols[] = {rows::IntCol(), rows::SmallCol(), rows::Var1(), rows::Var2()};
  for (size_t cut = 0; cut < row.size(); ++cut) {
    for (const Syscolumn& c : cols) {
      SCOPED_TRACE(testing::Message() << "cut " << cut << " colid " << c.colid);
      const Located a = LocateIn(&LocateField70, row, c, static_cast<int>(cut));
      const Located b = LocateIn(&LocateField2005, row, c, static_cast<int>(cut));
      EXPECT_EQ(a.result, b.result);
      // The fixed columns need the row up to its null bitmap (13 bytes); the last
      // variable column needs all of it.
      if (c.place.fixed()) {
        EXPECT_EQ(a.result == 0, cut >= 13);
      } else if (c.colid == 4) {
        EXPECT_NE(a.result, 0);
      }
    }
  }
}

// A large-object reader that answers fixed bytes and records what it was handed.
class FakeLarge : public LargeValueReader {
 public:
  int ReadLargeValue(const Syscolumn&, const uint8_t*, const uint8_t*, uint32_t, const uint8_t* in_row,
                     uint32_t in_row_length, const uint8_t*& value, uint32_t& value_length) override {
    handed.assign(in_row, in_row + in_row_length);
    ++calls;
    if (result != 0) {
      value = nullptr;
      value_length = 0;
      return result;
    }
    value = answer.data();
    value_length = static_cast<uint32_t>(answer.size());
    return 0;
  }
  Bytes answer = rows::Str("the whole text");
  Bytes handed;
  int calls = 0;
  int result = 0;
};

// A row whose only column is variable and holds `in_row`.
Bytes OneVarRow(const Bytes& in_row, uint16_t columns = 1) {
  fixture::Record r;
  r.status = 0x30;
  r.columns = columns;
  r.vars = {in_row};
  return r.Build();
}

TEST(LocateField70, LargeObjectsGoToTheLargeValueReader) {
  struct LobCase {
    const char* name;
    uint8_t xtype;
    size_t size;
  };
  const LobCase cases[] = {{"text pointer", 35, 16}, {"ntext pointer", 99, 16}, {"image 24-byte pointer", 34, 24},
                           {"text of 20 bytes", 35, 20}};
  for (const LobCase& lc : cases) {
    SCOPED_TRACE(lc.name);
    Bytes in_row(lc.size);
    for (size_t i = 0; i < in_row.size(); ++i) in_row[i] = static_cast<uint8_t>(i + 1);
    const Bytes row = OneVarRow(in_row);
    const Syscolumn c = Col(1, Var(0), 16, lc.xtype);
    // Without the large-value reading nothing is made up: the value is not readable.
    EXPECT_EQ(LocateIn(&LocateField70, row, c, -1).result, -4);
    FakeLarge large;
    const Located got = LocateIn(&LocateField70, row, c, -1, &large);
    ASSERT_EQ(large.calls, 1);
    EXPECT_EQ(large.handed, in_row);
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.bytes, large.answer);
    large.result = -4;
    EXPECT_EQ(LocateIn(&LocateField70, row, c, -1, &large).result, -4);
  }
  // binary, varchar and the other in-row types are never handed over.
  FakeLarge large;
  const Located bin = LocateIn(&LocateField70, OneVarRow(Bytes(16, 7)), Col(1, Var(0), 16, 173), -1, &large);
  EXPECT_EQ(large.calls, 0);
  EXPECT_EQ(bin.result, 0);
  EXPECT_EQ(bin.bytes, Bytes(16, 7));
}

TEST(LocateField2005, VersionRules) {
  using namespace rows;
  const std::vector<Case> cases = {
      {"variable column number has no range limit", kNothing, Col(3, Var(4999), 10, 167), -1, 0, kEmpty},
      // Out of the row and not a large-object type: the in-row bytes are a pointer, never
      // the value; without the large-value reading the value is not readable.
      {"value pushed out of the row", [](Bytes& b) { Put16(b, kVarEnd1, 0x8000 | 24); }, Var2(), -1, -4},
      {"only the column's own entry marks it", [](Bytes& b) { Put16(b, kVarEnd0, 0x8000 | 21); }, Var2(), -1, 0,
       kValue, Str("cde")},
  };
  for (const Case& c : cases) Check(&LocateField2005, c);
}

TEST(LocateField2005, RowWithUniquifierShiftsTheVariableColumns) {
  // Table of two columns (varchar, varchar); the row stores three columns and three
  // variable columns, the first being the uniquifier.
  fixture::Record r;
  r.status = 0x30;
  r.columns = 3;
  r.vars = {Bytes{1, 0, 0, 0}, rows::Str("ab"), rows::Str("cde")};
  const Bytes row = r.Build();
  const Syscolumn first = Col(1, Var(0), 10, 167, 1, 2);
  const Syscolumn second = Col(2, Var(1), 10, 167, 2, 2);
  EXPECT_EQ(LocateIn(&LocateField2005, row, first, -1).bytes, rows::Str("ab"));
  EXPECT_EQ(LocateIn(&LocateField2005, row, second, -1).bytes, rows::Str("cde"));
  // 7.0 knows no uniquifier among the variable columns.
  EXPECT_EQ(LocateIn(&LocateField70, row, Col(1, Var(0), 10, 167), -1).bytes, Bytes({1, 0, 0, 0}));

  // With only two variable columns in such a row the table's second one is empty.
  fixture::Record two = r;
  two.vars = {Bytes{1, 0, 0, 0}, rows::Str("ab")};
  const Bytes row2 = two.Build();
  EXPECT_EQ(LocateIn(&LocateField2005, row2, first, -1).bytes, rows::Str("ab"));
  const Located empty = LocateIn(&LocateField2005, row2, second, -1);
  EXPECT_EQ(empty.result, 0);
  EXPECT_EQ(empty.outcome, kEmpty);

  // A row that stores an extra column whose first variable value cannot be a uniquifier
  // (neither 4 bytes nor empty) is read without the shift: the extra column is one
  // dropped after the row was written.
  fixture::Record dropped = r;
  dropped.vars = {rows::Str("ab"), rows::Str("cde"), rows::Str("old")};
  const Bytes row3 = dropped.Build();
  EXPECT_EQ(LocateIn(&LocateField2005, row3, first, -1).bytes, rows::Str("ab"));
  EXPECT_EQ(LocateIn(&LocateField2005, row3, second, -1).bytes, rows::Str("cde"));
  // An empty uniquifier (the first row of its key) still shifts.
  fixture::Record zero = r;
  zero.vars = {Bytes{}, rows::Str("ab"), rows::Str("cde")};
  const Bytes row4 = zero.Build();
  EXPECT_EQ(LocateIn(&LocateField2005, row4, first, -1).bytes, rows::Str("ab"));
  EXPECT_EQ(LocateIn(&LocateField2005, row4, second, -1).bytes, rows::Str("cde"));

  // The shifted end entry must lie inside the row, and so must its end offset.
  EXPECT_EQ(LocateIn(&LocateField2005, row, second, static_cast<int>(row.size()) - 8).result, -5);
  Bytes bad = row;
  const size_t q = 4 + 2 + 1;   // fixed part 4, count word, one bitmap byte
  rows::Put16(bad, q + 6, 200);
  EXPECT_EQ(LocateIn(&LocateField2005, bad, second, -1).result, -5);
}

TEST(LocateField2005, LargeObjectsInTheRow) {
  struct LobCase {
    const char* name;
    Bytes in_row;
    Outcome outcome;   // without a large-value reader
    int result;
  };
  Bytes root36(36, 9);
  root36[0] = 4;
  const std::vector<LobCase> cases = {
      {"empty in-row value", {}, kEmpty, 0},
      {"text kept in the row", rows::Str("short text"), kValue, 0},
      {"16-byte pointer", Bytes(16, 3), kError, -4},
      {"24-byte pointer", Bytes(24, 3), kError, -4},
      {"in-row root of 36 bytes", root36, kError, -4},
      {"36 bytes that are no root", Bytes(36, 9), kValue, 0},
  };
  for (const LobCase& lc : cases) {
    SCOPED_TRACE(lc.name);
    const Bytes row = OneVarRow(lc.in_row);
    const Syscolumn c = Col(1, Var(0), 16, 35, 1, 1);
    const Located got = LocateIn(&LocateField2005, row, c, -1);
    EXPECT_EQ(got.result, lc.result);
    if (lc.result == 0) {
      EXPECT_EQ(got.outcome, lc.outcome);
      if (lc.outcome == kValue) {
        EXPECT_EQ(got.bytes, lc.in_row);
      }
    }
    FakeLarge large;
    const Located with = LocateIn(&LocateField2005, row, c, -1, &large);
    EXPECT_EQ(large.calls, lc.result == 0 ? 0 : 1);
    EXPECT_EQ(with.result, 0);
  }
}

TEST(LocateField2005, LargeObjectMarkedOutsideTheRowIsNeverItsOwnValue) {
  Bytes row = OneVarRow(rows::Str("ten bytes!"));
  const size_t entry = 4 + 2 + 1 + 2;
  rows::Put16(row, entry, static_cast<uint16_t>(0x8000 | rows::Get16(row, entry)));
  EXPECT_EQ(LocateIn(&LocateField2005, row, Col(1, Var(0), 16, 35, 1, 1), -1).result, -4);
}

TEST(LocateField2005, ValuePushedOutOfTheRowGoesToTheLargeValueReader) {
  Bytes row = OneVarRow(Bytes(24, 2));
  const size_t entry = 4 + 2 + 1 + 2;   // fixed part 4, count, bitmap, variable count
  rows::Put16(row, entry, static_cast<uint16_t>(0x8000 | rows::Get16(row, entry)));
  FakeLarge large;
  const uint8_t* v = nullptr;
  uint32_t n = 0;
  const int r = LocateField2005(Col(1, Var(0), -1, 167, 1, 1), nullptr, row.data(), static_cast<uint32_t>(row.size()),
                                v, n, &large);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(large.handed, Bytes(24, 2));
  EXPECT_EQ(Bytes(v, v + n), large.answer);
}

}  // namespace
