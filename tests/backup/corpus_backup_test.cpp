// Every backup of the corpus: the databases inside are found, each recovered into its own
// folder, and their rows equal those the same recovery gives on the database image built
// with every page at its own place. Striped and compressed backups say so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "backup/tlx_backup_recovery.h"
#include "tests/backup/BackupFixtures.h"
#include "tests/testkit/RecoveredOutput.h"
#include "tests/testkit/TruthRows.h"

using backupfix::Bytes;
using lvtruth::KeptRecovery;
using lvtruth::RecoveredOutput;

namespace {

// Rows by table, each row its values joined in column order.
using Rows = std::map<std::string, std::multiset<std::string>>;

// Tables recovered without their catalog are named by object id in a backup's run and by
// the order they are found in a forced version's run: those are compared by their rows
// alone, the others by name.
bool Guessed(const std::string& table) { return table.rfind("table_", 0) == 0; }

// A guessed column takes its real name from the catalog's column index where the
// version's rowset columns place it, which a forced version may not read: the rows of a
// guessed table are compared by their values alone.
Rows RowsOf(const RecoveredOutput& out) {
  Rows rows;
  for (const auto& [table, list] : out.rows)
    for (const auto& r : list) {
      std::vector<std::string> parts;
      for (const auto& [column, value] : r.values) parts.push_back((Guessed(table) ? "" : column + "=") + value);
      if (Guessed(table)) std::sort(parts.begin(), parts.end());
      std::string line;
      for (const std::string& p : parts) line += p + "\x1f";
      rows[table].insert(line);
    }
  return rows;
}

struct ByContent {
  Rows named;
  std::multiset<std::multiset<std::string>> guessed;
  std::map<std::string, size_t> damaged_named;
  size_t damaged_guessed = 0;
  bool operator==(const ByContent&) const = default;
};

ByContent Comparable(const Rows& rows, const std::map<std::string, size_t>& damaged) {
  ByContent c;
  for (const auto& [table, list] : rows)
    if (Guessed(table)) c.guessed.insert(list);
    else c.named[table] = list;
  for (const auto& [table, n] : damaged)
    if (Guessed(table)) c.damaged_guessed += n;
    else c.damaged_named[table] = n;
  return c;
}

size_t Count(const Rows& rows) {
  size_t n = 0;
  for (const auto& [t, r] : rows) n += r.size();
  return n;
}

bool Contains(const std::vector<std::string>& lines, const std::string& what) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(what) != std::string::npos; });
}

// The rows of the database image built from set `set`'s pages at their own place.
RecoveredOutput ImageRows(const Bytes& backup, size_t set, int* result) {
  const std::string image = backupfix::ScratchPath("reference_" + std::to_string(set) + ".mdf");
  backupfix::WriteImage(image, backupfix::PagesAtOwnPlace(backup, backupfix::StreamsOfSet(backup, set)), 1);
  RecoveredOutput out;
  {
    KeptRecovery run(image);
    *result = run.result;
    // An image without its boot page is recovered by a forced version, in a folder of
    // its own: the one holding the load list.
    std::string folder = run.folder;
    if (!folder.empty() && !plat::FileExists(plat::JoinPath(folder, "scripts.txt")))
      for (const std::string& sub : plat::ListFolder(folder))
        if (plat::FileExists(plat::JoinPath(plat::JoinPath(folder, sub), "scripts.txt"))) {
          folder = plat::JoinPath(folder, sub);
          break;
        }
    if (!folder.empty()) lvtruth::ReadOutputFolder(folder, out);
  }
  std::remove(image.c_str());
  return out;
}

struct BackupCase {
  const char* file;
  int result;
  size_t databases;
  const char* says;   // a line the run must report ("" none)
};

std::ostream& operator<<(std::ostream& os, const BackupCase& c) { return os << c.file; }

class CorpusBackup : public ::testing::TestWithParam<BackupCase> {};

}  // namespace

TEST_P(CorpusBackup, EveryDatabaseFoundWithTheRowsOfItsImage) {
  const BackupCase& c = GetParam();
  const std::string path = backupfix::Corpus(c.file);
  KeptRecovery run(path);
  EXPECT_EQ(run.result, c.result);
  ASSERT_FALSE(run.folder.empty());
  // A backup never goes to the forced versions: they would take its pages for a
  // database of their own.
  for (const std::string& sub : run.subfolders) EXPECT_EQ(sub.rfind("SQL_", 0), std::string::npos) << sub;
  EXPECT_EQ(run.databases.size(), c.databases);
  if (*c.says) {
    EXPECT_TRUE(Contains(run.texts, c.says)) << c.says;
  }

  const Bytes backup = backupfix::ReadFile(path);
  for (size_t i = 0; i < run.databases.size(); ++i) {
    SCOPED_TRACE("database " + std::to_string(i));
    const Bytes note = backupfix::ReadFile(run.databases[i] + "/backup_set.txt");
    EXPECT_NE(std::string(note.begin(), note.end()).find("Backup set " + std::to_string(i + 1)), std::string::npos);
    RecoveredOutput got;
    lvtruth::ReadOutputFolder(run.databases[i], got);
    EXPECT_TRUE(got.problems.empty()) << got.problems.front();
    int image_result = 0;
    const RecoveredOutput want = ImageRows(backup, i, &image_result);
    const Rows have_rows = RowsOf(got), want_rows = RowsOf(want);
    EXPECT_EQ(Count(have_rows), Count(want_rows));
    EXPECT_TRUE(Comparable(have_rows, got.damaged) == Comparable(want_rows, want.damaged));
    if (c.result == 0) {
      EXPECT_GT(Count(have_rows), 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, CorpusBackup,
    ::testing::Values(
        BackupCase{"2692667768__fifth__Northwind.bak", 0, 1, ""},
        BackupCase{"Ankitkumar-Singh__Prerna-Chachare-Final-MVC-Test__Database.bak", 0, 1, ""},
        BackupCase{"Apress__developing-.net-enterprise-apps__Source_Code_Part_III__Database_Backup__IssueTracker", 0, 1, ""},
        BackupCase{"CConocimientos__Northwind__Northwind.bak", -23, 1, "stripe 1 of 2: partial"},
        BackupCase{"DarkDipper__Library-Management__QuanLyThuVien.bak", 0, 1, ""},
        BackupCase{"Ettee__LTCSDL_TH71_Nhom7__QLBH.bak", 0, 1, ""},
        BackupCase{"HacTanCo__SQL__Backup_and_Scrip_QuanLyThuVien.bak", 0, 1, ""},
        BackupCase{"HacTanCo__SQL__Backup_and_Scrip_ThuTuc.bak", 0, 1, ""},
        BackupCase{"HuyCoder25092003__QuanLyMyPham__Database.bak", -23, 1, "stripe 2 of 2: partial"},
        BackupCase{"HuynhnPoo__sql__QLBH.bak", 0, 1, ""},
        BackupCase{"UGR95__Base-de-datos__pubs.bak", 0, 1, ""},
        BackupCase{"ahmed-essawy__WCF-CRUD-Project__Database.bak", 0, 1, ""},
        BackupCase{"andrei0200__Inventory_management__26b07df__Database.bak", 0, 1, ""},
        BackupCase{"gabrujo__WebDevelopment__StudentDB2017.bak", 0, 1, ""},
        BackupCase{"microsoft__sql-server-samples__samples_extensibility_TutorialDB.bak", -3, 0, "compressed"},
        BackupCase{"mikhailtarrasov__SalesReport__Northwind.bak", 0, 1, ""},
        BackupCase{"ngocmai-26__QSuanhopmanager-__QLCH.bak", -23, 2, "stripe 1 of 2: partial"},
        BackupCase{"ngocmai-26__QSuanhopmanager-__db.bak", -23, 1, "stripe 2 of 2: partial"},
        BackupCase{"sankaranarayanan__BI__nortwindsql.bak", -23, 1, "stripe 2 of 2: partial"},
        BackupCase{"truonghai1302__StudentManagement__QLSV.bak", 0, 1, ""}),
    [](const ::testing::TestParamInfo<BackupCase>& i) {
      std::string n = i.param.file;
      n = n.substr(0, n.find("__"));
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n + "_" + std::to_string(i.index);
    });

// Data scripts write dates as day-first strings (SET DATEFORMAT dmy): "s:dd/mm/yyyy
// hh:mm:ss.mmm" is the date "d:yyyy-mm-dd hh:mm:ss.mmm".
std::string DayFirstDate(const std::string& v) {
  if (v.size() != 25 || v.compare(0, 2, "s:") != 0 || v[4] != '/' || v[7] != '/') return v;
  return "d:" + v.substr(8, 4) + "-" + v.substr(5, 2) + "-" + v.substr(2, 2) + v.substr(12);
}

// The 2005 Northwind backup holds what the install script inserts, row for row.
TEST(CorpusBackupTruth, Northwind2005BackupHoldsTheInstallScriptsRows) {
  KeptRecovery run(backupfix::Corpus("2692667768__fifth__Northwind.bak"));
  ASSERT_EQ(run.databases.size(), 1u);
  RecoveredOutput got;
  lvtruth::ReadOutputFolder(run.databases[0], got);
  const auto truth = truthrows::ReadTruthInserts(std::string(TLX_CORPUS_DIR) + "/truth/itsligo__sampledbs__Northwind_Script.sql");
  ASSERT_FALSE(truth.empty());
  size_t total = 0;
  for (const auto& [table, inserts] : truth) {
    SCOPED_TRACE(table);
    std::vector<truthrows::Row> want, have;
    std::vector<std::string> columns;
    for (const auto& [col, v] : inserts.front().values) columns.push_back(col);
    for (const auto& ins : inserts) {
      truthrows::Row r;
      for (const std::string& col : columns) r.push_back(ins.values.count(col) ? ins.values.at(col) : "?:none");
      want.push_back(r);
    }
    auto it = got.rows.find(table);
    if (it != got.rows.end())
      for (const auto& row : it->second) {
        truthrows::Row r;
        for (const std::string& col : columns)
          r.push_back(row.values.count(col) ? DayFirstDate(row.values.at(col)) : "?:none");
        have.push_back(r);
      }
    total += want.size();
    std::vector<truthrows::Row> missing, extra;
    truthrows::CompareRows(want, have, missing, extra);
    auto text = [](const std::vector<truthrows::Row>& rows) {
      std::string t;
      for (const std::string& v : rows.empty() ? truthrows::Row{} : rows[0]) t += v.substr(0, 60) + " | ";
      return t;
    };
    EXPECT_TRUE(missing.empty()) << missing.size() << " rows missing, e.g. " << text(missing) << "\nextra e.g. " << text(extra);
    EXPECT_TRUE(extra.empty()) << extra.size() << " rows extra";
  }
  EXPECT_EQ(total, 3308u);
}

// The two backup sets of QLCH.bak are full backups, not differential ones: their SSET
// blocks say so (no differential bit), and the bytes agree. The file is stripe 1 of a
// two-stripe media set whose stripe 2 of the first set is db.bak (the same media-set id
// in the RAID stream): the two stripes hold disjoint extents, and together exactly the
// extents the database's allocation map (page 2, in stripe 1) marks as allocated, the
// boot page's extent among them. A differential backup would hold only changed extents.
TEST(CorpusBackupTruth, BothSetsOfQlchAreFullBackupsStripedWithDbBak) {
  struct Stripe {
    std::string name;
    std::map<uint32_t, backupfix::Bytes> pages;   // set 1's image
    std::string media_set;
    uint16_t number = 0, count = 0;
    size_t databases = 0;
    std::vector<std::string> skipped;
  };
  Stripe stripes[2];
  stripes[0].name = "ngocmai-26__QSuanhopmanager-__QLCH.bak";
  stripes[1].name = "ngocmai-26__QSuanhopmanager-__db.bak";
  for (Stripe& st : stripes) {
    SCOPED_TRACE(st.name);
    const backupfix::Bytes file = backupfix::ReadFile(backupfix::Corpus(st.name));
    // The RAID stream right after the TAPE block: the media set's id is its first 16 bytes.
    const std::string head(file.begin(), file.begin() + 1024);
    const size_t raid = head.find("RAID");
    ASSERT_NE(raid, std::string::npos);
    st.media_set = head.substr(raid + 22, 16);
    tlx_backup_recovery reader(backupfix::Corpus(st.name));
    ASSERT_GT(reader.search_dblk(true, nullptr).blocks, 0);
    FileMap map;
    for (bool more = reader.first(map); more; more = reader.next(map)) {
      if (st.databases++ == 0) st.pages = backupfix::ImagePages(map.at(""));
      for (const auto& e : map) plat::DeleteFileAt(e.second);
    }
    st.number = reader.stripe_number();
    st.count = reader.stripe_count();
    st.skipped = reader.skipped_sets();
  }
  EXPECT_EQ(stripes[0].databases, 2u);   // both sets recovered as databases
  EXPECT_EQ(stripes[1].databases, 1u);
  EXPECT_TRUE(stripes[0].skipped.empty());
  EXPECT_EQ(stripes[0].number, 1);
  EXPECT_EQ(stripes[1].number, 2);
  EXPECT_EQ(stripes[0].count, 2);
  EXPECT_EQ(stripes[1].count, 2);
  EXPECT_EQ(stripes[0].media_set, stripes[1].media_set);

  std::set<uint32_t> extents[2];
  for (int k = 0; k < 2; ++k)
    for (const auto& [page, bytes] : stripes[k].pages) extents[k].insert(page / 8);
  for (uint32_t e : extents[0]) EXPECT_EQ(extents[1].count(e), 0u) << "extent " << e << " in both stripes";
  EXPECT_EQ(extents[0].count(1), 0u);   // no boot page in stripe 1 ...
  EXPECT_EQ(extents[1].count(1), 1u);   // ... it is in stripe 2
  // The allocation map: its second record is the bitmap, a set bit an unallocated extent.
  ASSERT_TRUE(stripes[0].pages.count(2));
  const backupfix::Bytes& gam = stripes[0].pages.at(2);
  const size_t slot1 = gam[8192 - 4] | gam[8192 - 3] << 8;
  ASSERT_LT(slot1 + 4 + 64, gam.size());
  std::set<uint32_t> allocated, both;
  for (uint32_t e : extents[0]) both.insert(e);
  for (uint32_t e : extents[1]) both.insert(e);
  ASSERT_FALSE(both.empty());
  for (uint32_t e = 0; e <= *both.rbegin(); ++e)
    if (!(gam[slot1 + 4 + e / 8] >> (e % 8) & 1)) allocated.insert(e);
  EXPECT_EQ(allocated, both);
  EXPECT_EQ(extents[0].size(), 26u);
  EXPECT_EQ(extents[1].size(), 26u);
}

// A secondary data file created with instant initialisation keeps old disk bytes, among
// them file blocks of some tape backup and pages of other databases: no block a SQL
// Server backup writes, so no database is taken from it.
TEST(CorpusBackupTruth, DataFileWithStaleTapeBlocksYieldsNoDatabase) {
  tlx_backup_recovery reader(backupfix::Corpus("Syatchikhin__ITMO.Y2020.Group124.T-SQL.Labs__LAB_CREATE_MyDB_MyDB_FG1_2.ndf"));
  const ScanResult scan = reader.search_dblk(true, nullptr);
  EXPECT_EQ(scan.end, ScanEnd::kCompleted);
  EXPECT_GT(scan.blocks, 0);   // the stale blocks load
  FileMap map;
  EXPECT_FALSE(reader.first(map));
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(tlx_backup_recovery::Probe(backupfix::Corpus(
                "Syatchikhin__ITMO.Y2020.Group124.T-SQL.Labs__LAB_CREATE_MyDB_MyDB_FG1_2.ndf")),
            TapeEvidence::kNone);
  EXPECT_EQ(tlx_backup_recovery::Probe(backupfix::Corpus("itsligo__sampledbs__northwnd.mdf")), TapeEvidence::kNone);
  EXPECT_EQ(tlx_backup_recovery::Probe(backupfix::Corpus("microsoft__sql-server-samples__samples_extensibility_TutorialDB.bak")),
            TapeEvidence::kCompressed);
  EXPECT_EQ(tlx_backup_recovery::Probe(backupfix::Corpus("2692667768__fifth__Northwind.bak")),
            TapeEvidence::kTrustedBlock);
}
