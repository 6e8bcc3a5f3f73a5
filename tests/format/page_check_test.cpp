// The page's own check: the checksum of page-verify CHECKSUM and the torn bits of
// torn-page detection, on the pages of real files as their servers wrote them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "format/PageFormat.h"

namespace {

std::string ReadCorpus(const std::string& name) {
  std::ifstream f(std::string(TLX_CORPUS_DIR) + "/files/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Pages the server wrote (header version 1, a data, index, text or text-tree page).
bool Written(const uint8_t* p) { return p[0] == 1 && p[1] >= 1 && p[1] <= 4; }

struct CheckCase {
  const char* file;
  bool torn_bits_in_use;   // the reader puts torn bits back (2000 files)
  int flag;                // the check the file's pages carry: 0x0200 checksum, 0x0100 torn bits
};

class PageCheckCorpus : public ::testing::TestWithParam<CheckCase> {};

// Every written page passes its check; one changed byte fails a checksum page, and one
// sector from another write fails a torn-bits page.
TEST_P(PageCheckCorpus, EveryWrittenPagePassesAndOneChangeFails) {
  const CheckCase& c = GetParam();
  std::string bytes = ReadCorpus(c.file);
  if (bytes.empty()) GTEST_SKIP() << "corpus file missing: " << c.file;
  size_t checked = 0;
  for (size_t at = 0; at + kPageSize <= bytes.size(); at += kPageSize) {
    auto* p = reinterpret_cast<uint8_t*>(bytes.data() + at);
    if (!Written(p) || (HeaderU16<4>(p) & c.flag) == 0) continue;
    if (c.flag == 0x0100 && (HeaderU32<60>(p) & 3) == 0) continue;
    ++checked;
    ASSERT_EQ(CheckPage(p, c.torn_bits_in_use), PAGE_CHECK_SOUND) << "page " << at / kPageSize;
    if (c.flag == 0x0200) {
      EXPECT_EQ(PageChecksum(p), HeaderU32<60>(p));
      p[5000] ^= 0x10;
      EXPECT_EQ(CheckPage(p, c.torn_bits_in_use), PAGE_CHECKSUM_FAILED);
      p[5000] ^= 0x10;
    } else {
      p[512 * 7 + 511] ^= 1;
      EXPECT_EQ(CheckPage(p, true), PAGE_TORN);
      EXPECT_EQ(CheckPage(p, false), PAGE_CHECK_SOUND);  // a version without torn bits
      p[512 * 7 + 511] ^= 1;
    }
  }
  EXPECT_GT(checked, 50u);
}

INSTANTIATE_TEST_SUITE_P(Corpus, PageCheckCorpus,
                         ::testing::Values(CheckCase{"itsligo__sampledbs__northwnd.mdf", true, 0x0200},
                                           CheckCase{"4114205__databites__App_Data_Database.mdf", true, 0x0200},
                                           CheckCase{"ahaoouba__sqldata__Data__northwnd.mdf", true, 0x0100}));

TEST(PageCheck, PagesWithoutACheckPassAsRead) {
  uint8_t page[kPageSize] = {};
  page[0] = 1;
  page[1] = 1;
  EXPECT_EQ(CheckPage(page, true), PAGE_CHECK_SOUND);          // no flag
  page[5] = 0x01;                                               // torn bits, pattern 0: no check
  page[512 * 3 + 511] = 3;
  EXPECT_EQ(CheckPage(page, true), PAGE_CHECK_SOUND);
  page[60] = 2;                                                 // pattern 2: sector 3 differs
  EXPECT_EQ(CheckPage(page, true), PAGE_TORN);
  EXPECT_STREQ(PageCheckName(PAGE_TORN), "torn-page");
  EXPECT_STREQ(PageCheckName(PAGE_CHECKSUM_FAILED), "checksum");
  EXPECT_STREQ(PageCheckName(PAGE_CHECK_SOUND), "");
}

}  // namespace
