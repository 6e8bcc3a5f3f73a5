// Whole runs of mdfrecover with --sqlite and --csv on the Northwind and pubs copies of
// the corpus (data files and the 2005 Northwind backup): the database, read with the
// sqlite3 program, holds exactly the install script's rows value for value;
// recovery_info agrees with the rows of the scripts of the same run; the CSV files read
// back by Python's csv module hold the database's rows; --list gives the counts of a
// full recovery for every file of the corpus; a stopped run or a full disk leaves no
// database under its name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "format/ServerVersion.h"
#include "tests/testkit/CorpusRows.h"
#include "tests/testkit/ScriptValues.h"
#include "tests/testkit/TruthRows.h"
#include "tests/testkit/TruthScript.h"

namespace fs = std::filesystem;

namespace {

const char* const kNorthwindScript = "itsligo__sampledbs__Northwind_Script.sql";
const char* const kPubsScript = "itsligo__sampledbs__instpubs.sql";

std::string Mdfrecover() { return std::string(TLX_BINARY_DIR) + "/mdfrecover"; }

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Output and exit status of a shell command.
int Shell(const std::string& command, std::string& output) {
  output.clear();
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  const int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Scratch {
 public:
  Scratch() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(::getpid());
    for (char& c : leaf)
      if (c == '/') c = '_';
    path_ = fs::temp_directory_path() / ("tlx_export_" + leaf);
    std::error_code ec;
    fs::remove_all(path_, ec);
    fs::create_directories(path_, ec);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    size_t at = s.find(sep, from);
    out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return out;
    from = at + 1;
  }
}

// A query's rows through the sqlite3 program: every field hex-encoded, so that no value
// can be mistaken for a separator.
std::vector<std::vector<std::string>> Query(const std::string& db, const std::vector<std::string>& exprs,
                                            const std::string& from) {
  std::string sql = "SELECT ";
  for (size_t k = 0; k < exprs.size(); ++k) sql += (k ? " || '|' || " : "") + ("hex(CAST(" + exprs[k] + " AS BLOB))");
  sql += " FROM " + from + ";";
  std::string out;
  EXPECT_EQ(Shell("sqlite3 -batch -noheader " + Quote(db) + " " + Quote(sql), out), 0) << sql;
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : Split(out, '\n')) {
    if (line.empty()) continue;
    std::vector<std::string> row;
    for (const std::string& f : Split(line, '|')) row.push_back(Unhex(f));
    rows.push_back(row);
  }
  return rows;
}

std::string SqlName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

struct ColumnInfo {
  std::string name, sql_type, stored_as, exported_as;
};

std::vector<ColumnInfo> ColumnsOf(const std::string& db, const std::string& table) {
  std::vector<ColumnInfo> cols;
  std::string t = table;
  for (char& c : t)
    if (c == '\'') c = '?';
  for (const auto& r : Query(db, {"column_name", "sql_type", "stored_as", "exported_as"},
                             "recovery_columns WHERE table_name = '" + t + "' ORDER BY position"))
    cols.push_back({r[0], r[1], r[2], r[3]});
  return cols;
}

// The comparable form (ScriptValues.h) of a column as the database holds it, made by
// SQL from the stored value, with the type declared in recovery_columns.
std::string ComparableExpr(const ColumnInfo& c) {
  const std::string x = SqlName(c.exported_as);
  const std::string t = c.sql_type;
  std::string form;
  if (c.stored_as == "BLOB") form = "'x:' || lower(hex(" + x + "))";
  else if (c.stored_as == "INTEGER" || t == "money" || t == "smallmoney" || t.rfind("decimal", 0) == 0 ||
           t.rfind("numeric", 0) == 0)
    form = "'n:' || " + x;
  else if (c.stored_as == "REAL") form = "'r:' || printf('%!.17g', " + x + ")";
  else if (t == "datetime") form = "'d:' || " + x;
  else if (t == "smalldatetime") form = "'d:' || " + x + " || '.000'";
  else form = "'s:' || " + x;
  return "CASE WHEN " + x + " IS NULL THEN 'NULL' WHEN typeof(" + x + ") <> '" +
         (c.stored_as == "INTEGER" ? "integer" : c.stored_as == "REAL" ? "real" : c.stored_as == "BLOB" ? "blob" : "text") +
         "' THEN '?:stored as ' || typeof(" + x + ") ELSE " + form + " END";
}

// Numbers compared as the script gives them; a real as the single-precision value the
// column holds.
std::string Normalized(const ColumnInfo& c, const std::string& v) {
  if (v.rfind("n:", 0) == 0) return scriptvalues::NumberKey(v.substr(2));
  if (v.rfind("r:", 0) == 0) {
    const double d = std::strtod(v.c_str() + 2, nullptr);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", c.sql_type == "real" ? static_cast<double>(static_cast<float>(d)) : d);
    return "r:" + std::string(buf);
  }
  return v;
}

std::string TruthNormalized(const ColumnInfo& c, const std::string& v) {
  if (c.stored_as == "REAL" && v.rfind("n:", 0) == 0) {
    const double d = std::strtod(v.c_str() + 2, nullptr);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", c.sql_type == "real" ? static_cast<double>(static_cast<float>(d)) : d);
    return "r:" + std::string(buf);
  }
  if (v.rfind("n:", 0) == 0) return scriptvalues::NumberKey(v.substr(2));
  return v;
}

std::string Show(const std::vector<std::string>& r) {
  std::string s;
  for (const std::string& v : r) s += (s.empty() ? "" : " | ") + (v.size() > 60 ? v.substr(0, 60) + "..." : v);
  return s;
}

struct Changed {
  const char* table;
  const char* truth_value;
  const char* file_value;
};
struct Added {
  const char* table;
  std::vector<std::string> values;
};
struct SampleCopy {
  const char* file;
  int version;
  const char* script;
  std::vector<Changed> changed = {};
  std::vector<Added> added = {};
  // A backup of one database: its scripts are in "Backed up database #0" of the run's folder.
  bool backup = false;
};

const std::map<std::string, std::vector<truthrows::TruthInsert>>& Truth(const std::string& script) {
  static std::map<std::string, std::map<std::string, std::vector<truthrows::TruthInsert>>> cache;
  auto it = cache.find(script);
  if (it == cache.end())
    it = cache.emplace(script, truthrows::ReadTruthInserts(corpus_rows::CorpusPath("truth", script))).first;
  return it->second;
}

struct Counts {
  uint64_t live = 0, deleted = 0, damaged = 0;
  bool operator==(const Counts& o) const { return live == o.live && deleted == o.deleted && damaged == o.damaged; }
};

std::string Show(const Counts& c) {
  return std::to_string(c.live) + "/" + std::to_string(c.deleted) + "/" + std::to_string(c.damaged);
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Rows of each table in the scripts of a recovery: INSERT statements of the data
// scripts and lines of the bulk-copy files (live), of the deleted-rows files, of
// corrupted.sql (damaged).
std::map<std::string, Counts> ScriptCounts(const fs::path& folder) {
  std::map<std::string, Counts> counts;
  const truth::Script schema =
      truth::ParseScript(truth::DecodeScriptBytes(scriptvalues::ReadFileBytes((folder / "schema.sql").string())));
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    const std::string text = truth::DecodeScriptBytes(scriptvalues::ReadFileBytes(e.path().string()));
    auto bcp_rows = [&](const std::string& table) -> uint64_t {
      const truth::Table* t = schema.FindTable(table);
      std::vector<std::vector<std::string>> rows;
      std::string problem;
      if (t == nullptr || !scriptvalues::SplitBcpRows(text, t->columns.size(), rows, problem)) {
        ADD_FAILURE() << name << ": " << problem;
        return 0;
      }
      return rows.size();
    };
    if (name.rfind("data", 0) == 0 && EndsWith(name, ".sql")) {
      for (const auto& st : scriptvalues::ReadInserts(text)) ++counts[st.table].live;
    } else if (name == "corrupted.sql") {
      for (const auto& st : scriptvalues::ReadInserts(text)) ++counts[st.table].damaged;
    } else if (EndsWith(name, "_deleted.sql")) {
      size_t n = 0;
      for (size_t p = text.find("INSERT ["); p != std::string::npos; p = text.find("INSERT [", p + 8)) ++n;
      counts[name.substr(0, name.size() - 12)].deleted += n;
    } else if (EndsWith(name, "_deleted.bcp")) {
      counts[name.substr(0, name.size() - 12)].deleted += bcp_rows(name.substr(0, name.size() - 12));
    } else if (EndsWith(name, ".bcp")) {
      counts[name.substr(0, name.size() - 4)].live += bcp_rows(name.substr(0, name.size() - 4));
    }
  }
  return counts;
}

std::map<std::string, Counts> InfoCounts(const std::string& db) {
  std::map<std::string, Counts> counts;
  for (const auto& r : Query(db, {"table_name", "rows_written", "rows_deleted", "rows_damaged"}, "recovery_info"))
    counts[r[0]] = Counts{std::stoull(r[1]), std::stoull(r[2]), std::stoull(r[3])};
  return counts;
}

// Table name -> counts of a --list --json output.
std::map<std::string, Counts> ListCounts(const std::string& json) {
  std::map<std::string, Counts> counts;
  static const std::regex entry(
      "\\{\"name\": \"((?:[^\"\\\\]|\\\\.)*)\", \"found_by\": \"[^\"]*\", \"catalog_survived\": (?:true|false), "
      "\"rows\": \\{\"live\": (\\d+), \"deleted\": (\\d+), \"damaged\": (\\d+)\\}");
  for (auto it = std::sregex_iterator(json.begin(), json.end(), entry); it != std::sregex_iterator(); ++it)
    counts[(*it)[1]] = Counts{std::stoull((*it)[2]), std::stoull((*it)[3]), std::stoull((*it)[4])};
  return counts;
}

fs::path OutputFolder(const fs::path& target) {
  for (const auto& e : fs::directory_iterator(target))
    if (e.is_directory() && e.path().filename().string().rfind("Recovered ", 0) == 0) return e.path();
  return fs::path();
}

class SampleExport : public testing::TestWithParam<SampleCopy> {};

TEST_P(SampleExport, DatabaseHoldsTheInstalledRowsAndAgreesWithTheScripts) {
  const SampleCopy& copy = GetParam();
  Scratch dir;
  const std::string db = dir / "copy.db";
  const std::string source = corpus_rows::CorpusPath("files", copy.file);
  std::string out;
  ASSERT_EQ(Shell(Mdfrecover() + " --sqlite " + Quote(db) + " --csv " + Quote(dir / "csv") + " " + Quote(source) + " " +
                    Quote(dir / "out") + " 2>&1",
                out),
            0)
      << out;
  ASSERT_TRUE(fs::exists(db));
  EXPECT_FALSE(fs::exists(db + ".partial"));

  // Every row of every table the install script fills, value for value.
  const auto& truth = Truth(copy.script);
  ASSERT_GE(truth.size(), 11u);
  for (const auto& [table, inserts] : truth) {
    SCOPED_TRACE(table);
    std::string source_name;
    for (const auto& r : Query(db, {"table_name"}, "recovery_info"))
      if (scriptvalues::Lower(r[0]) == table) source_name = r[0];
    ASSERT_FALSE(source_name.empty()) << "not in recovery_info";
    const std::vector<ColumnInfo> cols = ColumnsOf(db, source_name);
    ASSERT_FALSE(cols.empty());
    std::vector<std::string> exprs;
    for (const ColumnInfo& c : cols) exprs.push_back(ComparableExpr(c));
    std::vector<std::vector<std::string>> have = Query(db, exprs, SqlName(source_name));
    for (auto& r : have)
      for (size_t k = 0; k < r.size() && k < cols.size(); ++k) r[k] = Normalized(cols[k], r[k]);
    std::vector<std::vector<std::string>> want;
    for (const auto& ins : inserts) {
      std::vector<std::string> r;
      for (const ColumnInfo& c : cols) {
        auto it = ins.values.find(scriptvalues::Lower(c.name));
        r.push_back(it == ins.values.end() ? "?:column not in the script" : TruthNormalized(c, it->second));
        for (const Changed& ch : copy.changed)
          if (table == ch.table && r.back() == ch.truth_value) r.back() = ch.file_value;
      }
      want.push_back(std::move(r));
    }
    for (const Added& a : copy.added)
      if (table == a.table) want.push_back(a.values);
    EXPECT_EQ(have.size(), want.size());
    std::vector<std::vector<std::string>> missing, extra;
    truthrows::CompareRows(want, have, missing, extra);
    for (size_t i = 0; i < std::min<size_t>(3, missing.size()); ++i) ADD_FAILURE() << "expected " << Show(missing[i]);
    for (size_t i = 0; i < std::min<size_t>(3, extra.size()); ++i) ADD_FAILURE() << "read " << Show(extra[i]);
  }

  // recovery_info: the rows of the scripts written in the same run, table by table.
  fs::path folder = OutputFolder(dir.path() / "out");
  ASSERT_FALSE(folder.empty());
  if (copy.backup) folder /= "Backed up database #0";
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  std::map<std::string, Counts> scripts = ScriptCounts(folder);
  std::map<std::string, Counts> info = InfoCounts(db);
  for (auto it = info.begin(); it != info.end();)
    it = (it->second == Counts{}) && !scripts.count(it->first) ? info.erase(it) : std::next(it);
  ASSERT_EQ(info.size(), scripts.size());
  for (const auto& [table, c] : scripts) EXPECT_EQ(Show(info[table]), Show(c)) << table;
  for (const auto& r : Query(db, {"source_file", "server_version", "found_by"}, "recovery_info")) {
    EXPECT_EQ(r[0], source);
    EXPECT_EQ(r[1], copy.version == SV_2000 ? "MS SQL 2000" : copy.version == SV_2005 ? "MS SQL 2005" : "MS SQL 2008");
    EXPECT_EQ(r[2], "catalog");
  }

  // The CSV files hold the database's rows.
  ASSERT_EQ(Shell("python3 " + Quote(std::string(TLX_SOURCE_DIR) + "/tests/export/csv_readback.py") + " " + Quote(db) +
                    " " + Quote(copy.backup ? (fs::path(dir / "csv") / "Backed up database #0").string() : dir / "csv") + " 2>&1",
                out),
            0)
      << out;

  // The listing counts what the full recovery wrote.
  ASSERT_EQ(Shell(Mdfrecover() + " --list --json " + Quote(source), out), 0) << out;
  EXPECT_EQ(ListCounts(out).size(), InfoCounts(db).size());
  for (const auto& [table, c] : InfoCounts(db)) EXPECT_EQ(Show(ListCounts(out)[table]), Show(c)) << table;
}

std::string CopyName(const testing::TestParamInfo<SampleCopy>& info) {
  return std::string(info.param.script == kPubsScript ? "pubs" : "northwind") + "_v" +
         std::to_string(info.param.version) + (info.param.backup ? "_backup_" : "_") + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, SampleExport,
    testing::Values(
        SampleCopy{"ahaoouba__sqldata__Data__northwnd.mdf", SV_2000, kNorthwindScript},
        SampleCopy{"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__SamplesForChapter11And12_Samples_"
                   "WebCh12.ZIP__Chapter12_WebCh12_App_Data_northwnd.mdf",
                   SV_2005, kNorthwindScript,
                   // The book's update exercise left its mark on the Shippers page.
                   {{"shippers", "s:Speedy Express", "s:Speedy Exprexx"}}},
        SampleCopy{"edwardyi__rentHouse__App_Data_NORTHWND.MDF", SV_2005, kNorthwindScript},
        SampleCopy{"itsligo__sampledbs__northwnd.mdf", SV_2008, kNorthwindScript},
        SampleCopy{"mikebrind__SessionShoppingCart__App_Data_NORTHWND.MDF", SV_2008, kNorthwindScript},
        SampleCopy{"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__WinCh13_Chapter13_WinChap13_WinChap13_"
                   "pubs.mdf",
                   SV_2005, kPubsScript, {},
                   // The book's exercise added a title (a live record on the titles page).
                   {{"titles",
                     {"s:AA1234", "s:Book by Rick Dobson", "s:popular_comp", "NULL", "NULL", "NULL", "NULL", "NULL",
                      "NULL", "d:2005-12-15 00:00:00.000"}}}},
        SampleCopy{"itsligo__sampledbs__pubs.mdf", SV_2008, kPubsScript},
        SampleCopy{"2692667768__fifth__Northwind.bak", SV_2005, kNorthwindScript, {}, {}, true}),
    CopyName);

// The databases of a backup's --list --json output, in order: each one's part of the text.
std::vector<std::string> ListedDatabases(const std::string& json) {
  std::vector<std::string> parts;
  const std::string mark = "{\"name\": \"Backed up database #";
  for (size_t at = json.find(mark); at != std::string::npos;) {
    const size_t next = json.find(mark, at + 1);
    parts.push_back(json.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return parts;
}

// The listing's counts against a full recovery's recovery_info, table by table.
void ExpectSameCounts(const std::string& list, const std::string& db) {
  const auto info = fs::exists(db) ? InfoCounts(db) : std::map<std::string, Counts>();
  const auto counts = ListCounts(list);
  EXPECT_EQ(counts.size(), info.size());
  for (const auto& [table, c] : info) {
    auto it = counts.find(table);
    EXPECT_EQ(it == counts.end() ? std::string("absent") : Show(it->second), Show(c)) << table;
  }
}

// Every file of the corpus, data files and backups: the listing's tables and rows are
// those of a full recovery of the file (its SQLite export's recovery_info, written beside
// the scripts; database #n of a backup into "<name>-<n+1>.db" from the second one on).
TEST(ListingOfEveryFile, SameTablesAndRowsAsAFullRecovery) {
  Scratch dir;
  size_t listed = 0, backups = 0;
  for (const auto& e : fs::directory_iterator(std::string(TLX_CORPUS_DIR) + "/files")) {
    const std::string name = e.path().filename().string();
    SCOPED_TRACE(name);
    std::string list, out;
    const int listed_status = Shell(Mdfrecover() + " --list --json " + Quote(e.path().string()) + " 2>/dev/null", list);
    const std::string stem = dir / std::to_string(listed);
    const std::string db = stem + ".db";
    const int status = Shell(Mdfrecover() + " --sqlite " + Quote(db) + " " + Quote(e.path().string()) + " " +
                               Quote(dir / ("out" + std::to_string(listed))) + " 2>&1",
                           out);
    ++listed;
    const bool recovered_as_backup = out.find("Backed up database #") != std::string::npos;
    EXPECT_EQ(list.find("\"backup\": true") != std::string::npos, recovered_as_backup) << list;
    if (recovered_as_backup) {
      // One listing per database the recovery made a folder for, in the same order.
      ++backups;
      const std::vector<std::string> parts = ListedDatabases(list);
      size_t folders = 0;
      while (out.find("Backed up database #" + std::to_string(folders) + ":") != std::string::npos) ++folders;
      EXPECT_EQ(parts.size(), folders) << out;
      for (size_t n = 0; n < parts.size(); ++n) {
        SCOPED_TRACE("database #" + std::to_string(n));
        ExpectSameCounts(parts[n], n == 0 ? db : stem + "-" + std::to_string(n + 1) + ".db");
      }
      continue;
    }
    if (listed_status != 0) {
      // A file the listing cannot read is one no recovery gets a table from.
      EXPECT_TRUE(status != 0 || !fs::exists(db) || InfoCounts(db).empty()) << out;
      continue;
    }
    if (status != 0) {
      EXPECT_EQ(ListCounts(list).size(), 0u) << out;
      continue;
    }
    ExpectSameCounts(list, db);
  }
  EXPECT_GE(listed, 40u);
  EXPECT_GE(backups, 15u);
}

std::string FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A backup of several databases: each one's CSV files in its own folder named as its
// script folder, its SQLite database numbered after it ("<name>-2.db" for database #1),
// so that tables of the same name never overwrite each other; both name the backup as
// their source. Built at run time by appending a real backup to itself (two sets of the
// same database), and on the corpus file that holds two backup sets.
TEST(BackupExports, EveryDatabaseOfABackupKeepsItsOwnFiles) {
  Scratch dir;
  const std::string single = corpus_rows::CorpusPath("files", "2692667768__fifth__Northwind.bak");
  const std::string twice = dir / "twice.bak";
  {
    const std::string text = FileText(single);
    ASSERT_GT(text.size(), 1000000u);
    std::ofstream(twice, std::ios::binary) << text << text;
  }
  struct Case {
    std::string source, table;
    uint64_t rows0, rows1;
  };
  const Case cases[] = {
      {twice, "Orders", 830, 830},
      {corpus_rows::CorpusPath("files", "ngocmai-26__QSuanhopmanager-__QLCH.bak"), "table_259", 0, 98},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string sub = "run" + std::to_string(k++);
    const std::string db = dir / (sub + ".db"), csv = dir / (sub + "-csv");
    std::string out;
    Shell(Mdfrecover() + " --sqlite " + Quote(db) + " --csv " + Quote(csv) + " " + Quote(c.source) + " " +
              Quote(dir / (sub + "-out")) + " 2>&1",
          out);
    ASSERT_NE(out.find("Backed up database #1:"), std::string::npos) << out;
    const std::string second = dir / (sub + "-2.db");
    ASSERT_TRUE(fs::exists(db)) << out;
    ASSERT_TRUE(fs::exists(second)) << out;
    // Nothing of the databases is left beside the folders.
    for (const auto& e : fs::directory_iterator(csv)) EXPECT_TRUE(e.is_directory()) << e.path();
    const fs::path csv0 = fs::path(csv) / "Backed up database #0", csv1 = fs::path(csv) / "Backed up database #1";
    ASSERT_TRUE(fs::is_directory(csv0));
    ASSERT_TRUE(fs::is_directory(csv1));
    const std::map<std::string, Counts> info0 = InfoCounts(db), info1 = InfoCounts(second);
    EXPECT_EQ(info0.count(c.table) ? info0.at(c.table).live : 0u, c.rows0);
    ASSERT_TRUE(info1.count(c.table));
    EXPECT_EQ(info1.at(c.table).live, c.rows1);
    EXPECT_EQ(Query(second, {"count(*)"}, SqlName(c.table)).at(0).at(0), std::to_string(c.rows1));
    // Each CSV folder holds its own database's tables, every one with its file.
    for (const auto& [folder, info] : {std::pair{csv0, info0}, std::pair{csv1, info1}})
      for (const auto& [table, counts] : info)
        EXPECT_TRUE(fs::exists(folder / (table + ".csv"))) << folder << " " << table;
    for (const auto& r : Query(second, {"source_file"}, "recovery_info")) EXPECT_EQ(r[0], c.source);
    if (c.rows0 == c.rows1) {
      // The same set twice: the same files, none overwritten by the other.
      EXPECT_EQ(FileText(csv0 / "Orders.csv"), FileText(csv1 / "Orders.csv"));
      EXPECT_GT(FileText(csv1 / "Orders.csv").size(), 830u * 20);
    }
  }
}

// A run that ends early leaves nothing under the final names, neither the database
// nor its temporary file nor CSV files.
TEST(InterruptedExport, FullDiskLeavesNoDatabase) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  Scratch dir;
  const std::string mount = dir / "small";
  fs::create_directories(mount);
  std::string out;
  if (Shell("mount -t tmpfs -o size=192k tmpfs " + Quote(mount) + " 2>&1", out) != 0)
    GTEST_SKIP() << "cannot mount a small file system: " << out;
  const std::string source = corpus_rows::CorpusPath("files", "itsligo__sampledbs__northwnd.mdf");
  struct Case {
    const char* what;
    std::string options;
  } cases[] = {
      {"SQLite only", "--no-scripts --sqlite " + Quote(mount + "/n.db")},
      {"CSV only", "--no-scripts --csv " + Quote(mount + "/csv")},
      {"scripts elsewhere, SQLite on the full disk", "--sqlite " + Quote(mount + "/n.db")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int status = Shell(Mdfrecover() + " " + c.options + " " + Quote(source) + " " + Quote(dir / "out") + " 2>&1", out);
    EXPECT_EQ(status, 24) << out;
    EXPECT_NE(out.find("could not be completed"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(mount + "/n.db"));
    EXPECT_FALSE(fs::exists(mount + "/n.db.partial"));
    if (fs::exists(mount + "/csv")) {
      EXPECT_TRUE(fs::is_empty(mount + "/csv"));
    }
    // The scripts do not suffer for the export: written whole, load files included.
    if (c.options.rfind("--no-scripts", 0) != 0) {
      ASSERT_TRUE(fs::exists(dir.path() / "out"));
      const fs::path folder = OutputFolder(dir.path() / "out");
      ASSERT_FALSE(folder.empty());
      EXPECT_TRUE(fs::exists(folder / "scripts.txt"));
      EXPECT_EQ(ScriptCounts(folder)["Order Details"].live, 2155u);
      fs::remove_all(dir.path() / "out");
    }
    fs::remove_all(mount + "/csv");
  }
  Shell("umount " + Quote(mount) + " 2>&1", out);
}

}  // namespace

// A row of a page that fails its checksum is kept as a damaged one, with the reason, both
// beside the scripts and with the scripts left out (the walk of its own).
TEST(FailedPageExport, RowOfAPageFailingItsChecksumIsDamaged) {
  std::ifstream in(std::string(TLX_CORPUS_DIR) + "/files/itsligo__sampledbs__northwnd.mdf", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  const std::string name = std::string("A\0l\0f\0r\0e\0d\0s\0 \0F\0u\0t\0t\0e\0r\0k\0i\0s\0t\0e\0", 38);
  const std::string contact = std::string("M\0a\0r\0i\0a\0 \0A\0n\0d\0e\0r\0s\0", 24);
  size_t at = bytes.find(name);
  while (at != std::string::npos && bytes.substr(at / 8192 * 8192, 8192).find(contact) == std::string::npos)
    at = bytes.find(name, at + 1);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 2] = 'X';  // "AXfreds": the page's checksum no longer holds
  Scratch dir;
  const std::string source = dir / "changed.mdf";
  std::ofstream(source, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  for (const bool scripts : {true, false}) {
    SCOPED_TRACE(scripts ? "with scripts" : "without scripts");
    const std::string db = dir / (scripts ? "with.db" : "without.db");
    std::string out;
    ASSERT_EQ(Shell(Mdfrecover() + " --sqlite " + Quote(db) + (scripts ? "" : " --no-scripts") + " " + Quote(source) +
                        " " + Quote(dir / (scripts ? "out1" : "out2")) + " 2>&1",
                    out),
              0)
        << out;
    // Every row of that page is kept as damaged, none is lost: 91 customers in all.
    const auto damaged = Query(db, {"CustomerID", "CompanyName", "recovery_reason"}, "\"Customers__damaged\"");
    ASSERT_FALSE(damaged.empty());
    size_t alfki = 0;
    for (const auto& r : damaged) {
      EXPECT_EQ(r[2], "its page failed its checksum") << r[0];
      if (r[0] == "ALFKI") {
        ++alfki;
        EXPECT_EQ(r[1], "AXfreds Futterkiste");
      }
    }
    EXPECT_EQ(alfki, 1u);
    EXPECT_TRUE(Query(db, {"CustomerID"}, "Customers WHERE CustomerID = 'ALFKI'").empty());
    EXPECT_EQ(Query(db, {"CustomerID"}, "Customers").size() + damaged.size(), 91u);
  }
}
