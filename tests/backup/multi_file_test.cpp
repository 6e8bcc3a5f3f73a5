// A backup of a database whose data lies in two files: the reader writes one image per
// file id, and the run must read the secondary file's image by its id, not look for the
// file under its catalog name beside the primary image (where it never is).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backup/tlx_backup_recovery.h"
#include "format/PageFormat.h"
#include "tests/backup/BackupFixtures.h"
#include "tests/testkit/RecoveredOutput.h"

using backupfix::Bytes;

namespace {

constexpr size_t kPage = 8192;

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A byte that torn-page detection keeps in the page header rather than in place.
bool SectorEnd(size_t offset_in_page) { return offset_in_page % 512 >= 510; }

using TableRows = std::map<std::string, std::multiset<std::map<std::string, std::string>>>;

TableRows RowsOf(const lvtruth::RecoveredOutput& out) {
  TableRows rows;
  for (const auto& [table, list] : out.rows)
    for (const lvtruth::OutputRow& r : list) rows[table].insert(r.values);
  return rows;
}

struct Composed {
  Bytes backup;
  size_t moved_pages = 0;
  size_t moved_slots = 0;
};

// The 2005 Northwind backup made into that of a database of two files: the catalog's
// entry of the log file becomes data file 3, and the data pages of the largest user
// table name file 3 in their headers (their chain pointers too), as the server writes
// pages of a table placed in a second file. The pages stay in the data stream, where a
// backup of two files holds the pages of both. Without `listed` the catalog keeps its
// entries as they were, as if file 3's row had been lost.
Composed TwoFileBackup(bool listed_in_catalog) {
  Composed c;
  c.backup = backupfix::ReadFile(backupfix::Corpus("2692667768__fifth__Northwind.bak"));
  const std::vector<backupfix::DataStream> streams = backupfix::DataStreams(c.backup);
  std::vector<uint8_t*> pages;
  for (const backupfix::DataStream& s : streams)
    for (uint64_t k = 0; k < s.pages; ++k) {
      uint8_t* p = c.backup.data() + s.first_page + k * kPage;
      if (p[0] == 1) pages.push_back(p);
    }
  // The user table with the most data pages.
  std::map<std::pair<uint32_t, uint16_t>, size_t> per_unit;
  for (const uint8_t* p : pages) {
    const uint32_t object = U32(p + 24);
    const uint16_t index = U16(p + 6);
    if (p[1] == 1 && U16(p + 36) == 1 && (index == 256 || (index == 0 && object > 99))) ++per_unit[{object, index}];
  }
  std::pair<uint32_t, uint16_t> unit{};
  size_t most = 0;
  for (const auto& [u, n] : per_unit)
    if (n > most) {
      most = n;
      unit = u;
    }
  // An extent belongs to one file: the table's pages in extents of its own move, those
  // in extents shared with other objects stay in file 1.
  auto of_unit = [&](const uint8_t* p) { return p[1] == 1 && U32(p + 24) == unit.first && U16(p + 6) == unit.second; };
  std::map<uint32_t, std::pair<int, int>> extents;   // extent -> pages of the table, all pages
  for (const uint8_t* p : pages) {
    if (U16(p + 36) != 1) continue;
    auto& e = extents[U32(p + 32) / 8];
    e.first += of_unit(p) ? 1 : 0;
    ++e.second;
  }
  std::set<uint32_t> moved;
  for (const uint8_t* p : pages) {
    const auto& e = extents[U32(p + 32) / 8];
    if (of_unit(p) && U16(p + 36) == 1 && e.first == 8 && e.second == 8) moved.insert(U32(p + 32));
  }
  bool listed = false;
  for (uint8_t* p : pages) {
    bool changed = false;
    const size_t base = static_cast<size_t>(p - c.backup.data());
    if (of_unit(p)) {
      for (size_t link : {8u, 16u})   // previous and next page of the chain
        if (U16(p + link + 4) == 1 && moved.count(U32(p + link)) != 0) {
          backupfix::Put16(c.backup, base + link + 4, 3);
          changed = true;
        }
      if (U16(p + 36) == 1 && moved.count(U32(p + 32)) != 0) {
        backupfix::Put16(c.backup, base + 36, 3);
        ++c.moved_pages;
        c.moved_slots += U16(p + 22);
        changed = true;
      }
    }
    // The sysfiles1 page: the log file's entry becomes a data file with id 3.
    if (listed_in_catalog && p[1] == 1 && (U16(p + 4) & 0x02) != 0 && U16(p + 14) == 786) {
      const uint16_t slots = U16(p + 22);
      uint32_t data_status = 0;
      for (uint16_t s = 0; s < slots && s < 8; ++s) {
        const size_t o = U16(p + kPage - 2 * (s + 1u));
        if (o + 786 > kPage) continue;
        if (U16(p + o + 8) == 1) data_status = U32(p + o + 4);
      }
      for (uint16_t s = 0; s < slots && s < 8; ++s) {
        const size_t o = U16(p + kPage - 2 * (s + 1u));
        if (o + 786 > kPage || U16(p + o + 8) != 2) continue;
        for (size_t k = o + 4; k < o + 10; ++k) EXPECT_FALSE(SectorEnd(k));
        const size_t at = base + o;
        backupfix::Put32(c.backup, at + 4, data_status);
        backupfix::Put16(c.backup, at + 8, 3);
        listed = true;
        changed = true;
      }
    }
    if (changed && (p[5] & 0x02) != 0) {
      const uint32_t sum = PageChecksum(p);
      backupfix::Put32(c.backup, base + 60, sum);
    }
  }
  EXPECT_EQ(listed, listed_in_catalog) << "no catalog entry of the log file found";
  return c;
}

TableRows RecoverBackup(const std::string& path, int& result) {
  lvtruth::KeptRecovery run(path);
  result = run.result;
  EXPECT_EQ(run.databases.size(), 1u);
  lvtruth::RecoveredOutput out;
  if (!run.databases.empty()) lvtruth::ReadOutputFolder(run.databases[0], out);
  return RowsOf(out);
}

}  // namespace

// The reader's images: the secondary file's pages go to the image of file 3, at their
// own page numbers.
TEST(BackupOfTwoFiles, SecondaryPagesGetAnImageOfTheirOwn) {
  const Composed c = TwoFileBackup(true);
  ASSERT_GT(c.moved_pages, 1u);
  const std::string path = backupfix::ScratchPath("two_files_images.bak");
  backupfix::WriteFile(path, c.backup);
  tlx_backup_recovery reader(path);
  ASSERT_GT(reader.search_dblk(true, nullptr).blocks, 0);
  FileMap map;
  ASSERT_TRUE(reader.first(map));
  ASSERT_EQ(map.count(""), 1u);
  ASSERT_EQ(map.count("file 3"), 1u);
  const std::map<uint32_t, Bytes> secondary = backupfix::ImagePages(map.at("file 3"));
  for (const auto& e : map) std::remove(e.second.c_str());
  std::remove(path.c_str());
  EXPECT_EQ(secondary.size(), c.moved_pages);
  for (const auto& [number, bytes] : secondary) {
    EXPECT_EQ(U32(bytes.data() + 32), number);
    EXPECT_EQ(U16(bytes.data() + 36), 3) << "page " << number;
  }
}

// The whole run: every table's rows equal those of the backup as it was, the rows on the
// pages of file 3 among them.
TEST(BackupOfTwoFiles, RowsOfTheSecondaryFileComeBack) {
  const std::string plain_path = backupfix::ScratchPath("one_file.bak");
  backupfix::WriteFile(plain_path, backupfix::ReadFile(backupfix::Corpus("2692667768__fifth__Northwind.bak")));
  int plain_result = -1;
  const TableRows plain = RecoverBackup(plain_path, plain_result);
  std::remove(plain_path.c_str());
  ASSERT_EQ(plain_result, 0);

  for (bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "file 3 in the catalog's list" : "file 3's catalog row lost");
    const Composed c = TwoFileBackup(listed);
    ASSERT_GT(c.moved_pages, 1u);
    ASSERT_GT(c.moved_slots, 100u);
    const std::string path = backupfix::ScratchPath("two_files.bak");
    backupfix::WriteFile(path, c.backup);
    int result = -1;
    const TableRows two = RecoverBackup(path, result);
    std::remove(path.c_str());
    EXPECT_EQ(result, 0);

    size_t rows = 0, rows_plain = 0;
    for (const auto& [t, r] : two) rows += r.size();
    for (const auto& [t, r] : plain) rows_plain += r.size();
    std::printf("[ figures  ] two-file backup%s: %zu pages (%zu slots) in file 3, %zu of %zu rows\n",
                listed ? "" : " without file 3 in the catalog", c.moved_pages, c.moved_slots, rows, rows_plain);
    EXPECT_EQ(rows_plain, 3308u);
    EXPECT_EQ(rows, rows_plain);
    for (const auto& [table, list] : plain) {
      const auto it = two.find(table);
      ASSERT_NE(it, two.end()) << table;
      EXPECT_TRUE(it->second == list) << table << ": " << it->second.size() << " rows, " << list.size() << " wanted";
    }
  }
}
