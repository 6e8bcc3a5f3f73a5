// Backup sets and repeated extents: several sets in one file each become a database of their
// own or a report line, and the second data block of 2019 and later is merged into the same
// database with the newer copy of each page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backup/tlx_backup_recovery.h"
#include "support/LibraryState.h"
#include "tests/backup/BackupFixtures.h"
#include "tests/testkit/RecoveredOutput.h"

using backupfix::Bytes;

namespace {

constexpr size_t kPage = 8192;

bool Contains(const std::vector<std::string>& lines, const std::string& what) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(what) != std::string::npos; });
}

// The 2005 Northwind backup followed by a second copy of itself as a later backup set, its
// SSET made set 2 with the given attributes.
Bytes TwoSets(uint32_t second_attributes) {
  const Bytes one = backupfix::ReadFile(backupfix::Corpus("2692667768__fifth__Northwind.bak"));
  Bytes both = one;
  const size_t sset = backupfix::SetStarts(one).at(0);
  Bytes second = one;
  backupfix::Put32(second, sset + 52, second_attributes);
  backupfix::Put16(second, sset + 62, 2);
  both.insert(both.end(), second.begin(), second.end());
  return both;
}

}  // namespace

TEST(BackupSets, EveryFullSetIsADatabaseOfItsOwn) {
  const std::string path = backupfix::ScratchPath("two_full_sets.bak");
  backupfix::WriteFile(path, TwoSets(0x4));
  {
    lvtruth::KeptRecovery run(path);
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.databases.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      const Bytes note = backupfix::ReadFile(run.databases[i] + "/backup_set.txt");
      EXPECT_NE(std::string(note.begin(), note.end()).find("Backup set " + std::to_string(i + 1) + " "), std::string::npos);
      lvtruth::RecoveredOutput out;
      lvtruth::ReadOutputFolder(run.databases[i], out);
      size_t rows = 0;
      for (const auto& [t, r] : out.rows) rows += r.size();
      EXPECT_EQ(rows, 3308u) << i;
    }
    EXPECT_TRUE(Contains(run.texts, "Backed up database #1: Backup set 2"));
  }
  std::remove(path.c_str());
}

TEST(BackupSets, DifferentialSetIsReportedWithoutAFolder) {
  const std::string path = backupfix::ScratchPath("full_and_differential.bak");
  backupfix::WriteFile(path, TwoSets(0x8));
  {
    lvtruth::KeptRecovery run(path);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.databases.size(), 1u);
    EXPECT_EQ(run.subfolders.size(), 1u);
    EXPECT_TRUE(Contains(run.texts, "Backup set 2, written 2011-09-17 13:29:56: a differential backup"));
  }
  std::remove(path.c_str());
}

TEST(BackupSets, SetWithoutDatabasePagesIsReportedAsALogBackup) {
  // The second set loses its data block and stream: what is left is the log tail.
  Bytes file = TwoSets(0x4);
  const size_t half = file.size() / 2;
  const size_t msda = half + 5632;
  const backupfix::DataStream s = backupfix::DataStreams(Bytes(file.begin() + half, file.end())).at(0);
  std::fill(file.begin() + msda, file.begin() + half + s.first_page + s.pages * kPage, 0);
  const std::string path = backupfix::ScratchPath("full_and_log.bak");
  backupfix::WriteFile(path, file);
  {
    lvtruth::KeptRecovery run(path);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.databases.size(), 1u);
    EXPECT_TRUE(Contains(run.texts, "Backup set 2, written 2011-09-17 13:29:56: a log backup, holds no database pages"));
  }
  std::remove(path.c_str());
}

// The 2022 stripe repeats extent 1 in its second data block; that copy of the boot page is
// the newer one and is the one in the image.
TEST(BackupSets, SecondDataBlockGivesTheNewerCopyOfARepeatedPage) {
  const std::string path = backupfix::Corpus("HuyCoder25092003__QuanLyMyPham__Database.bak");
  const Bytes file = backupfix::ReadFile(path);
  const std::vector<backupfix::DataStream> streams = backupfix::DataStreams(file);
  ASSERT_EQ(streams.size(), 2u);
  const uint8_t* first_copy = nullptr;
  const uint8_t* second_copy = nullptr;
  for (size_t i = 0; i < 2; ++i)
    for (uint64_t k = 0; k < streams[i].pages; ++k) {
      const uint8_t* p = file.data() + streams[i].first_page + k * kPage;
      if (p[0] == 1 && p[32] == 9 && p[33] == 0 && p[34] == 0 && p[35] == 0) (i == 0 ? first_copy : second_copy) = p;
    }
  ASSERT_NE(first_copy, nullptr);
  ASSERT_NE(second_copy, nullptr);
  ASSERT_NE(Bytes(first_copy, first_copy + kPage), Bytes(second_copy, second_copy + kPage));

  tlx_backup_recovery reader(path);
  ASSERT_GT(reader.search_dblk(true, nullptr).blocks, 0);
  FileMap map;
  ASSERT_TRUE(reader.first(map));
  const auto pages = backupfix::ImagePages(map.at(""));
  for (const auto& e : map) std::remove(e.second.c_str());
  ASSERT_TRUE(pages.count(9));
  EXPECT_EQ(pages.at(9), Bytes(second_copy, second_copy + kPage));
  FileMap none;
  EXPECT_FALSE(reader.next(none));                // never a second database
}

// The stop flag ends the scan and the extraction; no database comes out.
TEST(BackupSets, StopFlagEndsTheScan) {
  volatile uint8_t stop = 1;
  tlx::SetStopFlagPointer(&stop);
  tlx_backup_recovery reader(backupfix::Corpus("2692667768__fifth__Northwind.bak"));
  const ScanResult found = reader.search_dblk(true, nullptr);
  FileMap map;
  const bool first = reader.first(map);
  static volatile uint8_t zero = 0;
  tlx::SetStopFlagPointer(&zero);
  EXPECT_EQ(found.end, ScanEnd::kInterrupted);
  EXPECT_TRUE(found.stopped);
  EXPECT_EQ(found.Code(), -3);
  EXPECT_FALSE(first);
  EXPECT_TRUE(map.empty());
}
