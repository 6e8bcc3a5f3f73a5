// The library-wide trace log: levels, line format with sparse time stamps, binary dumps,
// moving between files and the machine banner.
#include "support/Logger.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "support/PointerCheck.h"
#include "support/TempStorage.h"
#include "platform/Platform.h"

namespace {

const char* const kLevelNames[] = {"ALL", "DEBUG", "INFO", "ERROR", "ASSERT"};
constexpr size_t kFormatBufferSize = 16384;
constexpr size_t kMaxCheckedString = 1000000;
constexpr size_t kMaxBannerText = 4095;
constexpr int64_t kStampInterval = 2;
// Thousands of lines per write call; a debug-level run writes millions of lines.
constexpr size_t kLogBufferSize = 256 * 1024;

int64_t SystemClock() { return plat::UnixNow(); }

// Keeps the caller's last system error across a logging call: the ASSERT decoration must
// describe the failure being reported, and the caller may still want to read it afterwards.
struct ErrorKeeper {
  int saved = plat::LastError();
  ~ErrorKeeper() { plat::SetLastError(saved); }
};

using InitializeFn = int (*)(int);
using ReadProfileStringFn = int (*)(const char*, const char*, const char*, char*, int, int);

bool ValidRank(int rank) { return rank >= LOG_ALL && rank <= LOG_ASSERT; }

// "{0x%08x| text}" with the system's text cut at its first line break.
std::string Decoration(int code) {
  std::string text = plat::SystemErrorText(code);
  size_t cut = text.find_first_of("\r\n");
  if (cut != std::string::npos) text.resize(cut);
  char head[32];
  std::snprintf(head, sizeof head, "{0x%08x| ", static_cast<unsigned>(code));
  return std::string(head) + (text.empty() ? std::string("<FormatMessage fail>") : text) + "}";
}

}  // namespace

// ---- The library's instance -------------------------------------------------------------

Logger& Logger::Get() {
  // Built on first use (possibly during another module's static initialisation) in storage
  // that is never destroyed, so that anything running late in unload still finds a logger.
  // The unload hook below closes its file, removes its temporary storage and frees its
  // memory; the object itself goes with the library's image.
  alignas(Logger) static unsigned char storage[sizeof(Logger)];
  static Logger* instance = new (storage) Logger();
  return *instance;
}

namespace {
// Runs before the library's other static initialisers, so the log is open from the start.
__attribute__((constructor(101))) void StartLibraryLogger() { Logger::Get(); }
// Runs after every static destructor of the library (the recovery object included).
__attribute__((destructor(101))) void EndLibraryLogger() { Logger::Get().Shutdown(); }
}  // namespace

// ---- Start-up and shutdown ---------------------------------------------------------------

Logger::Logger() {
  std::string companion = CompanionPath();
  Start(nullptr, 4, &companion);
}

Logger::Logger(const std::string& temp_base, int product_index, const std::string& companion_path) {
  Start(&temp_base, product_index, companion_path.empty() ? nullptr : &companion_path);
}

Logger::~Logger() { Shutdown(); }

void Logger::Start(const std::string* temp_base, int product_index, const std::string* companion) {
  clock_ = SystemClock;
  last_stamp_ = clock_();
  product_index_ = product_index;
  threshold_ = LOG_DEBUG;
  enabled_ = false;
  if (companion) ReadLevelSetting(*companion);

  if (temp_base)
    temp_.SetUp(product_index_, *temp_base);
  else
    temp_.SetUp(product_index_);

  // The start-up file is opened for reading too: its lines are copied into the first file
  // the log moves to.
  if (const char* name = temp_.NewTempName()) {
    if (FILE* f = std::fopen(name, "a+be")) {
      std::lock_guard<std::recursive_mutex> g(lock_);
      file_ = startup_file_ = f;
      file_name_ = name;
      enabled_ = true;
      Banner();
    }
  }
  startup_flag_ = true;
}

void Logger::Shutdown() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (shut_down_) return;
  shut_down_ = true;
  if (file_ && file_ != startup_file_) std::fclose(file_);
  if (startup_file_) std::fclose(startup_file_);
  file_ = startup_file_ = nullptr;
  buffer_.reset();
  enabled_ = false;
  startup_flag_ = false;
  std::string().swap(file_name_);
  temp_.CleanUp();
}

bool Logger::Flush() {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (move_failed_) return false;
  if (!file_) return true;
  // The stream's error mark stays from any earlier failed write to this file.
  return std::fflush(file_) == 0 && !std::ferror(file_);
}

void Logger::UseLargeBuffer(FILE* f) {
  // Set before the first byte goes through the stream; without memory the stream keeps
  // its own buffer.
  if (!buffer_) buffer_.reset(new (std::nothrow) char[kLogBufferSize]);
  if (buffer_) std::setvbuf(f, buffer_.get(), _IOFBF, kLogBufferSize);
}

void Logger::FlushAfterLine(int rank, const char* stamp) {
  // An error is flushed at once, so that a crash report has it; the stamp bounds how
  // long other lines wait.
  if (rank >= LOG_ERROR || stamp[0] != 0) std::fflush(file_);
}

TempStorage& Logger::Temp() { return temp_; }

// ---- Level setting -----------------------------------------------------------------------

int Logger::LevelFromWord(const char* word) {
  if (!word) return -1;
  static const struct {
    const char* word;
    int rank;
  } kWords[] = {{"assert", LOG_ASSERT}, {"error", LOG_ERROR}, {"info", LOG_INFO},
                {"debug", LOG_DEBUG},   {"all", LOG_ALL}};
  for (const auto& w : kWords)
    if (::strcasecmp(word, w.word) == 0) return w.rank;
  return -1;
}

std::string Logger::CompanionPath() {
  std::string folder = plat::GetEnv("TLX_COMPANION_DIR");
  if (folder.empty()) {
    std::string name, ext;
    plat::SplitPath(plat::OwnModulePath(), folder, name, ext);
  }
  // Never let the loader search its own paths for the companion.
  if (folder.empty()) return std::string();
  return plat::JoinPath(folder, plat::CompanionLibraryName());
}

void Logger::ReadLevelSetting() { ReadLevelSetting(CompanionPath()); }

void Logger::ReadLevelSetting(const std::string& companion_path) {
  if (companion_path.empty() || product_index_ < 0) return;
  ErrorKeeper keep;
  void* module = plat::LoadModule(companion_path);
  if (!module) return;
  auto initialize = reinterpret_cast<InitializeFn>(plat::ModuleSymbol(module, "Initialize"));
  auto read_profile =
      reinterpret_cast<ReadProfileStringFn>(plat::ModuleSymbol(module, "ReadProfileString"));
  if (initialize && read_profile) {
    initialize(product_index_ + 256);
    char value[257] = {};
    read_profile("", "LogLevel", "", value, 256, 0);
    value[256] = 0;  // the companion is not trusted to terminate the text
    int rank = LevelFromWord(value);
    if (rank >= 0) threshold_ = rank;
  }
  plat::FreeModule(module);
}

// ---- Lines ---------------------------------------------------------------------------------

void Logger::Stamp(char* out, size_t size) {
  int64_t now = clock_ ? clock_() : SystemClock();
  // A clock that went back also gets a fresh stamp.
  if (now >= last_stamp_ && now - last_stamp_ < kStampInterval) {
    out[0] = 0;
    return;
  }
  last_stamp_ = now;
  const plat::TimeParts parts = plat::LocalTimeOf(now);
  std::snprintf(out, size, "%02d:%02d:%02d", parts.hour, parts.minute, parts.second);
}

void Logger::Line(int rank, const char* text, int last_error) {
  if (!text || !ValidRank(rank)) return;
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!file_ || !IsWritten(rank)) return;
  std::string decoration;
  if (rank == LOG_ASSERT && last_error != 0) decoration = Decoration(last_error);
  char stamp[32];
  Stamp(stamp, sizeof stamp);
  std::fprintf(file_, "%6s %s | %s %s\n", kLevelNames[rank], stamp, text, decoration.c_str());
  FlushAfterLine(rank, stamp);
}

void Logger::ValueLine(int rank, const char* text, const char* value, int last_error) {
  if (!text || !IsWritten(rank)) return;
  std::string line(text);
  line += " [";
  line += value ? value : "null";
  line += ']';
  Line(rank, line.c_str(), last_error);
}

void Logger::NumberLine(int rank, const char* text, long number, int last_error) {
  if (!text || !IsWritten(rank)) return;
  std::string line(text);
  char num[32];
  std::snprintf(num, sizeof num, " [%ld]", number);
  line += num;
  Line(rank, line.c_str(), last_error);
}

void Logger::FormatLine(int rank, const char* fmt, va_list ap, int last_error) {
  if (!fmt || !IsWritten(rank)) return;
  // One buffer per thread: lines may come from any thread, and none allocates.
  thread_local char buffer[kFormatBufferSize];
  if (std::vsnprintf(buffer, sizeof buffer, fmt, ap) < 0) buffer[0] = 0;
  buffer[sizeof buffer - 1] = 0;
  Line(rank, buffer, last_error);
}

void Logger::debug(const char* text) { ErrorKeeper k; Line(LOG_DEBUG, text, k.saved); }
void Logger::info(const char* text) { ErrorKeeper k; Line(LOG_INFO, text, k.saved); }
void Logger::error(const char* text) { ErrorKeeper k; Line(LOG_ERROR, text, k.saved); }
void Logger::debug(const char* text, const char* value) {
  ErrorKeeper k;
  ValueLine(LOG_DEBUG, text, value, k.saved);
}
void Logger::info(const char* text, const char* value) {
  ErrorKeeper k;
  ValueLine(LOG_INFO, text, value, k.saved);
}
void Logger::error(const char* text, const char* value) {
  ErrorKeeper k;
  ValueLine(LOG_ERROR, text, value, k.saved);
}
void Logger::debug(const char* text, long number) {
  ErrorKeeper k;
  NumberLine(LOG_DEBUG, text, number, k.saved);
}
void Logger::info(const char* text, long number) {
  ErrorKeeper k;
  NumberLine(LOG_INFO, text, number, k.saved);
}
void Logger::error(const char* text, long number) {
  ErrorKeeper k;
  NumberLine(LOG_ERROR, text, number, k.saved);
}
void Logger::assert_(bool condition, const char* text) {
  ErrorKeeper k;
  if (!condition) Line(LOG_ASSERT, text, k.saved);
}
void Logger::assert_(bool condition, const char* text, const char* value) {
  ErrorKeeper k;
  if (!condition) ValueLine(LOG_ASSERT, text, value, k.saved);
}
void Logger::assert_(bool condition, const char* text, long number) {
  ErrorKeeper k;
  if (!condition) NumberLine(LOG_ASSERT, text, number, k.saved);
}

void Logger::debugf(const char* fmt, ...) {
  ErrorKeeper k;
  va_list ap;
  va_start(ap, fmt);
  FormatLine(LOG_DEBUG, fmt, ap, k.saved);
  va_end(ap);
}
void Logger::infof(const char* fmt, ...) {
  ErrorKeeper k;
  va_list ap;
  va_start(ap, fmt);
  FormatLine(LOG_INFO, fmt, ap, k.saved);
  va_end(ap);
}
void Logger::errorf(const char* fmt, ...) {
  ErrorKeeper k;
  va_list ap;
  va_start(ap, fmt);
  FormatLine(LOG_ERROR, fmt, ap, k.saved);
  va_end(ap);
}
void Logger::assertf(bool condition, const char* fmt, ...) {
  ErrorKeeper k;
  if (condition) return;
  va_list ap;
  va_start(ap, fmt);
  FormatLine(LOG_ASSERT, fmt, ap, k.saved);
  va_end(ap);
}

// ---- Pointer checks ------------------------------------------------------------------------

int Logger::check_string(const char* p, const char* text, long number) {
  if (tlx::IsReadableString(p, kMaxCheckedString)) return 0;
  error(text, number);
  return 1;
}

int Logger::check_readable(const void* p, size_t size, const char* text, long number) {
  if (tlx::IsReadableMemory(p, size)) return 0;
  error(text, number);
  return 1;
}

int Logger::check_writable(void* p, size_t size, const char* text, long number) {
  if (tlx::IsWritableMemory(p, size)) return 0;
  error(text, number);
  return 1;
}

// ---- Binary dump ---------------------------------------------------------------------------

void Logger::dump(int rank, const void* data, size_t length, int unit, bool add_address) {
  ErrorKeeper keep;
  if ((unit != 1 && unit != 4) || !ValidRank(rank)) return;
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!file_ || !IsWritten(rank)) return;
  const char* level = kLevelNames[rank];
  char stamp[32];
  Stamp(stamp, sizeof stamp);
  std::fprintf(file_, "%6s %s | %s\n", level, stamp, "binary data starts...");

  size_t bytes = 0;
  bool readable = !__builtin_mul_overflow(length, static_cast<size_t>(unit), &bytes) &&
                  tlx::IsReadableMemory(data, bytes);
  const unsigned char* p = static_cast<const unsigned char*>(data);
  unsigned long long base = add_address ? reinterpret_cast<uintptr_t>(data) : 0;
  if (!readable) {
    std::fprintf(file_, "The binary data here seems to be an invalid memory block\n");
    std::fprintf(file_, "There is no way to show it, the pointer was 0x%08llX\n",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(data)));
  } else if (unit == 1) {
    static const char kHex[] = "0123456789ABCDEF";
    char text[128];
    for (size_t offset = 0; offset < bytes; offset += 16) {
      size_t n = std::min<size_t>(16, bytes - offset);
      std::memset(text, ' ', 127);
      text[127] = 0;
      for (size_t i = 0; i < n; ++i) {
        unsigned char b = p[offset + i];
        text[i * 3] = kHex[b >> 4];
        text[i * 3 + 1] = kHex[b & 15];
        // Control characters would garble the log (or a terminal showing it).
        text[50 + i] = (b < 0x20 || b >= 128) ? '.' : static_cast<char>(b);
      }
      std::fprintf(file_, "  %08llX %s\n", base + offset, text);
    }
  } else {
    for (size_t i = 0; i < length; ++i) {
      if (i % 4 == 0) std::fprintf(file_, "\n  %08llX:\t", base + i * 4);
      uint32_t value;
      std::memcpy(&value, p + i * 4, sizeof value);
      std::fprintf(file_, "%08X  ", value);
    }
    std::fputc('\n', file_);
  }
  std::fprintf(file_, "%6s %s | %s\n", level, stamp, "binary data ends.\n");
  FlushAfterLine(rank, stamp);
}

// ---- Moving the log --------------------------------------------------------------------------

void Logger::MoveTo(const char* file_name) {
  ErrorKeeper keep;
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (shut_down_) return;
  enabled_ = false;
  // The start-up file stays open until its lines have been copied.
  if (file_ && file_ != startup_file_) std::fclose(file_);
  file_ = nullptr;
  FILE* f = nullptr;
  if (file_name && *file_name) f = std::fopen(file_name, "abe");  // e: not inherited by child processes
  move_failed_ = file_name && *file_name && !f;
  if (!f) {
    enabled_ = false;
    return;
  }
  // The previous file (not the start-up one) was closed above: the buffer is free.
  UseLargeBuffer(f);
  file_ = f;
  file_name_ = file_name;
  enabled_ = true;

  if (startup_flag_ && startup_file_) {
    // Copy exactly what the start-up file holds now, even when the new file is the same one.
    std::fflush(startup_file_);
    long end = -1;
    if (std::fseek(startup_file_, 0, SEEK_END) == 0) end = std::ftell(startup_file_);
    if (end > 0 && std::fseek(startup_file_, 0, SEEK_SET) == 0) {
      std::vector<char> block(65536);
      long left = end;
      while (left > 0) {
        size_t want = static_cast<size_t>(std::min<long>(left, static_cast<long>(block.size())));
        size_t got = std::fread(block.data(), 1, want, startup_file_);
        if (got == 0) break;
        std::fwrite(block.data(), 1, got, file_);
        left -= static_cast<long>(got);
      }
    }
    std::fflush(file_);
    std::fclose(startup_file_);
    startup_file_ = nullptr;
    startup_flag_ = false;
    return;
  }
  startup_flag_ = false;
  Banner();
}

std::string Logger::FileName() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return file_name_;
}

// ---- Machine banner ------------------------------------------------------------------------

void Logger::Banner() {
  static const char kRule[] = "====================================================";
  info(" ");
  info(kRule);
  info("============== LOGGER MACHINE INFO =================");
  info(kRule);
  info("__DATE__", __DATE__);
  info("__TIME__", __TIME__);
  plat::TimeParts t = plat::LocalNow();
  char today[64];
  std::snprintf(today, sizeof today, "%02d.%02d.%04d %02d:%02d:%02d", t.day, t.month, t.year,
                t.hour, t.minute, t.second);
  info("Today is", today);
  auto shown = [this](const char* label, const std::string& value) {
    if (!value.empty() && value.size() <= kMaxBannerText) info(label, value.c_str());
  };
  shown("GetCurrentDirectory", plat::CurrentFolder());
  // This platform has no system or Windows folder to show.
  shown("GetTempPath", plat::TempFolder());
  if (plat::HasEnv("BRELLOWAYTMP")) shown("%%BRELLOWAYTMP%%", plat::GetEnv("BRELLOWAYTMP"));
  shown("GetComputerName", plat::ComputerName());
  info(kRule);
  // A new log file shows at once what it belongs to.
  Flush();
}
