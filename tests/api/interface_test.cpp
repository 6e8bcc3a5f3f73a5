// The small exports, the output folder name and the two result-mapping tables.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "ApiTestUtil.h"
#include "api/FileRecover.h"
#include "api/tlxdll.h"
#include "recovery/MDFRecover.h"

using apitest::ScratchDir;

namespace {

// Checks functions whose answers depend on their arguments or on a file's size, mostly through
// tables of inputs and expected answers. The two result tables feed raw step codes through the
// mappings and pin which numbers change and which pass through. The other tests cover the folder
// name built from two paths and a time, the size limit tried on sparse files, and the recorded log
// destination, which is shared state that outlasts each call.
struct MapCase {
  int in;
  int out;
};

// The named results of the run's steps keep the numbers the library's callers and the
// log know: each is mapped to the documented result code, and only here.
TEST(ResultMapping, OpenResults) {
  // The last four entries have no name and pass through unchanged. A named read failure and a raw
  // -4 both come out as -4, so the caller cannot tell them apart.
  const MapCase cases[] = {{OPEN_NO_MEMORY, -6},   {OPEN_READ_FAILED, -4},     {OPEN_UNKNOWN_KIND, -3},
                           {OPEN_SERVER_RUNNING, -12}, {OPEN_DONE, 0},         {-4, -4},
                           {-5, -5},               {7, 7},                     {-1000, -1000}};
  for (const auto& c : cases) EXPECT_EQ(MapOpenResult(c.in), c.out) << "Open answered " << c.in;
}

TEST(ResultMapping, RecoverResultsInTableOrder) {
  // -1000 has to be matched exactly: its neighbours -999 and -1001 become 0, as do -11 and -109,
  // while -8 and -9 keep their value.
  const MapCase cases[] = {
      {RUN_PREPARE_FAILED, -6},
      {RUN_DONE, 0},
      {RUN_STOPPED, -1000},
      {RUN_CATALOG_DAMAGED, 0},
      {-11, 0},
      {-109, 0},   // a further file of a set: data generation's code less 100
      {RUN_NO_MEMORY, -6},
      {RUN_CANNOT_CREATE_OUTPUT, -5},
      {RUN_WRITE_FAILED, -20},
      {RUN_NOTHING_RECOVERED, -3},
      {RUN_NOTHING_RECOVERED_SCHEMA_KEPT, -2},
      {-7, -2},
      {-8, -8},
      {-9, -9},
      {1, 1},
      {42, 42},
      {-999, 0},
      {-1001, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MapRecoverResult(c.in), c.out) << "Recover answered " << c.in;
}

TEST(OutputFolder, MonthAbbreviations) {
  const char* want[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 1; m <= 12; ++m) EXPECT_STREQ(MonthAbbreviation(m), want[m - 1]);
  // Months count from 1, so 0 and 13 are the nearest values outside the table; they give an empty
  // string.
  EXPECT_STREQ(MonthAbbreviation(0), "");
  EXPECT_STREQ(MonthAbbreviation(13), "");
}

TEST(OutputFolder, NameFromSourceTargetAndTime) {
  struct Case {
    const char* target;
    const char* source;
    plat::TimeParts t;
    const char* want;
  };
  // A slash that ends the target is not doubled, the extension stays with its case, and the day is
  // not padded (1-May) while the time is (09.05.07).
  const Case cases[] = {
      {"/out", "/db/sales.mdf", {2010, 12, 13, 9, 5, 7, 0, 1}, "/out/Recovered sales.mdf 13-Dec-10 09.05.07"},
      {"/out/", "/db/sales.mdf", {2010, 12, 13, 9, 5, 7, 0, 1}, "/out/Recovered sales.mdf 13-Dec-10 09.05.07"},
      {"out", "relative/Pubs.MDF", {2005, 5, 1, 23, 59, 0, 0, 0}, "out/Recovered Pubs.MDF 1-May-05 23.59.00"},
      {"/t", "/x/IssueTracker", {2026, 1, 31, 0, 0, 59, 0, 6}, "/t/Recovered IssueTracker 31-Jan-26 00.00.59"},
      {"/t", "/x/a.b.bak", {2011, 3, 9, 10, 11, 12, 0, 3}, "/t/Recovered a.b.bak 9-Mar-11 10.11.12"},
  };
  for (const auto& c : cases) EXPECT_EQ(OutputFolderName(c.target, c.source, c.t), c.want);
}

// A sparse file of the given size.
void MakeSparse(const std::string& path, off_t size) {
  // ftruncate sets the length without writing data, so a file of 24 GiB takes up almost no disk
  // space.
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

TEST(IsAboveLimit, TwentyFourGibIsTheLastSizeBelowTheLimit) {
  ScratchDir dir;
  // 24 * 1024 * 1024 * 1024 bytes. This size itself is not above the limit; one byte more is.
  const off_t limit = 25769803776LL;
  struct Case {
    off_t size;
    unsigned char above;
  };
  const Case cases[] = {{0, 0}, {limit - 1, 0}, {limit, 0}, {limit + 1, 1}};
  for (const auto& c : cases) {
    const std::string path = dir / "big.mdf";
    MakeSparse(path, c.size);
    int gib = 0;
    EXPECT_EQ(IsAboveLimit(path.c_str(), &gib), c.above) << c.size;
    // The number written is the limit in GiB, not the file's size: it is 24 for an empty file too.
    EXPECT_EQ(gib, 24);
    EXPECT_EQ(IsAboveLimit(path.c_str(), nullptr), c.above);
    ::unlink(path.c_str());
  }
}

TEST(IsAboveLimit, NullPathAndMissingFileAreNotAbove) {
  ScratchDir dir;
  int gib = 0;
  EXPECT_EQ(IsAboveLimit(nullptr, &gib), 0);
  EXPECT_EQ(gib, 24);
  gib = 0;
  EXPECT_EQ(IsAboveLimit((dir / "missing.mdf").c_str(), &gib), 0);
  EXPECT_EQ(gib, 24);
}

TEST(SmallExports, VersionsAndEnvironment) {
  EXPECT_EQ(GetDllVersion(), 0);
  EXPECT_EQ(DllVersion(), -1);
  EXPECT_EQ(isEnvReady(), 0);
}

TEST(SmallExports, SetLogDestKeepsAtMost259Characters) {
  std::string longest(400, 'L');
  EXPECT_EQ(SetLogDest(longest.c_str()), 1);
  // The cut from 400 characters is not reported: the answer is 1 here, as it is for null, which
  // empties the record.
  EXPECT_EQ(std::strlen(RecordedLogDest()), 259u);
  EXPECT_EQ(SetLogDest("/var/log/run.log"), 1);
  EXPECT_STREQ(RecordedLogDest(), "/var/log/run.log");
  EXPECT_EQ(SetLogDest(nullptr), 1);
  EXPECT_STREQ(RecordedLogDest(), "");
}

}  // namespace
