// Temporary storage: name pattern, sub-folders of 100, old entries, base folder choice,
// list growth, emptying folders and the clean-up at unload.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/Logger.h"
#include "support/TempStorage.h"
#include "common_test_util.h"
#include "platform/Platform.h"

using namespace cmn_test;

namespace {

// A logger writing into the scratch folder, and a storage under test logging into it.
class TempStorageTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, and each needs the ones above it: the logger
  // and the capture take paths inside the scratch folder, and product is derived from base. They
  // are destroyed in reverse, so the capture goes before the logger it reads from, and the scratch
  // folder goes last.
  Scratch scratch;
  Logger log{scratch.path(), 4};  // its own storage is scratch/tmp_sql
  LogCapture capture{log, scratch / "log.txt"};
  std::string base = scratch / "base";
  std::string product = base + "/tmp_sql";

  // Only base is made here. The product folder inside it is left absent, so a test can start from
  // a fresh folder, make one with old entries, or put a plain file in its place.
  void SetUp() override { ASSERT_EQ(::mkdir(base.c_str(), 0777), 0); }
};

// Sets an environment variable for the life of the object.
class EnvSetting {
 public:
  // The old value is copied into old_ before the change, because the pointer from getenv may no
  // longer be valid once setenv or unsetenv has run. A null value removes the variable for the
  // life of the object.
  EnvSetting(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // had_ keeps "was not set" apart from "was set to an empty text". A variable that was absent is
  // removed again, not left behind as an empty one.
  ~EnvSetting() {
    if (had_)
      ::setenv(name_.c_str(), old_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

}  // namespace

TEST_F(TempStorageTest, FirstNameOfAFreshFolderHasIndexOneInTmp0) {
  TempStorage ts(&log);
  ts.SetUp(4, base);
  ASSERT_TRUE(ts.Ready());
  EXPECT_EQ(ts.ProductFolder(), product);
  EXPECT_EQ(ts.NextIndex(), 1u);
  EXPECT_EQ(ts.Capacity(), 1024u);
  // The clock is read before the name is made, and only the year is compared with it below, so a
  // minute or second passing between the two calls does no harm.
  plat::TimeParts before = plat::UtcNow();
  const char* name = ts.NewTempName();
  ASSERT_NE(name, nullptr);
  std::smatch m;
  std::string s(name);
  // The name must match from end to end: process id, index 1, then the time. The group of two to
  // four digits holds minute and second run together, so 5 and 7 give "57" while 45 and 30 give
  // "4530".
  std::regex pattern(product + "/tmp_0/tmp_" + std::to_string(::getpid()) +
                     "_1_(\\d{4})_(\\d{1,2})_(\\d{1,2})_(\\d{1,2})_(\\d{2,4})_(\\d{1,3})\\.dat");
  ASSERT_TRUE(std::regex_match(s, m, pattern)) << s;
  EXPECT_EQ(std::stoi(m[1]), before.year);
  EXPECT_TRUE(IsFolder(product + "/tmp_0"));
  EXPECT_FALSE(Exists(name));  // the caller creates the file
  // Making one name moves the next index from 1 to 2 and puts one entry in the list, even though
  // no file exists yet.
  EXPECT_EQ(ts.NextIndex(), 2u);
  EXPECT_EQ(ts.Count(), 1u);

  std::string text = capture.Text();
  const char* lines[] = {"  INFO  | The system returns a temp path: [" ,
                         "  INFO  | Temp path openen successfully: \n",
                         "  INFO  | Temp path found successfully: [",
                         "  INFO  | The product is [4] \n",
                         "  INFO  | Product temp path will be: ["};
  // Each piece is searched for on its own, so this checks that the lines are there but not their
  // order. The 4 in the product line is the number given to SetUp.
  for (const char* l : lines) EXPECT_NE(text.find(l), std::string::npos) << l;
  // The product folder did not exist before SetUp, so the message that an already present folder
  // brings must be absent.
  EXPECT_EQ(text.find("This folder already exists!!!"), std::string::npos);
}

TEST_F(TempStorageTest, MinuteAndSecondAreWrittenWithoutSeparator) {
  TempStorage ts(&log);
  ts.SetUp(4, base);
  // The name takes its time somewhere between t0 and t1. Accepting either one keeps the test
  // steady when the second changes during the call.
  plat::TimeParts t0 = plat::UtcNow();
  std::string name = ts.NewTempName();
  plat::TimeParts t1 = plat::UtcNow();
  auto expected = [&](const plat::TimeParts& t) {
    char buf[128];
    // No part is padded with zeros. For 9 March 2024, 14:05:07, the text is "_2024_3_9_14_57_",
    // the last group being minute 5 followed directly by second 7.
    std::snprintf(buf, sizeof buf, "_%d_%d_%d_%d_%d%d_", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return std::string(buf);
  };
  bool found = name.find(expected(t0)) != std::string::npos || name.find(expected(t1)) != std::string::npos;
  EXPECT_TRUE(found) << name;
}

TEST_F(TempStorageTest, OldEntriesAreRemovedAndRaiseTheIndex) {
  ASSERT_EQ(::mkdir(product.c_str(), 0777), 0);
  // The number that counts is the one right after "tmp_", up to the next underscore: 4711 here and
  // 12 in the next entry. The 99999 further along in that second name must not raise the index.
  WriteFile(product + "/tmp_4711_3_2010_1_2_3_45_6.dat", "old");
  WriteFile(product + "/tmp_12_99999_2010.dat", "old");
  // A folder whose name fits the pattern is treated like an old file and has to go as well.
  ASSERT_EQ(::mkdir((product + "/tmp_17_folder.dat").c_str(), 0777), 0);
  // This number is larger than an unsigned 64-bit integer can hold. The entry is still removed,
  // but it must not disturb the maximum, which stays at 4711.
  WriteFile(product + "/tmp_99999999999999999999_1.dat", "huge number");
  WriteFile(product + "/other.dat", "not ours");
  // A sub-folder without the .dat ending is not an old entry. It stays, together with the file in
  // it, although that file's own name would fit the pattern.
  ASSERT_EQ(::mkdir((product + "/tmp_5").c_str(), 0777), 0);
  WriteFile(product + "/tmp_5/tmp_1_500_x.dat", "in a sub-folder");

  TempStorage ts(&log);
  ts.SetUp(4, base);
  ASSERT_TRUE(ts.Ready());
  // The highest number found is 4711, so the next index is 4711 + 1. New names therefore carry
  // higher numbers than the entries just removed.
  EXPECT_EQ(ts.NextIndex(), 4712u);
  EXPECT_FALSE(Exists(product + "/tmp_4711_3_2010_1_2_3_45_6.dat"));
  EXPECT_FALSE(Exists(product + "/tmp_12_99999_2010.dat"));
  EXPECT_FALSE(Exists(product + "/tmp_17_folder.dat"));
  EXPECT_FALSE(Exists(product + "/tmp_99999999999999999999_1.dat"));
  EXPECT_TRUE(Exists(product + "/other.dat"));
  EXPECT_TRUE(Exists(product + "/tmp_5/tmp_1_500_x.dat"));

  std::string text = capture.Text();
  const char* lines[] = {" ERROR  | This folder already exists!!! \n",
                         "  INFO  | Found old file: [tmp_4711_3_2010_1_2_3_45_6.dat] \n",
                         "  INFO  | Name: [4711_3_2010_1_2_3_45_6.dat] \n",
                         "  INFO  | File number: [4711] \n",
                         "  INFO  | File number: [12] \n",
                         "  INFO  | Maximal file number found: [4711] \n",
                         "  INFO  | Temp file indexes will start from: [4712] \n"};
  for (const char* l : lines) EXPECT_NE(text.find(l), std::string::npos) << l;

  const char* name = ts.NewTempName();
  ASSERT_NE(name, nullptr);
  // The sub-folder is the index divided by 100 without the remainder: 4712 / 100 gives 47, hence
  // tmp_47.
  EXPECT_NE(std::string(name).find(product + "/tmp_47/tmp_" + std::to_string(::getpid()) + "_4712_"),
            std::string::npos);
}

TEST_F(TempStorageTest, EmptyExistingFolderGivesIndexOne) {
  // The folder exists but holds nothing, so the maximum stays 0 and the first index is 0 + 1, the
  // same as for a folder that was just made.
  ASSERT_EQ(::mkdir(product.c_str(), 0777), 0);
  TempStorage ts(&log);
  ts.SetUp(4, base);
  EXPECT_EQ(ts.NextIndex(), 1u);
  EXPECT_NE(capture.Text().find("Maximal file number found: [0]"), std::string::npos);
}

TEST_F(TempStorageTest, SubFoldersAreMadeFreshAtTheirFirstTwoNames) {
  ASSERT_EQ(::mkdir(product.c_str(), 0777), 0);
  // Starting at 99 puts the last name of tmp_0 right before the first of tmp_1, so the change of
  // sub-folder is reached without drawing a hundred names.
  WriteFile(product + "/tmp_98_1.dat", "");  // next index 99
  WriteFile(product + "/tmp_1", "a file in the way of sub-folder 1");
  TempStorage ts(&log);
  ts.SetUp(4, base);
  ASSERT_EQ(ts.NextIndex(), 99u);

  // 99 / 100 is 0, so this name still belongs to tmp_0; the next one, 100 / 100, is the first in
  // tmp_1.
  std::string n99 = ts.NewTempName();
  EXPECT_NE(n99.find("/tmp_0/"), std::string::npos);
  std::string n100 = ts.NewTempName();
  EXPECT_NE(n100.find("/tmp_1/tmp_" + std::to_string(::getpid()) + "_100_"), std::string::npos);
  EXPECT_TRUE(IsFolder(product + "/tmp_1"));  // the file in the way was replaced
  // The file has to be really created here. It makes tmp_1 non-empty, and that is what keeps the
  // folder from being replaced when index 101 is drawn.
  WriteFile(n100, "in use");
  std::string n101 = ts.NewTempName();
  EXPECT_NE(n101.find("/tmp_1/"), std::string::npos);
  // At 101 the folder is asked to be fresh again, but it holds the file of index 100.
  EXPECT_EQ(ReadFile(n100), "in use");
  // Index 102 is past the two names at which a sub-folder is made fresh, so it simply uses the
  // tmp_1 that is there.
  std::string n102 = ts.NewTempName();
  EXPECT_NE(n102.find("/tmp_1/"), std::string::npos);
}

TEST_F(TempStorageTest, NonEmptySubFolderIsKeptAtItsTurn) {
  ASSERT_EQ(::mkdir(product.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((product + "/tmp_0").c_str(), 0777), 0);
  // The first index is 1, which belongs to tmp_0, so the attempt to make that folder fresh comes
  // with the very first name. The folder inside it makes the attempt fail, and a name must be
  // given all the same.
  ASSERT_EQ(::mkdir((product + "/tmp_0/leftover_folder").c_str(), 0777), 0);
  TempStorage ts(&log);
  ts.SetUp(4, base);
  // tmp_0 is not empty: it cannot be removed and is used as it is.
  EXPECT_NE(ts.NewTempName(), nullptr);
  EXPECT_TRUE(IsFolder(product + "/tmp_0/leftover_folder"));
}

TEST_F(TempStorageTest, TheListGrowsBy1024AtThe1025thName) {
  TempStorage ts(&log);
  ts.SetUp(4, base);
  const char* first = ts.NewTempName();
  ASSERT_NE(first, nullptr);
  // The text is copied now and compared with the original pointer after the growth. If growing
  // moved the texts and not just the list, the pointer handed out first would no longer match.
  const std::string first_copy = first;
  std::set<std::string> names{first_copy};
  // Together with the first name this fills the list to exactly 1024. The set drops duplicates, so
  // its final size of 1025 proves that all names differ.
  for (int i = 2; i <= 1024; ++i) names.insert(ts.NewTempName());
  // A full list has not grown yet; the growth comes only when a name no longer fits.
  EXPECT_EQ(ts.Capacity(), 1024u);
  EXPECT_EQ(capture.Text().find("Size of storage expired"), std::string::npos);
  const char* n1025 = ts.NewTempName();
  ASSERT_NE(n1025, nullptr);
  names.insert(n1025);
  EXPECT_EQ(ts.Capacity(), 2048u);
  EXPECT_EQ(ts.Count(), 1025u);
  EXPECT_EQ(names.size(), 1025u);
  EXPECT_EQ(std::string(first), first_copy);  // earlier names stay valid
  // 1025 / 100 is 10, so the name lies in tmp_10.
  EXPECT_NE(std::string(n1025).find("/tmp_10/"), std::string::npos);
  // The five lines are searched for as one text, so they must follow each other in this order with
  // nothing in between.
  EXPECT_NE(capture.Text().find("  INFO  | Size of storage expired, doing realloc \n"
                                "  INFO  | Previous size was [1024] \n"
                                "  INFO  | New size will be [2048] \n"
                                "  INFO  | Realloc OK \n"
                                "  INFO  | Temp space ready \n"),
            std::string::npos);
}

TEST_F(TempStorageTest, BaseFolderChoice) {
  const std::string system_tmp = scratch / "system_tmp";
  ASSERT_EQ(::mkdir(system_tmp.c_str(), 0777), 0);
  // TMPDIR is pointed into the scratch folder, so a fallback to the system folder lands there and
  // the test leaves the machine's real temporary folder alone.
  EnvSetting tmpdir("TMPDIR", system_tmp.c_str());
  struct Case {
    const char* what;
    // The optional keeps an unset variable apart from one set to an empty text. Both must lead to
    // the system folder, but they reach it from different states.
    std::optional<std::string> env;  // BRELLOWAYTMP, none when unset
    std::string expected_product;
  } cases[] = {
      {"set to a folder", base, product},
      {"trailing separator removed", base + "/", product},
      {"missing folder falls back", scratch / "missing", system_tmp + "/tmp_sql"},
      {"unset", std::nullopt, system_tmp + "/tmp_sql"},
      {"empty counts as unset", std::string(), system_tmp + "/tmp_sql"},
  };
  for (const Case& c : cases) {
    // Each round sets the variable anew, and the destructor restores it at the end of the round,
    // so no case sees the value of the one before. It is declared ahead of the storage and thus
    // outlives it.
    EnvSetting brelloway("BRELLOWAYTMP", c.env ? c.env->c_str() : nullptr);
    TempStorage ts(&log);
    ts.SetUp(4);
    EXPECT_TRUE(ts.Ready()) << c.what;
    // With the trailing separator the expected path is still base/tmp_sql; keeping it would give a
    // doubled separator and fail the comparison.
    EXPECT_EQ(ts.ProductFolder(), c.expected_product) << c.what;
  }
}

TEST_F(TempStorageTest, ExplicitBaseMissingFallsBackToTheSystemFolder) {
  const std::string system_tmp = scratch / "system_tmp";
  ASSERT_EQ(::mkdir(system_tmp.c_str(), 0777), 0);
  EnvSetting tmpdir("TMPDIR", system_tmp.c_str());
  TempStorage ts(&log);
  ts.SetUp(4, scratch / "missing");
  EXPECT_EQ(ts.ProductFolder(), system_tmp + "/tmp_sql");
  // The fallback must not report the missing base folder as opened.
  EXPECT_EQ(capture.Text().find("Temp path openen successfully"), std::string::npos);
}

TEST_F(TempStorageTest, SetUpGivesUpWhenTheProductFolderCannotBeMade) {
  // A plain file holds the name of the product folder, so making the folder fails, and what is
  // there cannot serve as one either.
  WriteFile(product, "a file, not a folder");
  TempStorage ts(&log);
  ts.SetUp(4, base);
  EXPECT_FALSE(ts.Ready());
  // A storage that is not ready answers with null, so a caller has to check the pointer before
  // using it.
  EXPECT_EQ(ts.NewTempName(), nullptr);
  EXPECT_NE(capture.Text().find(" ERROR  | Unable to create the folder, but it does not exists!!! \n"),
            std::string::npos);
}

TEST_F(TempStorageTest, CleanUpLeavesTheProductFolderOfAnotherProcessInUse) {
  TempStorage ts(&log);
  ts.SetUp(4, base);
  const std::string mine = ts.NewTempName();
  WriteFile(mine, "data");
  // One entry that this storage did not hand out is enough to keep the product folder, while the
  // storage's own file is still deleted.
  WriteFile(product + "/other_process.dat", "x");  // not handed out here
  ts.CleanUp();
  EXPECT_FALSE(Exists(mine));
  EXPECT_TRUE(IsFolder(product));
  EXPECT_TRUE(Exists(product + "/other_process.dat"));
}

TEST_F(TempStorageTest, CleanUpRemovesEverythingHandedOut) {
  TempStorage ts(&log);
  ts.SetUp(4, base);
  // Three names are drawn for three uses: a file, a folder with something in it, and a name that
  // nobody ever turns into a file. The clean-up has to cope with all of them in one pass.
  std::string file_name = ts.NewTempName();
  std::string folder_name = ts.NewTempName();
  std::string never_made = ts.NewTempName();
  WriteFile(file_name, "data");
  ASSERT_EQ(::mkdir(folder_name.c_str(), 0777), 0);
  WriteFile(folder_name + "/inner.bin", "x");
  // From here on the captured text holds only what the clean-up logs, without the lines of SetUp.
  capture.Mark();
  ts.CleanUp();
  EXPECT_FALSE(Exists(file_name));
  EXPECT_FALSE(Exists(folder_name));
  EXPECT_FALSE(Exists(product + "/tmp_0"));  // went with its last file
  EXPECT_FALSE(Exists(product));             // left empty, it goes too
  std::string text = capture.Text();
  EXPECT_NE(text.find("  INFO  | Temp file deleted [" + file_name + "] \n"), std::string::npos);
  // A name that was never used cannot be deleted and is logged as an error, but that does not stop
  // the rest of the clean-up.
  EXPECT_NE(text.find(" ERROR  | Cannot delete temp file: [" + never_made + "] \n"), std::string::npos);
  // After the clean-up the storage is no longer ready and gives out no further names.
  EXPECT_EQ(ts.NewTempName(), nullptr);
  capture.Mark();
  ts.CleanUp();  // a second clean-up has nothing to do
  EXPECT_EQ(capture.Text(), "");
}

TEST_F(TempStorageTest, EmptyFolderRemovesContentsButFollowsNoLinks) {
  const std::string target = scratch / "target";
  const std::string outside = scratch / "outside";
  ASSERT_EQ(::mkdir(target.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(outside.c_str(), 0777), 0);
  WriteFile(outside + "/keep.txt", "keep");
  ASSERT_EQ(::mkdir((target + "/a").c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((target + "/a/b").c_str(), 0777), 0);
  WriteFile(target + "/a/b/deep.txt", "x");
  WriteFile(target + "/top.txt", "x");
  // The link leads out of the folder being emptied. Only the link itself may be removed; following
  // it would delete keep.txt.
  ASSERT_EQ(::symlink(outside.c_str(), (target + "/link").c_str()), 0);

  // The path is given with a trailing separator, which must work just as well and is logged
  // unchanged.
  EmptyFolder((target + "/").c_str(), log);
  EXPECT_TRUE(IsFolder(target));
  // The folder itself stays while its files, nested folders and the link are gone.
  EXPECT_TRUE(plat::ListFolder(target).empty());
  EXPECT_EQ(ReadFile(outside + "/keep.txt"), "keep");
  EXPECT_NE(capture.Text().find("  INFO  | Emptying folder [" + target + "/] \n"), std::string::npos);

  capture.Mark();
  // A null path is logged as "null", followed by an error, and nothing else happens.
  EmptyFolder(nullptr, log);
  EXPECT_EQ(capture.Text(), "  INFO  | Emptying folder [null] \n ERROR  | EmptyFolder: invalid ptr \n");
}

namespace {

// A report that keeps the lines it is given, as "rank|text|value".
class RecordingReport final : public StorageReport {
 public:
  std::vector<std::string> lines;
  void info(const char* text) override { lines.push_back(std::string("info|") + text); }
  void info(const char* text, const char* value) override {
    // Joining a null pointer to a std::string is undefined behaviour, so a null value is written
    // as "null", which the check on EmptyFolder at the end relies on.
    lines.push_back(std::string("info|") + text + "|" + (value ? value : "null"));
  }
  void info(const char* text, long number) override {
    lines.push_back(std::string("info|") + text + "|" + std::to_string(number));
  }
  void error(const char* text) override { lines.push_back(std::string("error|") + text); }
  void error(const char* text, const char* value) override {
    lines.push_back(std::string("error|") + text + "|" + (value ? value : "null"));
  }
  // Only a condition that does not hold leaves a line; assertions that pass are not recorded.
  void assert_(bool condition, const char* text) override {
    if (!condition) lines.push_back(std::string("assert|") + text);
  }
};

}  // namespace

// The storage needs no logger: it reports through whatever report it is given, and
// writes nowhere without one.
TEST_F(TempStorageTest, ReportsThroughTheReportItIsGiven) {
  // The report is declared before the storage that keeps its address, so it is still alive when
  // the storage is destroyed.
  RecordingReport report;
  TempStorage ts(&report);
  ts.SetUp(4, base);
  ASSERT_TRUE(ts.Ready());
  const char* given = ts.NewTempName();
  ASSERT_NE(given, nullptr);
  const std::string name = given;   // the text goes with the clean-up
  WriteFile(name, "x");
  ts.CleanUp();
  // Whole lines are compared. A report receives the bare text and the value separately; the
  // brackets and line ends seen in the log file are not part of either.
  const auto has = [&](const std::string& line) {
    return std::find(report.lines.begin(), report.lines.end(), line) != report.lines.end();
  };
  EXPECT_TRUE(has("info|Product temp path will be:|" + product));
  EXPECT_TRUE(has("info|Temp file deleted|" + name));
  capture.Mark();
  // This storage is built without a report. It must work as usual from SetUp to CleanUp and simply
  // stay quiet.
  TempStorage silent;
  silent.SetUp(4, base);
  EXPECT_TRUE(silent.Ready());
  silent.CleanUp();
  EXPECT_EQ(capture.Text(), "");   // the library's logger is not written to

  // Emptying a folder reports its failures the same way.
  report.lines.clear();
  EmptyFolder(nullptr, report);
  EXPECT_EQ(report.lines, (std::vector<std::string>{"info|Emptying folder|null", "error|EmptyFolder: invalid ptr"}));
}
