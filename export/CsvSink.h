// The recovered tables as CSV files (RFC 4180, UTF-8, a header line): "<table>.csv",
// the deleted rows in "<table>__deleted.csv", the rows read only in part in
// "<table>__damaged.csv" with the reason. Each file is written under a temporary name
// and renamed when the run ends well; a failure or a stop removes them.
#pragma once

#include <memory>
#include <string>

#include "export/RowSink.h"

namespace exportdb {

// A sink writing into `folder` (created when missing); null with `problem` set when the
// folder cannot be made.
std::unique_ptr<RowSink> OpenCsvSink(const std::string& folder, std::string& problem);

// One field: NULL as nothing, an empty text as "", text quoted when it holds a comma,
// a quote or a line break, bytes as lowercase hex (an empty value as ""), numbers as their shortest exact text
// (`single` for a real column).
void AppendCsvField(std::string& out, const Cell& cell, bool single);

}  // namespace exportdb
