// Row locations on a listed data page: live rows, rows no slot lists any more (deleted
// rows) and records that are not rows.
#include <gtest/gtest.h>

#include "reader/MDFParser70.h"
#include "tools/pagebuilder/PageBuilder.h"

using fixture::Bytes;
using fixture::PageBuilder;
using fixture::Record;

namespace {

// Builds small data pages in memory and checks which record locations AllocTableLines returns for
// them. By default Row makes a record of 4 + 10 + 2 + 1 = 17 bytes, so record n of a page filled
// in sequence, counted from 0, starts at 96 + 17 * n. A test fills the page of a Listed first and
// then calls Run, which makes that page the reader's only entry.
Record Row(uint8_t fill, size_t fixed = 10) {
  Record r;
  r.status = 0x10;
  r.fixed.assign(fixed, fill);
  r.columns = 2;
  return r;
}

struct Listed {
  MDFParser_70 reader;
  PageBuilder page{0x0101};
  Listed() {
    reader.version = SV_2000;
    page.MinLen(8).ObjectId(1001);
  }
  int Run(std::vector<RecInfo>& rows) {
    LinesData e;
    e.object_id = 1001;
    e.page = 42;
    // Taken from the header at the time of the call, so the slots must be in place before Run.
    e.slot_count = PageHeader(page.data()).slot_count();
    reader.lines = {e};
    return reader.AllocTableLines(0, page.data(), rows);
  }
};

std::vector<int> Flags(const std::vector<RecInfo>& rows) {
  std::vector<int> f;
  for (const auto& r : rows) f.push_back(r.Del_flag);
  return f;
}

}  // namespace

TEST(AllocTableLinesTest, ContiguousRowsAreLive) {
  Listed l;
  std::vector<uint16_t> offs;
  for (uint8_t i = 0; i < 5; ++i) offs.push_back(l.page.Add(Row(i)));
  std::vector<RecInfo> rows;
  EXPECT_EQ(l.Run(rows), 0);
  ASSERT_EQ(rows.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(rows[i].offset, offs[i]);
    EXPECT_EQ(rows[i].length, 17);
    EXPECT_EQ(rows[i].Del_flag, 0);
    EXPECT_EQ(rows[i].page, 42u);
  }
}

TEST(AllocTableLinesTest, RecordBehindAnEmptySlotIsADeletedRow) {
  Listed l;
  const uint16_t a = l.page.Add(Row(1));
  const uint16_t b = l.page.Add(Row(2));
  const uint16_t c = l.page.Place(Row(3).Build());
  const uint16_t d = l.page.Add(Row(4));
  // Place gives c no slot, so the slots now read a, b, empty, d. c lies at 96 + 2 * 17 = 130,
  // between listed rows, and is returned with Del_flag 1.
  l.page.Slot(2, 0).Slot(3, d);
  std::vector<RecInfo> rows;
  EXPECT_EQ(l.Run(rows), 0);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].offset, a);
  EXPECT_EQ(rows[1].offset, b);
  EXPECT_EQ(rows[2].offset, c);
  EXPECT_EQ(rows[3].offset, d);
  EXPECT_EQ(Flags(rows), (std::vector<int>{0, 0, 1, 0}));
}

TEST(AllocTableLinesTest, PageNotStartingAtTheHeaderIsUnordered) {
  Listed l;
  l.page.Place(Row(9, 17).Build());  // 24 bytes at 96 that no slot lists
  const uint16_t b = l.page.Add(Row(1));
  const uint16_t c = l.page.Add(Row(2));
  // The unlisted record takes 4 + 17 + 2 + 1 = 24 bytes, and 96 + 24 = 120. Lying in front of the
  // first listed row, it is not reported as deleted.
  ASSERT_EQ(b, 120);
  std::vector<RecInfo> rows;
  EXPECT_EQ(l.Run(rows), 0);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].offset, b);
  EXPECT_EQ(rows[1].offset, c);
  EXPECT_EQ(Flags(rows), (std::vector<int>{0, 0}));
}

TEST(AllocTableLinesTest, GhostRecordIsLeftOut) {
  Listed l;
  for (uint8_t i = 0; i < 5; ++i) {
    Record r = Row(i);
    // Bits 1 to 3 of the status hold the record type: (0x1C >> 1) & 7 = 6, a ghost, which its slot
    // still lists. The call returns -3 for it but hands back the other four rows.
    if (i == 3) r.status = 0x1C;
    l.page.Add(r);
  }
  std::vector<RecInfo> rows;
  EXPECT_EQ(l.Run(rows), -3);
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& r : rows) EXPECT_NE(r.offset, 96 + 3 * 17);
}

TEST(AllocTableLinesTest, EmptyEntriesAndOddPages) {
  {
    Listed l;
    std::vector<RecInfo> rows;
    EXPECT_EQ(l.Run(rows), 0);  // slot count 0
    EXPECT_TRUE(rows.empty());
  }
  {
    Listed l;
    l.page.Add(Row(1));
    l.page.MinLen(2);
    std::vector<RecInfo> rows;
    EXPECT_EQ(l.Run(rows), -2);
    EXPECT_TRUE(rows.empty());
  }
  {
    MDFParser_70 r;
    std::vector<RecInfo> rows;
    uint8_t page[8192] = {};
    EXPECT_EQ(r.AllocTableLines(0, page, rows), 0);  // nothing listed
    // Index 5 lies past the empty list, so even a null page gives 0.
    EXPECT_EQ(r.AllocTableLines(5, nullptr, rows), 0);
  }
}

TEST(AllocTableLinesTest, RecordRunningOffThePageIsNotReturned) {
  Listed l;
  l.page.Add(Row(1));
  Bytes bad = Row(2).Build();
  const uint16_t at = l.page.Add(bad);
  // Variable-length record near the end whose stated end lies past the page.
  Bytes& b = l.page.bytes();
  // 0x30 adds the variable-column bit to 0x10. The record starts at 113, so the column count goes
  // to 130 and the end offset to 132, right behind its 17 bytes. The end is relative to the
  // record: 113 + 8190 = 8303, past 8192.
  b[at] = 0x30;
  fixture::PutU16(b, at + 4 + 10 + 2 + 1, 1);          // one variable column
  fixture::PutU16(b, at + 4 + 10 + 2 + 1 + 2, 8190);   // ending far beyond
  std::vector<RecInfo> rows;
  EXPECT_EQ(l.Run(rows), -3);
  for (const auto& r : rows) EXPECT_LE(r.offset + r.length, 8192);
}
