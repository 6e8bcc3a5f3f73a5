// Opens a database file through the readers exactly as the recovery run does and
// compares the catalog it assembles with a truth script: tables, columns in order with
// type, length, precision, scale, nullability and identity, primary keys, foreign keys,
// and the number of rows listed per table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "reader/MDFParser.h"
#include "model/SystemTables.h"
#include "tests/testkit/TruthScript.h"

namespace fixture {

struct OpenedCatalog {
  int fd = -1;
  int version = 0;
  int prepare = 0;
  AssemblyResult alloc = AssemblyResult::kOk;
  std::unique_ptr<MDFParser> reader;
  SystemTables tables;
  ~OpenedCatalog();
  const Sysobject* Table(const std::string& name) const;   // user table by name (case-insensitive)
  // The table's columns in column-id order.
  std::vector<const Syscolumn*> Columns(int32_t table_id) const;
};

// Detects, creates the reader, Prepare and AllocSystemTables. False when the file
// cannot be opened, is not recognised or has no reader yet.
// With `no_fields` the catalog is left aside: every table is made from its rows.
bool OpenCatalog(const std::string& path, OpenedCatalog& out, bool no_fields = false);

struct CompareOptions {
  bool rows = true;             // compare listed rows with the script's inserts
  bool foreign_keys = true;
  bool exact_table_set = true;  // the database holds no user tables beyond the script's
};

// Every difference as one readable line; empty when the catalog matches the script.
std::vector<std::string> CompareWithTruth(OpenedCatalog& cat, const truth::Script& script,
                                          const CompareOptions& options = CompareOptions());

}  // namespace fixture
