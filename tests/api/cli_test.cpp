// The command-line host: exit status and one-line explanation of each outcome, and the
// settings it passes on through a per-run registry file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <string>

#include "ApiTestUtil.h"
#include "api/FileRecover.h"
#include "platform/Platform.h"

using apitest::CountLines;
using apitest::Outcome;
using apitest::RunHost;
using apitest::ReadFile;
using apitest::ScratchDir;
using apitest::WriteFile;

namespace {

TEST(Host, MissingFile) {
  ScratchDir dir;
  Outcome o = RunHost(dir, "missing.mdf target");
  EXPECT_EQ(o.status, 4);
  EXPECT_EQ(o.err, "mdfrecover: missing.mdf: cannot open or read the source file (code -4)\n");
}

TEST(Host, FileOf8191Bytes) {
  ScratchDir dir;
  WriteFile(dir / "small.mdf", std::string(8191, '\0'));
  Outcome o = RunHost(dir, "small.mdf target");
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(CountLines(o.err, "mdfrecover: small.mdf: the file is neither a database of a supported SQL Server "
                              "version that yields objects nor a readable backup (code -3)"),
            1);
  EXPECT_EQ(CountLines(o.err, "\n"), 0);  // exactly one line
  EXPECT_EQ(CountLines(o.out, "Trying to recover database as SQL Server 2008 ..."), 1);
  EXPECT_EQ(CountLines(o.out, "Output folder: target/Recovered small.mdf "), 1);
}

TEST(Host, TargetDefaultsToTheCurrentFolder) {
  ScratchDir dir;
  WriteFile(dir / "small.mdf", std::string(8191, '\0'));
  Outcome o = RunHost(dir, "small.mdf");
  EXPECT_EQ(o.status, 3);
  EXPECT_EQ(CountLines(o.out, "Output folder: ./Recovered small.mdf "), 1);
}

TEST(Host, UsageHelpAndVersion) {
  ScratchDir dir;
  struct Case {
    const char* args;
    int status;
    const char* piece;
    bool on_stdout;
  };
  const Case cases[] = {
      {"--help", 0, "usage: mdfrecover [options] SOURCE [TARGET_FOLDER]", true},
      {"--version", 0, "mdfrecover ", true},
      {"", 64, "usage: mdfrecover", false},
      {"--bogus x.mdf", 64, "unknown option --bogus", false},
      {"--max-lines x x.mdf", 64, "--max-lines needs a number", false},
      {"--log", 64, "--log needs a file name", false},
      {"a b c", 64, "too many arguments", false},
  };
  for (const auto& c : cases) {
    Outcome o = RunHost(dir, c.args);
    EXPECT_EQ(o.status, c.status) << c.args;
    EXPECT_NE((c.on_stdout ? o.out : o.err).find(c.piece), std::string::npos) << c.args << ": " << o.out << o.err;
  }
}

TEST(Host, SettingsReachTheLibraryAndTheRunFileIsRemoved) {
  ScratchDir dir;
  WriteFile(dir / "small.mdf", std::string(8191, '\0'));
  Outcome o = RunHost(dir, "--disable-uid-check --max-lines 10 --log run.log small.mdf target");
  EXPECT_EQ(o.status, 3);
  const std::string l = ReadFile(dir / "run.log");
  EXPECT_EQ(CountLines(l, "Read value: [1]"), 1);
  EXPECT_EQ(CountLines(l, "DISABLE_UID_CHECK is set"), 1);
  for (const auto& e : plat::ListFolder(dir / "tmp"))
    EXPECT_EQ(e.find(".reg"), std::string::npos) << "left behind: " << e;
}

TEST(Host, LogLevelComesFromTheCompanionLibrary) {
  ScratchDir dir;
  // Without the companion library every level from DEBUG up is written.
  Outcome plain = RunHost(dir, "--log plain.log missing.mdf target");
  EXPECT_EQ(plain.status, 4);
  const std::string p = ReadFile(dir / "plain.log");
  EXPECT_EQ(CountLines(p, "Running FileRecover()"), 1);
  EXPECT_EQ(CountLines(p, "Cannot open file, check for MS SQL running"), 1);
  // The companion library of the tests answers "LogLevel" with this variable.
  Outcome quiet = RunHost(dir, "--log quiet.log missing.mdf target",
                          std::string("TLX_COMPANION_DIR='") + TLX_TEST_COMPANION_DIR + "' ZEDUV_TEST_LOGLEVEL=Error");
  EXPECT_EQ(quiet.status, 4);
  const std::string q = ReadFile(dir / "quiet.log");
  EXPECT_EQ(CountLines(q, "Running FileRecover()"), 0);
  EXPECT_EQ(CountLines(q, "Cannot open file, check for MS SQL running"), 1);
}

// Whole runs of real corpus files: exit 0 only when a table or row was recovered and every
// file was written whole; otherwise the status and line that say what is missing.
struct TruthCase {
  const char* name;
  const char* file;
  const char* options;
  bool block_load_files;  // commit.bat of the output folder is a folder before the run
  int status;
  const char* line;       // the one line on standard error, empty for none
};

const TruthCase kTruthCases[] = {
    {"BackupStripeWithoutItsCatalog", "CConocimientos__Northwind__Northwind.bak", "", false, 23,
     "(partial) (code -23): This file is stripe 1 of 2: partial"},
    {"BackupStripe", "sankaranarayanan__BI__nortwindsql.bak", "", false, 23,
     "(partial) (code -23): This file is stripe 2 of 2: partial"},
    {"CompressedBackup", "microsoft__sql-server-samples__samples_extensibility_TutorialDB.bak", "", false, 3,
     "(code -3): The backup is compressed"},
    {"DatabaseWithoutUserTables", "AgapeEurope__AgapeConnect1__App_Data_Database.mdf", "", false, 3,
     "yields objects nor a readable backup (code -3)"},
    {"DataFile", "itsligo__sampledbs__pubs.mdf", "", false, 0, ""},
    {"LoadFilesNotWritten", "itsligo__sampledbs__pubs.mdf", "", true, 21,
     "the scripts were written, but the load files commit.bat, commit_trust.bat and scripts.txt were not "
     "(is the disk full?) (code -21)"},
    {"LogNotWritten", "itsligo__sampledbs__pubs.mdf", "--log /dev/full", false, 22,
     "the scripts were written, but the log file could not be written (code -22)"},
};

class HostTruth : public ::testing::TestWithParam<TruthCase> {};

TEST_P(HostTruth, ExitStatusSaysWhatWasRecoveredAndWritten) {
  const TruthCase& c = GetParam();
  const std::string source = std::string(TLX_CORPUS_DIR) + "/files/" + c.file;
  if (!plat::FileExists(source)) GTEST_SKIP() << "corpus file missing: " << source;
  if (std::string(c.options).find("/dev/full") != std::string::npos && ::access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  ScratchDir dir;
  ::mkdir((dir / "target").c_str(), 0777);
  if (c.block_load_files) {
    // The output folder is named after the second the run starts: block every name of
    // the next two minutes (a loaded machine may start it late).
    const int64_t now = plat::UnixNow();
    for (int64_t t = now; t <= now + 120; ++t) {
      const std::string out = dir / OutputFolderName("target", source, plat::LocalTimeOf(t));
      ::mkdir(out.c_str(), 0777);
      ::mkdir((out + "/commit.bat").c_str(), 0777);
    }
  }
  Outcome o = RunHost(dir, std::string(c.options) + " '" + source + "' target");
  EXPECT_EQ(o.status, c.status) << o.err;
  if (*c.line == 0) {
    EXPECT_EQ(o.err, "");
  } else {
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;  // exactly one line
    EXPECT_EQ(CountLines(o.err, std::string("mdfrecover: ") + source + ": "), 1) << o.err;
    EXPECT_NE(o.err.find(c.line), std::string::npos) << o.err;
  }
  // The scripts of a run that recovered something stand whatever else was lost.
  if (c.status == 0 || c.status == 21 || c.status == 22 || c.status == 23) {
    bool data_written = false;
    for (const auto& f : plat::ListFolder(dir / "target"))
      for (const char* sub : {"/", "/Backed up database #0/"})
        if (ReadFile(dir / ("target/" + f + sub + "data0001.sql")).size() > 1000) data_written = true;
    EXPECT_TRUE(data_written);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, HostTruth, ::testing::ValuesIn(kTruthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Host, CatalogOfAFileThatIsNoDatabase) {
  ScratchDir dir;
  WriteFile(dir / "small.mdf", std::string(8191, '\0'));
  Outcome o = RunHost(dir, "--catalog small.mdf");
  EXPECT_NE(o.status, 0);
}

// The catalog listing answers in the library's result codes, as a recovery of the same
// file would: a file that cannot be read is said to be so, and one of no known kind too.
TEST(Host, CatalogFailuresSpeakTheLibrarysCodes) {
  ScratchDir dir;
  WriteFile(dir / "small.mdf", std::string(8191, '\0'));
  const struct {
    const char* args;
    int status;
    const char* piece;
  } cases[] = {
      {"--catalog missing.mdf", 4, "cannot open or read the source file"},
      {"--catalog small.mdf", 3, "neither a database of a supported SQL Server version"},
  };
  for (const auto& k : cases) {
    Outcome o = RunHost(dir, k.args);
    EXPECT_EQ(o.status, k.status) << k.args;
    EXPECT_NE(o.err.find(k.piece), std::string::npos) << k.args << ": " << o.err;
  }
}

}  // namespace

namespace {

// The export options: what the host refuses before any run, and a listing's text.
TEST(Host, ExportOptions) {
  ScratchDir dir;
  WriteFile(dir / "small.mdf", std::string(8191, '\0'));
  WriteFile(dir / "taken.db", "someone's file");
  struct Case {
    const char* args;
    int status;
    const char* piece;
  };
  const Case cases[] = {
      {"--no-scripts small.mdf", 64, "--no-scripts needs --sqlite or --csv"},
      {"--json small.mdf", 64, "--json goes with --list"},
      {"--list", 64, "--list needs exactly one SOURCE"},
      {"--list --sqlite x.db small.mdf", 64, "--list writes nothing"},
      {"--sqlite", 64, "--sqlite needs a file name"},
      {"--csv", 64, "--csv needs a folder name"},
      {"--sqlite taken.db small.mdf", 1, "taken.db already exists"},
      {"--list small.mdf", 3, "neither a data file of a supported SQL Server version nor a readable backup"},
      // Nothing recovered: the export fails with the run and leaves no database.
      {"--no-scripts --sqlite none.db small.mdf", 3, "(code -3)"},
  };
  for (const auto& c : cases) {
    Outcome o = RunHost(dir, c.args);
    EXPECT_EQ(o.status, c.status) << c.args;
    EXPECT_NE(o.err.find(c.piece), std::string::npos) << c.args << ": " << o.err;
  }
  EXPECT_EQ(ReadFile(dir / "taken.db"), "someone's file");
  EXPECT_FALSE(apitest::IsDir(dir / "none.db"));
  EXPECT_EQ(ReadFile(dir / "none.db"), "");
  EXPECT_EQ(ReadFile(dir / "none.db.partial"), "");
}

TEST(Host, ListingAsTextAndJson) {
  ScratchDir dir;
  const std::string source = std::string(TLX_CORPUS_DIR) + "/files/itsligo__sampledbs__pubs.mdf";
  Outcome text = RunHost(dir, "--list '" + source + "'");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(CountLines(text.out, "Version: MS SQL 2008"), 1);
  EXPECT_EQ(CountLines(text.out, "Table        Live  Deleted  Damaged  Catalog"), 1) << text.out;
  EXPECT_EQ(CountLines(text.out, "roysched       86        0        0  yes"), 1) << text.out;
  EXPECT_EQ(CountLines(text.out, "  title_id   varchar(6) NOT NULL (primary key)"), 1) << text.out;
  Outcome json = RunHost(dir, "--list --json '" + source + "'");
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(CountLines(json.out, "{\"name\": \"jobs\", \"found_by\": \"catalog\", \"catalog_survived\": true, "
                                 "\"rows\": {\"live\": 14, \"deleted\": 0, \"damaged\": 0}"),
            1)
      << json.out;
  // Nothing is written by a listing.
  EXPECT_FALSE(apitest::IsDir(dir / "Recovered itsligo__sampledbs__pubs.mdf"));
}

// A backup is listed database by database, as its recovery numbers them, with what the
// backup says of each set and of the file; a compressed one is refused with the reason.
TEST(Host, ListingOfABackup) {
  ScratchDir dir;
  const std::string files = std::string(TLX_CORPUS_DIR) + "/files/";
  Outcome text = RunHost(dir, "--list '" + files + "2692667768__fifth__Northwind.bak'");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(CountLines(text.out, "Backup: 1 database"), 1) << text.out;
  EXPECT_EQ(CountLines(text.out, "Backed up database #0: Backup set 1 \"Northwind-XX XXX XX\", written 2011-09-17 13:29:56"), 1)
      << text.out;
  EXPECT_EQ(CountLines(text.out, "Version: MS SQL 2005"), 1) << text.out;
  EXPECT_EQ(CountLines(text.out, "Order Details         2155        0        0  yes"), 1) << text.out;

  Outcome two = RunHost(dir, "--list --json '" + files + "ngocmai-26__QSuanhopmanager-__QLCH.bak'");
  ASSERT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(CountLines(two.out, "\"backup\": true, \"notes\": [\"This file is stripe 1 of 2: partial\"]"), 1) << two.out;
  EXPECT_EQ(CountLines(two.out, "{\"name\": \"Backed up database #0\", \"backup_set\": \"Backup set 1 "), 1) << two.out;
  EXPECT_EQ(CountLines(two.out, "{\"name\": \"Backed up database #1\", \"backup_set\": \"Backup set 2 "), 1) << two.out;
  EXPECT_EQ(CountLines(two.out, "{\"name\": \"table_259\", \"found_by\": \"catalog\", \"catalog_survived\": true, "
                                "\"rows\": {\"live\": 98, \"deleted\": 0, \"damaged\": 2}"),
            1)
      << two.out;

  // A set name from the file cannot break out of its JSON string nor move the terminal's
  // cursor: a quote, a backslash, a control character and a letter outside ASCII.
  std::string copy = ReadFile(files + "2692667768__fifth__Northwind.bak");
  const size_t sset = copy.find("SSET");
  ASSERT_NE(sset, std::string::npos);
  const size_t name_size = static_cast<uint8_t>(copy[sset + 64]) | static_cast<uint8_t>(copy[sset + 65]) << 8;
  const size_t name_at = sset + (static_cast<uint8_t>(copy[sset + 66]) | static_cast<uint8_t>(copy[sset + 67]) << 8);
  ASSERT_GE(name_size, 20u);
  const char16_t hostile[] = u"N\u00f6rth\"\x01\\wind";
  for (size_t i = 0; i < name_size / 2; ++i) {
    const char16_t c = i + 1 < sizeof hostile / sizeof hostile[0] ? hostile[i] : u'x';
    copy[name_at + 2 * i] = static_cast<char>(c & 0xFF);
    copy[name_at + 2 * i + 1] = static_cast<char>(c >> 8);
  }
  WriteFile(dir / "hostile.bak", copy);
  Outcome named = RunHost(dir, "--list --json '" + (dir / "hostile.bak") + "'");
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_NE(named.out.find("\"backup_set\": \"Backup set 1 \\\"N\xC3\xB6rth\\\"\\u0001\\\\wind"), std::string::npos)
      << named.out;
  Outcome shown = RunHost(dir, "--list '" + (dir / "hostile.bak") + "'");
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out.find('\x01'), std::string::npos);
  EXPECT_NE(shown.out.find("Backup set 1 \"N\xC3\xB6rth\"?\\wind"), std::string::npos) << shown.out;

  Outcome packed = RunHost(dir, "--list '" + files + "microsoft__sql-server-samples__samples_extensibility_TutorialDB.bak'");
  EXPECT_EQ(packed.status, 3);
  EXPECT_NE(packed.err.find("The backup is compressed"), std::string::npos) << packed.err;
  // Nothing is written by a listing, of a backup neither.
  for (const std::string& entry : plat::ListFolder(dir / "")) EXPECT_NE(entry.rfind("Recovered ", 0), 0u) << entry;
}

}  // namespace
