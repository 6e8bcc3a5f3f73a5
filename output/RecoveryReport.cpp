// Totals of a recovery run: a comment block closing the main script file and a block of
// log lines.
#include "output/RecoveryReport.h"

#include <cstdio>

#include "support/Logger.h"
#include "output/ScriptOutput.h"

namespace {

using Field = int32_t RecoveryCounters::*;

// One row ties a counter, held as a pointer to member, to its wording, so the same loops can print
// any RecoveryCounters object. A row may leave one text null when its table serves one block only:
// kErrorsComment has no log labels and kErrorsLog no comment lines, so neither table can stand in
// for the other.
struct Entry {
  Field field;
  // Used as a printf format with a single int argument, so it needs exactly one %i. It begins with
  // its own line break and ends without one.
  const char* comment;   // line of the comment block
  const char* log;       // label of the log line
};

// The fifteen recovered counters, in the order of both blocks.
const Entry kRecovered[] = {
    {&RecoveryCounters::tables, "\r\n Tables : %i", "Tables ="},
    {&RecoveryCounters::lines, "\r\n Lines : %i", "Lines ="},
    {&RecoveryCounters::stored_procedures, "\r\n Stored procedures : %i", "Stored procedures ="},
    {&RecoveryCounters::functions, "\r\n Functions : %i", "User-Defined Functions ="},
    {&RecoveryCounters::views, "\r\n Views : %i", "Views ="},
    {&RecoveryCounters::rules, "\r\n Rules : %i", "Rules ="},
    {&RecoveryCounters::triggers, "\r\n Triggers : %i", "Triggers ="},
    {&RecoveryCounters::predefined_defaults, "\r\n Predefined Defaults : %i",
     "Predefined Defaults ="},
    {&RecoveryCounters::default_values, "\r\n Default values : %i", "Default values ="},
    {&RecoveryCounters::primary_keys, "\r\n Primary keys : %i", "Primary keys ="},
    {&RecoveryCounters::unique_keys, "\r\n Unique keys : %i", "Unique keys ="},
    {&RecoveryCounters::indexes, "\r\n Indexes : %i", "Indexes ="},
    {&RecoveryCounters::check_constraints, "\r\n Check constraints : %i", "Check constraints ="},
    {&RecoveryCounters::foreign_keys, "\r\n Foreigen keys : %i", "Foreigen keys ="},
    {&RecoveryCounters::user_types, "\r\n User types : %i", "User types ="},
};

// Tables recovered without their catalog, by the way they came back.
const Entry kRebuilt[] = {
    {&RecoveryCounters::tables_additional, "\r\n   named by their object id, columns from the catalog : %i",
     "Tables without their object row (columns from the catalog) ="},
    {&RecoveryCounters::tables_detected, "\r\n   with columns guessed from their rows : %i",
     "Tables with columns guessed from their rows ="},
    {&RecoveryCounters::tables_template, "\r\n   defined by the template : %i", "Tables defined by the template ="},
};

// The error counters in the order of the comment block.
const Entry kErrorsComment[] = {
    {&RecoveryCounters::invalid_tables, "\r\n Invalid tables : %i", nullptr},
    {&RecoveryCounters::invalid_fields_data, "\r\n Invalid fields data : %i", nullptr},
    {&RecoveryCounters::unfounded_stored_procedures, "\r\n Unfounded stored procedures : %i",
     nullptr},
    {&RecoveryCounters::unfounded_functions, "\r\n Functions : %i", nullptr},
    {&RecoveryCounters::unfounded_views, "\r\n Unfounded views : %i", nullptr},
    {&RecoveryCounters::unfounded_rules, "\r\n Unfounded rules : %i", nullptr},
    {&RecoveryCounters::unfounded_triggers, "\r\n Unfounded triggers : %i", nullptr},
    {&RecoveryCounters::unfounded_predefined_defaults, "\r\n Unfounded Predefined Defaults : %i",
     nullptr},
    {&RecoveryCounters::unfounded_default_values, "\r\n Unfounded Default Values : %i", nullptr},
    {&RecoveryCounters::defaults_indeterminable_type,
     "\r\n Quantity Defaults with indeterminable type : %i", nullptr},
    {&RecoveryCounters::invalid_primary_keys, "\r\n Invalid primary keys : %i", nullptr},
    {&RecoveryCounters::invalid_indexes, "\r\n Invalid indexes : %i", nullptr},
    {&RecoveryCounters::invalid_unique_keys, "\r\n Invalid unique keys : %i", nullptr},
    {&RecoveryCounters::invalid_check_constraints, "\r\n Invalid check constraints : %i", nullptr},
    {&RecoveryCounters::invalid_foreign_keys, "\r\n Invalid foreigen keys : %i", nullptr},
    {&RecoveryCounters::invalid_user_types, "\r\n Invalid user types : %i", nullptr},
};

// The error counters in the order of the log block.
const Entry kErrorsLog[] = {
    {&RecoveryCounters::invalid_tables, nullptr, "Invalid tables ="},
    {&RecoveryCounters::invalid_fields_data, nullptr, "Invalid fields data ="},
    {&RecoveryCounters::unfounded_stored_procedures, nullptr, "Unfounded stored procedures ="},
    {&RecoveryCounters::unfounded_functions, nullptr, "Unfounded user-defined functions ="},
    {&RecoveryCounters::unfounded_views, nullptr, "Unfounded views ="},
    {&RecoveryCounters::unfounded_rules, nullptr, "Unfounded rules ="},
    {&RecoveryCounters::unfounded_triggers, nullptr, "Unfounded triggers ="},
    {&RecoveryCounters::unfounded_predefined_defaults, nullptr, "Unfounded Predefined Defaults ="},
    {&RecoveryCounters::unfounded_default_values, nullptr, "Unfounded Default Values ="},
    {&RecoveryCounters::defaults_indeterminable_type, nullptr,
     "Quantity Defaults with indeterminable type ="},
    {&RecoveryCounters::invalid_primary_keys, nullptr, "Invalid primary keys ="},
    {&RecoveryCounters::invalid_unique_keys, nullptr, "Invalid unique keys ="},
    {&RecoveryCounters::invalid_indexes, nullptr, "Invalid indexes ="},
    {&RecoveryCounters::invalid_check_constraints, nullptr, "Invalid check constraints ="},
    {&RecoveryCounters::invalid_foreign_keys, nullptr, "Invalid foreigen keys ="},
    {&RecoveryCounters::invalid_user_types, nullptr, "Invalid user types ="},
};

// Counters shown only when they are not 0, after the errors, in both blocks.
const Entry kNotes[] = {
    {&RecoveryCounters::statement_tables, "\r\n Tables written as INSERT statements instead of bcp : %i",
     "Tables written as INSERT statements instead of bcp ="},
    {&RecoveryCounters::failed_check_pages, "\r\n Pages failing their checksum or torn-page check : %i",
     "Pages failing their checksum or torn-page check ="},
};

// The number adds at most 11 characters, as in -2147483648, so the present formats fit the buffer;
// snprintf would cut a longer line rather than overrun it.
void AppendLine(std::string& out, const char* format, int32_t value) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, static_cast<int>(value));
  out += buf;
}

}  // namespace

// Walks kRecovered, so a new recovered counter takes part only once it has a row there. The
// tables_* counters stay out because `tables` already includes them. In 32 bits 2147483647 +
// 2147483647 + 2 would wrap to 0 and AnyRecovered would report an empty run.
int64_t RecoveryCounters::RecoveredSum() const {
  int64_t sum = 0;
  for (const Entry& e : kRecovered) sum += this->*e.field;
  return sum;
}

// Reads the same table LogTotals prints from, so the error heading there is followed by at least
// one line. The counters of kNotes do not count as errors: a run with only failed_check_pages
// raised gives false.
bool RecoveryCounters::AnyErrors() const {
  for (const Entry& e : kErrorsLog)
    if (this->*e.field != 0) return true;
  return false;
}

// Raises only the breakdown counter; `tables` is left to the caller. Codes other than 1, 2 and 3
// change nothing.
void CountRebuilt(RecoveryCounters& c, int how) {
  if (how == 1) ++c.tables_additional;
  else if (how == 2) ++c.tables_detected;
  else if (how == 3) ++c.tables_template;
}

// Created on the first call and shared by all callers through the reference. Nothing here clears
// it between runs: without a Reset the next run adds to the old numbers. The increments are plain,
// with no locking.
RecoveryCounters& TheRecoveryCounters() {
  static RecoveryCounters counters;
  return counters;
}

// Builds the block as one SQL comment, so no text in the tables may contain the closing star and
// slash. Recovered and error counters are printed even when 0.
std::string TotalsCommentText(const RecoveryCounters& c) {
  std::string out;
  out.reserve(1400);
  out += "/*****************************************************************\r\n";
  out += "Total recovered:";
  for (const Entry& e : kRecovered) AppendLine(out, e.comment, c.*e.field);
  // Said only when it happened, so the block of a sound database stays as it was.
  if (c.tables_additional + c.tables_detected + c.tables_template != 0) {
    // The sum comes first, then the ways that occurred: 2 additional and 1 detected table give a
    // total of 3 followed by two lines, with none for the template.
    AppendLine(out, "\r\n Tables recovered without their catalog : %i",
               c.tables_additional + c.tables_detected + c.tables_template);
    for (const Entry& e : kRebuilt)
      if (c.*e.field != 0) AppendLine(out, e.comment, c.*e.field);
  }
  // Starts with a line break because the counter line before it ends without one.
  out += "\r\n- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -";
  out += "\r\nErrors:";
  for (const Entry& e : kErrorsComment) AppendLine(out, e.comment, c.*e.field);
  // In this block the notes fall under the "Errors:" heading, after the error counters.
  for (const Entry& e : kNotes)
    if (c.*e.field != 0) AppendLine(out, e.comment, c.*e.field);
  // Ends the last counter line, so the closing row of stars stands on a line of its own.
  out += "\r\n";
  out += "*****************************************************************/\r\n";
  return out;
}

// Has to run while the main file is still open: WriteSQL drops the text without a word when that
// file is closed or a write failure is already set. The log lines are written in either case.
void WriteTotals(ScriptOutput& out, const RecoveryCounters& c) {
  out.WriteSQL(TotalsCommentText(c), ScriptOutput::MAIN);
  LogTotals(c);
}

// Unlike the comment block, leaves out every counter that is 0, so an empty run logs just the
// first heading.
void LogTotals(const RecoveryCounters& c) {
  Logger& log = Logger::Get();
  log.info("== Total recovered =================================");
  for (const Entry& e : kRecovered)
    if (c.*e.field != 0) log.info(e.log, static_cast<long>(c.*e.field));
  for (const Entry& e : kRebuilt)
    if (c.*e.field != 0) log.info(e.log, static_cast<long>(c.*e.field));
  // Logged ahead of the error check below, so the notes appear even in a run without errors.
  for (const Entry& e : kNotes)
    if (c.*e.field != 0) log.info(e.log, static_cast<long>(c.*e.field));
  // Keeps the error heading out of the log when no line would follow it.
  if (!c.AnyErrors()) return;
  log.info("== Errors ==========================================");
  // These lines go out at error level, while the heading and the recovered totals are logged as
  // information.
  for (const Entry& e : kErrorsLog)
    if (c.*e.field != 0) log.error(e.log, static_cast<long>(c.*e.field));
}
