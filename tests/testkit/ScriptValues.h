// Values as T-SQL scripts and bulk-copy files carry them, brought to one comparable
// text per value so that an install script, a generated data script and a bulk-copy
// line can be held against each other:
//   "NULL", "DEFAULT", "s:" + the characters in UTF-8, "n:" + the number normalized,
//   "d:yyyy-mm-dd hh:mm:ss.mmm", "x:" + lowercase hex of the bytes, "?:" + what could
//   not be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace scriptvalues {

void AppendUtf8(std::string& out, uint32_t code_point);
std::string Utf8(const std::u16string& units);   // surrogate pairs joined
std::string Lower(std::string s);                // ASCII letters only

// "n:" form of a number as written ("+1.50" -> "n:1.5", "1e3" -> "n:1000").
std::string NumberKey(std::string text);
// "d:" form of a calendar date and time.
std::string DateKey(int y, int mo, int d, int h, int mi, int s, int ms);
// Calendar date of a day count from 1900-01-01 (proleptic Gregorian).
void CivilFromDays1900(long long days, int& y, int& m, int& d);

// One value literal of a script (UTF-8) starting at text[i] (blanks before it skipped);
// i ends after it. Strings may be joined from quoted parts, N'...' parts and
// CHAR(n)/NCHAR(n) with "+"; money may carry "$"; CAST(0x... AS datetime) is a date.
std::string ReadValue(const std::string& text, size_t& i);
// The comparable form of a whole literal; "?:trailing ..." when more text follows it.
std::string ValueOf(const std::string& literal);

struct InsertStatement {
  std::string table;                  // last part of the name, as written
  std::vector<std::string> columns;   // lower case; empty when the statement names none
  std::vector<std::string> values;    // comparable forms, in the order written
  size_t at = 0;                      // offset of the statement in the text
};

// Every "INSERT [INTO] name [(columns)] VALUES (...)" statement (any case) that starts
// a line of the script text (UTF-8). Statements without a value list are passed over.
std::vector<InsertStatement> ReadInserts(const std::string& text);

// The rows of a bulk-copy file's text (UTF-8): fields separated by tabs, each row ended
// by CR LF. Values may hold line ends but no tabs; the first field of a row holds no
// line end. False (with the reason) when the text does not split into rows of `columns`
// fields.
bool SplitBcpRows(const std::string& text, size_t columns, std::vector<std::vector<std::string>>& rows,
                  std::string& problem);

// Text of a file as it is on disk; empty when it cannot be read.
std::string ReadFileBytes(const std::string& path);

}  // namespace scriptvalues
