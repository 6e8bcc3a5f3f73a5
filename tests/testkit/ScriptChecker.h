// Checks that every statement of a generated script is complete: strings, bracketed
// names, double-quoted names, comments and parentheses all close inside their batch,
// and every batch ends with a line "GO" (the load tools send a batch only then).
#pragma once

#include <string>
#include <vector>

namespace scriptcheck {

struct Options {
  bool require_go = true;   // text after the last GO line is a problem
};

// Script text (UTF-8 or single-byte). Each problem as "line N: what"; empty when sound.
std::vector<std::string> CheckScript(const std::string& text, const Options& options = Options());

// The batches of a script: the text between lines that hold only "GO" (any case, blanks
// around it allowed), GO lines left out; empty batches are kept.
std::vector<std::string> SplitBatches(const std::string& text);

// A script file's text in UTF-8 (UTF-16 with byte-order mark, UTF-8 or Windows-1252);
// empty when it cannot be read.
std::string ReadScriptText(const std::string& path);

// Text with leading and trailing blanks, tabs and line ends removed.
std::string Trim(const std::string& text);

}  // namespace scriptcheck
