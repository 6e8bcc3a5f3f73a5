// Script text is collected into large blocks: nothing may be lost or reordered on the way,
// every close and the end of a run hand the rest to the disk, and a write that fails only
// when a block is written is still the run's write failure.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "output/ScriptOutput.h"
#include "output_fixture.h"

using namespace outtest;

namespace {

const std::string kHeader =
    "SET DATEFORMAT dmy\r\nGO\r\n\r\nSET ANSI_WARNINGS OFF\r\nGO\r\n\r\n";
const std::string kDataHeader = "BEGIN TRANSACTION --Script start\r\n\r\n" + kHeader;
const std::string kFooter = "\r\nCOMMIT TRANSACTION --Script stop\r\n";

// One row of ASCII text in the output's encoding (a buffer reused from call to call).
ScriptText& Text(const ScriptOutput& out, const std::string& text) {
  static ScriptText t;
  out.BeginText(t);
  t.Add(text, 0);
  return t;
}

// Row i as an INSERT of varying length, so that rows straddle block boundaries.
std::string Row(int i) {
  return "INSERT [t] ([a], [b]) VALUES (" + std::to_string(i) + ", '" +
         std::string(static_cast<size_t>(i % 97), 'x') + "')\r\nGO\r\n";
}

int64_t SizeOnDisk(const std::string& path) {
  std::error_code ec;
  auto n = std::filesystem::file_size(path, ec);
  return ec ? -1 : static_cast<int64_t>(n);
}

// With and without the second thread that writes the full blocks: the same bytes.
TEST(ScriptBlocks, ManyBlocksOfRowsArriveCompleteAndInOrder) {
  for (bool background : {false, true})
  for (bool not_unicode : {false, true}) {
    SCOPED_TRACE(not_unicode ? "NotUnicode" : "UTF-16");
    SCOPED_TRACE(background ? "blocks written by a second thread" : "one thread");
    ScratchFolder dir;
    ScriptOutput out;
    out.BeginRun(dir.path(), not_unicode);
    ASSERT_EQ(out.OpenSQL(dir.path(), 0), 0);
    ASSERT_EQ(out.Rotate(), 0);
    std::string rows, corrupted;
    ScriptOutput::BackgroundWrites writes(out, background);
    for (int i = 0; i < 40000; ++i) {
      const std::string row = Row(i);
      if (i % 1000 == 7) {
        out.outerr(Text(out, row));
        corrupted += row;
      } else if (i % 2) {
        out.WriteSQLText(Text(out, row));
        rows += row;
      } else {
        out.WriteSQL(row, ScriptOutput::MAIN);
        rows += row;
      }
    }
    out.CloseSQL(out.dest_cnt);
    out.CloseRunFiles();
    EXPECT_EQ(out.write_failure, 0);
    auto enc = [&](const std::string& s) { return not_unicode ? s : Utf16(s); };
    const std::string mark = not_unicode ? "" : kMark;
    ASSERT_GT(enc(rows).size(), 3 * ScriptFile::kBlock);  // several blocks
    EXPECT_TRUE(ReadBytes(dir / "data0001.sql") == mark + enc(kDataHeader + rows + kFooter));
    const std::string written = ReadBytes(dir / "corrupted.sql");
    ASSERT_GT(written.size(), enc(corrupted).size());
    EXPECT_TRUE(written.substr(written.size() - enc(corrupted).size()) == enc(corrupted));
  }
}

// Files closed and opened while the second thread writes (data files rotating, a bulk-copy
// file per table): each file gets its own bytes, whole, and those of a file closed while
// its blocks were queued are on disk when it is closed.
TEST(ScriptBlocks, FilesRotatingUnderTheSecondThreadKeepTheirBytes) {
  ScratchFolder dir;
  ScriptOutput out;
  out.BeginRun(dir.path(), true);
  ASSERT_EQ(out.OpenSQL(dir.path(), 0), 0);
  ASSERT_EQ(out.Rotate(), 0);
  std::string expected[3], bcp[3];
  {
    ScriptOutput::BackgroundWrites writes(out, true);
    for (int file = 0; file < 3; ++file) {
      if (file > 0) { ASSERT_EQ(out.Rotate(), 0); }
      const std::string table = "T" + std::to_string(file);
      for (int i = 0; i < 30000; ++i) {
        const std::string row = Row(i + file);
        out.WriteSQL(row, ScriptOutput::MAIN);
        expected[file] += row;
        if (i % 3 == 0) {
          out.WriteBcp(0, table, Text(out, row));
          bcp[file] += row;
        }
      }
      out.CloseSlot(ScriptOutput::S_BCP);
      // Closed: its blocks are all with the kernel, though the thread still runs.
      EXPECT_TRUE(ReadBytes(dir / (table + ".bcp")) == bcp[file]) << table;
    }
  }
  out.CloseSQL(out.dest_cnt);
  out.CloseRunFiles();
  EXPECT_EQ(out.write_failure, 0);
  for (int file = 0; file < 3; ++file) {
    ASSERT_GT(expected[file].size(), 2 * ScriptFile::kBlock);
    EXPECT_TRUE(ReadBytes(dir / ("data000" + std::to_string(file + 1) + ".sql")) ==
                kDataHeader + expected[file] + (file == 2 ? kFooter : "GO\r\n\r\n" + kFooter))
        << file;
  }
}

TEST(ScriptBlocks, RowsWaitForAFullBlockOrAFlush) {
  ScratchFolder dir;
  ScriptOutput out;
  out.BeginRun(dir.path(), true);
  ASSERT_EQ(out.OpenSQL(dir.path(), 0), 0);
  ASSERT_EQ(out.Rotate(), 0);
  const std::string data = dir / "data0001.sql";
  // The header is written when the file opens.
  EXPECT_EQ(SizeOnDisk(data), static_cast<int64_t>(kDataHeader.size()));
  size_t written = 0;
  while (written + 200 < ScriptFile::kBlock / 2) {
    out.WriteSQL(Row(1), ScriptOutput::MAIN);
    written += Row(1).size();
  }
  EXPECT_EQ(SizeOnDisk(data), static_cast<int64_t>(kDataHeader.size()));
  out.Flush();
  EXPECT_EQ(SizeOnDisk(data), static_cast<int64_t>(kDataHeader.size() + written));
  // A full block goes out by itself.
  while (written < 2 * ScriptFile::kBlock) {
    out.WriteSQL(Row(2), ScriptOutput::MAIN);
    written += Row(2).size();
  }
  EXPECT_GE(SizeOnDisk(data), static_cast<int64_t>(ScriptFile::kBlock));
}

// While a file is open the kernel gets whole 1 MiB blocks of it, ending on the file's own
// block boundaries: after a header written on its own, behind the bytes a file appended
// to held already, and when one statement is larger than a block; the bytes past a
// boundary wait for the next block, and the file ends up whole.
TEST(ScriptBlocks, BlocksEndOnTheFilesBlockBoundaries) {
  struct Case {
    const char* name;
    size_t before;       // bytes in the file already (appended to), or 0 for a new file
    size_t header;       // bytes flushed at once after opening, as a data file's header
    size_t huge_every;   // every n-th statement larger than a block (0: none)
  };
  const Case cases[] = {
      {"new file, header flushed", 0, 184, 0},
      {"appended file", 777, 0, 0},
      {"statements larger than a block", 0, 184, 9},
      {"appended, with large statements", 5000, 0, 7},
  };
  const size_t kBlock = ScriptFile::kBlock;
  for (bool background : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SCOPED_TRACE(background ? "blocks written by a second thread" : "one thread");
    ScratchFolder dir;
    const std::string path = dir / "t.bcp";
    std::string expected(c.before, 'p');
    if (c.before != 0) std::ofstream(path, std::ios::binary) << expected;
    BlockWriter writer;
    ASSERT_TRUE(!background || writer.Start());
    {
      ScriptFile f;
      ASSERT_TRUE(f.Create(path, c.before == 0));
      if (background) f.UseWriter(&writer);
      if (c.header != 0) {
        const std::string header(c.header, 'h');
        f.Pending() += header;
        ASSERT_TRUE(f.Flush());
        expected += header;
      }
      const int64_t start = SizeOnDisk(path);
      int64_t last = start;
      size_t blocks = 0;
      for (int i = 0; i < 3000; ++i) {
        // Rows of up to 2 KiB, so that they straddle the boundaries.
        std::string row = Row(i) + std::string(static_cast<size_t>(i * 7 % 2000), 'r');
        if (c.huge_every != 0 && i % c.huge_every == 3 && i < 100) row.append(kBlock + 4321 * i, 'v');
        f.Pending() += row;
        expected += row;
        ASSERT_TRUE(f.Settle());
        f.WaitHanded();
        const int64_t size = SizeOnDisk(path);
        if (size == last) continue;
        EXPECT_EQ(size % static_cast<int64_t>(kBlock), 0) << "after row " << i << ": " << size;
        EXPECT_LT(static_cast<size_t>(static_cast<int64_t>(expected.size()) - size), kBlock) << "after row " << i;
        last = size;
        ++blocks;
      }
      EXPECT_GE(blocks, 2u);
      ASSERT_TRUE(f.Close());
      f.WaitHanded();
    }
    writer.Stop();
    EXPECT_TRUE(ReadBytes(path) == expected);
  }
}

// Every way a run can end hands the collected rows to the disk: the end of the run, a
// stop (which closes the same way), and a run object that goes away without either.
TEST(ScriptBlocks, NothingCollectedIsLostWhenTheFilesClose) {
  enum End { kRunEnd, kCloseAll, kDestroyed };
  for (End end : {kRunEnd, kCloseAll, kDestroyed}) {
    SCOPED_TRACE(static_cast<int>(end));
    ScratchFolder dir;
    {
      auto out = std::make_unique<ScriptOutput>();
      out->BeginRun(dir.path(), true);
      ASSERT_EQ(out->OpenSQL(dir.path(), 0), 0);
      ASSERT_EQ(out->Rotate(), 0);
      out->WriteSQLText(Text(*out, "INSERT 1\r\n"));
      out->outerr(Text(*out, "DAMAGED 1\r\n"));
      if (end == kRunEnd) {
        out->CloseSQL(out->dest_cnt);
        out->CloseRunFiles();
      } else if (end == kCloseAll) {
        out->CloseAll();
      }
    }
    const std::string footer = end == kRunEnd ? kFooter : "";
    EXPECT_EQ(ReadBytes(dir / "data0001.sql"), kDataHeader + "INSERT 1\r\n" + footer);
    const std::string corrupted = ReadBytes(dir / "corrupted.sql");
    EXPECT_EQ(corrupted.substr(corrupted.size() - 11), "DAMAGED 1\r\n");
  }
}

// Lets regular files of this process grow only to a given size while it lives; a write
// beyond it fails (EFBIG), one across it is short, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    ok_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
    struct rlimit lim = old_;
    lim.rlim_cur = bytes;
    ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
  }
  ~FileSizeLimit() {
    if (ok_) ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }
  bool ok() const { return ok_; }

 private:
  struct rlimit old_ {};
  sighandler_t old_handler_;
  bool ok_ = false;
};

constexpr rlim_t kLimit = 64 * 1024;

class BlockFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    out.BeginRun(dir.path(), true);
    ASSERT_EQ(out.OpenSQL(dir.path(), 0), 0);
    ASSERT_EQ(out.Rotate(), 0);
  }
  // Rows of the given size in all, each fitting under the limit.
  void WriteRows(size_t total) {
    for (size_t n = 0; n < total; n += 1000) out.WriteSQL(std::string(998, 'r') + "\r\n", ScriptOutput::MAIN);
  }
  ScratchFolder dir;
  ScriptOutput out;
};

TEST_F(BlockFailure, FailureSeenOnlyWhenTheFileClosesStopsTheNextFileAndTheRun) {
  FileSizeLimit limit(kLimit);
  ASSERT_TRUE(limit.ok());
  WriteRows(8 * kLimit);  // well below a block: collected, not yet written
  EXPECT_EQ(out.write_failure, 0);
  ASSERT_EQ(out.Rotate(), 0);  // data0001.sql is written out now and cut short
  EXPECT_EQ(out.write_failure, -1);
  EXPECT_EQ(out.dest_cnt, 2);
  // The next file starts failed, so the generators stop at once.
  out.WriteSQL("after\r\n", ScriptOutput::MAIN);
  out.CloseSQL(out.dest_cnt);
  out.CloseRunFiles();
  EXPECT_EQ(out.write_failure, -1);
  EXPECT_EQ(ReadBytes(dir / "data0002.sql").find("after"), std::string::npos);
  EXPECT_EQ(SizeOnDisk(dir / "data0001.sql"), static_cast<int64_t>(kLimit));
}

// A block the second thread could not write: the writers learn it at a later block of
// the same file (once the thread got to it) or when it closes, and the run ends failed
// either way.
TEST_F(BlockFailure, FailureOfABlockWrittenByTheSecondThreadFailsTheRun) {
  for (bool close_early : {false, true}) {
    SCOPED_TRACE(close_early ? "seen when the file closes" : "seen at a later block");
    ScratchFolder here;
    ScriptOutput run;
    run.BeginRun(here.path(), true);
    ASSERT_EQ(run.OpenSQL(here.path(), 0), 0);
    ASSERT_EQ(run.Rotate(), 0);
    FileSizeLimit limit(kLimit);
    ASSERT_TRUE(limit.ok());
    {
      ScriptOutput::BackgroundWrites writes(run, true);
      const size_t total = close_early ? ScriptFile::kBlock + 1000 : 4 * ScriptFile::kBlock;
      for (size_t n = 0; n < total && run.write_failure == 0; n += 1000)
        run.WriteSQL(std::string(998, 'r') + "\r\n", ScriptOutput::MAIN);
    }
    run.CloseSQL(run.dest_cnt);
    run.CloseRunFiles();
    EXPECT_EQ(run.write_failure, -1);
    EXPECT_EQ(SizeOnDisk(here / "data0001.sql"), static_cast<int64_t>(kLimit));
  }
}

TEST_F(BlockFailure, FailureOfAFullBlockIsSeenAtTheWriteAndByTheEndOfTheRun) {
  FileSizeLimit limit(kLimit);
  ASSERT_TRUE(limit.ok());
  WriteRows(ScriptFile::kBlock + 1000);
  EXPECT_EQ(out.write_failure, -1);
  // A new main file clears the failure for its own writes, but the run still ends failed:
  // the rows of the first file are gone.
  ASSERT_EQ(out.Rotate(), 0);
  EXPECT_EQ(out.write_failure, 0);
  out.WriteSQL("row\r\n", ScriptOutput::MAIN);
  out.CloseSQL(out.dest_cnt);
  EXPECT_EQ(ReadBytes(dir / "data0002.sql"), kDataHeader + "row\r\n" + kFooter);
  out.CloseRunFiles();
  EXPECT_EQ(out.write_failure, -1);
}

// Per-table files on a disk that takes nothing: deleted and bulk-copy rows are recovered
// rows, so losing them fails the run; corrupted.sql only holds extra rows.
TEST(ScriptBlocksFull, LostRowsOfEachFileKind) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* file;
    void (*write)(ScriptOutput&);
    int failure;
  } cases[] = {
      {"T_deleted.sql", [](ScriptOutput& o) { o.WriteDeletedSQL(Text(o, "d\r\n"), "T"); }, -1},
      {"T.bcp", [](ScriptOutput& o) { o.WriteBcp(0, "T", Text(o, "b\r\n")); }, -1},
      {"T_deleted.bcp", [](ScriptOutput& o) { o.WriteBcp(1, "T", Text(o, "b\r\n")); }, -1},
      {"corrupted.sql", [](ScriptOutput& o) { o.outerr(Text(o, "c\r\n")); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchFolder dir;
    std::filesystem::create_symlink("/dev/full", dir / c.file);
    ScriptOutput out;
    out.BeginRun(dir.path(), false);
    ASSERT_EQ(out.OpenSQL(dir.path(), 0), 0);
    c.write(out);
    out.CloseSQL(0);
    out.CloseRunFiles();
    EXPECT_EQ(out.write_failure, c.failure);
  }
}

}  // namespace
