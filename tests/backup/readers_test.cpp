// Readers of one block or stream at a known position: bounds of stream reads, strings that
// must lie inside their block, the normalised copies of the typed headers.
#include <gtest/gtest.h>

#include <cstring>

#include "backup/mtf_block_reader.h"
#include "backup/mtf_stream_reader.h"
#include "support/vx_error.h"
#include "tests/backup/BackupFixtures.h"

using backupfix::Bytes;

namespace {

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

// Loads a reader and keeps it alive for the test.
template <class R>
vx_ref<R> Loaded(MemorySource& src, uint64_t at, bool* ok) {
  vx_ref<R> r(new R(&src, at));
  *ok = r->load();
  return r;
}

}  // namespace

TEST(StreamReader, ReadsNeverPassTheStreamsEnd) {
  Bytes f(4096, 0xAB);
  backupfix::PutStream(f, 100, "MQDA", 50);
  MemorySource src(f);
  vx_ref<mtf_stream_reader> s(new mtf_stream_reader(&src, 100));
  ASSERT_TRUE(s->load_header());
  uint8_t buf[1000];
  s->seek(40);
  EXPECT_EQ(s->read(buf, sizeof buf), 10u);   // 1000 asked, 10 left
  EXPECT_TRUE(s->at_end());
  EXPECT_EQ(s->seek(50), 50u);                // the end itself is a place
  EXPECT_EQ(s->seek(51), 50u);                // past it is ignored
  EXPECT_THROW(s->read_at(buf, 1, 50), vx_invalid_arg);
  EXPECT_EQ(s->read_at(buf, 5, 0), 5u);
  EXPECT_EQ(s->next_header_position(), 172u);

  Bytes empty(4096, 0);
  backupfix::PutStream(empty, 0, "SPAD", 0);
  MemorySource src0(empty);
  vx_ref<mtf_stream_reader> z(new mtf_stream_reader(&src0, 0));
  ASSERT_TRUE(z->load_header());
  EXPECT_TRUE(z->at_end());
  EXPECT_EQ(z->read(buf, 10), 0u);
  EXPECT_THROW(z->read_at(buf, 1, 0), vx_invalid_arg);

  // A header cut by the end of the file does not load.
  MemorySource cut(Bytes(f.begin(), f.begin() + 110));
  vx_ref<mtf_stream_reader> c(new mtf_stream_reader(&cut, 100));
  EXPECT_FALSE(c->load_header());
}

TEST(BlockReader, TapeBlockStringsMustLieInsideTheBlock) {
  Bytes f(4096, 0);
  backupfix::PutBlock(f, 0, "TAPE", 140);
  f[48] = 1;                                   // ANSI strings
  std::memcpy(f.data() + 100, "Media", 5);
  backupfix::Put16(f, 68, 5);
  backupfix::Put16(f, 70, 100);
  backupfix::Put16(f, 84, 4096);               // read as if it said 512
  MemorySource src(f);
  bool ok = false;
  auto t = Loaded<mtf_tape_reader>(src, 0, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(t->media_name, "Media");
  EXPECT_EQ(t->header()[84] | t->header()[85] << 8, 4096);   // the loaded bytes stay as stored

  backupfix::Put16(src.bytes, 70, 138);        // 138 + 5 reaches past the block's 140 bytes
  auto bad = Loaded<mtf_tape_reader>(src, 0, &ok);
  EXPECT_FALSE(ok);
}

TEST(BlockReader, UnicodeSetBlockGetsDefaultsForStringsOutsideIt) {
  Bytes f(4096, 0);
  backupfix::PutBlock(f, 0, "SSET", 164);
  f[48] = 7;                                   // unknown string type: read as UTF-16
  backupfix::Put16(f, 62, 3);
  const char16_t name[] = u"Nightly";
  std::memcpy(f.data() + 120, name, 14);
  backupfix::Put16(f, 64, 14);
  backupfix::Put16(f, 66, 120);
  backupfix::Put16(f, 68, 40);                 // description past the block
  backupfix::Put16(f, 70, 160);
  MemorySource src(f);
  bool ok = false;
  auto s = Loaded<mtf_sset_reader>(src, 0, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(s->data_set_name, "Nightly");
  EXPECT_EQ(s->data_set_description, "");
  EXPECT_EQ(s->data_set_number, 3);
}

TEST(BlockReader, BlockTooShortOrTooLongDoesNotLoad) {
  struct Case {
    size_t file_size;
    uint16_t first_event;
    bool loads;
  } cases[] = {{4096, 60, true}, {4096, 51, false}, {4096, 4096, false}, {511, 60, false}, {4096, 1000, true}};
  for (const Case& c : cases) {
    Bytes f(c.file_size, 0);
    backupfix::PutBlock(f, 0, "MSDA", 52);
    backupfix::Put16(f, 8, c.first_event);
    MemorySource src(f);
    bool ok = false;
    auto r = Loaded<mtf_block_reader>(src, 0, &ok);
    EXPECT_EQ(ok, c.loads) << c.file_size << "/" << c.first_event;
    if (ok) {
      EXPECT_EQ(r->data_size(), c.first_event);
    }
  }
}
