// The fixed structures of the tape format: checksum, packed dates, block and stream
// headers, the stripe record, and when a page header can be believed.
#include <gtest/gtest.h>

#include "backup/MtfFormat.h"
#include "tests/backup/BackupFixtures.h"

using namespace mtf;
using backupfix::Bytes;

TEST(MtfFormat, Xor16TakesAnOddLastByteAsTheLowByte) {
  // Two bytes make a little-endian word: 0x0201, then the lone 0x03 as 0x0003, and their xor is
  // 0x0202. Taken as a high byte it would give 0x0101.
  const uint8_t odd[] = {0x01, 0x02, 0x03};
  EXPECT_EQ(compute_xor16(odd, 3), 0x0202);
  const uint8_t even[] = {0x34, 0x12, 0x34, 0x12};
  EXPECT_EQ(compute_xor16(even, 4), 0);
}

TEST(MtfFormat, PackedDateDecodesAndPrintsWithABlankBeforeTheDay) {
  // The 40 bits are read from the top: 14 of year, 4 of month, 5 of day, 5 of hour, 6 of minute, 6
  // of second. 0x1F64 without its last two bits is 2009; those two and the next two are 0011,
  // March.
  const uint8_t d[] = {0x1F, 0x64, 0xCA, 0x70, 0x89};
  const mtf_date_time t = mtf_date_time::At(d);
  EXPECT_EQ(t.year, 2009);
  EXPECT_EQ(t.month, 3);
  EXPECT_EQ(t.day, 5);
  EXPECT_EQ(t.hour, 7);
  EXPECT_EQ(t.minute, 2);
  EXPECT_EQ(t.second, 9);
  EXPECT_EQ(t.DumpText(), " 5.03.2009 07:02:09");
  EXPECT_EQ(t.IsoText(), "2009-03-05 07:02:09");
  const uint8_t zero[5] = {};
  EXPECT_FALSE(mtf_date_time::At(zero).Valid());
  EXPECT_EQ(mtf_date_time::At(zero).IsoText(), "unknown date");
}

TEST(MtfFormat, StreamHeaderChecksumMustCancelOut) {
  Bytes b(22);
  backupfix::PutStream(b, 0, "ZZZZ", 1234);  // an unknown id with a good checksum loads
  mtf_stream_header h;
  EXPECT_EQ(h.Decode(b.data(), b.size()), Status::ok);
  EXPECT_EQ(h.length, 1234u);
  EXPECT_FALSE(bkf_gl.is_stream(h.id));
  // One flipped bit leaves the xor of the header's words nonzero.
  b[9] ^= 0x40;
  EXPECT_EQ(h.Decode(b.data(), b.size()), Status::bad_checksum);
  // The header is 22 bytes long. The flipped bit is still there, so the length must be checked
  // before the checksum.
  EXPECT_EQ(h.Decode(b.data(), 21), Status::short_input);
}

// The size at offset 8 must be at least the 52 header bytes and less than the file size. It may
// exceed the buffer: 1024 passes with 512 bytes loaded.
TEST(MtfFormat, BlockHeaderSizeMustFitTheFile) {
  Bytes b(512);
  struct Case {
    uint16_t first_event;
    uint64_t file_size;
    Status want;
  } cases[] = {{51, 100000, Status::bad_size}, {52, 100000, Status::ok}, {1024, 1024, Status::bad_size},
               {1024, 1025, Status::ok}};
  for (const Case& c : cases) {
    backupfix::PutBlock(b, 0, "TAPE", 52);
    backupfix::Put16(b, 8, c.first_event);
    mtf_dblk_header h;
    EXPECT_EQ(h.Decode(b.data(), b.size(), c.file_size), c.want) << c.first_event << " in " << c.file_size;
  }
  mtf_dblk_header h;
  EXPECT_EQ(h.Decode(b.data(), 51, 100000), Status::short_input);
}

TEST(MtfFormat, TagSetsHoldTheListedTags) {
  EXPECT_EQ(bkf_gl.dblk_ids.size(), 14u);
  EXPECT_EQ(bkf_gl.stream_ids.size(), 32u);
  // 46 is 14 plus 32, so a tag added to either list changes two of these counts.
  EXPECT_EQ(bkf_gl.all_ids.size(), 46u);
  EXPECT_TRUE(bkf_gl.is_dblk(kMSDA));
  EXPECT_TRUE(bkf_gl.is_stream(kMQDA));
  EXPECT_FALSE(bkf_gl.is_dblk(kMQDA));
  EXPECT_FALSE(bkf_gl.is_any(Tag("XXXX")));
}

// The number must lie between 1 and the count, so 0 of 0 fails as well.
TEST(MtfFormat, StripeRecordNumbersFromOne) {
  Bytes b(32);
  struct Case {
    uint16_t count, number;
    Status want;
  } cases[] = {{2, 1, Status::ok}, {2, 2, Status::ok}, {1, 1, Status::ok}, {2, 3, Status::bad_size},
               {0, 0, Status::bad_size}, {2, 0, Status::bad_size}};
  for (const Case& c : cases) {
    backupfix::Put16(b, 20, c.count);
    backupfix::Put16(b, 24, c.number);
    RaidInfo r;
    EXPECT_EQ(r.Decode(b.data(), b.size()), c.want) << c.number << " of " << c.count;
  }
}

TEST(MtfFormat, PageHeaderIsBelievedOnlyAtItsOwnPlaceInTheExtent) {
  struct Case {
    uint16_t file;
    uint32_t page;
    uint32_t slot;
    uint8_t version;
    bool sound;
  } cases[] = {
      {1, 9, 1, 1, true},      // boot page, second of extent 1
      {1, 9, 2, 1, false},        // at the wrong place of its group
      {3, 16, 0, 1, true},     // a secondary file
      {2, 16, 0, 1, false},    // the log file holds no data pages
      {0, 0, 0, 1, false},     // a zeroed header
      {1, 8, 0, 0x59, false},  // not a page header at all
  };
  for (const Case& c : cases) {
    Bytes p = backupfix::Page(c.file, c.page, 1, 0);
    p[0] = c.version;
    PagePlace pl;
    // Decoding succeeds even for headers that are not believed; only Sound judges them, comparing
    // the slot with the page number modulo 8 (9 gives 1).
    ASSERT_EQ(pl.Decode(p.data(), p.size()), Status::ok);
    EXPECT_EQ(pl.Sound(c.slot), c.sound) << c.file << ":" << c.page << " slot " << c.slot;
  }
  PagePlace older, newer;
  Bytes a = backupfix::Page(1, 9, 100, 0), b = backupfix::Page(1, 9, 100, 0);
  // Both copies carry 100, so the field at offset 44 must break the tie.
  backupfix::Put32(b, 44, 7);
  older.Decode(a.data(), a.size());
  newer.Decode(b.data(), b.size());
  EXPECT_TRUE(newer.NewerThan(older));
  EXPECT_FALSE(older.NewerThan(newer));
  // The order is strict: a header is not newer than itself.
  EXPECT_FALSE(older.NewerThan(older));
}
