// Reads a real data file of the corpus with the 2005/2008 readers and keeps the
// assembled catalog for the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reader/MDFParser2005.h"
#include "model/SystemTables.h"

namespace corpus2005 {

std::string CorpusFile(const std::string& name);   // path under files/
std::string TruthFile(const std::string& name);    // path under truth/
std::string PeerFile(const std::string& name);     // path under peer/

class Catalog {
 public:
  Catalog() = default;
  ~Catalog();
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  // Opens the file, detects its version, runs Prepare and AllocSystemTables. False when
  // the file cannot be opened or is not a 2005/2008 reader's file.
  bool Load(const std::string& path);

  int version = 0;            // reader version (4 or 5)
  int database_version = 0;   // boot page value
  int prepare_result = 0;
  AssemblyResult alloc_result = AssemblyResult::kOk;
  SystemTables tables;
  std::unique_ptr<MDFParser_2005> reader;

  // User tables (kind 1) by name.
  std::vector<const Sysobject*> UserTables() const;
  const Sysobject* FindTable(const std::string& name) const;   // case-insensitive
  const Sysobject* FindObject(int32_t id) const;
  // Valid columns of a table in column order.
  std::vector<const Syscolumn*> Columns(int32_t table_id) const;
  const Syscolumn* Column(int32_t table_id, int16_t colid) const;
  // Built-in type of a column ("nvarchar", "hierarchyid", ...).
  std::string TypeName(const Syscolumn& c) const;
  // Rows with Del_flag 0 on the table's pages; the reader's result in *result.
  long LiveRows(int32_t table_id, int* result = nullptr) const;
  // Key column names of an index of a table, in key order.
  std::vector<std::string> IndexKeys(const Sysindex& ix) const;
  const Sysindex* FindIndex(int32_t table_id, const std::string& name) const;

 private:
  int fd_ = -1;
};

std::string Lower(std::string s);

}  // namespace corpus2005
