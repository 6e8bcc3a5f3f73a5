// Real 2005 and later files that are not damaged: every large and max-type value of
// every table reads whole (none comes back damaged), whether or not a script or a
// second reading says what it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rows/large_objects2005/large_rows.h"

namespace {

using corpus_rows::Row;

struct SoundFile {
  const char* file;
  size_t values;   // large values that are not NULL in the file's tables
};

class SoundLargeValues2005 : public testing::TestWithParam<SoundFile> {};
void PrintTo(const SoundFile& f, std::ostream* os) { *os << f.file; }

TEST_P(SoundLargeValues2005, EveryValueReadsWhole) {
  const SoundFile& sf = GetParam();
  corpus_rows::Database db;
  ASSERT_TRUE(db.Open(corpus_rows::CorpusPath("files", sf.file)));
  size_t present = 0;
  for (const Sysobject& t : db.tables.objects) {
    if (t.kind != OK_TABLE) continue;
    SCOPED_TRACE(t.name);
    long damaged = -1;
    const corpus_rows::TableRows got = large_rows::ReadWithLarge(db, t.name, {}, &damaged);
    long unplaced = 0;
    for (size_t i = 0; i < got.columns.size(); ++i)
      for (const Row& r : got.rows) {
        if (!got.placed[i]) {
          unplaced += r[i] != "NULL";
          continue;
        }
        EXPECT_EQ(r[i].rfind("?:", 0), std::string::npos) << got.columns[i] << ": " << r[i].substr(0, 80);
        present += r[i] != "NULL";
      }
    EXPECT_EQ(damaged, unplaced);
  }
  EXPECT_EQ(present, sf.values);
}

const SoundFile kFiles[] = {
    {"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__SamplesForChapter11And12_Samples_WebCh12.ZIP__"
     "Chapter12_WebCh12_App_Data_northwnd.mdf", 39},
    {"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__WinCh13_Chapter13_WinChap13_WinChap13_pubs.mdf", 16},
    {"chyld__master-code-archive-2000-2010__code_G2_App_Data_GOT.mdf", 1},
    {"edwardyi__rentHouse__App_Data_NORTHWND.MDF", 39},
    {"itsligo__sampledbs__northwnd.mdf", 39},
    {"itsligo__sampledbs__pubs.mdf", 16},
    {"mikebrind__SessionShoppingCart__App_Data_NORTHWND.MDF", 39},
    {"soosinyi92__webshopinholland__App_Data_ASPNETDB.MDF", 134},
    {"inat97__CSDLNC__QLSinhVien.mdf", 1},
};

std::string FileName(const testing::TestParamInfo<SoundFile>& info) {
  std::string s = std::string(info.param.file).substr(0, 24) + "_" + std::to_string(info.index);
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Corpus, SoundLargeValues2005, testing::ValuesIn(kFiles), FileName);

}  // namespace
