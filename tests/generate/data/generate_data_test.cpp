// The data generator over a reader whose rows and values the test controls: statement
// text, routing of every row, rotation of data files, results and progress.
#include <unistd.h>

#include <stdexcept>

#include <cstring>

#include "data_fixture.h"
#include "output/LoadBatch.h"
#include "tests/testkit/LogCapture.h"

namespace datatest {
namespace {

const char kT1Row1[] = "INSERT [t] ([a], [b])\r\n\tVALUES (11, 'v1')\r\nGO\r\n";

class GenerateDataTest : public DataRun {
 protected:
  // Table t (id 5): int a, varchar b.
  void SimpleTable(int rows, int first_id = 1) {
    AddTable(run_.tables, 5, "t");
    AddColumn(run_.tables, 5, "a", 1, vtext::XT_INT, Fix(4));
    AddColumn(run_.tables, 5, "b", 2, vtext::XT_VARCHAR, Var(0));
    reader_->pages.push_back(Page(5, first_id, rows));
  }
};

TEST_F(GenerateDataTest, OneStatementPerRowInTheFirstDataFile) {
  SimpleTable(2);
  EXPECT_EQ(Generate(), DATA_OK);
  const std::string data = Script("data0001.sql");
  EXPECT_NE(data.find(kT1Row1), std::string::npos) << data;
  EXPECT_NE(data.find("INSERT [t] ([a], [b])\r\n\tVALUES (21, 'v2')\r\nGO\r\n"), std::string::npos);
  // The table's rows are closed by one more batch end.
  EXPECT_NE(data.find("VALUES (21, 'v2')\r\nGO\r\nGO\r\n\r\n"), std::string::npos);
  EXPECT_EQ(run_.counters.lines, 2);
  EXPECT_EQ(run_.out.dest_cnt, 1);
  EXPECT_FALSE(Exists(File("corrupted.sql")));
  EXPECT_EQ(CountOf(data, "IDENTITY_INSERT"), 0u);
}

TEST_F(GenerateDataTest, NamesFromTheFileCannotLeaveTheirBrackets) {
  AddTable(run_.tables, 5, "a]b");
  AddColumn(run_.tables, 5, "c]d", 1, vtext::XT_INT, Fix(4), 0, 1);
  reader_->pages.push_back(Page(5, 1, 1));
  EXPECT_EQ(Generate(), DATA_OK);
  const std::string data = Script("data0001.sql");
  EXPECT_NE(data.find("SET IDENTITY_INSERT [a]]b] ON\r\nGO\r\n\r\n"), std::string::npos);
  EXPECT_NE(data.find("INSERT [a]]b] ([c]]d])\r\n\tVALUES (11)\r\nGO\r\n"), std::string::npos);
  EXPECT_NE(data.find("SET IDENTITY_INSERT [a]]b] OFF\r\nGO\r\n\r\n"), std::string::npos);
}

TEST_F(GenerateDataTest, OnlyUserTablesWithListedRowsAreWalked) {
  AddTable(run_.tables, 5, "t");
  AddTable(run_.tables, 6, "v", OK_VIEW);
  AddTable(run_.tables, 0, "zero");
  AddTable(run_.tables, 7, "empty");
  for (int32_t id : {5, 6, 0, 7}) AddColumn(run_.tables, id, "a", 1, vtext::XT_INT, Fix(4));
  reader_->pages.push_back(Page(5, 1, 1));
  reader_->pages.push_back(Page(6, 2, 1));
  reader_->pages.push_back(Page(0, 3, 1));
  reader_->pages.push_back(Page(7, 4, 0));  // listed, but no rows
  fixture::LogCapture log;
  EXPECT_EQ(Generate(), DATA_OK);
  const std::string data = Script("data0001.sql");
  EXPECT_EQ(CountOf(data, "INSERT "), 1u);
  EXPECT_NE(data.find("INSERT [t] ([a])\r\n\tVALUES (11)"), std::string::npos);
  EXPECT_TRUE(log.Has("this table haven't lines"));
  EXPECT_TRUE(log.Has("Running MDFRecover::GenerateData_70()"));
}

TEST_F(GenerateDataTest, NoListedPagesWritesNoRowsButOpensTheDataFile) {
  AddTable(run_.tables, 5, "t");
  AddColumn(run_.tables, 5, "a", 1, vtext::XT_INT, Fix(4));
  EXPECT_EQ(Generate(), DATA_OK);
  EXPECT_EQ(run_.counters.lines, 0);
  EXPECT_EQ(CountOf(Script("data0001.sql"), "INSERT"), 0u);
}

// The 1001st row of the run with MaxLines 1000 starts data0002.sql, which opens with the
// identity line again; the closing line comes once, after the table's last row.
TEST_F(GenerateDataTest, RotationRepeatsTheIdentityLineInTheNextFile) {
  run_.MaxLines = 1000;
  AddTable(run_.tables, 5, "t");
  AddColumn(run_.tables, 5, "a", 1, vtext::XT_INT, Fix(4), 0, 1);
  reader_->pages.push_back(Page(5, 1, 600));
  reader_->pages.push_back(Page(5, 601, 401));
  EXPECT_EQ(Generate(), DATA_OK);
  const std::string first = Script("data0001.sql");
  const std::string second = Script("data0002.sql");
  EXPECT_EQ(CountOf(first, "INSERT [t] ("), 1000u);
  EXPECT_EQ(CountOf(second, "INSERT [t] ("), 1u);
  EXPECT_NE(second.find("VALUES (10011)"), std::string::npos);
  const size_t on = second.find("SET IDENTITY_INSERT [t] ON\r\nGO\r\n\r\n");
  ASSERT_NE(on, std::string::npos);
  EXPECT_LT(on, second.find("INSERT [t] ("));
  EXPECT_EQ(CountOf(first, "IDENTITY_INSERT [t] OFF"), 0u);
  EXPECT_EQ(CountOf(second, "IDENTITY_INSERT [t] OFF"), 1u);
  EXPECT_NE(first.find("VALUES (10001)\r\nGO\r\nGO\r\n\r\n"), std::string::npos);
  EXPECT_NE(first.find("COMMIT TRANSACTION"), std::string::npos);
  EXPECT_FALSE(Exists(File("data0003.sql")));
  EXPECT_EQ(run_.out.dest_cnt, 2);
}

// Rows that do not count (bulk-copy rows) never start data files of their own.
TEST_F(GenerateDataTest, RowsThatDoNotCountDoNotRotateAgain) {
  run_.MaxLines = 2;
  AddTable(run_.tables, 5, "t");
  AddColumn(run_.tables, 5, "a", 1, vtext::XT_INT, Fix(4));
  AddColumn(run_.tables, 5, "p", 2, vtext::XT_IMAGE, Var(0));
  reader_->pages.push_back(Page(5, 1, 6));
  reader_->values = [](const Syscolumn& c, int32_t id, std::string& bytes, bool&) {
    if (c.xtype == vtext::XT_INT) bytes = IntBytes(id);
    else bytes = (id >= 3 && id <= 5) ? std::string(2500, 'a') : "\xff";
    return 0;
  };
  EXPECT_EQ(Generate(), DATA_OK);
  EXPECT_EQ(run_.counters.lines, 3);
  EXPECT_EQ(CountOf(Script("data0001.sql"), "INSERT"), 2u);
  EXPECT_EQ(CountOf(Script("data0002.sql"), "INSERT"), 1u);
  EXPECT_FALSE(Exists(File("data0003.sql")));
  EXPECT_EQ(CountOf(Script("t.bcp"), "\r\n"), 3u);
}

// A table whose only column is computed has nothing to list: its identity line is
// written and switched off again, and no row is rendered.
TEST_F(GenerateDataTest, TableWithoutListableColumnsWritesOnlyItsIdentityLines) {
  AddTable(run_.tables, 5, "t");
  AddColumn(run_.tables, 5, "c", 1, vtext::XT_INT, Unplaced(), 4, 1);
  reader_->pages.push_back(Page(5, 1, 3));
  EXPECT_EQ(Generate(), DATA_OK);
  const std::string data = Script("data0001.sql");
  EXPECT_NE(data.find("SET IDENTITY_INSERT [t] ON\r\nGO\r\n\r\nSET IDENTITY_INSERT [t] OFF"),
            std::string::npos)
      << data;
  EXPECT_EQ(CountOf(data, "VALUES"), 0u);
  EXPECT_EQ(reader_->locate_calls, 0);
  EXPECT_EQ(run_.counters.lines, 0);
}

TEST_F(GenerateDataTest, DeletedRowWithDamagedValueGoesToTheDeletedFile) {
  SimpleTable(0);
  FakeRow live, gone;
  live.id = 1;
  gone.id = 2;
  gone.del = 1;
  reader_->pages[0].rows = {live, gone};
  reader_->values = [](const Syscolumn& c, int32_t id, std::string& bytes, bool&) {
    if (id == 2 && c.colid == 2) return -3;   // its place in the row is damaged
    bytes = c.colid == 1 ? IntBytes(id) : std::to_string(id);
    return 0;
  };
  EXPECT_EQ(Generate(), DATA_ROW_REJECTED);
  const std::string deleted = Script("t_deleted.sql");
  EXPECT_NE(deleted.find("INSERT [t] ([a], [b])\r\n\tVALUES (2, )\r\nGO\r\n"), std::string::npos)
      << deleted;
  EXPECT_FALSE(Exists(File("corrupted.sql")));
  EXPECT_EQ(CountOf(Script("data0001.sql"), "INSERT"), 1u);
  EXPECT_EQ(run_.counters.lines, 2);
  EXPECT_EQ(run_.counters.invalid_fields_data, 1);
}

// The deleted flag follows the listing's marker: 0 clears, 1 sets, others keep it.
TEST_F(GenerateDataTest, DeletedFlagFollowsTheRowMarker) {
  SimpleTable(0);
  const int16_t marks[] = {1, 7, 0, 7};
  for (int i = 0; i < 4; ++i) {
    FakeRow r;
    r.id = i + 1;
    r.del = marks[i];
    reader_->pages[0].rows.push_back(r);
  }
  EXPECT_EQ(Generate(), DATA_OK);
  const std::string deleted = Script("t_deleted.sql");
  const std::string data = Script("data0001.sql");
  EXPECT_NE(deleted.find("VALUES (11, 'v1')"), std::string::npos);
  EXPECT_NE(deleted.find("VALUES (21, 'v2')"), std::string::npos);
  EXPECT_NE(data.find("VALUES (31, 'v3')"), std::string::npos);
  EXPECT_NE(data.find("VALUES (41, 'v4')"), std::string::npos);
  EXPECT_EQ(CountOf(data, "INSERT"), 2u);
}

// The marker belongs to the run, not to one walk: the next file of a set starts from
// the marker its previous file's last row left, and the log's page line shows it.
TEST_F(GenerateDataTest, DeletedMarkerCarriesIntoTheNextFileOfTheSet) {
  SimpleTable(0);
  FakeRow gone;
  gone.id = 1;
  gone.del = 1;
  reader_->pages[0].rows.push_back(gone);
  fixture::LogCapture log;
  run_.out.BeginRun(folder_, false);
  ASSERT_EQ(run_.out.OpenSQL(folder_, 0), 0);
  EXPECT_EQ(GenerateData_70(run_.Generators(), 0, 100), DATA_OK);
  // The next file's one row carries a marker that neither clears nor sets.
  reader_->pages[0].rows[0].id = 2;
  reader_->pages[0].rows[0].del = 7;
  EXPECT_EQ(GenerateData_70(run_.Generators(), 0, 100), DATA_OK);
  run_.out.CloseSQL(run_.out.dest_cnt);
  run_.out.CloseRunFiles();
  const std::string deleted = Script("t_deleted.sql");
  EXPECT_NE(deleted.find("VALUES (11, 'v1')"), std::string::npos);
  EXPECT_NE(deleted.find("VALUES (21, 'v2')"), std::string::npos);
  std::string shown;
  const std::string text = log.Text();
  for (size_t at = text.find("Del_flag:"); at != std::string::npos; at = text.find("Del_flag:", at + 1)) {
    const size_t digit = text.find_first_of("0123456789", at);
    if (digit != std::string::npos) shown += text[digit];
  }
  EXPECT_EQ(shown, "01");
}

TEST_F(GenerateDataTest, ThirdColumnDamagedEndsTheValueListInCorrupted) {
  AddTable(run_.tables, 5, "t");
  for (int16_t k = 1; k <= 4; ++k)
    AddColumn(run_.tables, 5, std::string(1, static_cast<char>('a' + k - 1)), k, vtext::XT_INT, Fix(4 * k));
  reader_->pages.push_back(Page(5, 1, 2));
  reader_->values = [](const Syscolumn& c, int32_t id, std::string& bytes, bool&) {
    bytes = IntBytes(c.colid);
    return (id == 2 && c.colid == 3) ? -3 : 0;
  };
  EXPECT_EQ(Generate(), DATA_ROW_REJECTED);
  const std::string bad = Script("corrupted.sql");
  EXPECT_NE(bad.find("INSERT [t] ([a], [b], [c], [d])\r\n\tVALUES (1, 2, )\r\nGO\r\n"),
            std::string::npos)
      << bad;
  EXPECT_EQ(CountOf(bad, "INSERT"), 1u);
  EXPECT_NE(Script("data0001.sql").find("VALUES (1, 2, 3, 4)"), std::string::npos);
  EXPECT_EQ(run_.counters.lines, 2);
  EXPECT_EQ(run_.counters.invalid_fields_data, 1);
}

// A type the renderer does not know leaves its place empty and the next value follows.
TEST_F(GenerateDataTest, UnrenderedTypeLeavesAGapAndGoesOn) {
  AddTable(run_.tables, 5, "t");
  AddColumn(run_.tables, 5, "a", 1, vtext::XT_INT, Fix(4));
  AddColumn(run_.tables, 5, "g", 2, 250, Fix(8));
  AddColumn(run_.tables, 5, "c", 3, vtext::XT_INT, Fix(12));
  reader_->pages.push_back(Page(5, 1, 1));
  reader_->values = [](const Syscolumn& c, int32_t, std::string& bytes, bool&) {
    bytes = c.xtype == 250 ? std::string("\x01\x02", 2) : IntBytes(c.colid);
    return 0;
  };
  EXPECT_EQ(Generate(), DATA_ROW_REJECTED);
  EXPECT_NE(Script("corrupted.sql").find("VALUES (1, , 3)\r\nGO\r\n"), std::string::npos);
}

// A value whose locating fails outright does not lose the row: it is kept as a damaged one.
TEST_F(GenerateDataTest, LocatingExceptionKeepsTheRowAsDamaged) {
  SimpleTable(2);
  reader_->values = [](const Syscolumn& c, int32_t id, std::string& bytes, bool&) -> int {
    if (id == 2 && c.colid == 2) throw std::runtime_error("broken value");
    bytes = c.colid == 1 ? IntBytes(id) : std::to_string(id);
    return 0;
  };
  fixture::LogCapture log;
  EXPECT_EQ(Generate(), DATA_ROW_REJECTED);
  EXPECT_TRUE(log.Has("Error while getting FieldDataText"));
  EXPECT_NE(Script("corrupted.sql").find("VALUES (2, )\r\nGO\r\n"), std::string::npos);
  EXPECT_NE(Script("data0001.sql").find("VALUES (1, '1')"), std::string::npos);
}

// Bytes 00 01 02 ... of a binary value, and their hex.
std::string BinaryOf(size_t bytes) {
  std::string s(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) s[i] = static_cast<char>(i & 0xFF);
  return s;
}

std::string HexOf(size_t bytes, bool upper) {
  std::string s;
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  for (size_t i = 0; i < bytes; ++i) {
    s += digits[(i >> 4) & 15];
    s += digits[i & 15];
  }
  return s;
}

// A binary value of 3000 bytes makes the row a bulk-copy row: one tab-separated line in
// the table's .bcp file, nothing in the data file, and it does not count as a line. Each
// field is made from the located bytes: text unquoted, an image's hex in capitals as the
// large-object reader gives it, a varbinary's as its literal.
TEST_F(GenerateDataTest, BigBinaryRowGoesToTheBulkCopyFile) {
  for (uint8_t xtype : {vtext::XT_IMAGE, vtext::XT_VARBINARY}) {
    SCOPED_TRACE(static_cast<int>(xtype));
    run_.tables.Clear();
    reader_->pages.clear();
    run_.counters.Reset();
    std::filesystem::remove(File("t.bcp"));
    AddTable(run_.tables, 5, "t");
    AddColumn(run_.tables, 5, "a", 1, vtext::XT_INT, Fix(4));
    AddColumn(run_.tables, 5, "s", 2, vtext::XT_VARCHAR, Var(0));
    AddColumn(run_.tables, 5, "p", 3, xtype, Var(1));
    AddColumn(run_.tables, 5, "n", 4, vtext::XT_VARCHAR, Var(2));
    reader_->pages.push_back(Page(5, 1, 1));
    reader_->values = [](const Syscolumn& c, int32_t, std::string& bytes, bool& null) {
      switch (c.colid) {
        case 1: bytes = IntBytes(7); break;
        case 2: bytes = "it's"; break;
        case 3: bytes = BinaryOf(3000); break;
        default: null = true; break;
      }
      return 0;
    };
    EXPECT_EQ(Generate(), DATA_OK);
    EXPECT_EQ(Script("t.bcp"), "7\tit's\t" + HexOf(3000, xtype == vtext::XT_IMAGE) + "\t\r\n");
    EXPECT_EQ(CountOf(Script("data0001.sql"), "INSERT"), 0u);
    EXPECT_EQ(run_.counters.lines, 0);
    EXPECT_FALSE(Exists(File("t_deleted.bcp")));
  }
}

// The bulk-copy format cannot hold a tab or line break inside a field: such a big row
// keeps its INSERT statement, whole.
TEST_F(GenerateDataTest, BigRowWithSeparatorsInAValueStaysAStatement) {
  AddTable(run_.tables, 5, "t");
  AddColumn(run_.tables, 5, "s", 1, vtext::XT_VARCHAR, Var(0));
  AddColumn(run_.tables, 5, "p", 2, vtext::XT_IMAGE, Var(1));
  reader_->pages.push_back(Page(5, 1, 2));
  reader_->values = [](const Syscolumn& c, int32_t id, std::string& bytes, bool&) {
    if (c.colid == 1) bytes = id == 1 ? "a\r\nb" : "a\tb";
    else bytes = BinaryOf(2100);
    return 0;
  };
  EXPECT_EQ(Generate(), DATA_OK);
  EXPECT_FALSE(Exists(File("t.bcp")));
  const std::string data = Script("data0001.sql");
  EXPECT_NE(data.find("VALUES ('a\r\nb', 0x" + HexOf(2100, false) + ")\r\nGO"), std::string::npos);
  EXPECT_NE(data.find("VALUES ('a\tb', 0x" + HexOf(2100, false) + ")\r\nGO"), std::string::npos);
  EXPECT_EQ(run_.counters.lines, 2);
}

// A column whose place in the row is unknown is named by the table but has no field in
// the value list: a bulk-copy line, taken field by field, would shift every later value
// into the wrong column, so the big row keeps its statement, which names its columns.
TEST_F(GenerateDataTest, BigRowOfATableWithAnUnlistedColumnStaysAStatement) {
  AddTable(run_.tables, 5, "t");
  AddColumn(run_.tables, 5, "a", 1, vtext::XT_INT, Fix(4));
  AddColumn(run_.tables, 5, "u", 2, vtext::XT_INT, Unplaced());   // place in the row unknown
  AddColumn(run_.tables, 5, "p", 3, vtext::XT_IMAGE, Var(0));
  reader_->pages.push_back(Page(5, 1, 1));
  reader_->values = [](const Syscolumn& c, int32_t, std::string& bytes, bool&) {
    bytes = c.colid == 1 ? IntBytes(7) : BinaryOf(2100);
    return 0;
  };
  EXPECT_EQ(Generate(), DATA_OK);
  EXPECT_FALSE(Exists(File("t.bcp")));
  EXPECT_NE(Script("data0001.sql").find("INSERT [t] ([a], [p])\r\n\tVALUES (7, 0x" + HexOf(2100, false) + ")"),
            std::string::npos);
  EXPECT_EQ(run_.counters.lines, 1);
}

// The arguments of one batch line as the command interpreter splits them: blanks outside
// double quotes separate, quotes group and are dropped, "%%" is one percent sign. False
// when a quote stays open or a character the interpreter acts on stands outside quotes.
bool SplitBatchLine(const std::string& line, std::vector<std::string>& args) {
  args.clear();
  std::string cur;
  bool quoted = false, any = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == '%') {
      if (i + 1 < line.size() && line[i + 1] == '%') {
        cur += '%';
        ++i;
      } else if (i + 1 < line.size() && line[i + 1] >= '1' && line[i + 1] <= '4') {
        cur += line.substr(i, 2);  // a parameter of the batch file
        ++i;
      } else {
        return false;
      }
      any = true;
    } else if (c == '!') {
      return false;
    } else if (!quoted && c == ' ') {
      if (any) args.push_back(cur);
      cur.clear();
      any = false;
    } else if (!quoted && std::strchr("&|^<>()", c) != nullptr) {
      return false;
    } else {
      cur += c;
      any = true;
    }
  }
  if (any) args.push_back(cur);
  return !quoted;
}

// Every table whose big rows went to a bulk-copy file gets a load line in both batch
// files: the bracketed table as bcp's first argument, the data file by its own name; a
// table whose name cannot stand on a command line keeps its big rows as statements, named
// in the log and counted in the totals. No row depends on a line the batch files lack.
TEST_F(GenerateDataTest, EveryBigRowIsLoadableByTheBatchFilesOrWrittenAsAStatement) {
  struct Case {
    std::string name;
    bool bulk_copy;
  };
  const Case cases[] = {
      {"Cat egory", true}, {"Emp,loyee", true}, {"-Sevil", true},    {"COM1.txt", true},
      {"a&b|c^d<e>f", true}, {"50%", true},   {"x(y);z=w:v/u\\t?s*r", true}, {".", true},
      {"a]b", true},       {"a\"b", false},     {"x!y", false},      {"\xD0\xE0\xE1", false},
      {"tab\tname", false},
  };
  int32_t id = 5;
  for (const Case& c : cases) {
    AddTable(run_.tables, id, c.name);
    AddColumn(run_.tables, id, "a", 1, vtext::XT_INT, Fix(4));
    AddColumn(run_.tables, id, "p", 2, vtext::XT_IMAGE, Var(0));
    reader_->pages.push_back(Page(id, 1, 2));
    ++id;
  }
  reader_->values = [](const Syscolumn& c, int32_t row, std::string& bytes, bool&) {
    bytes = c.colid == 1 ? IntBytes(row) : BinaryOf(2100);
    return 0;
  };
  fixture::LogCapture log;
  EXPECT_EQ(Generate(), DATA_OK);
  EXPECT_EQ(run_.counters.statement_tables, 4);
  EXPECT_EQ(run_.counters.lines, 8);  // two rows of each table that could not use bcp
  const std::string data = Script("data0001.sql");
  EXPECT_EQ(log.Count("written as INSERT statements instead of bcp:"), 4);
  EXPECT_TRUE(log.Has("instead of bcp: [a\"b]"));
  EXPECT_TRUE(log.Has("instead of bcp: [x!y]"));

  LoadBatchInput in;
  in.folder = folder_;
  in.dest_cnt = run_.out.dest_cnt;
  in.version = SV_2000;
  in.catalog = &run_.tables;
  ASSERT_EQ(GenerateBat(in, nullptr), 0);
  for (const char* bat : {"commit.bat", "commit_trust.bat"}) {
    const std::string text = ReadBytes(File(bat));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::string file = ScriptOutput::BcpName(0, c.name);
      EXPECT_EQ(Exists(File(file)), c.bulk_copy);
      if (!c.bulk_copy) {
        std::string head = "INSERT ";
        vtext::AppendQuotedName(head, c.name);
        EXPECT_EQ(CountOf(data, head + " ([a], [p])"), 2u);
        continue;
      }
      // Find this table's line by its data file and take it apart as the interpreter does.
      size_t found = 0;
      size_t at = 0;
      for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = text.substr(at, end - at);
        if (line.compare(0, 4, "bcp ") != 0) continue;
        std::vector<std::string> args;
        ASSERT_TRUE(SplitBatchLine(line, args)) << line;
        ASSERT_GE(args.size(), 4u) << line;
        if (args[3] != ".\\" + file) continue;
        ++found;
        std::string bracketed = "[";
        for (char ch : c.name) bracketed += ch == ']' ? std::string("]]") : std::string(1, ch);
        EXPECT_EQ(args[1], "%2.." + bracketed + "]") << line;
        EXPECT_EQ(args[2], "in") << line;
        EXPECT_EQ(args[4], "-w") << line;
      }
      EXPECT_EQ(found, 1u) << bat;
    }
  }
}

TEST_F(GenerateDataTest, DeletedBigRowGoesToTheDeletedBulkCopyFile) {
  AddTable(run_.tables, 5, "t");
  AddColumn(run_.tables, 5, "a", 1, vtext::XT_INT, Fix(4));
  AddColumn(run_.tables, 5, "n", 2, vtext::XT_NTEXT, Var(0));
  FakePage p = Page(5, 1, 1);
  p.rows[0].del = 1;
  reader_->pages.push_back(p);
  reader_->values = [](const Syscolumn& c, int32_t, std::string& bytes, bool&) {
    bytes = c.colid == 1 ? IntBytes(1) : Utf16Bytes(std::u16string(5000, u'\u4e2d'));
    return 0;
  };
  EXPECT_EQ(Generate(), DATA_OK);
  EXPECT_FALSE(Exists(File("t.bcp")));
  const std::string raw = ReadBytes(File("t_deleted.bcp"));
  // mark, "1", tab, 5000 times U+4E2D, CR LF
  ASSERT_EQ(raw.size(), 2u + 2 * (1 + 1 + 5000 + 2));
  EXPECT_EQ(raw.substr(0, 6), std::string("\xFF\xFE" "1\0\t\0", 6));
  EXPECT_EQ(raw.substr(6, 2), std::string("\x2d\x4e"));
  EXPECT_EQ(raw.substr(raw.size() - 4), std::string("\r\0\n\0", 4));
  EXPECT_FALSE(Exists(File("t_deleted.sql")));
}

// A big row with a damaged value is kept for review instead of vanishing.
TEST_F(GenerateDataTest, DamagedBigRowGoesToCorrupted) {
  AddTable(run_.tables, 5, "t");
  AddColumn(run_.tables, 5, "p", 1, vtext::XT_IMAGE, Var(0));
  AddColumn(run_.tables, 5, "a", 2, vtext::XT_INT, Fix(4));
  reader_->pages.push_back(Page(5, 1, 1));
  reader_->values = [](const Syscolumn& c, int32_t, std::string& bytes, bool&) {
    if (c.colid == 2) return -3;   // its place in the row is damaged
    bytes = BinaryOf(2100);
    return 0;
  };
  EXPECT_EQ(Generate(), DATA_ROW_REJECTED);
  EXPECT_FALSE(Exists(File("t.bcp")));
  const std::string bad = Script("corrupted.sql");
  EXPECT_NE(bad.find("VALUES (0x" + HexOf(2100, false) + ", )\r\nGO\r\n"), std::string::npos);
}

// Without a catalog every column is typed binary: long values there stay in statements.
TEST_F(GenerateDataTest, CatalogFreeBinaryValuesDoNotMakeBigRows) {
  for (bool no_fields : {false, true}) {
    SCOPED_TRACE(no_fields);
    run_.tables.Clear();
    reader_->pages.clear();
    run_.counters.Reset();
    run_.NoFields = no_fields;
    AddTable(run_.tables, 5, "t");
    AddColumn(run_.tables, 5, "b", 1, vtext::XT_BINARY, Fix(4));
    reader_->pages.push_back(Page(5, 1, 1));
    reader_->values = [](const Syscolumn&, int32_t, std::string& bytes, bool&) {
      bytes = BinaryOf(2500);
      return 0;
    };
    fixture::LogCapture log;
    EXPECT_EQ(Generate(), DATA_OK);
    EXPECT_EQ(run_.counters.lines, no_fields ? 1 : 0);
    EXPECT_EQ(CountOf(Script("data0001.sql"), "VALUES (0x"), no_fields ? 1u : 0u);
    EXPECT_TRUE(log.Has("Big Data in t"));
  }
}

TEST_F(GenerateDataTest, LongVarcharStaysInTheInsertStatement) {
  SimpleTable(1);
  const std::string long_text = "'" + std::string(10000, 'q') + "'";
  reader_->values = [&](const Syscolumn& c, int32_t, std::string& bytes, bool&) {
    bytes = c.colid == 1 ? IntBytes(1) : std::string(10000, 'q');
    return 0;
  };
  EXPECT_EQ(Generate(), DATA_OK);
  EXPECT_NE(Script("data0001.sql").find("VALUES (1, " + long_text + ")\r\nGO\r\n"), std::string::npos);
  EXPECT_FALSE(Exists(File("t.bcp")));
  EXPECT_EQ(run_.counters.lines, 1);
}

// A computed column is in neither list of the statement, in every version.
TEST_F(GenerateDataTest, ComputedColumnIsNeitherNamedNorGivenAValue) {
  for (int version : {SV_70, SV_2000, SV_2005, SV_2008}) {
    SCOPED_TRACE(version);
    run_.tables.Clear();
    reader_->pages.clear();
    run_.version = version;
    AddTable(run_.tables, 5, "t");
    AddColumn(run_.tables, 5, "a", 1, vtext::XT_INT, Fix(4));
    AddColumn(run_.tables, 5, "c", 2, vtext::XT_INT, Unplaced(), 4);
    AddColumn(run_.tables, 5, "b", 3, vtext::XT_VARCHAR, Var(0));
    reader_->pages.push_back(Page(5, 1, 1));
    EXPECT_EQ(Generate(), DATA_OK);
    EXPECT_NE(Script("data0001.sql").find("INSERT [t] ([a], [b])\r\n\tVALUES (11, 'v1')\r\nGO\r\n"),
              std::string::npos);
  }
}

TEST_F(GenerateDataTest, Columns2005StopAtTheFirstMissingId) {
  run_.version = SV_2005;
  AddTable(run_.tables, 5, "t");
  AddColumn(run_.tables, 5, "d", 4, vtext::XT_INT, Fix(12));
  AddColumn(run_.tables, 5, "b", 2, vtext::XT_INT, Fix(8));
  AddColumn(run_.tables, 5, "a", 1, vtext::XT_INT, Fix(4));
  reader_->pages.push_back(Page(5, 1, 1));
  EXPECT_EQ(Generate(), DATA_OK);
  EXPECT_NE(Script("data0001.sql").find("INSERT [t] ([a], [b])\r\n\tVALUES (11, 12)\r\nGO\r\n"),
            std::string::npos);
}

struct ValueCase {
  const char* name;
  uint8_t xtype;
  std::string bytes;   // the located value
  bool null;
  const char* written;
};

class ValueFormTest : public DataRun, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueFormTest, ValueIsWrittenInItsStatementForm) {
  const ValueCase& vc = GetParam();
  AddTable(run_.tables, 5, "t");
  AddColumn(run_.tables, 5, "v", 1, vc.xtype, Var(0));
  reader_->pages.push_back(Page(5, 1, 1));
  reader_->values = [&](const Syscolumn&, int32_t, std::string& bytes, bool& null) {
    bytes = vc.bytes;
    null = vc.null;
    return 0;
  };
  EXPECT_EQ(Generate(), DATA_OK);
  EXPECT_NE(Script("data0001.sql").find(std::string("VALUES (") + vc.written + ")\r\nGO"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ValueFormTest,
    ::testing::Values(ValueCase{"binary", vtext::XT_BINARY, std::string("\x00\xff", 2), false, "0x00ff"},
                      ValueCase{"varbinary", vtext::XT_VARBINARY, std::string("\x00\xff", 2), false, "0x00ff"},
                      ValueCase{"image_null", vtext::XT_IMAGE, "", true, "NULL"},
                      ValueCase{"nchar_empty", vtext::XT_NCHAR, "", false, "N''"},
                      ValueCase{"nvarchar_empty", vtext::XT_NVARCHAR, "", false, "N''"},
                      ValueCase{"varchar_quote_doubled", vtext::XT_VARCHAR, "a'b", false, "'a''b'"}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// A value the renderer could give only in UTF-16 keeps every character: as UTF-16 in a
// Unicode script, joined in with NCHAR in an ANSI script.
TEST_F(GenerateDataTest, Utf16OnlyValueSurvivesBothEncodings) {
  for (bool not_unicode : {false, true}) {
    SCOPED_TRACE(not_unicode);
    run_.tables.Clear();
    reader_->pages.clear();
    AddTable(run_.tables, 5, "t");
    AddColumn(run_.tables, 5, "a", 1, vtext::XT_INT, Fix(4));
    AddColumn(run_.tables, 5, "n", 2, vtext::XT_NVARCHAR, Var(0));
    reader_->pages.push_back(Page(5, 1, 1));
    reader_->values = [](const Syscolumn& c, int32_t, std::string& bytes, bool&) {
      bytes = c.colid == 1 ? IntBytes(1) : Utf16Bytes(u"x\u4e2d'y");
      return 0;
    };
    EXPECT_EQ(Generate(not_unicode), DATA_OK);
    const std::string raw = ReadBytes(File("data0001.sql"));
    if (not_unicode) {
      EXPECT_NE(raw.find("VALUES (1, N'x' + NCHAR(20013) + N'''y')\r\nGO"), std::string::npos) << raw;
    } else {
      const std::u16string want = u"VALUES (1, N'x\u4e2d''y')\r\nGO";
      std::string bytes;
      for (char16_t u : want) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
      }
      EXPECT_NE(raw.find(bytes), std::string::npos);
    }
  }
}

// ---- Results -------------------------------------------------------------------------

TEST_F(GenerateDataTest, StopFlagEndsTheWorkWithoutWritingTheRowInProgress) {
  SimpleTable(5);
  volatile uint8_t stop = 0;
  tlx::SetStopFlagPointer(&stop);
  reader_->values = [&](const Syscolumn& c, int32_t id, std::string& bytes, bool&) {
    if (id == 3 && c.colid == 1) stop = 1;
    bytes = c.colid == 1 ? IntBytes(id) : std::to_string(id);
    return 0;
  };
  EXPECT_EQ(Generate(), DATA_STOPPED);
  const std::string data = Script("data0001.sql");
  EXPECT_EQ(CountOf(data, "INSERT"), 2u);
  EXPECT_EQ(run_.counters.lines, 2);
}

TEST_F(GenerateDataTest, WriteFailureEndsTheWork) {
  run_.MaxLines = 1;
  SimpleTable(3);
  ASSERT_EQ(::symlink("/dev/full", File("data0002.sql").c_str()), 0);
  EXPECT_EQ(Generate(), DATA_WRITE_FAILED);
  EXPECT_EQ(run_.counters.lines, 1);
  EXPECT_TRUE(IsDataFailure(DATA_WRITE_FAILED));
}

TEST_F(GenerateDataTest, DataFileThatCannotBeCreatedEndsTheWork) {
  SimpleTable(1);
  ASSERT_EQ(::mkdir(File("data0001.sql").c_str(), 0755), 0);  // a folder in the way
  EXPECT_EQ(Generate(), DATA_WRITE_FAILED);
  EXPECT_EQ(reader_->locate_calls, 0);
}

TEST_F(GenerateDataTest, PageReadFailureEndsTheWork) {
  SimpleTable(1);
  reader_->pages.push_back(Page(5, 2, 1));
  reader_->pages[1].read_fails = true;
  fixture::LogCapture log;
  EXPECT_EQ(Generate(), DATA_READ_FAILED);
  EXPECT_TRUE(log.Has("cannot read block from source file. Block number"));
  EXPECT_EQ(run_.counters.lines, 1);
}

TEST_F(GenerateDataTest, ListingProblemsAreWarningsAndTheirRowsAreWritten) {
  SimpleTable(2);
  reader_->pages[0].list_result = -3;
  EXPECT_EQ(Generate(), DATA_PAGE_PROBLEM);
  EXPECT_EQ(CountOf(Script("data0001.sql"), "INSERT"), 2u);
  EXPECT_FALSE(IsDataFailure(DATA_PAGE_PROBLEM));
  EXPECT_FALSE(IsDataFailure(DATA_ROW_REJECTED));
}

TEST_F(GenerateDataTest, ListingReadFailureEndsTheWork) {
  SimpleTable(2);
  reader_->pages[0].list_result = -6;
  EXPECT_EQ(Generate(), DATA_READ_FAILED);
}

// Row places from the listing are checked against the page buffer.
TEST_F(GenerateDataTest, RowPlacesOutsideThePageAreNeverRead) {
  SimpleTable(0);
  FakeRow past_end, overlong, negative, near_end, too_long;
  past_end.id = 1;
  past_end.offset = 9000;
  negative.id = 2;
  negative.length = -5;
  near_end.id = 3;
  near_end.offset = 8180;
  near_end.length = 100;
  too_long.id = 4;
  too_long.length = 9000;
  reader_->pages[0].rows = {past_end, negative, near_end, too_long};
  EXPECT_EQ(Generate(), DATA_OK);
  // Only the row near the end is rendered, with its length cut to the page.
  EXPECT_EQ(CountOf(Script("data0001.sql"), "INSERT"), 1u);
  EXPECT_EQ(reader_->last_row_offset, 8180);
  EXPECT_EQ(reader_->last_row_length, 12u);
}

// base + span / stage total × ((i + 1) / n + stage counter − 1), per object.
TEST_F(GenerateDataTest, ProgressFollowsTheObjectList) {
  static std::vector<int> seen;
  static std::vector<std::string> texts;
  seen.clear();
  texts.clear();
  run_.SetCallbacks([](const char* text, int) { texts.push_back(text); },
                    [](const char*, int percent, int) { seen.push_back(percent); }, 0);
  run_.stage_counter = 1;  // the stage of this generator becomes the second
  run_.stage_total = 7;
  SimpleTable(1);
  AddTable(run_.tables, 6, "v", OK_VIEW);
  AddTable(run_.tables, 7, "u");
  AddTable(run_.tables, 8, "w");
  EXPECT_EQ(Generate(), DATA_OK);
  // 100/7 × (1/4 + 1), × (2/4 + 1), × (3/4 + 1), × (4/4 + 1); then 100.
  EXPECT_EQ(seen, (std::vector<int>{17, 21, 25, 28, 100}));
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts.front(), "done");
  EXPECT_EQ(texts[1], "Pass 2: recovering table rows...");
  EXPECT_EQ(texts.back(), "done");
}

}  // namespace
}  // namespace datatest
