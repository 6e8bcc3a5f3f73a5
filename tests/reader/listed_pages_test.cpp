// The row pass reads a table's listed pages through a read-ahead window: every page must
// come back exactly as a read of that page alone gives it (torn bits put back, the same
// own check), on sound files, with a damaged page inside a run, and with the file cut
// short under a run, where the page that cannot be read fails on its own.
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/PageFormat.h"
#include "platform/Platform.h"
#include "tests/testkit/CorpusRows.h"
#include "tools/pagebuilder/PageBuilder.h"

namespace {

constexpr uint32_t kPage = 8192;

fixture::Bytes ReadWhole(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string s = ss.str();
  return fixture::Bytes(s.begin(), s.end());
}

enum class Damage { kNone, kByteInRun, kCutInRun };

struct Case {
  const char* file;
  Damage damage;
};

// The first run of at least three listed pages of one table that follow each other in
// the file: its first line, or -1.
long FirstRun(const MDFParser& reader) {
  LinesData a, b, c;
  for (size_t k = 0; k + 2 < reader.LineCount(); ++k) {
    if (!reader.GetLine(k, a) || !reader.GetLine(k + 1, b) || !reader.GetLine(k + 2, c)) continue;
    if (a.object_id == b.object_id && b.object_id == c.object_id && b.page == a.page + 1 && c.page == b.page + 1)
      return static_cast<long>(k);
  }
  return -1;
}

struct Counts {
  size_t read = 0, failed = 0, failed_check = 0;
};

// Every listed page, table by table in list order as the row pass asks them, through the
// window and alone (the direct read in between, as a large value's page would be): the
// same result, bytes and check.
Counts CompareListedReads(MDFParser& reader, const std::string& label) {
  std::map<int32_t, std::vector<size_t>> lines_of;
  LinesData e;
  for (size_t k = 0; k < reader.LineCount(); ++k)
    if (reader.GetLine(k, e)) lines_of[e.object_id].push_back(k);
  Counts n;
  std::vector<uint8_t> windowed(kPage), alone(kPage);
  for (const auto& [object, lines] : lines_of) {
    for (size_t line : lines) {
      reader.GetLine(line, e);
      const uint32_t page = static_cast<uint32_t>(e.page);
      const PageRead r1 = reader.ReadListedPage(line, page, windowed.data());
      const int check1 = reader.last_page_check;
      const PageRead r2 = reader.ReadPageByNumber(page, alone.data());
      const int check2 = reader.last_page_check;
      EXPECT_EQ(r1, r2) << label << " page " << page;
      if (r1 != PageRead::kRead || r2 != PageRead::kRead) {
        ++n.failed;
        continue;
      }
      ++n.read;
      EXPECT_EQ(check1, check2) << label << " page " << page;
      EXPECT_TRUE(windowed == alone) << label << " page " << page;
      if (check1 != PAGE_CHECK_SOUND) ++n.failed_check;
    }
  }
  return n;
}

}  // namespace

TEST(ListedPagesTest, WindowedReadsAreThePagesAlone) {
  const Case cases[] = {
      {"ahaoouba__sqldata__Data__northwnd.mdf", Damage::kNone},       // 2000, torn bits
      {"itsligo__sampledbs__northwnd.mdf", Damage::kNone},            // 2008, checksums
      {"itsligo__sampledbs__northwnd.mdf", Damage::kByteInRun},
      {"ahaoouba__sqldata__Data__northwnd.mdf", Damage::kCutInRun},
      {"itsligo__sampledbs__northwnd.mdf", Damage::kCutInRun},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.file) + " damage " + std::to_string(static_cast<int>(c.damage));
    fixture::Bytes bytes = ReadWhole(corpus_rows::CorpusPath("files", c.file));
    ASSERT_GT(bytes.size(), 64u * kPage) << label;
    // Where the first run lies, from the sound file.
    long run = -1;
    LinesData first;
    {
      fixture::TempFile sound(bytes);
      corpus_rows::Database db;
      ASSERT_TRUE(db.Open(sound.path())) << label;
      run = FirstRun(*db.reader);
      ASSERT_GE(run, 0) << label << ": no run of pages to read ahead";
      db.reader->GetLine(static_cast<size_t>(run), first);
    }
    const size_t second = static_cast<size_t>(first.page + 1) * kPage;   // the run's second page
    if (c.damage == Damage::kByteInRun) bytes[second + 4000] ^= 0x5A;
    fixture::TempFile copy(bytes);
    corpus_rows::Database db;
    ASSERT_TRUE(db.Open(copy.path())) << label;
    if (c.damage == Damage::kCutInRun) {
      // Cut after the page list was made: the reader still takes the file for its old size.
      const int fd = plat::OpenFile(copy.path(), plat::kOpenWrite);
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(plat::ResizeFile(fd, static_cast<int64_t>(second + 100)));
      plat::CloseFile(fd);
    }
    const Counts n = CompareListedReads(*db.reader, label);
    EXPECT_GT(n.read, c.damage == Damage::kCutInRun ? 0u : 10u) << label;
    if (c.damage == Damage::kByteInRun) {
      EXPECT_EQ(n.failed_check, 1u) << label;
    }
    if (c.damage == Damage::kCutInRun) {
      EXPECT_GT(n.failed, 0u) << label;
      // The run's first page is still whole and comes back although its run cannot.
      std::vector<uint8_t> page(kPage);
      EXPECT_EQ(db.reader->ReadListedPage(static_cast<size_t>(run), static_cast<uint32_t>(first.page), page.data()), PageRead::kRead)
          << label;
      EXPECT_EQ(db.reader->ReadListedPage(static_cast<size_t>(run) + 1, static_cast<uint32_t>(first.page + 1),
                                          page.data()),
                PageRead::kUnreadable)
          << label;
    } else {
      EXPECT_EQ(n.failed, 0u) << label;
    }
  }
}
