// The backup step of FileRecover: every database the backup reader yields is recovered
// into a numbered folder of its own and its extracted file is deleted.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "ApiTestUtil.h"
#include "support/Logger.h"
#include "platform/Platform.h"
#include "api/FileRecover.h"

using apitest::CountLines;
using apitest::EnvScope;
using apitest::Exists;
using apitest::IsDir;
using apitest::ReadFile;
using apitest::ScratchDir;
using apitest::WriteFile;

namespace {

// Hands out the prepared maps in order; an entry "throw" throws instead.
class FakeBackup : public BackupDatabases {
 public:
  ScanResult scan = Found(3);
  std::vector<FileMap> databases;
  std::vector<bool> throws;
  int searches = 0;
  int asked = 0;

  static ScanResult Found(int blocks) {
    ScanResult r;
    r.blocks = blocks;
    return r;
  }
  ScanResult search_dblk(bool full, void* writer) override {
    EXPECT_TRUE(full);
    EXPECT_EQ(writer, nullptr);
    ++searches;
    return scan;
  }
  bool first(FileMap& map) override {
    pos_ = 0;
    return Give(map);
  }
  bool next(FileMap& map) override { return Give(map); }

 private:
  bool Give(FileMap& map) {
    ++asked;
    map.clear();
    if (pos_ >= databases.size()) return false;
    if (pos_ < throws.size() && throws[pos_]) throw std::runtime_error("damaged block");
    map = databases[pos_++];
    return true;
  }
  size_t pos_ = 0;
};

class BackupStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "user.reg", "Windows Registry Editor Version 5.00\r\n");
    reg = std::make_unique<EnvScope>("TLX_REGISTRY_FILE", dir / "user.reg");
    log = dir / "run.log";
    Logger::Get().MoveTo(log.c_str());
    out = dir / "out";
    plat::CreateFolder(out);
  }
  void TearDown() override { Logger::Get().MoveTo(""); }
  // An extracted database too short to be one: its run answers -3.
  std::string Extracted(const std::string& name) {
    WriteFile(dir / name, std::string(8191, '\0'));
    return dir / name;
  }
  int Run(FakeBackup& b) { return RecoverBackupDatabases(b, out, "", nullptr, nullptr, 0); }

  ScratchDir dir;
  std::unique_ptr<EnvScope> reg;
  std::string log, out;
};

TEST_F(BackupStepTest, NoDescriptorBlockMeansNoDatabase) {
  // A whole file searched without a block, and a file that could not be searched at all.
  ScanResult not_scanned;
  not_scanned.end = ScanEnd::kNotScanned;
  for (const ScanResult& scan : {FakeBackup::Found(0), not_scanned}) {
    SCOPED_TRACE(ScanEndName(scan.end));
    FakeBackup b;
    b.scan = scan;
    b.databases = {{{"", Extracted("a.tmp")}}};
    EXPECT_EQ(Run(b), -3);
    EXPECT_EQ(b.asked, 0);
    EXPECT_TRUE(plat::ListFolder(out).empty());
  }
}

TEST_F(BackupStepTest, OneDatabaseGivesItsOwnResult) {
  FakeBackup b;
  b.scan.end = ScanEnd::kInterrupted;  // an error of the scan still lets the databases found be tried
  b.databases = {{{"", dir / "never-extracted.tmp"}}};
  EXPECT_EQ(Run(b), -4);  // the run could not read its file
  EXPECT_TRUE(IsDir(out + "/Backed up database #0"));
  EXPECT_EQ(plat::ListFolder(out).size(), 1u);
}

TEST_F(BackupStepTest, TwoDatabasesThatYieldNothingAreNoSuccess) {
  FakeBackup b;
  const std::string first = Extracted("first.tmp"), second = Extracted("second.tmp");
  b.databases = {{{"", first}}, {{"", second}}};
  EXPECT_EQ(Run(b), -3);
  EXPECT_TRUE(IsDir(out + "/Backed up database #0"));
  EXPECT_TRUE(IsDir(out + "/Backed up database #1"));
  EXPECT_FALSE(Exists(first));  // the extracted files are temporary
  EXPECT_FALSE(Exists(second));
  const std::string l = ReadFile(log);
  EXPECT_EQ(CountLines(l, "\"\" in \"" + first + "\""), 1);
  EXPECT_EQ(CountLines(l, "\"\" in \"" + second + "\""), 1);
}

TEST_F(BackupStepTest, EmptyMapIsSkippedWithoutNumber) {
  FakeBackup b;
  const std::string only = Extracted("only.tmp");
  b.databases = {FileMap{}, {{"", only}}};
  EXPECT_EQ(Run(b), -3);
  EXPECT_TRUE(IsDir(out + "/Backed up database #0"));
  EXPECT_EQ(plat::ListFolder(out).size(), 1u);
}

TEST_F(BackupStepTest, ExceptionKeepsTheResultReachedSoFar) {
  FakeBackup b;
  b.databases = {{{"", dir / "never-extracted.tmp"}}, {{"", Extracted("b.tmp")}}};
  b.throws = {false, true};
  EXPECT_EQ(Run(b), -4);
  EXPECT_EQ(plat::ListFolder(out).size(), 1u);
}

}  // namespace
