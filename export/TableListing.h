// What a file holds, without writing anything: per table its columns with their types,
// the rows a recovery would write (live, deleted, damaged) and how the table was found.
// The rows are counted by the same walk and checks as the exports, so the counts are
// those of a full recovery.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "export/RowSink.h"

namespace exportdb {

struct ListedTable {
  std::string name;
  std::string found_by;
  std::vector<ExportColumn> columns;
  uint64_t live = 0, deleted = 0, damaged = 0;
};

struct Listing {
  std::string source_file;
  std::string server_version;
  std::vector<ListedTable> tables;
  // A backup: one listing per database in it, named as its recovery folder ("Backed up
  // database #0") with what the backup says of its set; and the lines said of the file
  // as a whole (sets that hold no database, one stripe of several).
  bool backup = false;
  std::string name, backup_set;
  std::vector<Listing> databases;
  std::vector<std::string> notes;
};

// A sink that only counts (it asks for no values).
class ListingSink : public RowSink {
 public:
  explicit ListingSink(Listing& listing) : listing_(listing) {}
  bool WantsValues() const override { return false; }
  void BeginTable(const ExportTable& table) override;
  void Row(RowKind kind, const std::vector<Cell>& cells, const std::string& reason) override;
  void EndTable() override { current_ = nullptr; }
  bool Finish(bool) override { return true; }
  bool Failed() const override { return false; }

 private:
  Listing& listing_;
  std::vector<int32_t> ids_;
  ListedTable* current_ = nullptr;
};

// Aligned text for a terminal, and JSON.
void PrintListingText(const Listing& listing, std::FILE* out);
void PrintListingJson(const Listing& listing, std::FILE* out);
// A JSON string literal of UTF-8 (or single-byte) text.
std::string JsonString(const std::string& text);

}  // namespace exportdb
