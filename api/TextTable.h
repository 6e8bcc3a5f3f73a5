// The twelve progress and error texts handed to the host's text callback, each in a
// buffer of 255 bytes; the companion library may replace them.
#pragma once

#include <cstddef>

class TextTable {
 public:
  static constexpr int kCount = 12;
  static constexpr size_t kSize = 255;

  TextTable();  // the English defaults
  // Text of id 1..12 (empty for any other id).
  const char* Get(int id) const;
  // Buffer of id 1..12, or null.
  char* Buffer(int id);
  // The twelve texts in id order.
  const char* const* Pointers() const { return ptrs_; }

 private:
  char buf_[kCount][kSize];
  const char* ptrs_[kCount];
};

// The table of the running FileRecover, or null outside it.
TextTable* CurrentTextTable();
void SetCurrentTextTable(TextTable* table);
