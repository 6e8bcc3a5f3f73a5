// A path text given in narrow (ANSI code page) or wide (UTF-16) form; the other form is
// made the first time it is asked for.
#pragma once

#include <string>

class vx_string {
 public:
  vx_string() = default;
  // Throws vx_invalid_arg ("String invalid" assertion) for a null text or one longer than
  // 1048576 characters.
  vx_string(const char* narrow);  // NOLINT: paths convert implicitly
  vx_string(const std::string& narrow);
  // A null wide text is an empty path.
  vx_string(const char16_t* wide);
  vx_string(const std::u16string& wide);

  const std::string& narrow() const;
  const std::u16string& wide() const;
  const char* c_str() const { return narrow().c_str(); }
  bool empty() const { return has_narrow_ ? narrow_.empty() : wide_.empty(); }

  static constexpr size_t kMaxChars = 1048576;

 private:
  mutable std::string narrow_;
  mutable std::u16string wide_;
  mutable bool has_narrow_ = true;
  mutable bool has_wide_ = true;
};
