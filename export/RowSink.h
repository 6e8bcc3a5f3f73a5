// Where the exports take the recovered rows from: the data generator hands each table
// and each row's located values to a RowSink beside the script writer. One sink writes
// an SQLite database, one CSV files, one only counts (the listing).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/TypedValue.h"

namespace exportdb {

enum class RowKind : uint8_t { Live, Deleted, Damaged };

// What a run tells the sinks about itself (recovery_info).
struct RunInfo {
  std::string source_file;
  std::string server_version;   // "MS SQL 2000", ...
  std::string started_at;       // ISO 8601, UTC
};

// Rows written per table, as recovery_info and the listing give them.
struct TableCounts {
  std::string name;
  std::string found_by;
  uint64_t live = 0, deleted = 0, damaged = 0;
};

class RowSink {
 public:
  virtual ~RowSink() = default;
  // Whether the sink needs the values (false: they are only checked, for counting).
  virtual bool WantsValues() const { return true; }
  // A table; the same table may come again (a further file of the set holds rows of it).
  virtual void BeginTable(const ExportTable& table) = 0;
  // One row of the current table: a value per column; reason says why a damaged row is
  // one ("column x: ...").
  virtual void Row(RowKind kind, const std::vector<Cell>& cells, const std::string& reason) = 0;
  virtual void EndTable() = 0;
  // End of the run. success false (a failure, a stop) removes what the sink wrote; the
  // answer is false when the output could not be completed.
  virtual bool Finish(bool success) = 0;
  // Set once a write failed; the run then ends with a failure.
  virtual bool Failed() const = 0;
  // A line for the log and the user when Failed() (empty otherwise).
  virtual std::string Problem() const { return std::string(); }
};

// Several sinks fed alike (an SQLite database and CSV files in one run).
class SinkSet : public RowSink {
 public:
  void Add(std::unique_ptr<RowSink> sink) { sinks_.push_back(std::move(sink)); }
  bool Empty() const { return sinks_.empty(); }
  bool WantsValues() const override;
  void BeginTable(const ExportTable& table) override;
  void Row(RowKind kind, const std::vector<Cell>& cells, const std::string& reason) override;
  void EndTable() override;
  bool Finish(bool success) override;
  bool Failed() const override;
  std::string Problem() const override;

 private:
  std::vector<std::unique_ptr<RowSink>> sinks_;
};

// Collects one row's values as the generator locates them and passes the row on with
// its kind: deleted rows as deleted, rows with a value that could not be read (or that
// the script writer found damaged) as damaged with the reason, the others live.
class RowCollector {
 public:
  explicit RowCollector(RowSink& sink) : sink_(sink) {}
  void BeginTable(const ExportTable& table);
  void BeginRow();
  // Value of column k (in the order of the table's columns).
  void Value(size_t k, int locate_result, const uint8_t* value, uint32_t length);
  // script_damaged: the script writer kept the row as a damaged one; damage_reason says why
  // when the row itself was sound (its page failed its check).
  void EndRow(bool deleted, bool script_damaged, const char* damage_reason = nullptr);
  void EndTable();
  RowSink& sink() { return sink_; }

 private:
  RowSink& sink_;
  const ExportTable* table_ = nullptr;
  std::vector<Cell> cells_;
  std::string reason_;
  bool values_ = true;
};

// Per-table counts kept by every sink the same way.
class TableTally {
 public:
  void Begin(const ExportTable& table);
  void Count(RowKind kind);
  const std::vector<TableCounts>& Tables() const { return tables_; }

 private:
  std::vector<TableCounts> tables_;
  std::vector<int32_t> ids_;
  size_t current_ = 0;
};

}  // namespace exportdb
