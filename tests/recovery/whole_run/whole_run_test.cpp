// A whole recovery of real database files: every script of the output folder must be
// complete statement by statement, the load files must be there, and every row the
// database holds must land in exactly one script.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/testkit/ScriptChecker.h"
#include "api/tlxdll.h"

namespace fs = std::filesystem;

namespace {

struct RunCase {
  const char* file;
  int rows;  // rows of the user tables, as the independent readings and install scripts count them
};

std::string Corpus(const std::string& name) { return std::string(TLX_CORPUS_DIR) + "/files/" + name; }

size_t CountInserts(const std::string& text) {
  size_t n = 0;
  // Statements start a line; "SET IDENTITY_INSERT [" does not count.
  for (size_t p = text.find("INSERT ["); p != std::string::npos; p = text.find("INSERT [", p + 1))
    if (p == 0 || text[p - 1] == '\n') ++n;
  return n;
}

class WholeRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(WholeRun, EveryScriptIsCompleteAndEveryRowLandsOnce) {
  const RunCase& c = GetParam();
  fs::path target = fs::temp_directory_path() / ("tlx_whole_run_" + std::to_string(::getpid()));
  fs::remove_all(target);
  fs::create_directories(target);
  ASSERT_EQ(FileRecover(Corpus(c.file).c_str(), target.c_str(), "", nullptr, nullptr, 0, nullptr), 0);

  fs::path folder;
  for (const auto& e : fs::directory_iterator(target))
    if (e.is_directory() && e.path().filename().string().rfind("Recovered ", 0) == 0) folder = e.path();
  ASSERT_FALSE(folder.empty());

  for (const char* name : {"schema.sql", "data0001.sql", "index.sql", "fkey.sql", "commit.bat",
                           "commit_trust.bat", "scripts.txt"})
    EXPECT_TRUE(fs::exists(folder / name)) << name;

  size_t inserts = 0;
  bool totals = false;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    // Rows with long binary or Unicode values go to the bulk-copy files, one line each.
    if (e.path().extension() == ".bcp") {
      const std::string rows = scriptcheck::ReadScriptText(e.path().string());
      for (size_t p = rows.find("\r\n"); p != std::string::npos; p = rows.find("\r\n", p + 2)) ++inserts;
      continue;
    }
    if (e.path().extension() != ".sql") continue;
    const std::string text = scriptcheck::ReadScriptText(e.path().string());
    scriptcheck::Options options;
    // Extended properties are single calls without batch separators; a data file ends with
    // the totals comment and COMMIT after its last GO, which the load tools run at the end
    // of the file.
    options.require_go = name.rfind("data", 0) != 0 && name != "property.sql" && name != "corrupted.sql";
    for (const std::string& problem : scriptcheck::CheckScript(text, options))
      ADD_FAILURE() << name << ": " << problem;
    if (name.rfind("data", 0) == 0 || name == "corrupted.sql" || name.find("_deleted.sql") != std::string::npos)
      inserts += CountInserts(text);
    if (text.find("Total recovered:") != std::string::npos) totals = true;
  }
  EXPECT_EQ(inserts, static_cast<size_t>(c.rows));
  EXPECT_TRUE(totals);
  fs::remove_all(target);
}

// Northwind as 2000, 2005 and 2008 wrote it and pubs as 2008 wrote it: the install scripts
// insert 3308 (Northwind) and 255 (pubs) rows; the 2005 copy holds one extra table of three
// rows.
INSTANTIATE_TEST_SUITE_P(
    Corpus, WholeRun,
    ::testing::Values(RunCase{"ahaoouba__sqldata__Data__northwnd.mdf", 3308},
                      RunCase{"itsligo__sampledbs__northwnd.mdf", 3308},
                      RunCase{"itsligo__sampledbs__pubs.mdf", 255},
                      RunCase{"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__SamplesForChapter11And12_"
                              "Samples_WebCh12.ZIP__Chapter12_WebCh12_App_Data_northwnd.mdf",
                              3311}),
    [](const ::testing::TestParamInfo<RunCase>& i) { return "file" + std::to_string(i.index); });

}  // namespace
