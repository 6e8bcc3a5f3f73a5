// Rows of real corpus files, read with the readers' row listing and rendered with the
// value location and literal rendering, and the INSERT values of the truth scripts, both
// brought to one comparable form per value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "reader/MDFParser.h"
#include "model/SystemTables.h"
#include "tests/testkit/PeerDump.h"
#include "tests/testkit/TruthRows.h"

namespace corpus_rows {

std::string CorpusPath(const std::string& kind, const std::string& name);   // kind: files, truth

// Comparable value text: "NULL", "s:" + UTF-8 text, "n:" + normalized number,
// "d:yyyy-mm-dd hh:mm:ss.mmm", "x:" + lowercase hex, "?:" + what could not be read.
using Row = std::vector<std::string>;

struct TableRows {
  std::vector<std::string> columns;   // lower-case names, in the order of the values
  std::vector<int> xtypes;            // their types
  std::vector<int> lengths;           // their declared lengths (-1: a max type)
  std::vector<bool> placed;           // false: the catalog gave the column no place in the row
  std::vector<Row> rows;
};

// An opened, catalogued data file.
class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool Open(const std::string& path);
  const Sysobject* FindTable(const std::string& name) const;   // case-insensitive
  std::vector<const Syscolumn*> Columns(int32_t table_id) const;
  // Every live row of the table, each value located, rendered and made comparable;
  // large-object columns left out. damaged counts the values that came back damaged.
  TableRows Read(const std::string& table, long* damaged = nullptr);

  int version = 0;
  int prepare_result = 0;
  AssemblyResult alloc_result = AssemblyResult::kOk;
  SystemTables tables;
  std::unique_ptr<MDFParser> reader;

 private:
  int fd_ = -1;
};

// The rows of the install scripts (see TruthRows.h).
using truthrows::CompareRows;
using truthrows::kAnyDate;
using truthrows::ReadTruthInserts;
using truthrows::TruthInsert;

// Comparable form of one literal as the renderer wrote it (narrow, in the column's code
// page, or UTF-16) for a column of type xtype.
std::string Comparable(int xtype, unsigned code_page, const std::string& narrow, const std::u16string& wide);

}  // namespace corpus_rows

namespace corpus_rows {

// What the independent parser read in a 2008-and-later file (peer/<file>.tsv.gz).
using PeerTable = peerdump::PeerTable;
std::vector<PeerTable> ReadPeer(const std::string& file_name);

// Comparable form of one peer field for a column of type xtype ("" when the dump's form
// of that type is not compared).
std::string PeerComparable(int xtype, int length, const std::string& field);

}  // namespace corpus_rows
