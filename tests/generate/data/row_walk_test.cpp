// The one row walk: the exports see the same tables and rows, routed alike, whether the
// scripts are written beside them or not, and beside the scripts each value is located
// once.
#include <cstring>
#include <string>
#include <vector>

#include "data_fixture.h"

namespace datatest {
namespace {

// A sink that keeps what it is given.
class KeptRows : public exportdb::RowSink {
 public:
  struct KeptRow {
    std::string table;
    exportdb::RowKind kind;
    std::vector<exportdb::Cell> cells;
    std::string reason;
  };
  std::vector<std::string> tables;   // in the order begun
  std::vector<KeptRow> rows;

  void BeginTable(const exportdb::ExportTable& table) override {
    tables.push_back(table.name);
    current_ = table.name;
  }
  void Row(exportdb::RowKind kind, const std::vector<exportdb::Cell>& cells, const std::string& reason) override {
    rows.push_back(KeptRow{current_, kind, cells, reason});
  }
  void EndTable() override {}
  bool Finish(bool) override { return true; }
  bool Failed() const override { return false; }

 private:
  std::string current_;
};

std::string Describe(const KeptRows::KeptRow& r) {
  static const char* const kinds[] = {"live", "deleted", "damaged"};
  std::string s = r.table + " " + kinds[static_cast<int>(r.kind)] + " [" + r.reason + "]";
  for (const exportdb::Cell& c : r.cells)
    s += " " + (c.kind == exportdb::Cell::Null      ? std::string("NULL")
                : c.kind == exportdb::Cell::Integer ? std::to_string(c.integer)
                                                    : c.bytes);
  return s;
}

class RowWalkTest : public DataRun {
 protected:
  // Table t (5): int a, varchar b, varbinary c; rows 1-3 on a sound page (row 2 deleted,
  // row 3's c damaged), row 4 on a page failing its checksum, row 5 on a torn page.
  // Table e (6) has no listed page.
  void Tables() {
    AddTable(run_.tables, 5, "t");
    AddColumn(run_.tables, 5, "a", 1, vtext::XT_INT, Fix(4));
    AddColumn(run_.tables, 5, "b", 2, vtext::XT_VARCHAR, Var(0));
    AddColumn(run_.tables, 5, "c", 3, vtext::XT_VARBINARY, Var(1));
    AddTable(run_.tables, 6, "e");
    AddColumn(run_.tables, 6, "x", 1, vtext::XT_INT, Fix(4));
    reader_->pages.push_back(Page(5, 1, 3));
    reader_->pages[0].rows[1].del = 1;
    reader_->pages.push_back(Page(5, 4, 1));
    reader_->pages[1].check = PAGE_CHECKSUM_FAILED;
    reader_->pages.push_back(Page(5, 5, 1));
    reader_->pages[2].check = PAGE_TORN;
    reader_->values = [](const Syscolumn& c, int32_t id, std::string& bytes, bool&) {
      if (id == 3 && c.colid == 3) return -3;
      if (c.colid == 1) bytes = IntBytes(id);
      else if (c.colid == 2) bytes = "row " + std::to_string(id);
      else bytes = std::string(static_cast<size_t>(id), static_cast<char>(0xA0 + id));
      return 0;
    };
  }
};

TEST_F(RowWalkTest, ExportsGetTheSameRowsWithAndWithoutScripts) {
  Tables();
  KeptRows beside, alone;
  EXPECT_EQ(Generate(false, &beside), DATA_ROW_REJECTED);
  const int located_beside = reader_->locate_calls;
  reader_->locate_calls = 0;
  run_.counters.Reset();
  EXPECT_EQ(ExportOnly(alone), DATA_OK);

  for (const KeptRows* kept : {&beside, &alone}) {
    SCOPED_TRACE(kept == &beside ? "beside the scripts" : "alone");
    // The table without rows is there too (with scripts as without).
    EXPECT_EQ(kept->tables, (std::vector<std::string>{"t", "e"}));
    ASSERT_EQ(kept->rows.size(), 5u);
    EXPECT_EQ(Describe(kept->rows[0]), "t live [] 1 row 1 \xA1");
    EXPECT_EQ(Describe(kept->rows[1]), "t deleted [] 2 row 2 \xA2\xA2");
    EXPECT_EQ(kept->rows[2].kind, exportdb::RowKind::Damaged);
    EXPECT_NE(kept->rows[2].reason.find("column c"), std::string::npos) << kept->rows[2].reason;
    EXPECT_EQ(Describe(kept->rows[3]), "t damaged [its page failed its checksum] 4 row 4 \xA4\xA4\xA4\xA4");
    EXPECT_EQ(Describe(kept->rows[4]), "t damaged [its page failed its torn-page check] 5 row 5 \xA5\xA5\xA5\xA5\xA5");
  }
  EXPECT_EQ(run_.counters.failed_check_pages, 2);
  // Alone, every row counts as written; the tables are counted by the walk.
  EXPECT_EQ(run_.counters.lines, 5);
  EXPECT_EQ(run_.counters.tables, 2);
  // Beside the scripts no value is located twice: three per row, the damaged one ends
  // its statement and only its own value is located again by the exports.
  EXPECT_EQ(located_beside, 5 * 3);
  EXPECT_EQ(reader_->locate_calls, 5 * 3);
}

// The values the exports take from the scripts must outlive the locating of the next
// value, which overwrites a reader's buffer of large values.
TEST_F(RowWalkTest, ValuesTakenFromTheScriptsOutliveTheReadersBuffer) {
  Tables();
  reader_->shared_buffer = true;
  KeptRows kept;
  Generate(false, &kept);
  ASSERT_EQ(kept.rows.size(), 5u);
  EXPECT_EQ(Describe(kept.rows[0]), "t live [] 1 row 1 \xA1");
  EXPECT_EQ(Describe(kept.rows[4]), "t damaged [its page failed its torn-page check] 5 row 5 \xA5\xA5\xA5\xA5\xA5");
  // The scripts got the same values.
  const std::string data = Script("data0001.sql");
  EXPECT_NE(data.find("VALUES (1, 'row 1', 0xa1)"), std::string::npos) << data;
}

// A file without any listed data page still describes its tables to the exports.
TEST_F(RowWalkTest, TablesOfAFileWithoutDataPagesReachTheExports) {
  AddTable(run_.tables, 6, "e");
  AddColumn(run_.tables, 6, "x", 1, vtext::XT_INT, Fix(4));
  KeptRows beside;
  EXPECT_EQ(Generate(false, &beside), DATA_OK);
  EXPECT_EQ(beside.tables, std::vector<std::string>{"e"});
  EXPECT_TRUE(beside.rows.empty());
}

}  // namespace
}  // namespace datatest
