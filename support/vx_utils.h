// Conversions between UTF-16 text and the narrow text of the system's ANSI code page.
#pragma once

#include <cstddef>
#include <string>

namespace vx_utils {

// Null or empty gives an empty text; characters without an equivalent become "X".
std::string to_string(const char16_t* wide);
std::string to_string(const char16_t* wide, size_t length);
std::string to_string(const std::u16string& wide);
// Null or empty gives an empty text.
std::u16string to_wstring(const char* narrow);
std::u16string to_wstring(const char* narrow, size_t length);
std::u16string to_wstring(const std::string& narrow);

}  // namespace vx_utils
