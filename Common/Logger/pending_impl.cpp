// Placeholder logger and temporary storage, replaced by the full implementation.
#include "Common/Logger/Logger.h"
#include "Common/Logger/TempStorage.h"

#include <cstring>

void TempStorage::SetUp(int) {}
const char* TempStorage::NewTempName() { return nullptr; }
void TempStorage::CleanUp() {}
void EmptyFolder(const char*) {}

Logger& Logger::Get() {
  // Built on the first call. Any static whose constructor finishes after this one is destroyed
  // before it, so such an object can still log from its destructor.
  static Logger logger;
  return logger;
}
// The logger owns the temporary storage from construction to destruction, which is why Temp() can
// return a reference without a check.
Logger::Logger() { temp_ = new TempStorage(); }
Logger::~Logger() {
  if (file_) std::fclose(file_);
  delete temp_;
}
TempStorage& Logger::Temp() { return *temp_; }
// All text methods end here. The lock is shared with MoveTo, so the file cannot be closed halfway
// through a line. Null text is dropped, as is a rank below the threshold: with LOG_INFO set, debug
// lines vanish.
void Logger::Line(int rank, const char* text) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!file_ || !enabled_ || rank < threshold_ || !text) return;
  // Indexed by LogRank, so the order must follow the enum and a new rank needs an entry here.
  static const char* names[] = {"ALL", "DEBUG", "INFO", "ERROR", "ASSERT"};
  std::fprintf(file_, "%6s %s | %s %s\n", names[rank], "", text, "");
  // Flushed per line, so what was logged before a crash is already out of the stdio buffer.
  std::fflush(file_);
}
void Logger::debug(const char* t) { Line(LOG_DEBUG, t); }
void Logger::info(const char* t) { Line(LOG_INFO, t); }
void Logger::error(const char* t) { Line(LOG_ERROR, t); }
// Null text becomes empty and a null value reads "null": "src_file =" with "a.mdf" gives "src_file
// = [a.mdf]".
static std::string WithValue(const char* t, const char* v) { return std::string(t ? t : "") + " [" + (v ? v : "null") + "]"; }
static std::string WithNumber(const char* t, long n) { return std::string(t ? t : "") + " [" + std::to_string(n) + "]"; }
void Logger::debug(const char* t, const char* v) { Line(LOG_DEBUG, WithValue(t, v).c_str()); }
void Logger::info(const char* t, const char* v) { Line(LOG_INFO, WithValue(t, v).c_str()); }
void Logger::error(const char* t, const char* v) { Line(LOG_ERROR, WithValue(t, v).c_str()); }
void Logger::debug(const char* t, long n) { Line(LOG_DEBUG, WithNumber(t, n).c_str()); }
void Logger::info(const char* t, long n) { Line(LOG_INFO, WithNumber(t, n).c_str()); }
void Logger::error(const char* t, long n) { Line(LOG_ERROR, WithNumber(t, n).c_str()); }
void Logger::assert_(bool c, const char* t) { if (!c) Line(LOG_ASSERT, t); }
void Logger::assert_(bool c, const char* t, const char* v) { if (!c) Line(LOG_ASSERT, WithValue(t, v).c_str()); }
void Logger::assert_(bool c, const char* t, long n) { if (!c) Line(LOG_ASSERT, WithNumber(t, n).c_str()); }
// Expects the enclosing function's last named parameter to be called fmt. Text beyond 16383
// characters is cut off, and formatting takes place even if Line then drops the result.
#define TLX_FMT(rank)                          \
  char buf[16384];                             \
  va_list ap;                                  \
  va_start(ap, fmt);                           \
  std::vsnprintf(buf, sizeof buf, fmt, ap);    \
  va_end(ap);                                  \
  Line(rank, buf);
void Logger::debugf(const char* fmt, ...) { TLX_FMT(LOG_DEBUG) }
void Logger::infof(const char* fmt, ...) { TLX_FMT(LOG_INFO) }
void Logger::errorf(const char* fmt, ...) { TLX_FMT(LOG_ERROR) }
void Logger::assertf(bool c, const char* fmt, ...) {
  if (c) return;
  TLX_FMT(LOG_ASSERT)
}
void Logger::dump(int, const void*, size_t, int, bool) {}
// The old file is closed before the new one is opened. After a null, empty or unopenable name
// file_ stays null and enabled_ false, while file_name_ keeps the last name that opened.
void Logger::MoveTo(const char* name) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (name && *name) file_ = std::fopen(name, "ab");
  enabled_ = file_ != nullptr;
  if (file_) file_name_ = name;
}
std::string Logger::FileName() const { return file_name_; }
void Logger::Banner() {}
std::string Logger::Stamp() { return std::string(); }
void Logger::ReadLevelSetting() {}
