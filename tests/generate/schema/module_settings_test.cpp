// Views, procedures, functions and triggers of real files are written under the
// QUOTED_IDENTIFIER and ANSI_NULLS settings they were created with.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "generate/SchemaScripts.h"
#include "tests/output/output_fixture.h"
#include "tests/testkit/CatalogCompare.h"
#include "tests/testkit/ScriptChecker.h"

namespace {

std::string Corpus(const std::string& file) { return std::string(TLX_CORPUS_DIR) + "/files/" + file; }

struct Case {
  const char* file;
  const char* script;      // sp.sql or view.sql
  const char* object;      // as its CREATE statement names it
  const char* settings;    // the two SET lines written before it
};

const char* const kOnOn = "SET QUOTED_IDENTIFIER ON\nSET ANSI_NULLS ON\n";
const char* const kOffOn = "SET QUOTED_IDENTIFIER OFF\nSET ANSI_NULLS ON\n";

const Case kCases[] = {
    // Northwind's install script sets QUOTED_IDENTIFIER on, and this procedure's text uses
    // "..." names that load only under it: as 2000, 2005 and 2008 keep it.
    {"ahaoouba__sqldata__Data__northwnd.mdf", "sp.sql", "Ten Most Expensive Products", kOnOn},
    {"edwardyi__rentHouse__App_Data_NORTHWND.MDF", "sp.sql", "Ten Most Expensive Products", kOnOn},
    {"itsligo__sampledbs__northwnd.mdf", "sp.sql", "Ten Most Expensive Products", kOnOn},
    {"itsligo__sampledbs__northwnd.mdf", "view.sql", "Invoices", kOnOn},
    // The ASP.NET application services scripts run with QUOTED_IDENTIFIER OFF and
    // ANSI_NULLS ON.
    {"soosinyi92__webshopinholland__App_Data_ASPNETDB.MDF", "sp.sql", "aspnet_Users_CreateUser", kOffOn},
    {"soosinyi92__webshopinholland__App_Data_ASPNETDB.MDF", "view.sql", "vw_aspnet_Users", kOffOn},
    // A 2000 file whose procedures were made under differing settings: each keeps its own.
    {"Apress__asp.net-1.1-solutions-toolkit__Apress.Toolkit__Chapter11__ReviewsDB_Data.MDF", "sp.sql",
     "spInsertReview", kOnOn},
    {"Apress__asp.net-1.1-solutions-toolkit__Apress.Toolkit__Chapter11__ReviewsDB_Data.MDF", "sp.sql",
     "spGetReviews", kOffOn},
    {"Apress__asp.net-1.1-solutions-toolkit__Apress.Toolkit__Chapter11__ReviewsDB_Data.MDF", "sp.sql",
     "spGetAverage", "SET QUOTED_IDENTIFIER OFF\nSET ANSI_NULLS OFF\n"},
};

// The schema scripts of a corpus file: script name -> text.
std::string Script(const std::string& file, const std::string& script) {
  fixture::OpenedCatalog cat;
  if (!fixture::OpenCatalog(Corpus(file), cat)) return std::string();
  outtest::ScratchFolder folder;
  ScriptOutput out;
  out.BeginRun(folder.path(), false);
  if (out.OpenSQL(folder.path(), 0) != 0) return std::string();
  RecoveryCounters counters;
  schema::Hooks h;
  MDFParser* reader = cat.reader.get();
  h.type_name = [reader](int id) { return reader->TypeName(id); };
  h.read_page = [reader](uint32_t page, uint8_t* buffer) { return reader->ReadPageByNumber(page, buffer); };
  schema::SchemaGenerator generator(cat.tables, out, counters, cat.version, h);
  generator.Run();
  out.CloseSQL(0);
  out.CloseAll();
  return scriptcheck::ReadScriptText(folder / script);
}

class ModuleSettings : public ::testing::TestWithParam<Case> {};

TEST_P(ModuleSettings, ObjectWrittenUnderItsOwnSettings) {
  const Case& c = GetParam();
  const std::string text = Script(c.file, c.script);
  ASSERT_FALSE(text.empty()) << c.file;
  // The SET batches since the previous program text, up to the object's CREATE batch.
  std::string settings;
  bool found = false;
  for (const std::string& batch : scriptcheck::SplitBatches(text)) {
    const std::string b = scriptcheck::Trim(batch);
    if (b.rfind("SET ", 0) == 0) {
      settings += b + "\n";
      continue;
    }
    // The object's own CREATE line names it (others may name it in their bodies).
    std::string lower = b;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const size_t create = lower.find("create");
    const std::string line = create == std::string::npos ? "" : b.substr(create, b.find('\n', create) - create);
    if (line.find(c.object) != std::string::npos) {
      found = true;
      break;
    }
    settings.clear();
  }
  ASSERT_TRUE(found) << c.object;
  EXPECT_EQ(settings, c.settings) << c.object;
}

INSTANTIATE_TEST_SUITE_P(Corpus, ModuleSettings, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return "case" + std::to_string(i.index); });

}  // namespace
