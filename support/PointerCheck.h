// Checks whether a pointer handed in designates usable memory. There is no cheap and safe
// probe for mapped pages here, so a non-null pointer counts as usable and a null one does not;
// an empty block is usable whatever the pointer.
#pragma once

#include <cstddef>
#include <cstring>

namespace tlx {

inline bool IsReadableMemory(const void* p, size_t size) { return size == 0 || p != nullptr; }
inline bool IsWritableMemory(const void* p, size_t size) { return size == 0 || p != nullptr; }
// A zero-terminated text of at most max_chars characters.
inline bool IsReadableString(const char* s, size_t max_chars) {
  return s != nullptr && ::strnlen(s, max_chars + 1) <= max_chars;
}

}  // namespace tlx
