// Page header, torn-bit repair and the record locator on small composed pages.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "format/PageFormat.h"
#include "tools/pagebuilder/PageBuilder.h"

using fixture::Bytes;
using fixture::PageBuilder;
using fixture::Record;

namespace {

Record DataRecord(size_t fixed_bytes, std::vector<Bytes> vars = {}) {
  Record r;
  r.status = vars.empty() ? 0x10 : 0x30;
  r.fixed.assign(fixed_bytes, 0xAB);
  r.columns = 3;
  r.vars = std::move(vars);
  return r;
}

}  // namespace

TEST(PageHeaderTest, ReadsTheFieldsTheReadersTest) {
  PageBuilder p(0x0101);
  p.FlagBits(0x0208).MinLen(42).ObjectId(-5).IndexId(3).FreeCount(77).TornBits(0x12345678);
  p.Add(DataRecord(38));
  const PageHeader h(p.data());
  EXPECT_EQ(h.w0(), 0x0101);
  EXPECT_EQ(h.type(), 1);
  EXPECT_EQ(h.flag_bits(), 0x0208);
  EXPECT_EQ(h.flag_byte(), 0x08);
  EXPECT_EQ(h.min_len(), 42);
  EXPECT_EQ(h.object_id(), -5);
  EXPECT_EQ(h.index_id(), 3);
  EXPECT_EQ(h.free_count(), 77);
  EXPECT_EQ(h.slot_count(), 1);
  EXPECT_EQ(h.free_data(), 96 + 4 + 38 + 2 + 1);
  EXPECT_EQ(h.torn_bits(), 0x12345678u);
  EXPECT_EQ(SlotEntry(p.data(), 0), 96);
  // Slots that would lie inside the header are empty, not read from the header.
  EXPECT_EQ(SlotEntry(p.data(), 4048), 0);
  EXPECT_EQ(SlotEntry(p.data(), 60000), 0);
}

// A read past its block is a failure, never the value 0 (which every field may hold).
TEST(LittleEndianReadTest, ReadsPastTheBlockFailInsteadOfGivingZero) {
  // The block holds zeros where a read in range lands, so that a read that answered 0
  // past the block could not pass for one that failed.
  const uint8_t b[6] = {0, 0, 0, 0, 0x01, 0x02};
  struct Case {
    size_t size;
    size_t off;
    int width;                       // 2 or 4
    std::optional<uint32_t> expected;
  };
  const Case cases[] = {
      {6, 0, 2, 0u},                 // a legal 0 inside the block
      {6, 4, 2, 0x0201u},            // the last word
      {6, 5, 2, std::nullopt},       // one byte in, one past
      {6, 6, 2, std::nullopt},       // at the end
      {6, 7, 2, std::nullopt},       // beyond it
      {6, static_cast<size_t>(-1), 2, std::nullopt},   // a place that wraps round
      {6, static_cast<size_t>(-2), 2, std::nullopt},
      {6, 0, 4, 0u},
      {6, 2, 4, 0x02010000u},
      {6, 3, 4, std::nullopt},
      {6, static_cast<size_t>(-4), 4, std::nullopt},
      {3, 0, 4, std::nullopt},       // a block shorter than the field
      {0, 0, 2, std::nullopt},       // an empty block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.size << " off " << c.off << " width " << c.width);
    std::optional<uint32_t> got;
    if (c.width == 2) {
      if (const auto v = ReadLeU16(b, c.size, c.off)) got = *v;
    } else {
      if (const auto v = ReadLeU32(b, c.size, c.off)) got = *v;
    }
    EXPECT_EQ(got, c.expected);
    // The several-field reader gives the same answer and stays failed once it failed.
    FieldReader f(b, c.size);
    const uint32_t v = c.width == 2 ? f.U16(c.off) : f.U32(c.off);
    EXPECT_EQ(f.ok(), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(v, *c.expected);
    }
    if (!f.ok()) {
      EXPECT_EQ(f.failed_at(), c.off);
      (void)f.U8(0);
      EXPECT_FALSE(f.ok()) << "a later read in range must not clear the failure";
    }
  }
}

TEST(LittleEndianReadTest, PageReadsStopAtThe8KiBPage) {
  std::vector<uint8_t> page(kPageSize, 0);
  page[kPageSize - 2] = 0x34;
  page[kPageSize - 1] = 0x12;
  EXPECT_EQ(ReadPageU16(page.data(), kPageSize - 2), std::optional<uint16_t>(0x1234));
  EXPECT_EQ(ReadPageU16(page.data(), kPageSize - 1), std::nullopt);
  EXPECT_EQ(ReadPageU32(page.data(), kPageSize - 4), std::optional<uint32_t>(0x12340000u));
  EXPECT_EQ(ReadPageU32(page.data(), kPageSize - 3), std::nullopt);
  // The first words of a record at an offset the file gives.
  EXPECT_EQ(RecStatus(page.data(), kPageSize - 2), std::optional<uint16_t>(0x1234));
  EXPECT_EQ(RecFixSize(page.data(), kPageSize - 2), std::nullopt);
  EXPECT_EQ(RecStatus(page.data(), 0xFFFFFFFFu), std::nullopt);
  EXPECT_EQ(RecFixSize(page.data(), 0xFFFFFFFFu), std::nullopt);
}

TEST(LittleEndianReadTest, RecordFieldsEndAtTheRecord) {
  std::vector<uint8_t> page(kPageSize, 0);
  for (size_t i = 0; i < 16; ++i) page[200 + i] = static_cast<uint8_t>(i + 1);
  struct Case {
    int32_t off, end;
    size_t field;       // record-relative place of a 4-byte read
    bool fits;
  };
  const Case cases[] = {
      {200, 216, 12, true},
      {200, 216, 13, false},               // would run into the next record
      {200, 200, 0, false},                // a record of no bytes
      {200, 150, 0, false},                // an end before the start
      {-5, 10, 0, false},                  // a start before the page
      {8190, 9000, 0, false},              // an end past the page is clipped to it
      {8188, 9000, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.off << ".." << c.end << " at " << c.field);
    CatalogRecord r;
    r.off = c.off;
    r.end = c.end;
    FieldReader f = RecordFields(page.data(), r);
    const uint32_t v = f.U32(c.field);
    EXPECT_EQ(f.ok(), c.fits);
    if (c.fits && c.off == 200) {
      EXPECT_EQ(v, 0x100F0E0Du);
    }
  }
  // A skipped record counts as damage in the walk's result.
  CatalogRecord r;
  r.off = 200;
  r.end = 202;
  FieldReader f = RecordFields(page.data(), r);
  (void)f.U16(2);
  WalkResult result = WalkResult::kOk;
  EXPECT_EQ(SkipUnreadRecord(f, result), WALK_SKIP);
  EXPECT_EQ(result, WalkResult::kRecordSkipped);
}

TEST(LittleEndianReadTest, ConstantPlacesReadTheirStructure) {
  uint8_t header[kPageHeaderSize] = {};
  header[94] = 0xCD;
  header[95] = 0xAB;
  header[92] = 0x78;
  EXPECT_EQ(HeaderU16<94>(header), 0xABCD);
  EXPECT_EQ(HeaderU32<92>(header), 0xABCD0078u);
  EXPECT_EQ((FixedI16<kPageHeaderSize, 94>(header)), static_cast<int16_t>(0xABCD));
  EXPECT_EQ((FixedU8<kPageHeaderSize, 95>(header)), 0xAB);
  // HeaderU16<95> or HeaderU32<93> would not compile: the field lies past the header.
}

TEST(TornBitsTest, PutsBackTheSavedLowBitsOfSectors1To15) {
  PageBuilder p;
  Bytes& b = p.bytes();
  for (int k = 0; k < 16; ++k) b[512 * k + 511] = 0xFC;  // low bits cleared on disk
  // Bits 2k, 2k+1 of the torn word go to sector k; sector 0's own pair is the flag.
  uint32_t t = 1;
  for (int k = 1; k < 16; ++k) t |= static_cast<uint32_t>(k % 4) << (2 * k);
  p.TornBits(t);
  RepairTornBits(p.data());
  EXPECT_EQ(b[511], 0xFC) << "sector 0 is left alone";
  for (int k = 1; k < 16; ++k) EXPECT_EQ(b[512 * k + 511], 0xFC | (k % 4)) << "sector " << k;
}

TEST(TornBitsTest, WordOneClearsTheBitsAndAZeroFlagLeavesThePage) {
  PageBuilder p;
  Bytes& b = p.bytes();
  for (int k = 0; k < 16; ++k) b[512 * k + 511] = 0xFF;
  Bytes before = b;
  p.TornBits(0x00000004);  // (t & 3) == 0: not a torn-page protected page
  RepairTornBits(p.data());
  before[60] = 4;
  EXPECT_EQ(b, before);
  p.TornBits(0x00000001);
  RepairTornBits(p.data());
  EXPECT_EQ(b[511], 0xFF);
  for (int k = 1; k < 16; ++k) EXPECT_EQ(b[512 * k + 511], 0xFC);
}

TEST(LocateRecordTest, MeasuresFixedAndVariableRecords) {
  PageBuilder p;
  const uint16_t a = p.Add(DataRecord(10));
  const uint16_t v = p.Add(DataRecord(6, {Bytes{1, 2, 3}, Bytes{4, 5}}));
  LocatorState st;
  int16_t len = 0;
  EXPECT_EQ(LocateRecord(st, p.data(), 0, len), a);
  EXPECT_EQ(len, 4 + 10 + 2 + 1);
  EXPECT_EQ(LocateRecord(st, p.data(), 1, len), v);
  EXPECT_EQ(len, 4 + 6 + 2 + 1 + 2 + 4 + 5);
  EXPECT_EQ(st.mode, 0);
}

TEST(LocateRecordTest, LastVariableOffsetOutsideBitIsMasked) {
  PageBuilder p;
  Bytes rec = DataRecord(6, {Bytes{1, 2, 3}, Bytes{4, 5}}).Build();
  const size_t last = 4 + 6 + 2 + 1 + 2 + 2;  // second end-offset entry
  rec[last + 1] |= 0x80;
  p.Add(rec);
  LocatorState st;
  int16_t len = 0;
  EXPECT_EQ(LocateRecord(st, p.data(), 0, len), 96);
  EXPECT_EQ(len, static_cast<int16_t>(rec.size()));
}

TEST(LocateRecordTest, ZeroSlotWithNothingKeptGivesTheFirstRecordInModeFour) {
  PageBuilder p;
  p.Add(DataRecord(10));
  p.Slot(0, 0);
  LocatorState st;
  int16_t len = 0;
  EXPECT_EQ(LocateRecord(st, p.data(), 0, len), 96);
  EXPECT_EQ(st.mode, 4);
}

TEST(LocateRecordTest, SlotEqualToTheCountPassesTheSlotCheck) {
  PageBuilder p;
  p.Add(DataRecord(10));
  const uint16_t second = p.Place(DataRecord(10).Build());
  LocatorState st;
  int16_t len = 0;
  // Slot 1 is one past the last; its entry (0) falls back to the end of the record
  // kept from slot 0, which is where the unlisted record lies.
  ASSERT_EQ(LocateRecord(st, p.data(), 0, len), 96);
  EXPECT_EQ(LocateRecord(st, p.data(), 1, len), second);
  EXPECT_EQ(st.mode, 4);
  // Two past the last is refused outright.
  LocatorState fresh;
  EXPECT_EQ(LocateRecord(fresh, p.data(), 2, len), -1);
}

TEST(LocateRecordTest, LengthThirtyThousandTakesTheRecordAfterTheHeader) {
  PageBuilder p;
  p.Add(DataRecord(10));
  const uint16_t b = p.Add(DataRecord(12));
  p.Slot(0, b).Slot(1, 96);  // slots listed out of physical order
  LocatorState st;
  int16_t len = kLocateFirstRecord;
  EXPECT_EQ(LocateRecord(st, p.data(), 5, len), 96);
  EXPECT_EQ(len, 17);
}

TEST(LocateRecordTest, RefusesWhatDoesNotFit) {
  struct Case {
    const char* what;
    uint16_t slot_offset;
    uint16_t fix_size;
    uint16_t min_len;
  };
  const Case cases[] = {
      {"slot inside the header (only a zero entry falls back to 96)", 50, 14, 0},
      {"offset beyond the free data", 4000, 14, 0},
      {"fixed part longer than the rest of the page", 96, 9000, 0},
      {"record shorter than the minimum length", 96, 14, 200},
  };
  for (const Case& c : cases) {
    PageBuilder p;
    Record r = DataRecord(10);
    r.fix_size_override = c.fix_size;
    p.Add(r);
    p.Slot(0, c.slot_offset).MinLen(c.min_len);
    LocatorState st;
    st.kept_offset = 0;
    int16_t len = 0;
    const int16_t got = LocateRecord(st, p.data(), 0, len);
    EXPECT_LE(got, 0) << c.what;
  }
}

TEST(LocateRecordTest, VariableCountOrEndBeyondThePageIsRefused) {
  PageBuilder p;
  Record r = DataRecord(6, {Bytes{1, 2}});
  Bytes rec = r.Build();
  rec[4 + 6 + 2 + 1] = 0xFF;  // variable column count 0x0FFF..: past 4095
  rec[4 + 6 + 2 + 1 + 1] = 0x7F;
  p.Add(rec);
  LocatorState st;
  int16_t len = 0;
  EXPECT_EQ(LocateRecord(st, p.data(), 0, len), -1);

  // A record near the page end whose stated end lies beyond the page.
  PageBuilder q;
  Bytes rec2 = DataRecord(6, {Bytes{1, 2}}).Build();
  rec2[4 + 6 + 2 + 1 + 2] = 0xF0;  // end offset 0x1FF0 from a record at 96
  rec2[4 + 6 + 2 + 1 + 3] = 0x1F;
  q.Add(rec2);
  LocatorState st2;
  EXPECT_EQ(LocateRecord(st2, q.data(), 0, len), -1);
}

TEST(LocateRecordTest, KeptRecordOfThePreviousPageIsTheFallback) {
  PageBuilder first;
  first.Add(DataRecord(10));
  LocatorState st;
  int16_t len = 0;
  ASSERT_EQ(LocateRecord(st, first.data(), 0, len), 96);
  // Next page: slot 0 unusable, the kept record ended at 96 + 17.
  PageBuilder second;
  second.Add(DataRecord(10));
  second.Add(DataRecord(10));
  second.Slot(0, 20);
  st.mode = 0;
  EXPECT_EQ(LocateRecord(st, second.data(), 0, len), 96 + 17);
  EXPECT_EQ(st.mode, 1);
}
