/*
 * Fills each text buffer with its default and keeps a pointer, not a copy, to the table in use.
 */
#include "api/TextTable.h"

#include <cstring>

#include "recovery/MDFRecover.h"

namespace {
TextTable* g_current = nullptr;
}

TextTable::TextTable() {
  for (int i = 0; i < kCount; ++i) {
    std::memset(buf_[i], 0, kSize);
    // Copying at most 254 characters into a zeroed buffer keeps it terminated.
    std::strncpy(buf_[i], DefaultText(i + 1), kSize - 1);
    ptrs_[i] = buf_[i];
  }
}

const char* TextTable::Get(int id) const { return id >= 1 && id <= kCount ? buf_[id - 1] : ""; }
char* TextTable::Buffer(int id) { return id >= 1 && id <= kCount ? buf_[id - 1] : nullptr; }

TextTable* CurrentTextTable() { return g_current; }
void SetCurrentTextTable(TextTable* table) { g_current = table; }
