// The damaged-backup scanner on small files made for the case: where it finds tags, what
// it steps over, what it counts as empty.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backup/mtf_damaged_file.h"
#include "tests/backup/BackupFixtures.h"

using backupfix::Bytes;

namespace {

struct Found {
  std::string tag;
  uint64_t position;
  bool operator==(const Found& o) const { return tag == o.tag && position == o.position; }
};
std::ostream& operator<<(std::ostream& os, const Found& f) { return os << f.tag << "@" << f.position; }

class Recorder : public mtf_damaged_file {
 public:
  using mtf_damaged_file::mtf_damaged_file;
  std::vector<Found> blocks, streams, cut;

 protected:
  void on_dblk_found(vx_ref<mtf_block_reader> r) override { blocks.push_back({mtf::TagText(r->tag()), r->position()}); }
  void on_stream_found(vx_ref<mtf_stream_reader> r) override { streams.push_back({mtf::TagText(r->id()), r->position()}); }
  void on_cut_stream_found(vx_ref<mtf_stream_reader> r) override { cut.push_back({mtf::TagText(r->id()), r->position()}); }
};

struct Scan {
  explicit Scan(const Bytes& file) : path(backupfix::ScratchPath("scan.bin")) {
    backupfix::WriteFile(path, file);
    Recorder r(path);
    count = r.search_dblk(true);
    blocks = r.blocks;
    streams = r.streams;
    cut = r.cut;
    empty = r.total_empty_area();
  }
  ~Scan() { std::remove(path.c_str()); }
  std::string path;
  int count = 0;
  std::vector<Found> blocks, streams, cut;
  uint64_t empty = 0;
};

}  // namespace

TEST(Scanner, FileOfZerosHoldsNoBlockAndNoCountedEmptyArea) {
  Scan s(Bytes(3 * 4096 + 10, 0));
  EXPECT_EQ(s.count, 0);
  EXPECT_TRUE(s.blocks.empty());
  EXPECT_EQ(s.empty, 0u);  // a run never followed by a tag is not added to the total
}

TEST(Scanner, BlockAtAnOddOffsetIsFoundThere) {
  Bytes f(8192, 0);
  backupfix::PutBlock(f, 1001, "TAPE", 94);
  EXPECT_EQ(Scan(f).blocks, (std::vector<Found>{{"TAPE", 1001}}));
}

TEST(Scanner, StreamsFollowTheirBlockAndAreSteppedOver) {
  Bytes f(8192, 0);
  backupfix::PutBlock(f, 0, "SSET", 100);
  backupfix::PutStream(f, 100, "SPAD", 300);
  // A tag inside the stream's data is not searched for.
  backupfix::PutTag(f, 200, "TAPE");
  backupfix::PutBlock(f, 1024, "MSDA", 60);
  Scan s(f);
  EXPECT_EQ(s.blocks, (std::vector<Found>{{"SSET", 0}, {"MSDA", 1024}}));
  EXPECT_EQ(s.streams, (std::vector<Found>{{"SPAD", 100}}));
  EXPECT_EQ(s.empty, 1024u - 422u);  // from the stream's end to the next block
}

TEST(Scanner, StreamRunningPastTheEndIsSkippedAndTheBytesAfterItSearched) {
  Bytes f(8192, 0);
  backupfix::PutStream(f, 100, "MQDA", 1u << 20);  // longer than the file
  backupfix::PutBlock(f, 2000, "TAPE", 94);
  Scan s(f);
  EXPECT_TRUE(s.streams.empty());
  EXPECT_EQ(s.cut, (std::vector<Found>{{"MQDA", 100}}));
  EXPECT_EQ(s.blocks, (std::vector<Found>{{"TAPE", 2000}}));
}

TEST(Scanner, ChecksumStreamOfAnUnreadableBlockIsSteppedOver) {
  for (bool broken_block : {true, false}) {
    Bytes f(8192, 0);
    backupfix::PutBlock(f, 0, "VOLB", 100);
    if (broken_block) backupfix::Put16(f, 8, 10);  // first-event offset too small: unreadable
    // Behind the unreadable block: its checksum stream, then an ordinary stream.
    const size_t csum = broken_block ? 4 : 100;
    backupfix::PutStream(f, csum, "CSUM", 4);
    backupfix::PutStream(f, 1000, "SPAD", 10);
    Scan s(f);
    std::vector<Found> want_streams;
    if (!broken_block) want_streams.push_back({"CSUM", csum});
    want_streams.push_back({"SPAD", 1000});
    EXPECT_EQ(s.streams, want_streams) << (broken_block ? "after an unreadable block" : "after a good block");
    EXPECT_EQ(s.blocks.size(), broken_block ? 0u : 1u);
  }
}

TEST(Scanner, TagAcrossTheChunkBoundaryIsFoundInTheNextChunk) {
  const size_t chunk = mtf_damaged_file::kMainBufferSize;
  Bytes f(chunk + 4096, 0);
  backupfix::PutBlock(f, chunk - 2, "TAPE", 94);
  Scan s(f);
  EXPECT_EQ(s.blocks, (std::vector<Found>{{"TAPE", chunk - 2}}));
}

TEST(Scanner, LastFourBytesAreReadButNotSearched) {
  // A chunk of 4 bytes or fewer ends the scan: a tag there is never found, also when a
  // stream header would load there.
  const size_t chunk = mtf_damaged_file::kMainBufferSize;
  for (size_t tail : {size_t{4}, size_t{3}}) {
    Bytes f(chunk + tail, 0);
    backupfix::PutBlock(f, 600, "TAPE", 94);
    backupfix::PutStream(f, f.size() - 26, "SPAD", 0);  // a good stream before the tail
    backupfix::PutTag(f, f.size() - 4, "SPAD");
    Scan s(f);
    EXPECT_EQ(s.blocks, (std::vector<Found>{{"TAPE", 600}})) << tail;
    EXPECT_EQ(s.streams, (std::vector<Found>{{"SPAD", f.size() - 26}})) << tail;
  }
}

TEST(Scanner, LeadingFillerStopsAtTheFirstWordThatDiffers) {
  Bytes b(3 * 4096, 0xFF);
  EXPECT_EQ(LeadingFillerLength(b.data(), static_cast<uint32_t>(b.size())), b.size());
  b[4096 + 40] = 0x12;  // word 10 of the second block
  EXPECT_EQ(LeadingFillerLength(b.data(), static_cast<uint32_t>(b.size())), 4096u + 36u);
}
