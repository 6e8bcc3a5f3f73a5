// The SQLite sink on its own: names that would clash or break out of their quoting,
// rows of every kind, a repeated key, and the temporary file that becomes the database
// only at a successful end.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "export/SqliteSink.h"

namespace fs = std::filesystem;

namespace {

using exportdb::Cell;

// Runs one query through the sqlite3 command line tool and returns what it prints, with columns
// parted by | and rows by newlines. The SQL sits inside double quotes in the shell command, so a
// double quote in it has to arrive as \" or the shell ends the argument there. Error output and
// exit status are not looked at: a failed query shows up as missing text in the comparison.
std::string Sqlite(const std::string& db, const std::string& sql) {
  const std::string cmd = "sqlite3 -batch -noheader '" + db + "' \"" + sql + "\"";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) ::pclose(p);
  return out;
}

// Gives a table with a one-column primary key. Only k sets key_order, and the recovery_columns
// query below expects 0 for the other column.
exportdb::ExportTable Table(int32_t id, const std::string& name) {
  exportdb::ExportTable t;
  t.id = id;
  t.name = name;
  exportdb::ExportColumn k, v;
  k.name = "id";
  k.type.xtype = vtext::XT_INT;
  k.storage = exportdb::Storage::Integer;
  k.key_order = 1;
  v.name = "ID";   // the same name but for case: SQLite would take it for the same column
  v.type.xtype = vtext::XT_VARCHAR;
  v.storage = exportdb::Storage::Text;
  t.columns = {k, v};
  return t;
}

std::vector<Cell> Row(int64_t id, const std::string& text) {
  Cell a, b;
  a.kind = Cell::Integer;
  a.integer = id;
  b.kind = Cell::Text;
  b.bytes = text;
  return {a, b};
}

TEST(SqliteSink, NamesKindsAndKeys) {
  if (!exportdb::SqliteAvailable()) GTEST_SKIP() << "built without SQLite";
  // The process id keeps test runs going on at the same time out of each other's folder;
  // remove_all clears what an earlier process with the same id left.
  const fs::path dir = fs::temp_directory_path() / ("tlx_sqlite_sink_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string db = (dir / "t.db").string();
  exportdb::RunInfo run;
  run.source_file = "x.mdf";
  run.server_version = "MS SQL 2000";
  std::string problem;
  auto sink = exportdb::OpenSqliteSink(db, run, problem);
  ASSERT_TRUE(sink) << problem;
  EXPECT_TRUE(fs::exists(db + ".partial"));
  EXPECT_FALSE(fs::exists(db));
  // Order matters. "orders" clashes with "Orders" because SQLite compares names without case, and
  // "x" comes after "x__deleted" because its own side table for deleted rows would need that name,
  // so "x" becomes "x_2".
  const char* names[] = {"Orders", "orders", "sqlite_master", "a\"b", "recovery_info", "x__deleted", "x"};
  for (int i = 0; i < 7; ++i) {
    sink->BeginTable(Table(i + 1, names[i]));
    sink->Row(exportdb::RowKind::Live, Row(1, "one"), "");
    sink->Row(exportdb::RowKind::Live, Row(1, "again"), "");   // the same key
    sink->Row(exportdb::RowKind::Deleted, Row(1, "gone"), "");
    sink->Row(exportdb::RowKind::Damaged, Row(2, ""), "column ID: damaged");
    sink->EndTable();
  }
  // Row() returns nothing, so an error in any of the seven tables shows only here.
  ASSERT_FALSE(sink->Failed()) << sink->Problem();
  ASSERT_TRUE(sink->Finish(true));
  EXPECT_FALSE(fs::exists(db + ".partial"));
  ASSERT_TRUE(fs::exists(db));
  // Of the four rows given to each table, one is written, one is deleted and two are damaged: the
  // repeated key counts as damaged too.
  EXPECT_EQ(Sqlite(db, "SELECT table_name, exported_as, rows_written, rows_deleted, rows_damaged FROM recovery_info"),
            "Orders|Orders|1|1|2\n"
            "orders|orders_2|1|1|2\n"
            "sqlite_master|t_sqlite_master|1|1|2\n"
            "a\"b|a\"b|1|1|2\n"
            "recovery_info|recovery_info_2|1|1|2\n"
            "x__deleted|x__deleted|1|1|2\n"
            "x|x_2|1|1|2\n");
  // The shell turns this into "a""b", which SQL reads as the identifier a"b.
  EXPECT_EQ(Sqlite(db, "SELECT * FROM \\\"a\\\"\\\"b\\\""), "1|one\n");
  EXPECT_EQ(Sqlite(db, "SELECT * FROM orders_2__damaged ORDER BY id"),
            "1|again|duplicate primary key\n2||column ID: damaged\n");
  // The query above prints an empty field for NULL and for empty text alike; typeof tells them
  // apart.
  EXPECT_EQ(Sqlite(db, "SELECT typeof(ID_2) FROM orders_2__damaged WHERE id = 2"), "text\n") << "empty text is not NULL";
  EXPECT_EQ(Sqlite(db, "SELECT * FROM x_2__deleted"), "1|gone\n");
  // The third field is empty because Table() sets only the type number, and the sink does not work
  // out a name from it.
  EXPECT_EQ(Sqlite(db, "SELECT column_name, exported_as, sql_type, stored_as, primary_key_order FROM recovery_columns "
                       "WHERE table_name = 'Orders'"),
            "id|id||INTEGER|1\nID|ID_2||TEXT|0\n");
  fs::remove_all(dir);
}

TEST(SqliteSink, FailedRunLeavesNothing) {
  if (!exportdb::SqliteAvailable()) GTEST_SKIP() << "built without SQLite";
  const fs::path dir = fs::temp_directory_path() / ("tlx_sqlite_sink_fail_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string db = (dir / "t.db").string();
  std::string problem;
  auto sink = exportdb::OpenSqliteSink(db, exportdb::RunInfo(), problem);
  ASSERT_TRUE(sink) << problem;
  sink->BeginTable(Table(1, "t"));
  sink->Row(exportdb::RowKind::Live, Row(1, "one"), "");
  sink->EndTable();
  // Finish(false) returns false even though no write failed, and a table already ended is dropped
  // with the rest.
  EXPECT_FALSE(sink->Finish(false));
  EXPECT_FALSE(fs::exists(db));
  EXPECT_FALSE(fs::exists(db + ".partial"));
  // Two databases of one run (a backup of two) under one name: the second takes the
  // next free name, the first stays.
  for (int i = 0; i < 2; ++i) {
    auto s = exportdb::OpenSqliteSink(db, exportdb::RunInfo(), problem);
    ASSERT_TRUE(s) << problem;
    // The two table names show which run ended up in which file.
    s->BeginTable(Table(1, i == 0 ? "first" : "second"));
    s->EndTable();
    ASSERT_TRUE(s->Finish(true));
  }
  EXPECT_EQ(Sqlite(db, "SELECT table_name FROM recovery_info"), "first\n");
  EXPECT_EQ(Sqlite((dir / "t-2.db").string(), "SELECT table_name FROM recovery_info"), "second\n");
  // A folder that does not exist: no sink, and the reason.
  EXPECT_FALSE(exportdb::OpenSqliteSink((dir / "missing" / "t.db").string(), exportdb::RunInfo(), problem));
  EXPECT_NE(problem.find("cannot create"), std::string::npos) << problem;
  fs::remove_all(dir);
}

}  // namespace
