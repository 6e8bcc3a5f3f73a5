// The data scripts: one INSERT statement per surviving row of every user table, routed
// to the current data file, corrupted.sql, the table's deleted-rows file or its
// bulk-copy file, with a new data file every MaxLines rows.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "generate/FieldValueText.h"
#include "output/ScriptOutput.h"
#include "model/SystemTables.h"

struct GeneratorContext;
class MDFParser;
struct RecoveryCounters;

// Answers of the data generator. The warnings (-20, -42) say that some rows were not
// clean but everything readable was written; the others end the generator at once.
enum DataResult : int {
  DATA_OK = 0,
  DATA_NO_MEMORY = -1,         // a column index list could not be allocated
  DATA_WRITE_FAILED = -3,      // a script file could not be created or written
  DATA_READ_FAILED = -6,       // a listed page could not be read
  DATA_PAGE_PROBLEM = -20,     // the row listing reported a problem on some page
  DATA_ROW_REJECTED = -42,     // some row had a value that could not be rendered
  DATA_STOPPED = -1000,        // the stop flag ended the work
};

// True for the answers that must survive any later rule of the run turning warnings
// into success: a stop, a write failure or a failed file creation, a read failure and
// a memory failure.
inline bool IsDataFailure(int result) {
  return result == DATA_STOPPED || result == DATA_WRITE_FAILED || result == DATA_READ_FAILED ||
         result == DATA_NO_MEMORY;
}

// Writes the data scripts of the 7.0, 2000, 2005 and 2008 readers for the current file
// of the run; base and span place its progress within the run's stage group.
int GenerateData_70(const GeneratorContext& run, int base, int span);

namespace datascripts {

// Row result of one INSERT statement.
enum RowResult : int { ROW_OK = 0, ROW_DAMAGED = -2, ROW_STOPPED = -1000 };

// Catalog columns of one table as the INSERT statements use them.
struct ColumnLists {
  std::vector<uint32_t> index;   // positions in the catalog's column list, value order
  std::string names;             // "[a], [b]" for the statement's column list
  bool identity = false;         // some listed column is an identity column
  int unstored_count = 0;        // unstored variable-length columns met by the scan
  // Every stored column of the table has its place in the value list: a bulk-copy line,
  // whose fields the load tool takes by position, then fits the table.
  bool every_column = true;
};

// Builds the lists of one table from its columns (positions in tables.columns, in list
// order) and reduces the table column count of those columns by the unstored ones.
// 2005 files take the columns by ascending column id; the others in list order. A
// computed column is listed without a name (its value is skipped in statements), a
// column whose place in the row is unknown (offset 0) is left out of both lists, so a
// statement never gives more values than it names columns.
ColumnLists BuildColumnLists(SystemTables& tables, const std::vector<uint32_t>& table_columns,
                             int version);

inline bool IsComputed(const Syscolumn& c) { return (c.colstat & 4) != 0; }

// The value of a literal made of quoted strings ([N]'...') and CHAR(n)/NCHAR(n) joined
// by " + ". False (out unspecified) when the text is not of that form.
bool DecodeStringLiteral(const std::string& literal, std::string& out);
bool DecodeStringLiteral(const std::u16string& literal, std::u16string& out);

// A literal that exists only in UTF-16 made fit for narrow output: characters the ANSI
// code page holds stay in N'...' strings, the others are joined in as NCHAR(n).
std::string NarrowLiteral(const std::u16string& literal);

// Builds and routes the statement of one row; keeps its buffers from row to row.
class InsertWriter {
 public:
  InsertWriter(ScriptOutput& out, RecoveryCounters& counters, MDFParser& reader,
               const std::vector<Syscolumn>& columns, int version, bool no_fields);

  // One row of table `object`, `deleted` when the listing found it deleted (its
  // statement goes to the table's deleted-rows file): a RowResult.
  int SQL_INSERT_LINE(const Sysobject& object, const std::vector<uint32_t>& index,
                      const uint8_t* page, const uint8_t* row, const std::string& names,
                      uint32_t row_length, bool deleted);

  bool last_row_big() const { return big_; }
  // A big row whose values hold a tab or a line break is written as a statement, since
  // the bulk-copy character format cannot carry its own separators.
  bool last_row_kept_as_statement() const {
    return big_ && (bcp_unsafe_ || !bulk_copy_fits_ || !bulk_copy_name_);
  }
  // Whether bulk-copy lines of the current table's value list fit its columns; when
  // they do not, big rows keep their statements.
  void SetBulkCopyFits(bool fits) { bulk_copy_fits_ = fits; }
  // Whether the current table's name can stand in a load line of the batch files; when it
  // cannot, its big rows keep their statements, so that loading needs no batch line.
  void SetBulkCopyName(bool safe) {
    bulk_copy_name_ = safe;
    name_fallback_noted_ = false;
  }
  // What a new deleted-rows file of the current table sets before its first row (the
  // table's IDENTITY_INSERT line; empty for none).
  void SetDeletedStart(std::string text) { deleted_start_ = std::move(text); }
  // Whether the located values of a row must outlive it being written (the exports take
  // them after the statement): then bytes outside the row are copied as they are located.
  void KeepLocatedValues(bool keep) { keep_located_ = keep; }
  // The value located for place k of the last row's value list, null when none was (not
  // reached, or the locating failed outright).
  const LocatedField* Located(size_t k) const {
    if (k >= cache_.size()) return nullptr;
    const Rendered& r = cache_[k];
    return r.have && !r.threw && r.located.valid ? &r.located : nullptr;
  }
  // The page whose rows come next and its own check (PageCheck). Rows of a page that
  // failed its check go to corrupted.sql, after a comment naming the page and the check.
  void SetPage(int32_t page_number, int check) {
    page_number_ = page_number;
    page_check_ = check;
    page_noted_ = false;
  }

 private:
  struct Rendered {
    bool have = false;
    int result = 0;
    bool threw = false;
    std::string text;
    std::u16string wide;
    LocatedField located;      // what the reader answered (invalid when it failed outright)
    std::string kept;          // the located bytes when they outlive the reader's buffer
  };
  // keep: the value is used after other values are located, so bytes outside the row
  // are copied.
  void Render(const Syscolumn& c, const uint8_t* page, const uint8_t* row, uint32_t row_length,
              Rendered& r, bool keep = false);
  void AddValue(const Syscolumn& c, const Rendered& r);
  void AddBcp(const Syscolumn& c, const Rendered& r, bool last);

  ScriptOutput& out_;
  RecoveryCounters& counters_;
  MDFParser& reader_;
  const std::vector<Syscolumn>& columns_;
  int version_;
  bool no_fields_;
  bool keep_located_ = false;
  bool big_ = false;
  bool bcp_unsafe_ = false;      // a bulk-copy field would hold a separator
  bool bulk_copy_fits_ = true;
  bool bulk_copy_name_ = true;
  bool name_fallback_noted_ = false;
  int32_t page_number_ = 0;
  int page_check_ = 0;
  bool page_noted_ = false;
  std::string deleted_start_;
  // The row's statement and bulk-copy line, encoded as they are built.
  ScriptText stmt_;
  ScriptText bcp_;
  ScriptText note_;
  std::string narrow_;
  std::vector<Rendered> cache_;
  std::string scratch_;
  std::u16string scratch_wide_;
  BulkCopyField field_;
};

}  // namespace datascripts
