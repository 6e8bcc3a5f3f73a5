// The sink set, the row collector and the per-table counts.
#include "export/RowSink.h"

namespace exportdb {

// Passes recovered rows on to the outputs and counts them per table. RowCollector expects
// BeginTable, then BeginRow, Value and EndRow for a row, then EndTable; it decodes the values into
// reused cells, settles the row's kind and hands the row to its sink. A SinkSet repeats the calls
// to its sinks in the order they were added and counts as failed once one of them has.
bool SinkSet::WantsValues() const {
  for (const auto& s : sinks_)
    if (s->WantsValues()) return true;
  return false;
}
void SinkSet::BeginTable(const ExportTable& table) {
  for (auto& s : sinks_) s->BeginTable(table);
}
void SinkSet::Row(RowKind kind, const std::vector<Cell>& cells, const std::string& reason) {
  for (auto& s : sinks_) s->Row(kind, cells, reason);
}
void SinkSet::EndTable() {
  for (auto& s : sinks_) s->EndTable();
}
bool SinkSet::Finish(bool success) {
  // Once one output failed, none of them stands: the run reports a failure.
  bool ok = success && !Failed();
  // Finish stands left of && so that a sink is still finished after ok turned false; the other
  // order would skip it.
  for (auto& s : sinks_) ok = s->Finish(ok) && ok;
  return ok;
}
bool SinkSet::Failed() const {
  for (const auto& s : sinks_)
    if (s->Failed()) return true;
  return false;
}
std::string SinkSet::Problem() const {
  for (const auto& s : sinks_)
    if (s->Failed()) return s->Problem();
  return std::string();
}

void RowCollector::BeginTable(const ExportTable& table) {
  // Only the address is kept, so the table must outlive the calls up to EndTable.
  table_ = &table;
  values_ = sink_.WantsValues();
  cells_.resize(table.columns.size());
  sink_.BeginTable(table);
}

void RowCollector::BeginRow() {
  reason_.clear();
  for (Cell& c : cells_) {
    c.kind = Cell::Null;
    c.bytes.clear();
  }
}

void RowCollector::Value(size_t k, int locate_result, const uint8_t* value, uint32_t length) {
  if (table_ == nullptr || k >= cells_.size()) return;
  const ExportColumn& col = table_->columns[k];
  Cell& c = cells_[k];
  DecodeCell(col.type, col.nullable, locate_result, value, length, values_, c);
  // For an unreadable cell, bytes holds the explanation and not data.
  if (c.kind == Cell::Unreadable) {
    if (!reason_.empty()) reason_ += "; ";
    reason_ += "column " + col.name + ": " + c.bytes;
  }
}

void RowCollector::EndRow(bool deleted, bool script_damaged, const char* damage_reason) {
  if (table_ == nullptr) return;
  RowKind kind = deleted ? RowKind::Deleted : RowKind::Live;
  if (!reason_.empty() || script_damaged) {
    if (reason_.empty()) reason_ = damage_reason ? damage_reason : "a value could not be written as a literal";
    // A deleted row with an unreadable column x goes out as Damaged with "deleted row; column x:
    // ...", so the reason still tells that it was deleted.
    if (deleted) reason_ = "deleted row; " + reason_;
    kind = RowKind::Damaged;
  }
  // What could not be read is NULL in the damaged row.
  for (Cell& c : cells_)
    if (c.kind == Cell::Unreadable) {
      c.kind = Cell::Null;
      c.bytes.clear();
    }
  sink_.Row(kind, cells_, reason_);
}

void RowCollector::EndTable() {
  if (table_ != nullptr) sink_.EndTable();
  table_ = nullptr;
}

void TableTally::Begin(const ExportTable& table) {
  // Id and name together identify a table, so one that comes again adds to its earlier counts.
  for (size_t i = 0; i < ids_.size(); ++i)
    if (ids_[i] == table.id && tables_[i].name == table.name) {
      current_ = i;
      return;
    }
  TableCounts t;
  t.name = table.name;
  t.found_by = table.found_by;
  tables_.push_back(t);
  ids_.push_back(table.id);
  current_ = tables_.size() - 1;
}

void TableTally::Count(RowKind kind) {
  if (current_ >= tables_.size()) return;
  TableCounts& t = tables_[current_];
  if (kind == RowKind::Live) ++t.live;
  else if (kind == RowKind::Deleted) ++t.deleted;
  else ++t.damaged;
}

}  // namespace exportdb
