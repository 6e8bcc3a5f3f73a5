// Real files that are not damaged: every value of every user table is located and
// rendered without a damaged result, except values that lie outside the row and wait
// for large-object reading.
#include <gtest/gtest.h>

#include <string>

#include "tests/testkit/CorpusRows.h"

namespace {

class UndamagedFile : public testing::TestWithParam<const char*> {};

TEST_P(UndamagedFile, NoValueIsDamaged) {
  corpus_rows::Database db;
  ASSERT_TRUE(db.Open(corpus_rows::CorpusPath("files", GetParam())));
  long rows = 0;
  for (const Sysobject& o : db.tables.objects) {
    if (o.kind != OK_TABLE) continue;
    SCOPED_TRACE(o.name);
    const corpus_rows::TableRows got = db.Read(o.name);
    rows += static_cast<long>(got.rows.size());
    for (const corpus_rows::Row& r : got.rows) {
      for (size_t i = 0; i < r.size(); ++i) {
        const bool pending = got.lengths[i] == -1 && r[i].rfind("?:damaged -4", 0) == 0;
        EXPECT_TRUE(r[i].rfind("?:", 0) != 0 || pending) << got.columns[i] << ": " << r[i];
      }
    }
  }
  EXPECT_GT(rows, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, UndamagedFile,
    testing::Values("Apress__asp.net-1.1-solutions-toolkit__Apress.Toolkit__Chapter11__ReviewsDB_Data.MDF",
                    "noenemy__Book-ASPNET-Bible-2nd-Edition__source__dbmaster__pdashop_Data.MDF",
                    "Apress__beg-visual-web-programming-in-vb-.net__Code_Download__Db.rar!Db__Friends_Data.mdf",
                    "Apress__beg-sql-server-2005-express-db-apps-w-VB-express__WinCh13_Chapter13_WinChap13_"
                    "WinChap13_pubs.mdf",
                    "chyld__master-code-archive-2000-2010__code_G2_App_Data_GOT.mdf"),
    [](const testing::TestParamInfo<const char*>& info) { return "file" + std::to_string(info.index); });

}  // namespace
