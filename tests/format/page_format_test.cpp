// Page header, torn-bit repair and the record locator on small composed pages.
#include <gtest/gtest.h>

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

TEST(PageHeaderTest, LittleEndianReadsStopAtTheBlockEnd) {
  const uint8_t b[4] = {1, 2, 3, 4};
  EXPECT_EQ(LeU16(b, 4, 2), 0x0403);
  EXPECT_EQ(LeU16(b, 4, 3), 0);
  EXPECT_EQ(LeU32(b, 4, 0), 0x04030201u);
  EXPECT_EQ(LeU32(b, 4, 1), 0u);
  EXPECT_EQ(LeU32(b, 4, static_cast<size_t>(-1)), 0u);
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
