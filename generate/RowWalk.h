// The one walk over the recovered rows of a file: tables in catalog order, the listed
// pages of each table, the rows of each page. Every rule of where a row goes (live,
// deleted, damaged, of a page that fails its own check), the progress, the stop flag and
// the failures that end the work are written here once; the walk hands each table and
// row to the scripts (INSERT statements) and to the exports (the run's RowSink, which the
// listing is one of). The data generator walks with both; an exports-only run or the
// listing walks with the scripts off.
#pragma once

#include <cstddef>
#include <cstdint>

#include "generate/DataScripts.h"

struct GeneratorContext;

namespace datascripts {

// Answer of ScriptRows::BeforeRow and ScriptRows::Row for a row the scripts could not
// take (the fault is logged): the walk passes on to the next row.
constexpr int ROW_PASSED_OVER = 1;

// The scripts' side of the walk.
class ScriptRows {
 public:
  virtual ~ScriptRows() = default;
  // A script file failed to be written: the walk ends with DATA_WRITE_FAILED.
  virtual bool WriteFailed() const = 0;
  // A table with listed rows, before its first page (lists: its value list).
  virtual void BeginTable(const Sysobject& object, const ColumnLists& lists) = 0;
  // The page whose rows come next and its own check (PageCheck).
  virtual void BeginPage(int32_t page_number, int check) = 0;
  // Before each row: a new data file once the current one is full. DATA_OK, a failure
  // that ends the walk, or ROW_PASSED_OVER.
  virtual int BeforeRow() = 0;
  // One row of the current table (`deleted`: the listing found it deleted): a RowResult
  // or ROW_PASSED_OVER.
  virtual int Row(const Sysobject& object, const ColumnLists& lists, const uint8_t* page, const uint8_t* row,
                  uint32_t row_length, bool deleted) = 0;
  // The value the last row's script located at place k of the value list, its bytes
  // still valid; null when it was not located (the exports then locate it themselves).
  virtual const LocatedField* Located(size_t k) const = 0;
  // The table's rows are over; `faulted`: a fault ended them early.
  virtual void EndTable(bool faulted) = 0;
};

// Walks the rows of the current file of the run into `scripts` (null: none) and the
// run's sink (run.sink, null: none). Answers as GenerateData_70; base and span place its
// progress within the run's stage group.
int WalkRows(const GeneratorContext& run, int base, int span, ScriptRows* scripts);

}  // namespace datascripts
