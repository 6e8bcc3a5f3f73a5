/*
 * Converts text between UTF-16 and the ANSI code page through the platform layer. The overloads
 * without a length measure the text and pass on to the ones with it, where empty input is handled
 * and foreign exceptions become vx_internal_error.
 */
#include "support/vx_utils.h"

#include <string_view>

#include "support/vx_error.h"
#include "platform/Platform.h"

namespace vx_utils {

// The result may be longer than the text in multi-byte code pages; it is never cut.
std::string to_string(const char16_t* wide, size_t length) {
  if (!wide || length == 0) return std::string();
  try {
    return plat::WideToCodePage(wide, length, 0);
  } catch (const vx_error&) {
    // This handler must come first, since vx_error is itself a std::exception. Wrapping it would
    // lose its type and code and log a second trace.
    throw;
  } catch (const std::exception& e) {
    throw vx_internal_error(std::string("[CMN] vx_utils::to_string failed : ") + e.what());
  }
}

std::string to_string(const char16_t* wide) {
  // Needed before measuring, because a string view cannot be built from a null pointer.
  if (!wide) return std::string();
  return to_string(wide, std::u16string_view(wide).size());
}

std::string to_string(const std::u16string& wide) { return to_string(wide.data(), wide.size()); }

std::u16string to_wstring(const char* narrow, size_t length) {
  if (!narrow || length == 0) return std::u16string();
  try {
    return plat::CodePageToWide(narrow, length, 0);
  } catch (const vx_error&) {
    throw;
  } catch (const std::exception& e) {
    throw vx_internal_error(std::string("[CMN] vx_utils::to_wstring failed : ") + e.what());
  }
}

std::u16string to_wstring(const char* narrow) {
  if (!narrow) return std::u16string();
  return to_wstring(narrow, std::string_view(narrow).size());
}

std::u16string to_wstring(const std::string& narrow) {
  // Passing the size keeps zero characters inside the text, where the pointer-only overload would
  // stop at the first.
  return to_wstring(narrow.data(), narrow.size());
}

}  // namespace vx_utils
