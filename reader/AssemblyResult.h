// What building the neutral catalog from a reader's raw lists met.
#pragma once

// Each name says which step or which catalog table's rows it is about; code compares
// names. The number the log shows for a name is LoggedCode's: the log lines and the run
// have always read these numbers, so they stay, even where several names share one.
// Shared numbers, kept on purpose:
//  - -1 is every failure of a step that ends its work early (no memory for the catalog,
//    an exception while the keys, the index status, the column places or the data
//    pages' owners are worked out) and a key that names no column: the step's own log
//    line tells them apart, and only the catalog's lack of memory ends a run.
//  - The refusals keep the numbers of their tables' damage in the catalog scan: -10
//    objects, -11 columns, -12 indexes.
// The index keys' verdicts (-1 none, -2 several columns) are what the key step logs;
// the preparation reports any of them as damaged index keys.
enum class AssemblyResult : int {
  kOk,
  kNoMemory,                 // a list of the catalog could not grow: the run ends
  kObjectsRefused,           // some object rows failed their checks and were left out
  kColumnsRefused,           // some column rows failed their checks and were left out
  kIndexesRefused,           // some index rows failed their checks and were left out
  kKeyWithoutColumn,         // an index key matched none of its table's columns
  kKeyWithSeveralColumns,    // an index key matched more than one column
  kKeysUnreadable,           // the keys of an index could not be gone through (6.5)
  kIndexStatusUnread,        // the index status could not be rebuilt from its options (2005+)
  kColumnPlacesUnread,       // the places of the columns in the stored row could not be worked out
  kDataPagesUntied,          // the data pages could not be tied to their tables through the units
};

// The number the log shows (and the run reads) for each name.
struct AssemblyCode {
  AssemblyResult result;
  long logged;
};
inline constexpr AssemblyCode kAssemblyCodes[] = {
    {AssemblyResult::kOk, 0},
    {AssemblyResult::kNoMemory, -1},
    {AssemblyResult::kObjectsRefused, -10},
    {AssemblyResult::kColumnsRefused, -11},
    {AssemblyResult::kIndexesRefused, -12},
    {AssemblyResult::kKeyWithoutColumn, -1},
    {AssemblyResult::kKeyWithSeveralColumns, -2},
    {AssemblyResult::kKeysUnreadable, -3},
    {AssemblyResult::kIndexStatusUnread, -1},
    {AssemblyResult::kColumnPlacesUnread, -1},
    {AssemblyResult::kDataPagesUntied, -1},
};

constexpr long LoggedCode(AssemblyResult r) {
  for (const AssemblyCode& c : kAssemblyCodes)
    if (c.result == r) return c.logged;
  return kAssemblyCodes[1].logged;   // not reached: every name is in the table
}
