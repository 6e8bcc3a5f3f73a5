// FileRecover from end to end: the order in which a file is tried, the folders it makes,
// the texts the host sees and the log lines; and the companion library.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ApiTestUtil.h"
#include "support/LibraryState.h"
#include "platform/Platform.h"
#include "api/Companion.h"
#include "api/TextTable.h"
#include "api/tlxdll.h"

using apitest::CountLines;
using apitest::EnvScope;
using apitest::IsDir;
using apitest::ReadFile;
using apitest::ScratchDir;
using apitest::WriteFile;

namespace {

// What the text callback received. Both vectors grow together, so the same index belongs to the
// same call.
struct Seen {
  std::vector<std::string> texts;
  std::vector<int> users;
};
// The callbacks are plain functions and get no object, so they reach the running test through this
// pointer. OnText does not check it for null, so it may be called only between SetUp and TearDown.
Seen* g_seen = nullptr;
void TLX_CALL OnText(const char* t, int user) {
  g_seen->texts.push_back(t);
  g_seen->users.push_back(user);
}
void TLX_CALL OnProgress(const char*, int, int) {}

class FileRecoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = &seen;
    WriteFile(dir / "user.reg", "Windows Registry Editor Version 5.00\r\n");
    // The run sees no settings and no companion library, so the texts stay the built-in English
    // ones unless a test opens a scope of its own over these.
    env.push_back(std::make_unique<EnvScope>("TLX_REGISTRY_FILE", dir / "user.reg"));
    env.push_back(std::make_unique<EnvScope>("TLX_COMPANION_DIR", dir / "no-companion"));
    ::mkdir((dir / "target").c_str(), 0777);
  }
  // The pointer refers to a member of the fixture, which is destroyed after this.
  void TearDown() override { g_seen = nullptr; }

  // The "Recovered ..." folders made in the target.
  std::vector<std::string> OutputFolders() {
    // Returns full paths. Other entries of the target are passed over, and an empty list means
    // that the run made no output folder.
    std::vector<std::string> found;
    for (const auto& e : plat::ListFolder(dir / "target"))
      if (e.rfind("Recovered ", 0) == 0) found.push_back(dir / ("target/" + e));
    return found;
  }

  ScratchDir dir;
  std::vector<std::unique_ptr<EnvScope>> env;
  Seen seen;
};

TEST_F(FileRecoverTest, FileOf8191BytesTriesEveryVersionThenTheBackup) {
  // One byte short of 0x2000 (8192), so every attempt to open it as a database ends at the size
  // check, whatever the content.
  WriteFile(dir / "small.mdf", std::string(8191, '\x5a'));
  const std::string log = dir / "run.log";
  int r = FileRecover((dir / "small.mdf").c_str(), (dir / "target").c_str(), "secret", OnText, OnProgress,
                      9, log.c_str());
  EXPECT_EQ(r, -3);

  // The order is part of the check: the versions are tried from oldest to newest, and the file is
  // tried as a backup only after the last of them has failed.
  const std::vector<std::string> want = {
      "Can't detect SQL Version. Trying to guess...",
      "Trying to recover database as SQL Server 6.5 ...",
      "Trying to recover database as SQL Server 7.0 ...",
      "Trying to recover database as SQL Server 2000 ...",
      "Trying to recover database as SQL Server 2005 ...",
      "Trying to recover database as SQL Server 2008 ...",
      "Not SQL 2008",
      "Trying to recover file as backup ...",
  };
  EXPECT_EQ(seen.texts, want);
  for (int u : seen.users) EXPECT_EQ(u, 9);  // the host's own value, also with FileRecover's announcements

  auto outs = OutputFolders();
  ASSERT_EQ(outs.size(), 1u);
  EXPECT_EQ(outs[0].find(dir / "target/Recovered small.mdf "), 0u);
  // Each forced version works in a subfolder of its own, which stays even though the attempt
  // recovered nothing.
  for (const char* sub : {"SQL_65", "SQL_7.0", "SQL_2K", "SQL_2005", "SQL_2008"})
    EXPECT_TRUE(IsDir(outs[0] + "/" + sub)) << sub;
  EXPECT_EQ(plat::ListFolder(outs[0]).size(), 5u);  // nothing else: no database in a backup

  const std::string l = ReadFile(log);
  EXPECT_EQ(CountLines(l, "Running FileRecover()"), 1);
  // Whole kilobytes, rounded down: 8191 / 1024 gives 7.
  EXPECT_EQ(CountLines(l, "Source file size 7 kilobytes"), 1);
  EXPECT_EQ(CountLines(l, "Trying recover file as oridinary database"), 1);
  EXPECT_EQ(CountLines(l, "Trying to guess SQL Version"), 1);
  // Six runs: the ordinary attempt with a detected version, then one for each of the five forced
  // versions. The two counts below follow from the same six.
  EXPECT_EQ(CountLines(l, "In RecoverOneFile()"), 6);
  EXPECT_EQ(CountLines(l, "Size of file is less than 0x2000 bytes"), 6);
  EXPECT_EQ(CountLines(l, "MDFRecover::Open returned [-3]"), 6);
  EXPECT_EQ(CountLines(l, "Trying recover file as backup"), 1);
  EXPECT_EQ(CountLines(l, "return code [-3]"), 1);
  EXPECT_EQ(CountLines(l, "secret"), 0);  // the password goes nowhere
  // Both lines were counted once above, so neither search can come back as npos and the comparison
  // really tells their order.
  EXPECT_EQ(l.find("Trying recover file as oridinary database") < l.find("Trying to guess SQL Version"), true);
  // This is state of the library that outlives the call. It must be off again although the backup
  // attempt was the last step.
  EXPECT_FALSE(tlx::BackupMode());
}

// A file that no version reads and that holds no tape-format block is scanned for blocks
// once: the probe that sends it to the forced versions has read it whole, and the backup
// step takes its answer instead of scanning the file again.
TEST_F(FileRecoverTest, FileWithoutTapeBlocksIsScannedForThemOnce) {
  // One mebibyte is well above the 0x2000 bytes at which the previous test stops, so here the
  // content itself has to be examined.
  std::string bytes(1 << 20, '\0');
  // A xorshift generator with a fixed seed gives the same noise in every run, so the outcome can
  // be repeated. The seed must not be zero, because the shifts would then yield zero for ever.
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  WriteFile(dir / "noise.mdf", bytes);
  const std::string log = dir / "run.log";
  EXPECT_EQ(FileRecover((dir / "noise.mdf").c_str(), (dir / "target").c_str(), "", OnText, OnProgress, 0, log.c_str()),
            -3);
  const std::string l = ReadFile(log);
  // The open is logged once although the backup step did run, as the count of its own log line
  // below shows.
  EXPECT_EQ(CountLines(l, "[BKF] try open file"), 1);
  EXPECT_EQ(CountLines(l, "No tape-format block in the whole file"), 1);
  EXPECT_EQ(CountLines(l, "Trying recover file as backup"), 1);
  EXPECT_NE(std::find(seen.texts.begin(), seen.texts.end(), "Trying to recover file as backup ..."), seen.texts.end());
}

TEST_F(FileRecoverTest, MissingFileCannotBeOpened) {
  const std::string log = dir / "run.log";
  int r = FileRecover((dir / "missing.mdf").c_str(), (dir / "target").c_str(), "", OnText, OnProgress, 0,
                      log.c_str());
  EXPECT_EQ(r, -4);
  // The source is opened before anything is announced, so the host receives no text at all for a
  // file that is not there.
  EXPECT_TRUE(seen.texts.empty());
  const std::string l = ReadFile(log);
  EXPECT_EQ(CountLines(l, "Cannot open source file!"), 1);
  EXPECT_EQ(CountLines(l, "Cannot open file, check for MS SQL running"), 1);
  // A failed open leads to a check for a running server, since a server may hold the file. Here
  // none is found and the result stays -4; the next test shows the other answer.
  EXPECT_EQ(CountLines(l, "Running DetectServiceAndAPP()"), 1);
  EXPECT_EQ(CountLines(l, "Branch for Windows NT"), 1);
  EXPECT_EQ(CountLines(l, "MSSQL is not running"), 1);
  EXPECT_EQ(OutputFolders().size(), 0u);  // no folder for a source that cannot be opened
}

TEST_F(FileRecoverTest, MissingFileWhileTheServerRuns) {
  // A process tree with a live sqlservr in it.
  const std::string proc = dir / "proc";
  ::mkdir(proc.c_str(), 0777);
  ::mkdir((proc + "/4242").c_str(), 0777);
  WriteFile(proc + "/4242/comm", "sqlservr\n");
  // The explicit length of 24 keeps the closing NUL, 23 characters plus one, which the constructor
  // from a plain C string would drop. Linux ends each argument in cmdline with such a NUL.
  WriteFile(proc + "/4242/cmdline", std::string("/opt/mssql/bin/sqlservr\0", 24));
  ::mkdir((proc + "/self").c_str(), 0777);
  EnvScope root("TLX_PROC_ROOT", proc);
  // Asks the platform layer first whether it follows TLX_PROC_ROOT. If it does not, the made-up
  // process is invisible and the result below could not be expected.
  if (!plat::QueryDatabaseService().running)
    GTEST_SKIP() << "the platform layer offers no way to point the service check at another process tree";
  const std::string log = dir / "run.log";
  int r = FileRecover((dir / "missing.mdf").c_str(), (dir / "target").c_str(), "", OnText, OnProgress, 0,
                      log.c_str());
  // The same missing file gives -12 instead of -4 once a server is seen to run.
  EXPECT_EQ(r, -12);
  const std::string l = ReadFile(log);
  EXPECT_EQ(CountLines(l, "MS SQL service is running!"), 1);
  EXPECT_EQ(CountLines(l, "MSSQL is running"), 1);
}

TEST_F(FileRecoverTest, RealDatabaseFileIsPreparedWithTheCompanionsTexts) {
  const std::string mdf = std::string(TLX_CORPUS_DIR) + "/files/ahaoouba__sqldata__Data__northwnd.mdf";
  if (!plat::FileExists(mdf)) GTEST_SKIP() << "corpus file missing: " << mdf;
  // Covers the fixture's setting, which points to no companion, until the end of this test.
  EnvScope companion("TLX_COMPANION_DIR", TLX_TEST_COMPANION_DIR);
  const std::string log = dir / "run.log";
  FileRecover(mdf.c_str(), (dir / "target").c_str(), "", OnText, OnProgress, 3, log.c_str());
  const std::string l = ReadFile(log);
  EXPECT_GE(CountLines(l, "Found MSSQL 2000 database"), 1);
  // The first stage of the first run, in the companion library's words.
  ASSERT_FALSE(seen.texts.empty());
  // Put together from two companion texts, id 2 "Durchgang", which arrives as UTF-16, and id 3
  // "Datenbank wird vorbereitet", which arrives narrow. The pass number and the punctuation are
  // added by the library.
  EXPECT_EQ(seen.texts[0], "Durchgang 1: Datenbank wird vorbereitet...");
  EXPECT_EQ(seen.users[0], 3);
}

TEST_F(FileRecoverTest, StopFlagAlreadySetStopsTheFirstStage) {
  const std::string mdf = std::string(TLX_CORPUS_DIR) + "/files/ahaoouba__sqldata__Data__northwnd.mdf";
  if (!plat::FileExists(mdf)) GTEST_SKIP() << "corpus file missing: " << mdf;
  unsigned char stop = 1;
  // The flag is set before the run begins, so the first stage that looks at it must end the run.
  SetBreakFlag(&stop);
  const std::string log = dir / "run.log";
  int r = FileRecover(mdf.c_str(), (dir / "target").c_str(), "", OnText, OnProgress, 0, log.c_str());
  // The library was handed the address of a local variable, so it is withdrawn before the checks
  // and before the variable goes out of scope.
  SetBreakFlag(nullptr);
  EXPECT_EQ(r, -1000);
  const std::string l = ReadFile(log);
  EXPECT_EQ(CountLines(l, "MDFParser::Prepare returned [-1000]"), 1);
  EXPECT_EQ(CountLines(l, "Trying to guess SQL Version"), 0);  // a stop is no reason to guess
}

TEST(Companion, TextsArriveNarrowOrAsUtf16) {
  TextTable table;
  ASSERT_EQ(LoadCompanionTexts(&table, std::string(TLX_TEST_COMPANION_DIR) + "/libzeduv.so"), 0);
  EXPECT_STREQ(table.Get(1), "fertig");                      // narrow as it came
  EXPECT_STREQ(table.Get(2), "Durchgang");                   // UTF-16 converted
  EXPECT_STREQ(table.Get(3), "Datenbank wird vorbereitet");
  // The companion sends this text as UTF-16 with a check mark at its end. The umlaut becomes the
  // single byte 0xFC, and the check mark, which code page 1252 lacks, becomes X.
  EXPECT_STREQ(table.Get(8), "Schl\xfcsselX");               // 1252 byte; no equivalent: X
  EXPECT_STREQ(table.Get(12), "Datei nicht lesbar");
}

TEST(Companion, MissingLibraryOrFunctionKeepsTheEnglishTexts) {
  TextTable table;
  EXPECT_EQ(LoadCompanionTexts(&table, "/nonexistent/libzeduv.so"), -1);
  // The maths library can be loaded but has no GetString, which separates -2, function not found,
  // from -1, library not loaded.
  EXPECT_EQ(LoadCompanionTexts(&table, "libm.so.6"), -2);
  const char* english[] = {"done", "Pass", "preprocessing database", "recovering predefined defaults, rules",
                           "recovering user defined data types", "recovering tables",
                           "recovering stored procedures, views, triggers", "recovering keys",
                           "recovering table rows", "Internal error", "No data to recover detected",
                           "Could not read damaged file"};
  // Both failed loads were given this same table, so one pass shows that neither of them changed a
  // text. The ids start at 1, the array at 0.
  for (int id = 1; id <= 12; ++id) EXPECT_STREQ(table.Get(id), english[id - 1]);
}

TEST(Companion, LoadZEduvOutsideARunReadsTheUidSetting) {
  ScratchDir dir;
  WriteFile(dir / "user.reg",
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvale\\Talmerix]\r\n"
            "\"DisableUidCheck\"=\"1\"\r\n");
  EnvScope reg("TLX_REGISTRY_FILE", dir / "user.reg");
  EnvScope companion("TLX_COMPANION_DIR", TLX_TEST_COMPANION_DIR);
  // Starts from false, so a true afterwards can only have come from the registry file.
  tlx::SetDisableUidCheck(false);
  EXPECT_EQ(LoadZEduv(), 0);
  EXPECT_TRUE(tlx::DisableUidCheck());
  // Without the companion library the answer is -1 and the setting is still the user's.
  EnvScope none("TLX_COMPANION_DIR", dir / "none");
  tlx::SetDisableUidCheck(false);
  EXPECT_EQ(LoadZEduv(), -1);
  EXPECT_TRUE(tlx::DisableUidCheck());
  // The setting belongs to the whole process, so it is put back for the tests that follow.
  tlx::SetDisableUidCheck(false);
}

}  // namespace

// The forced 6.5 attempt of the version chain must not take bytes of another kind for
// 2 KiB pages: an HTML page saved as .mdf and a file of random bytes end as before,
// with nothing written as 6.5 and no table anywhere.
TEST_F(FileRecoverTest, Forced65AttemptTurnsNoGarbageIntoTables) {
  // 256 KiB make exactly 128 pages of 2 KiB, so the size alone gives no reason to refuse the file
  // as 6.5.
  std::string noise(256 * 1024, '\0');
  uint32_t x = 2463534242u;
  for (char& c : noise) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  WriteFile(dir / "noise.mdf", noise);
  const std::string html = std::string(TLX_CORPUS_DIR) + "/files/Jalen-Wanda__Nexified_Backend__App_Data_Database1.mdf";
  for (const std::string& source : {std::string(dir / "noise.mdf"), html}) {
    SCOPED_TRACE(source);
    // The folder is named after the length of the source path, not of the file. It gives each
    // source its own target, on which the count of exactly one output folder below depends.
    const std::string target = dir / ("target/" + std::to_string(source.size()));
    ::mkdir(target.c_str(), 0777);
    const std::string log = target + ".log";
    const int r = FileRecover(source.c_str(), target.c_str(), "", OnText, OnProgress, 0, log.c_str());
    EXPECT_EQ(r, -3);
    const std::vector<std::string> outs = plat::ListFolder(target);
    ASSERT_EQ(outs.size(), 1u);
    const std::string out = target + "/" + outs[0];
    EXPECT_TRUE(IsDir(out + "/SQL_65"));
    // The folder is made before the attempt, but the attempt ends before it writes a script into
    // it.
    EXPECT_TRUE(plat::ListFolder(out + "/SQL_65").empty());
    EXPECT_EQ(CountLines(ReadFile(log), "No sysobjects page of SQL Server 6.5 in the file"), 1);
    for (const char* sub : {"SQL_7.0", "SQL_2K", "SQL_2005", "SQL_2008"}) {
      const std::string schema = ReadFile(out + "/" + sub + "/schema.sql");
      // Looks for CREATE TABLE as UTF-16LE in the raw bytes: 12 letters and the 11 zero bytes
      // between them make 23. The length must be given because the search would otherwise stop at
      // the first zero and look for "C" alone. The next line covers a narrow script.
      EXPECT_EQ(schema.find("C\0R\0E\0A\0T\0E\0 \0T\0A\0B\0L\0E", 0, 23), std::string::npos) << sub;
      EXPECT_EQ(schema.find("CREATE TABLE"), std::string::npos) << sub;
    }
  }
}
