// Real pages with bytes destroyed at random: the reader must neither crash nor read
// outside its pages, and must still hand back a catalog (AddressSanitizer watches).
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "reader/MDFParser70.h"
#include "tests/testkit/CatalogCompare.h"
#include "tests/testkit/LogCapture.h"
#include "tools/pagebuilder/PageBuilder.h"

namespace {

fixture::Bytes ReadFile(const std::string& path, size_t max_bytes) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string s = ss.str().substr(0, max_bytes);
  return fixture::Bytes(s.begin(), s.end());
}

}  // namespace

TEST(DamagedFileTest, RandomlyDamagedNorthwindPagesAreSurvived) {
  const fixture::Bytes original =
      ReadFile(std::string(TLX_CORPUS_DIR) + "/files/ahaoouba__sqldata__Data__northwnd.mdf", 416 * 8192);
  ASSERT_EQ(original.size(), 416u * 8192u);
  std::mt19937 rng(20261215);
  for (int round = 0; round < 10; ++round) {
    fixture::Bytes damaged = original;
    // Keep pages 0 and 9 so the file is still taken for a 2000 database.
    const int hits = 200 + round * 300;
    for (int i = 0; i < hits; ++i) {
      const size_t page = 10 + rng() % 406;
      // Half of the hits go to the header and slot array, where damage hurts most.
      size_t at;
      switch (rng() % 4) {
        case 0: at = rng() % 96; break;
        case 1: at = 8192 - 1 - rng() % 200; break;
        default: at = rng() % 8192; break;
      }
      damaged[page * 8192 + at] = static_cast<uint8_t>(rng());
    }
    fixture::TempFile f(damaged);
    fixture::OpenedCatalog cat;
    ASSERT_TRUE(fixture::OpenCatalog(f.path(), cat)) << round;
    EXPECT_EQ(cat.version, SV_2000);
    EXPECT_TRUE(cat.prepare == 0 || (cat.prepare <= -10 && cat.prepare >= -17)) << cat.prepare;
    EXPECT_NE(cat.alloc, AssemblyResult::kNoMemory);
    size_t rows_seen = 0;
    for (const auto& tc : cat.tables.table_columns) {
      EXPECT_GE(tc.first, 0);
      EXPECT_LE(static_cast<size_t>(tc.first + tc.count), cat.tables.columns.size());
      std::vector<RecInfo> rows;
      cat.reader->GetTableRows(tc.id, rows);
      for (const auto& r : rows) {
        EXPECT_GE(r.offset, 96);
        EXPECT_LE(r.offset + r.length, 8192);
      }
      rows_seen += rows.size();
    }
    // Something of the database survives light damage.
    if (round == 0) {
      EXPECT_GT(rows_seen, 1000u);
    }
  }
}
