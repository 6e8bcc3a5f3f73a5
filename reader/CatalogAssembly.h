// Steps every reader takes when it builds the neutral catalog from its raw lists.
#pragma once

#include <vector>

#include "support/Logger.h"

// Appends make(row) to `out` for every row of `raw` the checks left valid; the others
// are logged ("<invalid_text> [name]"). Returns 0, or `code` when a row was left out.
template <class Raw, class Out, class Make>
int TakeValidRows(std::vector<Raw>& raw, std::vector<Out>& out, const char* invalid_text, int code, Make&& make) {
  int result = 0;
  for (Raw& row : raw) {
    if (!row.valid) {
      Logger::Get().error(invalid_text, row.name.c_str());
      result = code;
      continue;
    }
    out.push_back(make(row));
  }
  return result;
}

// The verdict on an index key that named `matches` columns of its table: 0 for one, -1
// for none, -2 for several (logged).
inline int KeyMatchResult(int matches) {
  if (matches == 0) {
    Logger::Get().error("    invalid key (fields quantity = 0)");
    return -1;
  }
  if (matches > 1) {
    Logger::Get().error("    invalid key (fields quantity > 1)");
    return -2;
  }
  return 0;
}
