/*
 * Writes assertion lines to the shared logger and, in the check functions, turns a failed argument
 * test into an exception. Each check asks the pointer tests first and returns at once when they
 * pass; otherwise it logs through the matching log function and throws. The log functions
 * themselves return to the caller, who decides what to throw.
 */
#include "support/vx_assert.h"

#include <cstdint>
#include <string>

#include "support/Logger.h"
#include "support/PointerCheck.h"

namespace {
// Widened to match %llX whatever the pointer size; the text behind the pointer is never read, as
// it may be unreadable.
unsigned long long Address(const void* p) {
  return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p));
}
const char* OrEmpty(const char* s) { return s ? s : ""; }
}  // namespace

namespace vx {

void log_assert_exp(const char* expression, const char* module, int line) {
  std::string text = "[CMN] A.F. Exp [";
  text += OrEmpty(expression);
  text += "] File [";
  text += OrEmpty(module);
  text += "] Line ";
  // The condition is a fixed false because the caller has already found the failure.
  Logger::Get().assert_(false, text.c_str(), static_cast<long>(line));
}

void log_string_invalid(const void* str, const char* module, int line) {
  Logger::Get().assertf(false, "[CMN] A.F. String invalid [str = 0x%llX ] File [%s] Line [%d]",
                        Address(str), OrEmpty(module), line);
}

void log_memory_not_readable(const void* p, size_t size, const char* module, int line) {
  Logger::Get().assertf(false,
                        "[CMN] A.F. Memory not readable [ pointer = 0x%llX, size = %zu ] File [%s] "
                        "Line [%d]",
                        Address(p), size, OrEmpty(module), line);
}

void log_memory_not_writable(const void* p, size_t size, const char* module, int line) {
  Logger::Get().assertf(false,
                        "[CMN] A.F. Memory not writable [ pointer = 0x%llX, size = %zu ] File [%s] "
                        "Line [%d]",
                        Address(p), size, OrEmpty(module), line);
}

void check_string(const char* s, size_t max_chars, const char* module, int line) {
  if (tlx::IsReadableString(s, max_chars)) return;
  log_string_invalid(s, module, line);
  // The message is empty, so creating the error adds only the stack trace to the log; the
  // assertion line above already tells the cause.
  throw vx_invalid_arg(std::string());
}

void check_readable(const void* p, size_t size, const char* module, int line) {
  if (tlx::IsReadableMemory(p, size)) return;
  log_memory_not_readable(p, size, module, line);
  throw vx_invalid_arg(std::string());
}

void check_writable(const void* p, size_t size, const char* module, int line) {
  if (tlx::IsWritableMemory(p, size)) return;
  log_memory_not_writable(p, size, module, line);
  throw vx_invalid_arg(std::string());
}

}  // namespace vx
