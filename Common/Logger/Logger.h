// The library-wide trace log. One instance lives from library load to unload.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

class TempStorage;

enum LogRank { LOG_ALL = 0, LOG_DEBUG = 1, LOG_INFO = 2, LOG_ERROR = 3, LOG_ASSERT = 4 };

class Logger {
 public:
  // The one logger of the library (started at load, ended at unload).
  static Logger& Get();

  void debug(const char* text);
  void debug(const char* text, const char* value);
  void debug(const char* text, long number);
  void info(const char* text);
  void info(const char* text, const char* value);
  void info(const char* text, long number);
  void error(const char* text);
  void error(const char* text, const char* value);
  void error(const char* text, long number);
  // Written only when the condition is false.
  void assert_(bool condition, const char* text);
  void assert_(bool condition, const char* text, const char* value);
  void assert_(bool condition, const char* text, long number);

  void debugf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void infof(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void errorf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void assertf(bool condition, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

  // Hexadecimal dump of a block (unit 1: bytes, unit 4: 32-bit values).
  void dump(int rank, const void* data, size_t length, int unit, bool add_address);

  // Moves the log to another file (opened for appending); an empty or unopenable name
  // silences the log until the next move.
  void MoveTo(const char* file_name);
  std::string FileName() const;

  int Threshold() const { return threshold_; }
  void SetThreshold(int rank) { threshold_ = rank; }
  bool IsWritten(int rank) const { return enabled_ && file_ != nullptr && rank >= threshold_; }

  TempStorage& Temp();

  Logger();
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

 private:
  void Line(int rank, const char* text);
  void Banner();
  std::string Stamp();
  void ReadLevelSetting();

  long last_stamp_ = 0;
  int product_index_ = 4;
  int threshold_ = LOG_DEBUG;
  bool enabled_ = false;
  FILE* file_ = nullptr;
  FILE* startup_file_ = nullptr;
  bool startup_flag_ = false;
  mutable std::recursive_mutex lock_;
  std::string file_name_;
  TempStorage* temp_ = nullptr;
};

// Assertion line "A.F. Exp [!"<expr>"] File [<module>] Line  [<n>]" at ASSERT.
#define TLX_ASSERT_FAILED(expr_text, module_text)                                        \
  Logger::Get().assert_(false, "A.F. Exp [!\"" expr_text "\"] File [" module_text "] Line ", \
                        static_cast<long>(__LINE__))
