// One recovery run (Open, Recover, Close) driven with a reader whose answers the test
// chooses.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ApiTestUtil.h"
#include "support/LibraryState.h"
#include "support/Logger.h"
#include "api/tlxdll.h"
#include "recovery/MDFRecover.h"
#include "api/FileRecover.h"

using apitest::CountLines;
using apitest::EnvScope;
using apitest::Exists;
using apitest::ReadFile;
using apitest::ScratchDir;
using apitest::WriteFile;

namespace {

// Drives recovery runs over small dummy database files, with a scripted reader in place of a real
// parser. The script holds the answers the reader will give and records what the run asked of it;
// the fixture's factory hands each new reader a reference to that one script, so the record
// outlasts the readers. Callbacks store texts and percentages through a global pointer, and the
// log goes to a scratch file. Tests fill the script, open, recover and close in that order, then
// compare results, log lines and output files.
struct ReaderScript {
  std::vector<int> prepare = {0};   // answers of Prepare, one per call (last repeats)
  AssemblyResult alloc = AssemblyResult::kOk;
  std::vector<Sysfiles> files;      // what AllocSystemTables puts in the catalog
  int count_tables = 0;             // objects "recovered" while the catalog is built
  // what the run asked
  std::vector<int> init_versions;
  std::vector<int64_t> init_sizes;
  std::vector<int> prepare_stages;
  std::vector<int> file_numbers;
  int clears = 0;
  int destroyed = 0;
};

// Keeps only a reference to the script, because the run destroys the reader in Close while the
// tests still read the counts afterwards.
class FakeReader : public MDFParser {
 public:
  explicit FakeReader(ReaderScript& s) : s_(s) {}
  ~FakeReader() override { ++s_.destroyed; }
  void Init(int, int64_t size, int version) override {
    s_.init_versions.push_back(version);
    s_.init_sizes.push_back(size);
  }
  void Clear() override { ++s_.clears; }
  int Prepare(ProgressCallback, int, int stages) override {
    s_.prepare_stages.push_back(stages);
    s_.file_numbers.push_back(current_file_number);
    // The call was recorded just above, so its index is the size less one. With answers {0, 5},
    // calls 1, 2 and 3 return 0, 5 and 5. The answer list must not be empty, or the fallback index
    // would wrap around.
    size_t i = s_.prepare_stages.size() - 1;
    return s_.prepare[i < s_.prepare.size() ? i : s_.prepare.size() - 1];
  }
  AssemblyResult AllocSystemTables(SystemTables& t) override {
    t.files = s_.files;
    // Adds to counters shared with the run, which is how a test makes a run appear to have
    // recovered objects without any real data.
    TheRecoveryCounters().tables += s_.count_tables;
    return s_.alloc;
  }
  int GetTableRows(int32_t, std::vector<RecInfo>&) override { return 0; }
  int AllocTableLines(uint32_t, const uint8_t*, std::vector<RecInfo>&) override { return 0; }
  bool IsKnownType(int) override { return false; }
  std::string TypeName(int) override { return std::string(); }
  void RemapFileNames(const std::map<std::string, std::string>&) override {}

 private:
  ReaderScript& s_;
};

struct Captured {
  std::vector<std::string> texts;
  std::vector<int> text_users;
  std::vector<int> percents;
};
// The callbacks are plain functions that cannot capture the fixture, so they reach the current
// test's record through this pointer. It is null outside SetUp and TearDown, so no callback may
// fire then.
Captured* g_cap = nullptr;
void TLX_CALL OnText(const char* t, int user) {
  g_cap->texts.push_back(t);
  g_cap->text_users.push_back(user);
}
void TLX_CALL OnProgress(const char*, int percent, int) { g_cap->percents.push_back(percent); }

class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_cap = &cap;
    log = dir / "run.log";
    Logger::Get().MoveTo(log.c_str());
    WriteFile(dir / "empty.reg", "Windows Registry Editor Version 5.00\r\n");
    // An empty registry file and, below, a settings file that does not exist keep settings of the
    // machine out of the results.
    reg_env = std::make_unique<EnvScope>("TLX_REGISTRY_FILE", dir / "empty.reg");
    // Three zero-filled pages, 24576 bytes: long enough to be opened, but of no recognisable
    // version, so tests that want a reader must force one.
    WriteFile(dir / "db.mdf", std::string(3 * 8192, '\0'));
    rec.settings_file = dir / "absent.ini";
    // The reader passes to the run, which deletes it in Close; tests must not delete it
    // themselves.
    rec.reader_factory = [this](int) -> MDFParser* { return new FakeReader(script); };
  }
  void TearDown() override {
    Logger::Get().MoveTo("");
    g_cap = nullptr;
    // Backup mode is global and one test turns it on, so it is reset here to keep it from reaching
    // later tests.
    tlx::SetBackupMode(false);
  }
  // Open with a forced version and Recover into out/.
  int Run(int version = SV_2000) {
    rec.version = version;
    int o = rec.Open(dir / "db.mdf", true);
    EXPECT_EQ(o, 0);
    // EXPECT_EQ does not leave the function, and ASSERT_EQ cannot be used in one that returns a
    // value, so a failed opening has to return here before Recover is reached.
    if (o != 0) return o;
    // The same object may run several times in one test; starting the counter again makes each run
    // announce its first stage as "Pass 1".
    rec.stage_counter = 0;
    int r = rec.Recover(dir / "out", "", OnText, OnProgress, 77);
    rec.Close();
    return r;
  }
  std::string Log() {
    Logger::Get().Flush();  // lines the logger still holds
    return ReadFile(log);
  }

  ScratchDir dir;
  std::string log;
  std::unique_ptr<EnvScope> reg_env;
  ReaderScript script;
  Captured cap;
  // Declared last and so destroyed first, while the script and the scratch folder it refers to
  // still exist.
  MDFRecover rec;
};

TEST_F(RunTest, OpenRefusesShortAndMissingFiles) {
  // 8191 bytes is one short of a page of 0x2000 (8192), the smallest size accepted.
  WriteFile(dir / "short.mdf", std::string(8191, '\x01'));
  EXPECT_EQ(rec.Open(dir / "short.mdf", true), -3);
  rec.Close();
  EXPECT_EQ(rec.Open(dir / "missing.mdf", true), -2);
  rec.Close();
  const std::string l = Log();
  EXPECT_EQ(CountLines(l, "Size of file is less than 0x2000 bytes"), 1);
  EXPECT_EQ(CountLines(l, "Cannot open file, check for MS SQL running"), 1);
  // Expected once over both openings: only the file that could not be opened leads to the look for
  // a running server, not the short one.
  EXPECT_EQ(CountLines(l, "MSSQL is not running"), 1);
  EXPECT_EQ(CountLines(l, "Running DetectServiceAndAPP()"), 1);
  EXPECT_TRUE(script.init_versions.empty());
}

TEST_F(RunTest, OpenWithForcedVersionCreatesAndInitialisesTheReader) {
  rec.version = SV_2005;
  ASSERT_EQ(rec.Open(dir / "db.mdf", true), 0);
  ASSERT_NE(rec.reader, nullptr);
  EXPECT_EQ(rec.page_size, 8192);
  EXPECT_EQ(script.init_versions, std::vector<int>{SV_2005});
  EXPECT_EQ(script.init_sizes, std::vector<int64_t>{3 * 8192});
  rec.Close();
  EXPECT_EQ(rec.reader, nullptr);
  EXPECT_EQ(script.destroyed, 1);
  const std::string l = Log();
  EXPECT_EQ(CountLines(l, "Found MSSQL 2005 database"), 1);
  EXPECT_EQ(CountLines(l, "Running MDFRecover::Close()"), 1);
  EXPECT_EQ(CountLines(l, "Exit from MDFRecover::Close()"), 1);
}

TEST_F(RunTest, OpenWithoutReaderForTheVersionIsUnknownKind) {
  // A null reader means that the version has no parser. The result is the same -3 as for a file of
  // unknown type.
  rec.reader_factory = [](int) -> MDFParser* { return nullptr; };
  rec.version = SV_65;
  EXPECT_EQ(rec.Open(dir / "db.mdf", true), -3);
  rec.Close();
}

TEST_F(RunTest, OpenWithoutMemoryForTheReader) {
  // The exception must not leave Open: it becomes the result -1 and a log line naming the parser
  // of the forced version.
  rec.reader_factory = [](int) -> MDFParser* { throw std::bad_alloc(); };
  rec.version = SV_70;
  EXPECT_EQ(rec.Open(dir / "db.mdf", true), -1);
  rec.Close();
  EXPECT_EQ(CountLines(Log(), "Cannot allocate memory for MDFParser_70"), 1);
}

// Page 0 of a 2005-or-later file whose boot page, which decides the version, lies past
// the end: a read failure of the opening, not a file of no known kind.
TEST_F(RunTest, OpenWhoseBootPageCannotBeReadIsAReadFailure) {
  std::string two_pages(2 * 8192, '\0');
  const unsigned char head[8] = {0x01, 0x0F, 0, 0, 0x08, 0x02, 0, 0};
  two_pages.replace(0, 8, reinterpret_cast<const char*>(head), 8);
  WriteFile(dir / "cut.mdf", two_pages);
  // An unknown version makes Open detect it from the file's pages; a forced one would skip that
  // and never need the boot page.
  rec.version = SV_UNKNOWN;
  EXPECT_EQ(rec.Open(dir / "cut.mdf", true), OPEN_READ_FAILED);
  rec.Close();
  EXPECT_EQ(MapOpenResult(OPEN_READ_FAILED), -4);
  EXPECT_TRUE(script.init_versions.empty());
}

TEST_F(RunTest, OpenOfAnUnrecognisedFileIsUnknownType) {
  rec.version = SV_UNKNOWN;
  EXPECT_EQ(rec.Open(dir / "db.mdf", true), -3);  // zero-filled pages are of no version
  rec.Close();
  const std::string l = Log();
  EXPECT_EQ(CountLines(l, "Version not detected!"), 1);
  EXPECT_EQ(CountLines(l, "Unknown file type"), 1);
}

TEST_F(RunTest, StageAnnouncementsAndDoneRule) {
  rec.SetCallbacks(OnText, OnProgress, 5);
  // Nine stages are enough to cross the group of seven: stage 8 starts without a "done" before it,
  // so 9 announcements and 7 "done" texts are expected, 16 in all.
  for (int i = 0; i < 9; ++i) rec.AnnounceStage(("stage" + std::to_string(i + 1)).c_str());
  std::vector<std::string> want;
  for (int i = 1; i <= 9; ++i) {
    // "done" closes the previous stage, except at the start and after every seventh
    if (i > 1 && (i - 1) % 7 != 0) want.push_back("done");
    want.push_back("Pass " + std::to_string(i) + ": stage" + std::to_string(i) + "...");
  }
  EXPECT_EQ(cap.texts, want);
  for (int u : cap.text_users) EXPECT_EQ(u, 5);
  EXPECT_EQ(CountLines(Log(), "Pass 8: stage8..."), 1);
}

TEST_F(RunTest, StageAnnouncementUsesTheHostsTextTable) {
  // Entry 0 replaces "done" and entry 1 replaces "Pass". The others are "x", so a wrong index
  // would show up in the texts.
  const char* texts[12] = {"fertig", "Durchgang", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x"};
  rec.texts = texts;
  rec.SetCallbacks(OnText, nullptr, 0);
  rec.AnnounceStage("eins");
  rec.AnnounceStage("zwei");
  EXPECT_EQ(cap.texts, (std::vector<std::string>{"Durchgang 1: eins...", "fertig", "Durchgang 2: zwei..."}));
}

TEST_F(RunTest, ProgressRepeatsAreSuppressedButMinusOneAlwaysPasses) {
  rec.SetCallbacks(nullptr, OnProgress, 0);
  // A value is compared with the last one reported, and -1 counts as that too: the 6 after the two
  // -1 passes again although 6 was sent before them, and the next 6 is dropped.
  for (int p : {0, 0, 5, 5, 5, 6, -1, -1, 6, 6, 100, 100}) rec.ReportProgress(p);
  // The last value starts at 0, so a first 0 is a repeat.
  EXPECT_EQ(cap.percents, (std::vector<int>{5, 6, -1, -1, 6, 100}));
}

TEST_F(RunTest, NullCallbacksAreSkipped) {
  rec.SetCallbacks(nullptr, nullptr, 0);
  rec.AnnounceStage("quiet");
  rec.ReportProgress(50);
  rec.ReportText("nothing");
  EXPECT_TRUE(cap.texts.empty());
  EXPECT_TRUE(cap.percents.empty());
}

TEST_F(RunTest, StageTotalGrowsBySevenPerRun) {
  // Read first rather than assumed, because the total is carried from run to run: it grows by 7
  // each time and is not reset by Close.
  const int before = rec.stage_total;
  Run();
  Run();
  Run();
  ASSERT_EQ(script.prepare_stages.size(), 3u);
  EXPECT_EQ(script.prepare_stages[0], before + 7);
  EXPECT_EQ(script.prepare_stages[1], before + 14);
  EXPECT_EQ(script.prepare_stages[2], before + 21);
  // Each run announces its preparation as its first stage, with the run's user value.
  EXPECT_EQ(std::count(cap.texts.begin(), cap.texts.end(), "Pass 1: preprocessing database..."), 3);
  for (int u : cap.text_users) EXPECT_EQ(u, 77);
}

struct PrepareCase {
  const char* name;
  int prepare;
  AssemblyResult alloc;
  int count_tables;
  int result;
  bool schema_kept;
};

// RunTest already derives from testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would bring in a second Test base.
class RecoverResultTest : public RunTest, public ::testing::WithParamInterface<PrepareCase> {};

TEST_P(RecoverResultTest, ResultAndSchemaFile) {
  const PrepareCase& c = GetParam();
  script.prepare = {c.prepare};
  script.alloc = c.alloc;
  script.count_tables = c.count_tables;
  EXPECT_EQ(Run(), c.result);
  EXPECT_EQ(Exists(dir / "out/schema.sql"), c.schema_kept);
  // Unlike schema.sql, this file stays whatever the result, even for a stopped run.
  EXPECT_TRUE(Exists(dir / "out/types.sql"));
  // The end of every run is reported as -1.
  ASSERT_FALSE(cap.percents.empty());
  EXPECT_EQ(cap.percents.back(), -1);
  const std::string l = Log();
  EXPECT_EQ(CountLines(l, "MDFParser::Prepare returned [" + std::to_string(c.prepare) + "]"), 1);
  // The catalog is assembled after every preparation that did not end the run, and the
  // log shows the assembly's number.
  const bool assembled = c.prepare >= 0;
  EXPECT_EQ(CountLines(l, "MDFParser::AllocSystemTables returned [" + std::to_string(LoggedCode(c.alloc)) + "]"),
            assembled ? 1 : 0);
  EXPECT_EQ(CountLines(l, "No objects recovered!"), c.count_tables == 0 ? 1 : 0);
}

// A read failure (-2) or a running server (-6) gives -6 and keeps the schema, while lack of memory
// (-1) gives -4 without one. Refused objects, columns or indexes do not stop a run that has
// counted a table.
const PrepareCase kPrepareCases[] = {
    {"NothingRecovered", 0, AssemblyResult::kOk, 0, -4, false},
    {"ObjectsRecovered", 0, AssemblyResult::kOk, 2, 0, true},
    {"PrepareOtherErrorStillRuns", 5, AssemblyResult::kOk, 2, 0, true},
    {"PrepareReadFailure", -2, AssemblyResult::kOk, 0, -6, true},
    {"PrepareServerRunning", -6, AssemblyResult::kOk, 0, -6, true},
    {"PrepareNoMemory", -1, AssemblyResult::kOk, 0, -4, false},
    {"Stopped", -1000, AssemblyResult::kOk, 0, -1000, false},
    {"CatalogNoMemory", 0, AssemblyResult::kNoMemory, 0, -4, false},
    {"ObjectsRefusedGoesOn", 0, AssemblyResult::kObjectsRefused, 1, 0, true},
    {"ColumnsRefusedGoesOn", 0, AssemblyResult::kColumnsRefused, 1, 0, true},
    {"IndexesRefusedGoesOn", 0, AssemblyResult::kIndexesRefused, 1, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, RecoverResultTest, ::testing::ValuesIn(kPrepareCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunTest, StoppedRunKeepsMinusThousandAndSkipsTheCatalog) {
  script.prepare = {-1000};
  // These would count as recovered only if the catalog were assembled, which a stop prevents.
  script.count_tables = 3;
  EXPECT_EQ(Run(), -1000);
  EXPECT_EQ(CountLines(Log(), "MDFParser::AllocSystemTables returned"), 0);
}

TEST_F(RunTest, FilesOfASetAreLookedUpBesideThePrimaryFile) {
  WriteFile(dir / "data2.ndf", std::string(2 * 8192, '\0'));
  // The second name carries control bytes and trailing text after its 9 real characters; it must
  // be cut at the first of them. The third tries to leave the folder: only "gone.ndf" may be kept.
  script.files = {{1, "db.mdf"}, {2, std::string("data2.ndf\x01\x02garbage", 18)}, {3, "../elsewhere/gone.ndf"}};
  script.prepare = {0, 0};
  script.count_tables = 1;
  EXPECT_EQ(Run(), 0);  // a set of files outside a backup that yields a table ends as done
  // The primary file, then data2.ndf as file number 2 with the stage total of a set.
  ASSERT_EQ(script.prepare_stages.size(), 2u);
  EXPECT_EQ(script.prepare_stages[1], 2);
  EXPECT_EQ(script.file_numbers, (std::vector<int>{1, 2}));
  ASSERT_EQ(script.init_versions.size(), 2u);
  EXPECT_EQ(script.init_sizes[1], 2 * 8192);
  const std::string l = Log();
  EXPECT_EQ(CountLines(l, "This file was a master database, total number of files: [3]"), 1);
  // The catalog numbers its files 1 to 3, so number 0 is logged as absent and passed over without
  // ending the run.
  EXPECT_EQ(CountLines(l, "The database file number 0 does not exist."), 1);
  EXPECT_EQ(CountLines(l, "File name: [data2.ndf]"), 1);
  EXPECT_EQ(CountLines(l, "Produced name: [" + dir.path() + "/data2.ndf]"), 1);
  // A catalog name never leads outside the primary file's folder.
  EXPECT_EQ(CountLines(l, "Produced name: [" + dir.path() + "/gone.ndf]"), 1);
  // Only gone.ndf is missing on disk. It is skipped, and the run still ends with 0.
  EXPECT_EQ(CountLines(l, "Cannot open this file, skip it"), 1);
  EXPECT_EQ(CountLines(l, "Complete. [1]"), 1);
  EXPECT_EQ(CountLines(l, "File " + dir.path() + "/data2.ndf"), 1);
}

TEST_F(RunTest, FilesOfASetThatYieldNothingAreNoSuccess) {
  script.files = {{1, "db.mdf"}, {2, "db_log.ldf"}};
  EXPECT_EQ(Run(), -4);  // so that the other versions and the backup are tried
}

TEST_F(RunTest, FilesOfASetInABackupDoNotForceDone) {
  script.files = {{1, "db.mdf"}, {2, "db_log.ldf"}};
  tlx::SetBackupMode(true);
  EXPECT_EQ(Run(), -4);
}

TEST_F(RunTest, SecondaryFileOfNoKnownKindIsReported) {
  // Five bytes, less than a page, so this file gets no Prepare call. The table counted for the
  // primary file still makes the run a success.
  WriteFile(dir / "tiny.ndf", "short");
  script.files = {{1, "db.mdf"}, {2, "tiny.ndf"}};
  script.count_tables = 1;
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(std::find(cap.texts.begin(), cap.texts.end(), "No data to recover detected"), cap.texts.end());
  EXPECT_EQ(script.prepare_stages.size(), 1u);
}

TEST_F(RunTest, OutputFolderThatCannotBeCreated) {
  // A regular file stands where a parent folder is needed, so creating the path fails whatever the
  // user's rights.
  WriteFile(dir / "blocker", "a file where the folder should be");
  rec.version = SV_2000;
  ASSERT_EQ(rec.Open(dir / "db.mdf", true), 0);
  EXPECT_EQ(rec.Recover(dir / "blocker/out", "", OnText, OnProgress, 0), -2);
  rec.Close();
  EXPECT_GE(CountLines(Log(), "Cannot create destination file"), 1);
  // The output folder is made before the reader prepares anything, so this failure costs no
  // reading of the database.
  EXPECT_TRUE(script.prepare_stages.empty());
}

TEST(FileInfoText, SizeInGroupsOfThree) {
  EXPECT_EQ(GroupThousands(0, ","), "0");
  EXPECT_EQ(GroupThousands(999, ","), "999");
  EXPECT_EQ(GroupThousands(1000, ","), "1,000");
  EXPECT_EQ(GroupThousands(3407872, "."), "3.407.872");
  // This size does not fit in 32 bits. The next line checks that zeros inside a group are kept:
  // 1002003 gives "1 002 003", not "1 2 3".
  EXPECT_EQ(GroupThousands(25769803777ULL, ","), "25,769,803,777");
  EXPECT_EQ(GroupThousands(1002003, " "), "1 002 003");
}

TEST(FileInfoText, DescribesARegularFileOnly) {
  EnvScope locale("LC_ALL", "C");  // no thousands separator of its own: a comma
  ScratchDir dir;
  WriteFile(dir / "f.ndf", std::string(1234, 'x'));
  const std::string d = FileInfo(dir / "f.ndf");
  // rfind from position 0 can match only at the start, so this tests that the text begins with the
  // path.
  EXPECT_EQ(d.rfind("File " + dir.path() + "/f.ndf, ", 0), 0u) << d;
  EXPECT_NE(d.find("1,234 byte(s)"), std::string::npos) << d;
  // With no regular file to describe, the path comes back unchanged, for a missing file and for a
  // folder alike.
  EXPECT_EQ(FileInfo(dir / "missing.ndf"), dir / "missing.ndf");
  EXPECT_EQ(FileInfo(dir.path() + "/"), dir.path() + "/");
}

}  // namespace
