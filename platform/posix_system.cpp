// POSIX implementation of paths, files, time, process, module and message facilities.
#include "platform/Platform.h"

#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace plat {

// Wraps POSIX calls for paths, files, time, environment and loadable modules, turning their
// failures into false, -1, null or an empty string. Code that needs the cause reads errno through
// LastError and turns it into words with SystemErrorText. The current time, local or UTC, comes
// from one helper, and the module path falls back to the path of the running program.
char PathSep() { return '/'; }

// stat follows symbolic links, so a link to a regular file counts and a dangling link does not.
bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
bool FolderExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
// lstat examines the link itself, so a dangling link exists here although FileExists denies it.
bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}
// Makes one level only; a missing parent or an existing folder gives false. The umask narrows the
// mode.
bool CreateFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }
bool RemoveFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }
bool DeleteFileAt(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// An existing target file is replaced in one step; a move to another file system fails.
bool RenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool StatPath(const std::string& path, FileStat& out) {
  struct stat st;
  // Cleared before the call so that a failure leaves no values from an earlier use.
  out = FileStat{};
  if (::stat(path.c_str(), &st) != 0) return false;
  out.is_file = S_ISREG(st.st_mode);
  out.is_folder = S_ISDIR(st.st_mode);
  out.is_pipe = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  out.size = static_cast<int64_t>(st.st_size);
  out.modified = static_cast<int64_t>(st.st_mtime);
  return true;
}

bool CopyFileAt(const std::string& from, const std::string& to, bool overwrite) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  // Checking the open descriptor, not the path, ensures that the file tested is the file read.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  struct stat target;
  if (::stat(to.c_str(), &target) == 0 && target.st_dev == st.st_dev && target.st_ino == st.st_ino) {
    ::close(in);                                 // copying a file onto itself would empty it
    return false;
  }
  // O_TRUNC empties the target at open, so the same-file test must come first. O_EXCL makes an
  // existing target fail the open itself, leaving no gap between test and creation.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
  int out = ::open(to.c_str(), flags, 0666);
  if (out < 0) {
    ::close(in);
    return false;
  }
  std::vector<char> buf(1 << 20);
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) { ok = false; break; }
    if (n == 0) break;
    // write may take fewer bytes than offered: of 1000 it may accept 600, and the next round sends
    // 400 from offset 600.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) { ok = false; break; }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  // Some file systems report a delayed write error only at close, so its result counts too.
  if (::close(out) != 0) ok = false;
  return ok;
}

// Returns bare names in the order the system gives them, unsorted. A folder that cannot be opened
// looks the same as an empty one.
std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> out;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    out.emplace_back(e->d_name);
  }
  ::closedir(d);
  return out;
}

// Seconds and milliseconds come from a single clock reading, so they belong to the same instant.
static TimeParts Parts(bool local) {
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);
  time_t t = tv.tv_sec;
  struct tm tmv;
  if (local)
    ::localtime_r(&t, &tmv);
  else
    ::gmtime_r(&t, &tmv);
  // struct tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1. 987654
  // microseconds become 987 milliseconds.
  return TimeParts{tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min,
                   tmv.tm_sec,         static_cast<int>(tv.tv_usec / 1000), tmv.tm_wday};
}
TimeParts LocalNow() { return Parts(true); }
TimeParts LocalTimeOf(int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tmv {};
  ::localtime_r(&t, &tmv);
  return TimeParts{tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min,
                   tmv.tm_sec,         0,                 tmv.tm_wday};
}

std::string ThousandsSeparator() {
  std::string sep;
  // Loads the user's numeric locale as a separate object, leaving the locale of the process
  // unchanged.
  locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (loc) {
    const char* s = ::nl_langinfo_l(THOUSEP, loc);
    // Copied before freelocale, because the text belongs to the locale object.
    if (s) sep = s;
    ::freelocale(loc);
  }
  return sep.empty() ? std::string(",") : sep;
}
TimeParts UtcNow() { return Parts(false); }
int64_t UnixNow() { return static_cast<int64_t>(::time(nullptr)); }

int ProcessId() { return static_cast<int>(::getpid()); }

// An unset variable and an empty one both give an empty string; HasEnv tells them apart.
std::string GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}
bool HasEnv(const char* name) { return std::getenv(name) != nullptr; }
bool SetEnv(const char* name, const std::string& value) { return ::setenv(name, value.c_str(), 1) == 0; }
bool UnsetEnv(const char* name) { return ::unsetenv(name) == 0; }

std::string TempFolder() {
  std::string t = GetEnv("TMPDIR");
  if (t.empty()) t = "/tmp";
  while (t.size() > 1 && IsPathSep(t.back())) t.pop_back();
  return t;
}

std::string CurrentFolder() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

std::string ComputerName() {
  // A truncated host name may come back unterminated; the zeroed buffer with its last byte held
  // back keeps it terminated.
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::string();
  return buf;
}

std::string UserName() {
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  // getpwuid_r also returns 0 when the user has no entry, and then only the null found pointer
  // shows it.
  if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && pw.pw_name)
    return pw.pw_name;
  return GetEnv("USER");
}

std::string OsVersion() {
  struct utsname u;
  if (::uname(&u) != 0) return std::string();
  return std::string(u.sysname) + " " + u.release;
}

int PlatformId() { return 2; }
// Later library calls may change errno, so read it directly after the failing call.
int LastError() { return errno; }
void SetLastError(int code) { errno = code; }

// strerror_r comes in a GNU form (returns the text) and an XSI form (fills the buffer).
[[maybe_unused]] static const char* ErrorTextOf(char* r, const char*) { return r; }
// The return type of strerror_r selects the overload at compile time, and the other one stays
// unused.
[[maybe_unused]] static const char* ErrorTextOf(int r, const char* buf) { return r == 0 ? buf : nullptr; }

std::string SystemErrorText(int code) {
  char buf[512];
  buf[0] = 0;
  const char* text = ErrorTextOf(strerror_r(code, buf, sizeof buf), buf);
  if (!text || !*text) return std::string();
  // The system knows no text for such a code.
  if (std::strncmp(text, "Unknown error", 13) == 0) return std::string();
  return text;
}

std::string OwnModulePath() {
  Dl_info info;
  // Looks up the module that contains this function's own address, so inside a shared library the
  // answer is the library and not the host program.
  if (::dladdr(reinterpret_cast<void*>(&OwnModulePath), &info) && info.dli_fname && *info.dli_fname) {
    char real[PATH_MAX];
    if (::realpath(info.dli_fname, real)) return real;
    return info.dli_fname;
  }
  return HostProgramPath();
}

std::string HostProgramPath() {
  char buf[PATH_MAX];
  // readlink writes no terminator, so one byte is reserved for the zero added below.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = 0;
  return buf;
}

// RTLD_NOW makes an unresolved function fail the load here rather than a later call. RTLD_LOCAL
// keeps the module's symbols out of the lookup for other modules.
void* LoadModule(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
// The null test matters because glibc takes a null handle as RTLD_DEFAULT and would search the
// whole process.
void* ModuleSymbol(void* module, const char* name) {
  return module ? ::dlsym(module, name) : nullptr;
}
void FreeModule(void* module) {
  if (module) ::dlclose(module);
}
std::string CompanionLibraryName() { return "libzeduv.so"; }

void PumpMessages() {}

}  // namespace plat
