// Assertions of the common layer and the backup reader: an ASSERT line in one of the
// "[CMN] A.F." forms, then an exception.
#pragma once

#include <cstddef>

#include "support/vx_error.h"

namespace vx {

// "[CMN] A.F. Exp [<expr>] File [<module>] Line  [<line>]"
void log_assert_exp(const char* expression, const char* module, int line);
// "[CMN] A.F. String invalid [str = 0x... ] File [<module>] Line [<line>]"
void log_string_invalid(const void* str, const char* module, int line);
// "[CMN] A.F. Memory not readable [ pointer = 0x..., size = n ] File [<module>] Line [<line>]"
void log_memory_not_readable(const void* p, size_t size, const char* module, int line);
// "[CMN] A.F. Memory not writable [ pointer = 0x..., size = n ] File [<module>] Line [<line>]"
void log_memory_not_writable(const void* p, size_t size, const char* module, int line);

// Argument checks: on failure the matching assertion line, then vx_invalid_arg.
void check_string(const char* s, size_t max_chars, const char* module, int line);
void check_readable(const void* p, size_t size, const char* module, int line);
void check_writable(const void* p, size_t size, const char* module, int line);

}  // namespace vx

// Logs the expression assertion and throws the given error object when cond is false.
#define VX_ASSERT_OR_THROW(cond, module, error_object)      \
  do {                                                      \
    if (!(cond)) {                                          \
      ::vx::log_assert_exp(#cond, module, __LINE__);        \
      throw error_object;                                   \
    }                                                       \
  } while (0)
