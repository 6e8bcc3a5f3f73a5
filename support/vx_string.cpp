/*
 * Holds a path in the form it was given and converts to the other form on first request, keeping
 * the result. The two flags tell which forms are valid; at least one always is.
 */
#include "support/vx_string.h"

#include "support/vx_assert.h"
#include "support/vx_utils.h"

namespace {
const char kModule[] = "Common/Logger/vx_string.cpp";
}

vx_string::vx_string(const char* narrow) : has_wide_(false) {
  vx::check_string(narrow, kMaxChars, kModule, __LINE__);
  narrow_ = narrow;
}

vx_string::vx_string(const std::string& narrow) : narrow_(narrow), has_wide_(false) {
  // Exactly 1048576 characters pass; one more throws. Wide texts have no such limit.
  if (narrow_.size() > kMaxChars) {
    vx::log_string_invalid(narrow_.c_str(), kModule, __LINE__);
    throw vx_invalid_arg(std::string());
  }
}

vx_string::vx_string(const char16_t* wide) : has_narrow_(false) {
  if (wide) wide_ = wide;
}

vx_string::vx_string(const std::u16string& wide) : wide_(wide), has_narrow_(false) {}

const std::string& vx_string::narrow() const {
  if (!has_narrow_) {
    narrow_ = vx_utils::to_string(wide_);
    // Set only after the conversion succeeds, so one that throws is tried again at the next call.
    has_narrow_ = true;
  }
  return narrow_;
}

const std::u16string& vx_string::wide() const {
  if (!has_wide_) {
    wide_ = vx_utils::to_wstring(narrow_);
    has_wide_ = true;
  }
  return wide_;
}
