// What the script generators get from the run that drives them: where to report
// progress, the reader and catalog to take the objects and rows from, where to write,
// and the run's settings. The generators know nothing else of the run.
#pragma once

#include <cstdint>
#include <string>

#include "generate/FieldValueText.h"
#include "model/SystemTables.h"
#include "output/RecoveryReport.h"
#include "output/ScriptOutput.h"
#include "reader/MDFParser.h"
#include "support/Progress.h"

namespace exportdb { class RowSink; }

struct GeneratorContext {
  RunProgress& progress;
  MDFParser* reader;               // null when the run has none (nothing to read rows from)
  SystemTables& tables;
  ScriptOutput& out;
  RecoveryCounters& counters;
  int version;                     // ServerVersion of the file being written
  uint32_t max_lines;              // rows per data script (0: never rotate)
  bool no_fields;                  // the catalog was left aside
  std::string folder_as_given;     // output folder, for opening the first data script
  // Exports beside the scripts (SQLite, CSV, the listing): the data generator hands
  // every table and row to the sink; null for none. Without scripts only the sink is fed.
  exportdb::RowSink* sink = nullptr;
  bool scripts = true;
  // The row listing's deleted marker of the last row walked (0 live, 1 deleted), kept by
  // the run from one file of the set to the next; null: each walk starts from 0.
  int* row_marker = nullptr;
};
