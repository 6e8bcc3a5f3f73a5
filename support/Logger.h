// The library-wide trace log. One instance lives from library load to unload.
#pragma once

// The formats are those of the C99 printf on every build (MinGW's runtime is asked for it).
#ifdef __MINGW32__
#define TLX_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define TLX_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "support/TempStorage.h"

enum LogRank { LOG_ALL = 0, LOG_DEBUG = 1, LOG_INFO = 2, LOG_ERROR = 3, LOG_ASSERT = 4 };

class Logger final : public StorageReport {
 public:
  // The one logger of the library (started at load, ended at unload). It stays valid until
  // the library's memory goes away; after unload it writes nothing and gives no names.
  static Logger& Get();

  void debug(const char* text);
  void debug(const char* text, const char* value);
  void debug(const char* text, long number);
  void info(const char* text) override;
  void info(const char* text, const char* value) override;
  void info(const char* text, long number) override;
  void error(const char* text) override;
  void error(const char* text, const char* value) override;
  void error(const char* text, long number);
  // Written only when the condition is false.
  void assert_(bool condition, const char* text) override;
  void assert_(bool condition, const char* text, const char* value);
  void assert_(bool condition, const char* text, long number);

  // printf-style lines of at most 16383 characters.
  void debugf(const char* fmt, ...) TLX_PRINTF(2, 3);
  void infof(const char* fmt, ...) TLX_PRINTF(2, 3);
  void errorf(const char* fmt, ...) TLX_PRINTF(2, 3);
  void assertf(bool condition, const char* fmt, ...) TLX_PRINTF(3, 4);

  // Pointer checks: 0 when the pointer designates a readable string (up to 1000000
  // characters), readable or writable memory of that size; otherwise an ERROR line
  // "text [number]" and 1.
  int check_string(const char* p, const char* text, long number);
  int check_readable(const void* p, size_t size, const char* text, long number);
  int check_writable(void* p, size_t size, const char* text, long number);

  // Hexadecimal dump of a block of `length` units (unit 1: bytes, unit 4: 32-bit values).
  void dump(int rank, const void* data, size_t length, int unit, bool add_address);

  // Moves the log to another file (opened for appending); an empty or unopenable name
  // silences the log until the next move.
  void MoveTo(const char* file_name);
  // Lines are collected in a large buffer and reach the file on ERROR and ASSERT lines,
  // with each time stamp (so at most two seconds late), at a move, at shutdown and here:
  // callers flush at the end of a run and before reading the file. False when the file
  // the log was last moved to could not be opened or did not take every line.
  bool Flush();
  std::string FileName() const;

  int Threshold() const { return threshold_; }
  void SetThreshold(int rank) { threshold_ = rank; }
  // A quick test any thread may make; the writer checks again under the lock.
  bool IsWritten(int rank) const { return enabled_ && rank >= threshold_; }

  TempStorage& Temp();

  // Reads "LogLevel" through the companion library at the given path; nothing changes when
  // the library or one of its functions is missing.
  void ReadLevelSetting(const std::string& companion_path);
  // Rank named by a setting word ("assert" ... "all", any case), or -1.
  static int LevelFromWord(const char* word);
  // Path of the companion library: beside this library's module, or in the folder named by
  // the environment variable TLX_COMPANION_DIR when that is set.
  static std::string CompanionPath();

  // Closes the log, removes the temporary storage and frees what it held; later lines are
  // dropped.
  void Shutdown();

  // Source of the seconds used for time stamps (tests replace it).
  void SetClock(int64_t (*clock)()) { clock_ = clock; }

  // The library's logger: temporary storage below BRELLOWAYTMP or the system's temporary
  // folder, product index 4, threshold from the companion library.
  Logger();
  // A separate logger whose temporary storage lives below temp_base (taken as the value of
  // BRELLOWAYTMP would be); the threshold is read only when a companion path is given.
  Logger(const std::string& temp_base, int product_index,
         const std::string& companion_path = std::string());
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

 private:
  void Start(const std::string* temp_base, int product_index, const std::string* companion);
  // last_error: the caller's system error code when the line was asked for.
  void Line(int rank, const char* text, int last_error);
  void ValueLine(int rank, const char* text, const char* value, int last_error);
  void NumberLine(int rank, const char* text, long number, int last_error);
  void FormatLine(int rank, const char* fmt, va_list ap, int last_error);
  void Banner();
  // Gives a newly opened log file the large buffer (the start-up file keeps the stream's
  // own small one).
  void UseLargeBuffer(FILE* f);
  // Flushes after a line of this rank, or one carrying a time stamp.
  void FlushAfterLine(int rank, const char* stamp);
  // "hh:mm:ss" when at least two seconds passed since the last stamp, else empty.
  void Stamp(char* out, size_t size);
  void ReadLevelSetting();

  int64_t last_stamp_ = 0;
  int product_index_ = 4;
  std::atomic<int> threshold_{LOG_DEBUG};
  // Set only while a log file is open.
  std::atomic<bool> enabled_{false};
  FILE* file_ = nullptr;
  FILE* startup_file_ = nullptr;
  std::unique_ptr<char[]> buffer_;   // stream buffer of file_ when it is not the start-up file
  bool startup_flag_ = false;
  bool move_failed_ = false;         // the last move named a file that could not be opened
  bool shut_down_ = false;
  mutable std::recursive_mutex lock_;
  std::string file_name_;
  TempStorage temp_{this};
  int64_t (*clock_)() = nullptr;
};

// Assertion line "A.F. Exp [!"<expr>"] File [<module>] Line  [<n>]" at ASSERT.
#define TLX_ASSERT_FAILED(expr_text, module_text)                                        \
  Logger::Get().assert_(false, "A.F. Exp [!\"" expr_text "\"] File [" module_text "] Line ", \
                        static_cast<long>(__LINE__))
