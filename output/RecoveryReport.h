// What a recovery run recovered and what it had to give up, and the totals block that
// closes the run.
#pragma once

#include <cstdint>
#include <string>

class ScriptOutput;

struct RecoveryCounters {
  // Recovered objects.
  int32_t tables = 0;
  int32_t lines = 0;
  int32_t stored_procedures = 0;
  int32_t functions = 0;
  int32_t views = 0;
  int32_t rules = 0;
  int32_t triggers = 0;
  int32_t predefined_defaults = 0;
  int32_t default_values = 0;
  int32_t primary_keys = 0;
  int32_t unique_keys = 0;
  int32_t indexes = 0;
  int32_t check_constraints = 0;
  int32_t foreign_keys = 0;
  int32_t user_types = 0;
  // Of the tables: those recovered without their catalog rows, by the way they came
  // back (counted in `tables` too).
  int32_t tables_additional = 0;   // no object row: columns from the surviving column rows
  int32_t tables_detected = 0;     // columns guessed from the stored rows
  int32_t tables_template = 0;     // definition from a template
  // Errors.
  int32_t invalid_tables = 0;
  int32_t invalid_fields_data = 0;
  int32_t unfounded_stored_procedures = 0;
  int32_t unfounded_functions = 0;
  int32_t unfounded_views = 0;
  int32_t unfounded_predefined_defaults = 0;
  int32_t unfounded_default_values = 0;     // nothing raises it
  int32_t unfounded_rules = 0;
  int32_t unfounded_triggers = 0;
  int32_t defaults_indeterminable_type = 0;
  int32_t invalid_primary_keys = 0;
  int32_t invalid_unique_keys = 0;
  int32_t invalid_indexes = 0;
  int32_t invalid_check_constraints = 0;
  int32_t invalid_foreign_keys = 0;
  int32_t invalid_user_types = 0;
  // Notes, shown in the totals only when not 0.
  int32_t statement_tables = 0;         // tables whose big rows could not go to bulk copy
  int32_t failed_check_pages = 0;       // data pages whose checksum or torn bits failed

  void Reset() { *this = RecoveryCounters(); }
  // Sum of the fifteen recovered counters (wide, so that it cannot wrap to 0).
  int64_t RecoveredSum() const;
  bool AnyRecovered() const { return RecoveredSum() != 0; }
  bool AnyErrors() const;
};

// Counts a table by the way it was recovered (the RB_* codes of the catalog: 1 additional
// table, 2 guessed columns, 3 template; 0 counts nothing).
void CountRebuilt(RecoveryCounters& c, int how);

// The library-wide counters of the current (or last) run.
RecoveryCounters& TheRecoveryCounters();

// The totals comment block as it goes into the main script file.
std::string TotalsCommentText(const RecoveryCounters& c);
// Writes the totals block into the open main file (through WriteSQL target 0) and the
// totals lines into the log.
void WriteTotals(ScriptOutput& out, const RecoveryCounters& c);
void LogTotals(const RecoveryCounters& c);
