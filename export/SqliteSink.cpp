// SQLite export: one table per recovered table (its columns and primary key), the
// deleted rows in "<table>__deleted", the rows read only in part in "<table>__damaged"
// with the reason, and recovery_info / recovery_columns describing the run. Rows go in
// through prepared statements inside large transactions.
#include "export/SqliteSink.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/Platform.h"
#include "support/Logger.h"

#if TLX_HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace exportdb {

// Writes the recovered rows into one SQLite database, built under a temporary name and given its
// real name only when the run succeeds. Open creates the file and starts a transaction, BeginTable
// creates the live table, and Row binds the cells to a prepared insert; the side tables are
// created at their first row. Finish adds the two description tables, commits, closes and renames,
// in that order, or deletes the temporary file after a failure. Once the error flag is set,
// further rows are ignored. Without SQLite in the build, the opener only reports that.
std::string SqliteTemporaryName(const std::string& path) { return path + ".partial"; }

#if !TLX_HAVE_SQLITE

bool SqliteAvailable() { return false; }

std::unique_ptr<RowSink> OpenSqliteSink(const std::string&, const RunInfo&, std::string& problem) {
  problem = "this build has no SQLite support (it was built without libsqlite3)";
  return nullptr;
}

#else

bool SqliteAvailable() { return true; }

namespace {

// Rows per transaction: large enough that the commits cost nothing next to the rows.
constexpr int kRowsPerTransaction = 50000;

const char* const kReasonColumn = "recovery_reason";

// "name" with quotes doubled; NUL, which no statement text can carry, becomes "_".
std::string Ident(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += "\"\"";
    else if (c == '\0') out += '_';
    else out += c;
  }
  return out + "\"";
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const char* StorageName(Storage s) {
  switch (s) {
    case Storage::Integer: return "INTEGER";
    case Storage::Real: return "REAL";
    case Storage::Blob: return "BLOB";
    default: return "TEXT";
  }
}

class SqliteSink : public RowSink {
 public:
  SqliteSink(std::string path, RunInfo run) : path_(std::move(path)), temp_(SqliteTemporaryName(path_)), run_(std::move(run)) {}
  ~SqliteSink() override {
    if (db_ != nullptr) Finish(false);
  }

  bool Open(std::string& problem) {
    plat::DeleteFileAt(temp_);  // a leftover of a run that was killed
    if (sqlite3_open_v2(temp_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      problem = "cannot create " + temp_ + (db_ ? std::string(": ") + sqlite3_errmsg(db_) : std::string());
      // sqlite3_open_v2 usually gives a handle even when it fails. It has to be closed, and its
      // message read before that.
      if (db_) sqlite3_close(db_);
      db_ = nullptr;
      plat::DeleteFileAt(temp_);
      return false;
    }
    // The file is a temporary one until the end: no journal is needed, a failed run
    // removes it whole.
    if (!Exec("PRAGMA journal_mode=OFF") || !Exec("PRAGMA synchronous=OFF") || !Exec("BEGIN")) {
      problem = problem_;
      Finish(false);
      return false;
    }
    // Reserved before the first table, so a recovered table of the same name becomes
    // recovery_info_2 and WriteInfo can still create its own.
    used_.insert("recovery_info");
    used_.insert("recovery_columns");
    return true;
  }

  void BeginTable(const ExportTable& table) override {
    // The tally and tables_ each add an entry when the pair of id and name is new, so entry i of
    // one belongs to entry i of the other. WriteInfo relies on this.
    tally_.Begin(table);
    current_ = nullptr;
    for (auto& t : tables_)
      if (t->id == table.id && t->source_name == table.name) current_ = t.get();
    if (current_ == nullptr) {
      auto t = std::make_unique<Table>();
      t->id = table.id;
      t->source_name = table.name;
      t->found_by = table.found_by;
      t->name = UniqueName(table.name.empty() ? std::string("table") : table.name);
      t->columns = table.columns;
      std::set<std::string> seen;
      for (const ExportColumn& c : table.columns) {
        std::string n = c.name.empty() ? std::string("column") : c.name;
        std::string unique = n;
        // SQLite refuses two columns whose names differ only in case, so ID and id become ID and
        // id_2. A column named recovery_reason becomes recovery_reason_2, which leaves the plain
        // name free for the damaged table.
        for (int k = 2; seen.count(Lower(unique)) || Lower(unique) == kReasonColumn; ++k)
          unique = n + "_" + std::to_string(k);
        seen.insert(Lower(unique));
        t->column_names.push_back(unique);
      }
      current_ = t.get();
      tables_.push_back(std::move(t));
      Create(*current_, 0);
    }
  }

  void Row(RowKind kind, const std::vector<Cell>& cells, const std::string& reason) override {
    if (current_ == nullptr || failed_) return;
    const int which = kind == RowKind::Live ? 0 : kind == RowKind::Deleted ? 1 : 2;
    int rc = Insert(*current_, which, cells, reason);
    if (rc == SQLITE_CONSTRAINT && which == 0) {
      // A second row with the same key (a damaged page repeating rows): kept, with
      // the reason, instead of being lost.
      kind = RowKind::Damaged;
      // This insert cannot meet the same conflict, as only the live table is created with a
      // primary key.
      rc = Insert(*current_, 2, cells, "duplicate primary key");
    }
    if (rc != SQLITE_DONE) {
      Fail("cannot write a row of " + current_->name);
      return;
    }
    tally_.Count(kind);
    // Counts rows of the three kinds across tables, not per table. After row 50000 the transaction
    // is committed and the next one begun.
    if (++rows_in_transaction_ >= kRowsPerTransaction) {
      rows_in_transaction_ = 0;
      if (!Exec("COMMIT") || !Exec("BEGIN")) Fail("cannot commit the rows");
    }
  }

  void EndTable() override { current_ = nullptr; }

  bool Finish(bool success) override {
    if (db_ == nullptr) return false;
    bool ok = success && !failed_;
    if (ok) ok = WriteInfo();
    if (ok) ok = Exec("COMMIT");
    for (auto& t : tables_)
      for (sqlite3_stmt*& s : t->insert) {
        // sqlite3_close refuses with SQLITE_BUSY while prepared statements exist, so they are
        // finalized first.
        if (s) sqlite3_finalize(s);
        s = nullptr;
      }
    if (sqlite3_close(db_) != SQLITE_OK) ok = false;
    db_ = nullptr;
    if (ok) {
      // A database already under the name (one of an earlier database of the same
      // backup, or a file of the host's) is never replaced: the next free name is taken.
      const std::string wanted = path_;
      // With out.db and out-2.db present, k = 2 is refused and the database becomes out-3.db. The
      // number is added to the wanted name, not to the last one tried.
      for (int k = 2; plat::PathExists(path_) && k < 10000; ++k) path_ = NumberedName(wanted, k);
      if (path_ != wanted) Logger::Get().info("The SQLite database is written as", path_.c_str());
    }
    if (ok && !plat::RenameFile(temp_, path_)) {
      Fail("cannot rename " + temp_ + " to " + path_);
      ok = false;
    }
    if (!ok) plat::DeleteFileAt(temp_);
    return ok;
  }

  bool Failed() const override { return failed_; }
  std::string Problem() const override { return problem_; }

 private:
  struct Table {
    int32_t id = 0;
    std::string source_name, name, found_by;
    std::vector<ExportColumn> columns;
    std::vector<std::string> column_names;
    bool created[3] = {false, false, false};
    sqlite3_stmt* insert[3] = {nullptr, nullptr, nullptr};
  };

  // "dir/name-2.db" for "dir/name.db".
  static std::string NumberedName(const std::string& path, int k) {
    std::string folder, name, ext;
    plat::SplitPath(path, folder, name, ext);
    return folder + name + "-" + std::to_string(k) + ext;
  }

  // Takes the name together with its two side names, so a side table made later does not meet an
  // existing one. With Orders present, a table ORDERS becomes ORDERS_2 and also reserves
  // orders_2__deleted and orders_2__damaged. A table sqlite_log becomes t_sqlite_log.
  std::string UniqueName(const std::string& given) {
    // Names beginning with "sqlite_" belong to SQLite itself.
    const std::string base = Lower(given).rfind("sqlite_", 0) == 0 ? "t_" + given : given;
    std::string name = base;
    for (int k = 2; used_.count(Lower(name)) || used_.count(Lower(name + "__deleted")) ||
                    used_.count(Lower(name + "__damaged"));
         ++k)
      name = base + "_" + std::to_string(k);
    used_.insert(Lower(name));
    used_.insert(Lower(name + "__deleted"));
    used_.insert(Lower(name + "__damaged"));
    return name;
  }

  static std::string TableName(const Table& t, int which) {
    return which == 0 ? t.name : which == 1 ? t.name + "__deleted" : t.name + "__damaged";
  }

  bool Create(Table& t, int which) {
    std::string sql = "CREATE TABLE " + Ident(TableName(t, which)) + " (";
    std::vector<std::pair<int, size_t>> key;
    for (size_t k = 0; k < t.columns.size(); ++k) {
      if (k) sql += ", ";
      sql += Ident(t.column_names[k]) + " " + StorageName(t.columns[k].storage);
      if (t.columns[k].key_order > 0) key.emplace_back(t.columns[k].key_order, k);
    }
    if (which == 2) sql += std::string(t.columns.empty() ? "" : ", ") + kReasonColumn + " TEXT";
    // Only the live table has the key: deleted rows may repeat a key, and the damaged table takes
    // the duplicates.
    if (which == 0 && !key.empty()) {
      // The key may run in another order than the columns. With column a at key_order 2 and b at
      // 1, the pairs (2, 0) and (1, 1) sort to (1, 1) and (2, 0), which gives PRIMARY KEY ("b",
      // "a").
      std::sort(key.begin(), key.end());
      sql += ", PRIMARY KEY (";
      for (size_t i = 0; i < key.size(); ++i) sql += (i ? ", " : "") + Ident(t.column_names[key[i].second]);
      sql += ")";
    }
    // SQLite does not accept a table without columns, so a placeholder column is added. Its one
    // parameter is left unbound and stores NULL.
    if (t.columns.empty() && which != 2) sql += "recovery_no_columns TEXT";
    sql += ")";
    if (!Exec(sql)) return false;
    t.created[which] = true;
    std::string ins = "INSERT INTO " + Ident(TableName(t, which)) + " VALUES (";
    size_t params = t.columns.size() + (which == 2 ? 1 : 0);
    if (params == 0) params = 1;
    for (size_t k = 0; k < params; ++k) ins += k ? ", ?" : "?";
    ins += ")";
    if (sqlite3_prepare_v2(db_, ins.c_str(), static_cast<int>(ins.size()), &t.insert[which], nullptr) != SQLITE_OK) {
      Fail(std::string("cannot prepare the rows of ") + TableName(t, which) + ": " + sqlite3_errmsg(db_));
      return false;
    }
    return true;
  }

  int Insert(Table& t, int which, const std::vector<Cell>& cells, const std::string& reason) {
    if (!t.created[which] && !Create(t, which)) return SQLITE_ERROR;
    sqlite3_stmt* s = t.insert[which];
    // A statement has to be reset before new values can be bound. The reset keeps the old
    // bindings, so they are cleared as well; a column without a cell is then NULL.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    const size_t n = std::min(cells.size(), t.columns.size());
    for (size_t k = 0; k < n; ++k) {
      const Cell& c = cells[k];
      const int p = static_cast<int>(k) + 1;
      switch (c.kind) {
        case Cell::Integer: sqlite3_bind_int64(s, p, c.integer); break;
        case Cell::Real: sqlite3_bind_double(s, p, c.real); break;
        case Cell::Text:
          // SQLITE_STATIC makes SQLite keep only the pointer. That holds here because cells and
          // reason outlive the step, which runs in this same call.
          sqlite3_bind_text64(s, p, c.bytes.data(), c.bytes.size(), SQLITE_STATIC, SQLITE_UTF8);
          break;
        case Cell::Blob:
          // data() is never null, so an empty value stays an empty BLOB, not NULL.
          sqlite3_bind_blob64(s, p, c.bytes.data(), c.bytes.size(), SQLITE_STATIC);
          break;
        default: sqlite3_bind_null(s, p); break;
      }
    }
    if (which == 2)
      sqlite3_bind_text64(s, static_cast<int>(t.columns.size()) + 1, reason.data(), reason.size(),
                          SQLITE_STATIC, SQLITE_UTF8);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    // Extended codes carry the primary code in the low byte: 1555, a primary key violation, is 6 *
    // 256 + 19, and 19 is SQLITE_CONSTRAINT. Row needs the plain value to recognise a duplicate.
    if (rc == SQLITE_CONSTRAINT || (rc & 0xFF) == SQLITE_CONSTRAINT) return SQLITE_CONSTRAINT;
    if (rc != SQLITE_DONE) problem_ = std::string(sqlite3_errmsg(db_));
    return rc;
  }

  bool WriteInfo() {
    if (!Exec("CREATE TABLE recovery_info (table_name TEXT, found_by TEXT, rows_written INTEGER, "
              "rows_deleted INTEGER, rows_damaged INTEGER, exported_as TEXT, source_file TEXT, "
              "server_version TEXT, recovered_at TEXT)") ||
        !Exec("CREATE TABLE recovery_columns (table_name TEXT, column_name TEXT, position INTEGER, "
              "sql_type TEXT, stored_as TEXT, primary_key_order INTEGER, exported_as TEXT)"))
      return false;
    sqlite3_stmt* info = nullptr;
    sqlite3_stmt* cols = nullptr;
    const char* q1 = "INSERT INTO recovery_info VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
    const char* q2 = "INSERT INTO recovery_columns VALUES (?, ?, ?, ?, ?, ?, ?)";
    bool ok = sqlite3_prepare_v2(db_, q1, -1, &info, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db_, q2, -1, &cols, nullptr) == SQLITE_OK;
    // Bound with SQLITE_TRANSIENT, which copies, since StorageName is passed as a temporary string
    // that is gone before the step.
    auto text = [](sqlite3_stmt* s, int p, const std::string& v) {
      sqlite3_bind_text64(s, p, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    };
    const auto& counts = tally_.Tables();
    for (size_t i = 0; ok && i < tables_.size() && i < counts.size(); ++i) {
      const Table& t = *tables_[i];
      sqlite3_reset(info);
      text(info, 1, t.source_name);
      text(info, 2, t.found_by);
      sqlite3_bind_int64(info, 3, static_cast<sqlite3_int64>(counts[i].live));
      sqlite3_bind_int64(info, 4, static_cast<sqlite3_int64>(counts[i].deleted));
      sqlite3_bind_int64(info, 5, static_cast<sqlite3_int64>(counts[i].damaged));
      text(info, 6, t.name);
      text(info, 7, run_.source_file);
      text(info, 8, run_.server_version);
      text(info, 9, run_.started_at);
      ok = sqlite3_step(info) == SQLITE_DONE;
      for (size_t k = 0; ok && k < t.columns.size(); ++k) {
        const ExportColumn& c = t.columns[k];
        sqlite3_reset(cols);
        text(cols, 1, t.source_name);
        text(cols, 2, c.name);
        sqlite3_bind_int64(cols, 3, static_cast<sqlite3_int64>(k + 1));
        text(cols, 4, c.sql_type);
        text(cols, 5, StorageName(c.storage));
        sqlite3_bind_int64(cols, 6, c.key_order);
        // The name used in this database, beside the recovered name in column_name; the two differ
        // when the recovered one was empty or had to be numbered.
        text(cols, 7, t.column_names[k]);
        ok = sqlite3_step(cols) == SQLITE_DONE;
      }
    }
    // Finalized after a failure too, otherwise Finish could not close the database.
    if (info) sqlite3_finalize(info);
    if (cols) sqlite3_finalize(cols);
    if (!ok) Fail("cannot write recovery_info");
    return ok;
  }

  bool Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    Fail(std::string("SQLite: ") + (message ? message : sqlite3_errmsg(db_)));
    // The message is allocated by SQLite and has to go back through sqlite3_free, which accepts
    // null.
    sqlite3_free(message);
    return false;
  }

  // Only the first failure makes the message. SQLite's own text, when Insert left it in problem_,
  // is put in brackets: "cannot write a row of Orders (disk I/O error)".
  void Fail(const std::string& what) {
    if (!failed_) {
      problem_ = problem_.empty() ? what : what + " (" + problem_ + ")";
      Logger::Get().error(problem_.c_str());
    }
    failed_ = true;
  }

  std::string path_, temp_;
  RunInfo run_;
  sqlite3* db_ = nullptr;
  std::vector<std::unique_ptr<Table>> tables_;
  Table* current_ = nullptr;
  TableTally tally_;
  std::set<std::string> used_;
  int rows_in_transaction_ = 0;
  bool failed_ = false;
  std::string problem_;
};

}  // namespace

std::unique_ptr<RowSink> OpenSqliteSink(const std::string& path, const RunInfo& run, std::string& problem) {
  auto sink = std::make_unique<SqliteSink>(path, run);
  // After a failed Open, problem is filled and the database closed, so the sink's destructor has
  // nothing left to undo.
  if (!sink->Open(problem)) return nullptr;
  return sink;
}

#endif

}  // namespace exportdb
