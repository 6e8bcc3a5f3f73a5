// The damaged-backup scanner on small files made for the case: where it finds tags, what
// it steps over, what it counts as empty.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backup/mtf_damaged_file.h"
#include "backup/tlx_backup_recovery.h"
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

// A file whose bytes from `fail_from` on cannot be read: the scanner's chunk read there
// comes back short.
class FailingRecorder : public Recorder {
 public:
  FailingRecorder(const std::string& path, uint64_t fail_from) : Recorder(path), fail_from_(fail_from) {}
  uint64_t read_at(uint64_t position, uint32_t count, void* buffer) override {
    if (position >= fail_from_) return 0;
    return Recorder::read_at(position, count, buffer);
  }

 private:
  uint64_t fail_from_;
};

struct Scan {
  explicit Scan(const Bytes& file) : path(backupfix::ScratchPath("scan.bin")) {
    backupfix::WriteFile(path, file);
    Recorder r(path);
    result = r.search_dblk(true);
    blocks = r.blocks;
    streams = r.streams;
    cut = r.cut;
    empty = r.total_empty_area();
  }
  ~Scan() { std::remove(path.c_str()); }
  std::string path;
  ScanResult result;
  std::vector<Found> blocks, streams, cut;
  uint64_t empty = 0;
};

}  // namespace

TEST(Scanner, FileOfZerosHoldsNoBlockAndNoCountedEmptyArea) {
  Scan s(Bytes(3 * 4096 + 10, 0));
  EXPECT_EQ(s.result.end, ScanEnd::kCompleted);
  EXPECT_EQ(s.result.blocks, 0);
  EXPECT_EQ(s.result.unreadable, 0);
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
    // The unreadable block is counted as such, the checksum stream stepped over is not.
    EXPECT_EQ(s.result.blocks, broken_block ? 0 : 1);
    EXPECT_EQ(s.result.unreadable, broken_block ? 1 : 0);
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

TEST(Scanner, ReadErrorEndsTheScanAndKeepsWhatWasFound) {
  // The second chunk cannot be read: the block of the first chunk stands, the scan is
  // interrupted with the error's text, and its number is the one the scan always gave.
  const size_t chunk = mtf_damaged_file::kMainBufferSize;
  Bytes f(chunk + 8192, 0);
  backupfix::PutBlock(f, 600, "TAPE", 94);
  backupfix::PutBlock(f, chunk + 100, "TAPE", 94);
  const std::string path = backupfix::ScratchPath("short.bin");
  backupfix::WriteFile(path, f);
  FailingRecorder r(path, chunk);
  const ScanResult result = r.search_dblk(true);
  std::remove(path.c_str());
  EXPECT_EQ(result.end, ScanEnd::kInterrupted);
  EXPECT_FALSE(result.completed());
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ(result.blocks, 1);
  EXPECT_EQ(r.blocks, (std::vector<Found>{{"TAPE", 600}}));
  EXPECT_EQ(result.reason, "short read");
  EXPECT_EQ(result.Code(), -3);
}

// Every name of the backup reader's results with the number the log and the library's
// callers have always seen for it.
TEST(Scanner, ResultNamesKeepTheirNumbers) {
  struct EndCase {
    ScanEnd end;
    int code;
    const char* name;
  };
  const EndCase ends[] = {
      {ScanEnd::kCompleted, 0, "completed"},
      {ScanEnd::kNotScanned, 0, "not scanned"},
      {ScanEnd::kInterrupted, -3, "interrupted"},
      {ScanEnd::kNoBuffer, -6, "no buffer"},
  };
  for (const EndCase& c : ends) {
    EXPECT_EQ(ScanEndCode(c.end), c.code) << c.name;
    EXPECT_STREQ(ScanEndName(c.end), c.name);
    ScanResult r;
    r.end = c.end;
    r.blocks = 5;
    // Only a completed scan answers with its count of blocks.
    EXPECT_EQ(r.Code(), c.end == ScanEnd::kCompleted ? 5 : c.code) << c.name;
  }
  struct EvidenceCase {
    TapeEvidence evidence;
    int number;
    bool backup;
    const char* name;
  };
  const EvidenceCase evidence[] = {
      {TapeEvidence::kCompressed, 2, true, "compressed"},
      {TapeEvidence::kTrustedBlock, 1, true, "trusted block"},
      {TapeEvidence::kNone, 0, false, "none"},
      {TapeEvidence::kUnreadable, -1, false, "unreadable"},
  };
  for (const EvidenceCase& c : evidence) {
    EXPECT_EQ(static_cast<int>(c.evidence), c.number) << c.name;
    EXPECT_EQ(IsBackup(c.evidence), c.backup) << c.name;
    EXPECT_STREQ(TapeEvidenceName(c.evidence), c.name);
  }
}
