// The catalog's list of database files comes from the sysfiles1 page, which every server
// writes with the flag bits 0x0206. Without it the further files of a set, and their
// rows, would never be read.
#include <gtest/gtest.h>

#include <string>

#include "tests/testkit/CatalogCompare.h"

namespace {

struct FileListCase {
  const char* file;
  const char* primary;  // physical name of file 1 without its folder
};

class CatalogFileList : public ::testing::TestWithParam<FileListCase> {};

TEST_P(CatalogFileList, ListsThePrimaryDataFileWithoutPadding) {
  fixture::OpenedCatalog cat;
  ASSERT_TRUE(fixture::OpenCatalog(std::string(TLX_CORPUS_DIR) + "/files/" + GetParam().file, cat));
  ASSERT_EQ(cat.tables.files.size(), 1u);  // the log file is left out
  EXPECT_EQ(cat.tables.files[0].fileid, 1);
  EXPECT_EQ(cat.tables.files[0].name, GetParam().primary);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, CatalogFileList,
    ::testing::Values(FileListCase{"ahaoouba__sqldata__Data__northwnd.mdf", "northwnd.mdf"},
                      FileListCase{"chyld__master-code-archive-2000-2010__code_G2_App_Data_GOT.mdf", "GOT.mdf"},
                      FileListCase{"itsligo__sampledbs__pubs.mdf", "pubs.mdf"},
                      FileListCase{"a1exb1__Accounts__App_Data_Database1.mdf", "Database1.mdf"}),
    [](const ::testing::TestParamInfo<FileListCase>& i) { return "file" + std::to_string(i.index); });

}  // namespace
