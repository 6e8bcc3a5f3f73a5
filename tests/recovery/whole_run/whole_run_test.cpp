// A whole recovery of real database files: every script of the output folder must be
// complete statement by statement and load as meant (no byte-order mark inside, as many
// values as columns, DATEFORMAT before the first date, program texts under their
// settings), the load files must be there, and every row the database holds must land
// in exactly one script.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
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

// Recovers a corpus file into a fresh target; the output folder, or empty.
fs::path RecoverInto(const fs::path& target, const std::string& file, int& result) {
  fs::remove_all(target);
  fs::create_directories(target);
  result = FileRecover(Corpus(file).c_str(), target.c_str(), "", nullptr, nullptr, 0, nullptr);
  for (const auto& e : fs::directory_iterator(target))
    if (e.is_directory() && e.path().filename().string().rfind("Recovered ", 0) == 0) return e.path();
  return fs::path();
}

// Every script of an output folder, checked as written; the problems as "file: line N: what".
std::vector<std::string> CheckFolderScripts(const fs::path& folder) {
  std::vector<std::string> problems;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".sql") continue;
    scriptcheck::Options options;
    // Extended properties are single calls without batch separators; a data file ends with
    // the totals comment and COMMIT after its last GO, which the load tools run at the end
    // of the file.
    options.require_go = name.rfind("data", 0) != 0 && name != "property.sql" && name != "corrupted.sql";
    // Rows kept for review end their value list at the damaged value.
    options.value_counts = name != "corrupted.sql";
    for (const std::string& problem : scriptcheck::CheckScriptFile(e.path().string(), options))
      problems.push_back(name + ": " + problem);
  }
  return problems;
}

class WholeRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(WholeRun, EveryScriptIsCompleteAndEveryRowLandsOnce) {
  const RunCase& c = GetParam();
  fs::path target = fs::temp_directory_path() / ("tlx_whole_run_" + std::to_string(::getpid()));
  int result = 0;
  const fs::path folder = RecoverInto(target, c.file, result);
  ASSERT_EQ(result, 0);
  ASSERT_FALSE(folder.empty());
  for (const std::string& problem : CheckFolderScripts(folder)) ADD_FAILURE() << problem;
  // The user types go in before the tables that use them.
  for (const char* list : {"scripts.txt", "commit.bat", "commit_trust.bat"}) {
    std::string order = scriptcheck::ReadScriptText((folder / list).string());
    for (char& ch : order) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    ASSERT_NE(order.find("types.sql"), std::string::npos) << list;
    EXPECT_LT(order.find("types.sql"), order.find("schema.sql")) << list;
  }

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

// Every data file of the corpus that is a database (the readers cover 2000 to 2022):
// whatever it holds, its scripts load as meant.
class EveryCorpusFile : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryCorpusFile, ScriptsLoadAsMeant) {
  fs::path target = fs::temp_directory_path() / ("tlx_corpus_run_" + std::to_string(::getpid()));
  int result = 0;
  const fs::path folder = RecoverInto(target, GetParam(), result);
  ASSERT_FALSE(folder.empty()) << "result " << result;
  for (const std::string& problem : CheckFolderScripts(folder)) ADD_FAILURE() << problem;
  fs::remove_all(target);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, EveryCorpusFile,
    ::testing::Values(
        "4114205__databites__App_Data_Database.mdf", "Admin-573__HotelSystem__App_Data_Database.mdf",
        "AgapeEurope__AgapeConnect1__App_Data_Database.mdf",
        "Apress__asp.net-1.1-solutions-toolkit__Apress.Toolkit__Chapter11__ReviewsDB_Data.MDF",
        "Apress__beg-sql-server-2005-express-db-apps-w-VB-express__SamplesForChapter03_Chapter03_"
        "RevisedScriptsFigures_Database_SP.mdf",
        "Apress__beg-sql-server-2005-express-db-apps-w-VB-express__SamplesForChapter04_Chapter04_Database_1.mdf",
        "Apress__beg-sql-server-2005-express-db-apps-w-VB-express__WinCh13_Chapter13_WinChap13_WinChap13_pubs.mdf",
        "Apress__beg-visual-web-programming-in-vb-.net__Code_Download__Db.rar!Db__Friends_Data.mdf",
        "Dirie__From-Database__Shafici.mdf", "HuynhnPoo__sql__sqlhhhhhh.zip__sqlhhhhhh_QLCHTL_DATA.mdf",
        "Java-NC-HKHTH__Quan_Ly_Quan_Cafe__CSDL.zip__CSDL_QuanLyQuanCafe.mdf",
        "a1exb1__Accounts__App_Data_Database1.mdf", "chyld__master-code-archive-2000-2010__code_G2_App_Data_GOT.mdf",
        "dkt147__Windowsform-application__WindowsFormsApp1_Database1.mdf", "edwardyi__rentHouse__App_Data_NORTHWND.MDF",
        "inat97__CSDLNC__QLSinhVien.mdf", "itsligo__sampledbs__Bookshop.mdf",
        "johndavedecano__tanghalangpasigenyo__App_Data_YnaresDatabase.mdf",
        "mikebrind__SessionShoppingCart__App_Data_NORTHWND.MDF", "mnmpradeep__Flea-Market__App_Data_Classifieds.mdf",
        "noenemy__Book-ASPNET-Bible-2nd-Edition__source__dbmaster__pdashop_Data.MDF",
        "soosinyi92__webshopinholland__64d74e0__App_Data_ASPNETDB.MDF",
        "soosinyi92__webshopinholland__App_Data_ASPNETDB.MDF"),
    [](const ::testing::TestParamInfo<const char*>& i) { return "file" + std::to_string(i.index); });

}  // namespace
