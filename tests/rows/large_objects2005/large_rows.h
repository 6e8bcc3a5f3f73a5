// Rows of a corpus table with their large values (text, ntext, image and the max
// types), read through the reader as the data scripts ask for them, in the comparable
// form of the value tests.
#pragma once

#include <string>
#include <vector>

#include "tests/testkit/CorpusRows.h"

namespace large_rows {

// True for the columns whose values may lie outside the row.
bool IsLargeColumn(const Syscolumn& c);

// The table's rows: the columns named in `keys` (lower case, in that order) followed by
// its large columns in column order; `damaged` counts the values that came back damaged.
corpus_rows::TableRows ReadWithLarge(corpus_rows::Database& db, const std::string& table,
                                     const std::vector<std::string>& keys, long* damaged);

}  // namespace large_rows
