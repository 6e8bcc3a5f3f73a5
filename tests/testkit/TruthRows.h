// The rows the install scripts of the sample databases insert, value by value, as the
// database holds them after the script ran.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace truthrows {

using Row = std::vector<std::string>;

// The values each INSERT of the script gives a table, by column name (lower case), in
// the comparable forms of ScriptValues.h: the columns the statement names, or without a
// list the table's columns as the script's CREATE TABLE orders them. Every column of a
// table the script creates gets a value: identity values are counted on, left-out
// columns take their default or NULL, char and nchar values are padded to their length,
// a bit keeps whether it was zero, strings given for datetime columns are dates
// (month/day/year). A default the script cannot know (getdate()) is kAnyDate.
struct TruthInsert {
  std::map<std::string, std::string> values;
};
// By table name (lower case), in script order; empty when the script cannot be read.
std::map<std::string, std::vector<TruthInsert>> ReadTruthInserts(const std::string& script_path);

// Stands for any date in a truth row.
extern const char* const kAnyDate;

// Rows expected and rows read compared as multisets; a kAnyDate value of an expected
// row matches any date. The rows left over on each side.
void CompareRows(std::vector<Row> want, std::vector<Row> have, std::vector<Row>& missing, std::vector<Row>& extra);

}  // namespace truthrows
