// Steps every reader takes when it builds the neutral catalog from its raw lists.
#pragma once

#include <vector>

#include "reader/AssemblyResult.h"
#include "support/Logger.h"

// Appends make(row) to `out` for every row of `raw` the checks left valid; the others
// are logged ("<invalid_text> [name]"). Returns kOk, or `refused` (the table's own name)
// when a row was left out.
template <class Raw, class Out, class Make>
AssemblyResult TakeValidRows(std::vector<Raw>& raw, std::vector<Out>& out, const char* invalid_text,
                             AssemblyResult refused, Make&& make) {
  AssemblyResult result = AssemblyResult::kOk;
  for (Raw& row : raw) {
    if (!row.valid) {
      Logger::Get().error(invalid_text, row.name.c_str());
      result = refused;
      continue;
    }
    out.push_back(make(row));
  }
  return result;
}

// The verdict on an index key that named `matches` columns of its table: kOk for one,
// kKeyWithoutColumn for none, kKeyWithSeveralColumns for several (logged).
inline AssemblyResult KeyMatchResult(int matches) {
  if (matches == 0) {
    Logger::Get().error("    invalid key (fields quantity = 0)");
    return AssemblyResult::kKeyWithoutColumn;
  }
  if (matches > 1) {
    Logger::Get().error("    invalid key (fields quantity > 1)");
    return AssemblyResult::kKeyWithSeveralColumns;
  }
  return AssemblyResult::kOk;
}
