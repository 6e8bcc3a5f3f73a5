// Stack tracer: traced functions hold a vx_stack_entry for their duration, and the list of
// active entries is written to the log whenever an error object is created.
#pragma once

#include <cstdint>

class Logger;

class vx_stack_entry {
 public:
  // The texts must outlive the entry (the trace macro hands in literals).
  vx_stack_entry(const char* function, const char* file, int line, const char* tag);
  ~vx_stack_entry();
  vx_stack_entry(const vx_stack_entry&) = delete;
  vx_stack_entry& operator=(const vx_stack_entry&) = delete;

  const char* function() const { return function_; }  // "<unk_func>" when unnamed
  const char* file() const { return file_; }
  int line() const { return line_; }
  const char* tag() const { return tag_; }
  int depth() const { return depth_; }
  uint64_t sequence() const { return sequence_; }
  const vx_stack_entry* older() const { return older_; }

  // "[tag] T: % 3d.  file [line]: function (counter=n)" at ERROR.
  void log(Logger& log) const;

 private:
  friend class vx_stack_tracer;
  const char* function_;
  const char* file_;
  int line_;
  const char* tag_;
  int depth_;
  uint64_t sequence_;
  vx_stack_entry* older_;
};

class vx_stack_tracer {
 public:
  // The trace block: "[CMN]", start line, one line per active entry (newest first), end line.
  static void log_stack_trace(Logger& log);
  static void log_stack_trace();
  static const vx_stack_entry* newest();
  static int active();
  // Entries ever created.
  static uint64_t counter();
};

#define VX_TRACE_CONCAT2(a, b) a##b
#define VX_TRACE_CONCAT(a, b) VX_TRACE_CONCAT2(a, b)
// Marks the enclosing function as traced for the rest of its scope.
#define VX_TRACE(tag) \
  vx_stack_entry VX_TRACE_CONCAT(vx_trace_entry_, __LINE__)(__func__, __FILE__, __LINE__, tag)
