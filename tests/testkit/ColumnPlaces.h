// Short names for column places in tables of test cases, and their printing in
// failure messages.
#pragma once

#include <ostream>

#include "model/SystemTables.h"

inline ColumnPlace Fix(int offset) { return ColumnPlace::Fixed(offset); }
inline ColumnPlace Var(int slot) { return ColumnPlace::Variable(slot); }
inline ColumnPlace Unplaced() { return ColumnPlace::NotStored(); }

inline void PrintTo(const ColumnPlace& p, std::ostream* os) {
  switch (p.kind) {
    case ColumnPlace::FIXED: *os << "fixed at " << p.offset; break;
    case ColumnPlace::VARIABLE: *os << "variable column " << p.slot; break;
    default: *os << "not stored"; break;
  }
}

inline void PrintTo(const IndexKey& k, std::ostream* os) {
  *os << "column " << k.colid << (k.descending ? " DESC" : "");
}
