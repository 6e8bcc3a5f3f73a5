// Checks that every statement of a generated script is complete and loads as meant:
// strings, bracketed names, double-quoted names, comments and parentheses all close
// inside their batch; every batch ends with a line "GO" (the load tools send a batch only
// then); no byte-order mark stands anywhere but at the start of the file; every INSERT
// names as many columns as it gives values; a date or datetime literal of an INSERT comes
// after a SET DATEFORMAT; and every view, procedure, function and trigger is preceded by
// its own SET QUOTED_IDENTIFIER and SET ANSI_NULLS.
#pragma once

#include <string>
#include <vector>

namespace scriptcheck {

struct Options {
  bool require_go = true;     // text after the last GO line is a problem
  // An INSERT with fewer values than columns is a problem (rows kept for review, whose
  // value list ends at their damaged value, are not loadable by design).
  bool value_counts = true;
};

// Script text (UTF-8 or single-byte). Each problem as "line N: what"; empty when sound.
std::vector<std::string> CheckScript(const std::string& text, const Options& options = Options());

// The same checks on a script file as written (UTF-16 with byte-order mark, UTF-8 or
// single-byte); a file that cannot be read is a problem.
std::vector<std::string> CheckScriptFile(const std::string& path, const Options& options = Options());

// The batches of a script: the text between lines that hold only "GO" (any case, blanks
// around it allowed), GO lines left out; empty batches are kept.
std::vector<std::string> SplitBatches(const std::string& text);

// A script file's text in UTF-8 (UTF-16 with byte-order mark, UTF-8 or Windows-1252);
// empty when it cannot be read.
std::string ReadScriptText(const std::string& path);

// Text with leading and trailing blanks, tabs and line ends removed.
std::string Trim(const std::string& text);

}  // namespace scriptcheck
