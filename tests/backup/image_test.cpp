// Database images from stream pages: every page at the place its own header names, pages
// with a header that cannot be believed at the place of their extent, the later of two
// copies kept, one sparse image per file id.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backup/BackupImage.h"
#include "backup/mtf_block_reader.h"
#include "tests/backup/BackupFixtures.h"

using backupfix::Bytes;
using backupfix::Page;

namespace {

std::vector<std::string> g_names;
const char* NextName() {
  g_names.push_back(backupfix::ScratchPath("image" + std::to_string(g_names.size()) + ".dat"));
  std::remove(g_names.back().c_str());
  return g_names.back().c_str();
}

// A stream region in memory: pages back to back.
class MemorySource : public mtf_source {
 public:
  explicit MemorySource(Bytes b) : bytes(std::move(b)) {}
  uint64_t read_at(uint64_t position, uint32_t count, void* buffer) override {
    if (position >= bytes.size()) return 0;
    const uint64_t n = std::min<uint64_t>(count, bytes.size() - position);
    std::memcpy(buffer, bytes.data() + position, n);
    return n;
  }
  uint64_t file_size() override { return bytes.size(); }
  Bytes bytes;
};

// The eight pages of extent e of file f, each with the given log sequence number.
Bytes Extent(uint16_t f, uint32_t e, uint32_t lsn) {
  Bytes out;
  for (uint32_t k = 0; k < 8; ++k) {
    const Bytes p = Page(f, e * 8 + k, lsn, static_cast<uint8_t>(e * 8 + k + lsn));
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

Bytes PageOf(const Bytes& stream, size_t slot) {
  return Bytes(stream.begin() + slot * 8192, stream.begin() + (slot + 1) * 8192);
}

class ImageTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& n : g_names) std::remove(n.c_str());
    g_names.clear();
  }
};

}  // namespace

TEST_F(ImageTest, PagesOfAStreamWithLeftOutExtentsLandAtTheirOwnPlace) {
  // Extents 0, 2 and 5 allocated: the stream holds them back to back.
  Bytes stream;
  for (uint32_t e : {0u, 2u, 5u}) {
    const Bytes x = Extent(1, e, 10);
    stream.insert(stream.end(), x.begin(), x.end());
  }
  MemorySource src(stream);
  BackupImage img(&NextName);
  img.PlaceStream(src, 0, 24);
  const auto paths = img.Finish();
  ASSERT_EQ(paths.size(), 1u);
  const auto pages = backupfix::ImagePages(paths.at(1));
  ASSERT_EQ(pages.size(), 24u);
  for (size_t slot = 0; slot < 24; ++slot) {
    const uint32_t own = (slot < 8 ? 0 : slot < 16 ? 16 : 40) + slot % 8;
    ASSERT_TRUE(pages.count(own)) << own;
    EXPECT_EQ(pages.at(own), PageOf(stream, slot)) << own;
  }
  struct stat st;
  ASSERT_EQ(::stat(paths.at(1).c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 48 * 8192);
  EXPECT_LT(static_cast<int64_t>(st.st_blocks) * 512, st.st_size);  // the left-out extents are holes
}

TEST_F(ImageTest, PageWithAGarbledHeaderTakesThePlaceOfItsExtent) {
  Bytes stream = Extent(1, 3, 10);
  for (size_t i = 0; i < 96; ++i) stream[2 * 8192 + i] = static_cast<uint8_t>(0xA5 ^ i);
  // Zero pages (never allocated) are left as holes.
  std::fill(stream.begin() + 5 * 8192, stream.begin() + 6 * 8192, 0);
  MemorySource src(stream);
  BackupImage img(&NextName);
  img.PlaceStream(src, 0, 8);
  EXPECT_EQ(img.pages_by_extent(), 1u);
  const auto pages = backupfix::ImagePages(img.Finish().at(1));
  EXPECT_EQ(pages.size(), 7u);
  EXPECT_EQ(pages.at(26), PageOf(stream, 2));
  EXPECT_EQ(pages.count(29), 0u);
}

TEST_F(ImageTest, GroupWithoutASoundPageIsNotPlaced) {
  Bytes stream = Extent(1, 0, 10);
  Bytes junk(8 * 8192, 0x5A);
  stream.insert(stream.end(), junk.begin(), junk.end());
  MemorySource src(stream);
  BackupImage img(&NextName);
  img.PlaceStream(src, 0, 16);
  EXPECT_EQ(img.pages_unplaced(), 8u);
  EXPECT_EQ(backupfix::ImagePages(img.Finish().at(1)).size(), 8u);
}

TEST_F(ImageTest, LaterChangeWinsWhicheverCopyComesFirst) {
  struct Case {
    uint32_t first_lsn, second_lsn;
  } cases[] = {{10, 20}, {20, 10}, {15, 15}};
  for (const Case& c : cases) {
    Bytes stream = Extent(1, 1, c.first_lsn);
    const Bytes again = Extent(1, 1, c.second_lsn);
    stream.insert(stream.end(), again.begin(), again.end());
    MemorySource src(stream);
    BackupImage img(&NextName);
    img.PlaceStream(src, 0, 8);
    img.PlaceStream(src, 8 * 8192, 8);
    const auto pages = backupfix::ImagePages(img.Finish().at(1));
    const size_t newer = c.second_lsn >= c.first_lsn ? 8 : 0;   // of equals, the later copy
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(pages.at(8 + k), PageOf(stream, newer + k)) << c.first_lsn << "/" << c.second_lsn;
    EXPECT_EQ(img.pages_kept_newer(), newer ? 0u : 8u);  // the copy that came second and was not written
  }
}

TEST_F(ImageTest, EachFileIdGetsItsOwnImage) {
  Bytes stream = Extent(1, 0, 1);
  for (uint16_t f : {3, 4}) {
    const Bytes x = Extent(f, 2, 1);
    stream.insert(stream.end(), x.begin(), x.end());
  }
  MemorySource src(stream);
  BackupImage img(&NextName);
  img.PlaceStream(src, 0, 24);
  const auto paths = img.Finish();
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(backupfix::ImagePages(paths.at(1)).size(), 8u);
  EXPECT_EQ(backupfix::ImagePages(paths.at(3)).begin()->first, 16u);
  EXPECT_EQ(backupfix::ImagePages(paths.at(4)).at(17), PageOf(stream, 17));
}

TEST_F(ImageTest, LoosePagesAreFoundAtAnyByteOffset) {
  // 777 junk bytes, then a stream's pages without their header, starting mid-extent.
  Bytes region(777, 0x33);
  const Bytes x = Extent(1, 4, 1), y = Extent(1, 9, 1);
  region.insert(region.end(), x.begin() + 3 * 8192, x.end());
  region.insert(region.end(), y.begin(), y.end());
  MemorySource src(region);
  BackupImage img(&NextName);
  img.PlaceLoose(src, 0, region.size());
  const auto pages = backupfix::ImagePages(img.Finish().at(1));
  ASSERT_EQ(pages.size(), 13u);
  EXPECT_EQ(pages.at(35), Bytes(x.begin() + 3 * 8192, x.begin() + 4 * 8192));
  EXPECT_EQ(pages.at(79), Bytes(y.end() - 8192, y.end()));
}

TEST_F(ImageTest, CopyPlacedByItsExtentGivesWayToASoundCopyNeverTheOtherWay) {
  // Page 10 arrives twice; one of its copies has a garbled header and is placed by its
  // extent alone. A sound copy replaces it whatever the log sequence numbers say; it
  // never replaces a sound copy, not even with a later number in its garbled header.
  struct Case {
    bool first_garbled;
    uint32_t first_lsn, second_lsn;
    size_t page10_from;        // stream slot whose bytes page 10 holds at the end
    uint64_t kept_newer;       // copies not written
  } cases[] = {
      {true, 20, 5, 8 + 2, 7},   // the others: the first copies are newer
      {false, 5, 20, 2, 1},      // the others: the second copies are newer
  };
  for (const Case& c : cases) {
    Bytes first = Extent(1, 1, c.first_lsn), second = Extent(1, 1, c.second_lsn);
    Bytes& garbled = c.first_garbled ? first : second;
    for (size_t i = 0; i < 64; ++i) garbled[2 * 8192 + i] = static_cast<uint8_t>(0xC3 ^ i);
    Bytes stream = first;
    stream.insert(stream.end(), second.begin(), second.end());
    MemorySource src(stream);
    BackupImage img(&NextName);
    img.PlaceStream(src, 0, 8);
    img.PlaceStream(src, 8 * 8192, 8);
    EXPECT_EQ(img.pages_kept_newer(), c.kept_newer) << c.first_garbled;
    EXPECT_EQ(img.pages_in_image(), 8u);
    const auto pages = backupfix::ImagePages(img.Finish().at(1));
    EXPECT_EQ(pages.at(10), PageOf(stream, c.page10_from)) << c.first_garbled;
  }
}

TEST_F(ImageTest, PagesAreCountedOnceAcrossFilesAndFarApartNumbers) {
  // Neighbouring extents, extents far apart and the same page numbers in another file:
  // each page is one page of its image, a second copy of it no new one.
  const uint32_t extents[] = {31, 32, 33, 63, 64, 200};
  Bytes stream;
  for (uint16_t f : {1, 3})
    for (uint32_t e : extents) {
      const Bytes x = Extent(f, e, 10);
      stream.insert(stream.end(), x.begin(), x.end());
    }
  const Bytes again = Extent(3, 32, 10);
  stream.insert(stream.end(), again.begin(), again.end());
  MemorySource src(stream);
  BackupImage img(&NextName);
  img.PlaceStream(src, 0, stream.size() / 8192);
  EXPECT_EQ(img.pages_in_image(), 2u * 6 * 8);
  EXPECT_EQ(img.pages_written(), 2u * 6 * 8 + 8);   // of equal numbers the later copy is written
  const auto paths = img.Finish();
  for (uint16_t f : {1, 3}) {
    const auto pages = backupfix::ImagePages(paths.at(f));
    EXPECT_EQ(pages.size(), 6u * 8) << f;
    for (uint32_t e : extents) EXPECT_EQ(pages.count(e * 8 + 7), 1u) << f << " " << e;
  }
}
