// Windows implementation of paths, files, open files, time, process, module and message
// facilities. Paths are narrow strings in the ANSI code page, as the host passes them.
#include <windows.h>
#include <winioctl.h>
#undef FreeModule  // a macro of the old 16-bit interface
#include <io.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"

namespace plat {

// Gives the program its file, time, process, module and message services on Windows, using the
// system's ANSI calls and the C runtime. Path queries go through one attribute lookup, while open
// files are runtime descriptors that own a system handle, which the positional calls fetch back to
// reach the system directly. File times pass through one pair of converters between system ticks
// and Unix seconds. Most failures come back as false, -1 or an empty value, with the reason left
// for LastError, so a caller must read it before making another call.
char PathSep() { return '\\'; }

namespace {

// The shared lookup behind the path queries; it opens no file. An empty path fails here without a
// system call, and `a` may be read only after a true result.
bool Attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& a) {
  return !path.empty() && ::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a) != 0;
}

// Whole seconds only, the fraction is cut off. 116444736000000000 ticks divide to 11644473600
// seconds, and the subtraction gives 0, the start of 1970.
int64_t UnixFromFileTime(const FILETIME& ft) {
  const int64_t t = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return t / 10000000 - 11644473600LL;             // 100 ns ticks since 1601
}

// The reverse of UnixFromFileTime: 0 becomes 116444736000000000 ticks, split into two 32-bit
// halves.
FILETIME FileTimeFromUnix(int64_t unix_seconds) {
  const int64_t t = (unix_seconds + 11644473600LL) * 10000000;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFF);
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(t) >> 32);
  return ft;
}

// The weekday counts from Sunday as 0 and goes last here, although SYSTEMTIME keeps it between
// month and day.
TimeParts FromSystemTime(const SYSTEMTIME& st) {
  return TimeParts{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek};
}

// The descriptor keeps ownership of the handle, so callers must not close it. A descriptor the
// runtime rejects yields INVALID_HANDLE_VALUE.
HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

bool FileExists(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  return Attributes(path, a) && !(a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}
bool FolderExists(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  return Attributes(path, a) && (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}
bool PathExists(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  return Attributes(path, a);
}
bool CreateFolder(const std::string& path) { return ::CreateDirectoryA(path.c_str(), nullptr) != 0; }
bool RemoveFolder(const std::string& path) { return ::RemoveDirectoryA(path.c_str()) != 0; }
bool DeleteFileAt(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0; }

// An existing target file is replaced. Without the flag that allows copying, a move of a file to
// another volume fails instead of turning into copy and delete.
bool RenameFile(const std::string& from, const std::string& to) {
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!Attributes(path, a)) return -1;
  return (static_cast<int64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

// The result is reset first, so a failed call leaves defaults and no old values. The device and
// file number stay at their defaults here; only StatOpenFile fills them.
bool StatPath(const std::string& path, FileStat& out) {
  out = FileStat{};
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!Attributes(path, a)) return false;
  out.is_folder = (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  out.is_file = !out.is_folder && !(a.dwFileAttributes & FILE_ATTRIBUTE_DEVICE);
  out.size = (static_cast<int64_t>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
  out.modified = UnixFromFileTime(a.ftLastWriteTime);
  return true;
}

bool CopyFileAt(const std::string& from, const std::string& to, bool overwrite) {
  if (!FileExists(from)) return false;
  // CopyFile onto the same file fails by itself: it cannot open the target for writing
  // while the source is open without write sharing.
  return ::CopyFileA(from.c_str(), to.c_str(), overwrite ? FALSE : TRUE) != 0;
}

// Returns bare names, files and folders alike, in the order the file system yields them. A folder
// that cannot be read gives the same empty list as one without entries.
std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> out;
  WIN32_FIND_DATAA d;
  HANDLE h = ::FindFirstFileA(JoinPath(folder, "*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    // In a do-while loop, continue jumps to the condition, so the search still advances past these
    // two entries.
    if (std::strcmp(d.cFileName, ".") == 0 || std::strcmp(d.cFileName, "..") == 0) continue;
    out.emplace_back(d.cFileName);
  } while (::FindNextFileA(h, &d));
  ::FindClose(h);
  return out;
}

// ---- Open files ----

int OpenFile(const std::string& path, unsigned flags, int) {
  if (path.empty()) {
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return -1;
  }
  DWORD access = 0;
  if (flags & kOpenRead) access |= GENERIC_READ;
  if (flags & kOpenWrite) access |= GENERIC_WRITE;
  // With neither read nor write asked for, the file is opened for reading.
  if (access == 0) access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  // The combined flags are tested before the single ones, so the order matters: create with
  // exclusive fails on an existing file even if truncate is set too, and create with truncate must
  // not fall into OPEN_ALWAYS, which would keep the old content.
  if ((flags & kOpenCreate) && (flags & kOpenExclusive)) disposition = CREATE_NEW;
  else if ((flags & kOpenCreate) && (flags & kOpenTruncate)) disposition = CREATE_ALWAYS;
  else if (flags & kOpenCreate) disposition = OPEN_ALWAYS;
  else if (flags & kOpenTruncate) disposition = TRUNCATE_EXISTING;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};  // never inherited
  // Full sharing lets others read, write, rename or delete the file while it is open here.
  HANDLE h = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  int crt = _O_BINARY;
  if (!(flags & kOpenWrite)) crt |= _O_RDONLY;
  // Appending is done by the runtime, which moves to the end before each _write. It therefore
  // affects WriteSome but not WriteFullAt, which hands its own offset to the system.
  if (flags & kOpenAppend) crt |= _O_APPEND;
  // On success the descriptor owns the handle and CloseFile releases both; on failure the handle
  // is still ours and must be closed here.
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), crt);
  if (fd < 0) ::CloseHandle(h);
  return fd;
}

bool CloseFile(int fd) { return fd >= 0 && ::_close(fd) == 0; }

// Returns the bytes read, 0 at the end of the file and -1 on failure. The count may be less than
// asked for, so a caller that needs everything must loop.
int64_t ReadAt(int fd, void* buffer, size_t bytes, int64_t position) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE || position < 0) return -1;
  OVERLAPPED ov{};
  // The 64-bit position travels as two halves: 5368709120 (5 GiB) becomes high 1 and low
  // 1073741824.
  ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(position) & 0xFFFFFFFF);
  ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(position) >> 32);
  const DWORD want = bytes > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes);
  DWORD got = 0;
  // A read that starts at or behind the end fails with ERROR_HANDLE_EOF when an offset is passed;
  // that is reported as 0 bytes, not as an error.
  if (!::ReadFile(h, buffer, want, &got, &ov)) return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return got;
}

// Writes everything or returns false, in which case earlier pieces may already be in the file. A
// request of 2.5 GiB goes out as pieces of 1, 1 and 0.5 GiB if each is written whole.
bool WriteFullAt(int fd, const void* buffer, size_t bytes, int64_t position) {
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE || position < 0) return false;
  const char* p = static_cast<const char*>(buffer);
  while (bytes > 0) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(position) & 0xFFFFFFFF);
    ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(position) >> 32);
    const DWORD want = bytes > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes);
    DWORD done = 0;
    // A successful write of 0 bytes counts as failure, since the loop would otherwise never end.
    if (!::WriteFile(h, p, want, &done, &ov) || done == 0) return false;
    p += done;
    bytes -= done;
    position += done;
  }
  return true;
}

bool ResizeFile(int fd, int64_t length) { return length >= 0 && ::_chsize_s(fd, length) == 0; }

bool MakeSparse(int fd) {
  const intptr_t os = ::_get_osfhandle(fd);
  if (os == -1) return false;
  DWORD returned = 0;
  // With no input buffer the control code turns the sparse attribute on. The byte count must be
  // supplied because no OVERLAPPED is passed.
  return ::DeviceIoControl(reinterpret_cast<HANDLE>(os), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned,
                           nullptr) != 0;
}

int64_t ReadSome(int fd, void* buffer, size_t bytes) {
  // The cap of 1 GiB keeps the count within the int that _read takes as its limit and returns.
  const unsigned want = bytes > (1u << 30) ? (1u << 30) : static_cast<unsigned>(bytes);
  return ::_read(fd, buffer, want);
}

int64_t WriteSome(int fd, const void* buffer, size_t bytes) {
  const unsigned want = bytes > (1u << 30) ? (1u << 30) : static_cast<unsigned>(bytes);
  return ::_write(fd, buffer, want);
}

// The cache manager writes behind on its own and has no per-range calls to steer it.
void WriteBehind(int, uint64_t, uint64_t) {}

bool StatOpenFile(int fd, FileStat& out) {
  out = FileStat{};
  HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return false;
  const DWORD type = ::GetFileType(h);
  BY_HANDLE_FILE_INFORMATION info;
  if (type == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info)) {
    out.is_folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.is_file = !out.is_folder;
    out.size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    out.modified = UnixFromFileTime(info.ftLastWriteTime);
    // Volume serial and file index together identify the file itself, whatever path opened it;
    // FileVersionTag builds its tag from them.
    out.device = info.dwVolumeSerialNumber;
    out.file_number = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
  }
  out.is_pipe = type == FILE_TYPE_PIPE;
  return type != FILE_TYPE_UNKNOWN;                // a pipe or a device: neither file nor folder
}

int64_t SeekFile(int fd, int64_t offset, int whence) {
  return ::_lseeki64(fd, offset, whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END);
}

// A folder that is a reparse point, such as a junction, is reported as File, though FolderExists
// and StatPath call it a folder.
PathKind ProbePath(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (Attributes(path, a))
    return (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(a.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
               ? PathKind::Folder
               : PathKind::File;
  const DWORD e = ::GetLastError();
  // Only these two codes show that nothing is there. Others, such as denied access, leave the
  // question open and give Unknown.
  return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? PathKind::Absent : PathKind::Unknown;
}

bool IsTerminal(std::FILE* stream) { return stream && ::_isatty(::_fileno(stream)) != 0; }

namespace {
void (*g_interrupt)() = nullptr;
bool g_interrupted = false;
// The system calls this on a thread of its own, so the registered function runs beside the main
// program. Returning TRUE marks the event as handled.
BOOL WINAPI OnConsoleEvent(DWORD) {
  if (g_interrupted) return FALSE;               // the second one ends the program
  g_interrupted = true;
  if (g_interrupt) g_interrupt();
  return TRUE;
}
}  // namespace

void OnInterrupt(void (*handler)()) {
  // Stored before the registration, so an event arriving right after it already finds the
  // function.
  g_interrupt = handler;
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

// Sharing and lock violations count as denied too: the file is there, but another open handle
// keeps it busy.
bool IsAccessDenied(int code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

// The copy is closed separately but shares the file position with the original, so a seek or read
// through one moves the other.
int DuplicateFile(int fd) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), HandleOf(fd), ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
    return -1;
  const int dup = ::_open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_BINARY | _O_RDONLY);
  if (dup < 0) ::CloseHandle(copy);
  return dup;
}

// ---- Time ----

TimeParts LocalNow() {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  return FromSystemTime(st);
}
TimeParts UtcNow() {
  SYSTEMTIME st;
  ::GetSystemTime(&st);
  return FromSystemTime(st);
}
int64_t UnixNow() {
  FILETIME ft;
  ::GetSystemTimeAsFileTime(&ft);
  return UnixFromFileTime(ft);
}
TimeParts LocalTimeOf(int64_t unix_seconds) {
  const FILETIME ft = FileTimeFromUnix(unix_seconds);
  SYSTEMTIME utc, local;
  // A null zone means the machine's current one. Times before 1601 make the tick count negative,
  // the conversion fails and the start of 1970, a Thursday, is returned.
  if (!::FileTimeToSystemTime(&ft, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
    return TimeParts{1970, 1, 1, 0, 0, 0, 0, 4};
  TimeParts t = FromSystemTime(local);
  t.millisecond = 0;
  return t;
}

std::string ThousandsSeparator() {
  char buf[8] = {};
  // The returned length includes the terminator, so 1 means an empty separator; that and a failure
  // (0) both fall back to the comma.
  if (::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buf, sizeof buf) > 1) return buf;
  return ",";
}

// ---- Process and machine ----

int ProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

// An unset variable gives an empty string; HasEnv tells whether it exists.
std::string GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}
bool HasEnv(const char* name) { return std::getenv(name) != nullptr; }
// An empty value removes the variable, so HasEnv is false afterwards.
bool SetEnv(const char* name, const std::string& value) { return ::_putenv_s(name, value.c_str()) == 0; }
bool UnsetEnv(const char* name) {
  // _putenv_s with an empty value removes the variable.
  return ::_putenv_s(name, "") == 0;
}

std::string TempFolder() {
  char buf[MAX_PATH + 2] = {};
  const DWORD n = ::GetTempPathA(sizeof buf, buf);
  // When the buffer is too small the call returns the size it needs, so `n` must also be checked
  // against the buffer before it is used as a length.
  std::string t = (n > 0 && n < sizeof buf) ? std::string(buf, n) : std::string(".");
  while (t.size() > 3 && IsPathSep(t.back())) t.pop_back();  // keep "C:\"
  return t;
}

std::string CurrentFolder() {
  char buf[MAX_PATH + 1] = {};
  const DWORD n = ::GetCurrentDirectoryA(sizeof buf, buf);
  return (n > 0 && n < sizeof buf) ? std::string(buf, n) : std::string();
}

std::string ComputerName() {
  char buf[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD n = sizeof buf;
  return ::GetComputerNameA(buf, &n) ? std::string(buf, n) : std::string();
}

std::string UserName() {
  char buf[257] = {};
  DWORD n = sizeof buf;
  // Unlike GetComputerNameA, this call counts the terminator in `n`, so the string is built up to
  // the terminator and not from the length.
  if (::GetUserNameA(buf, &n) && n > 0) return std::string(buf);
  return GetEnv("USERNAME");
}

std::string OsVersion() {
  // GetVersionEx reports what the manifest allows; the kernel's own call tells the truth.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (HMODULE ntdll = ::GetModuleHandleA("ntdll.dll")) {
    auto fn = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
    // The structure's size had to be set before this call; 0 means success. Version 10.0 build
    // 19045 gives "Windows 10.0.19045".
    if (fn && fn(&v) == 0)
      return "Windows " + std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + "." +
             std::to_string(v.dwBuildNumber);
  }
  return "Windows";
}

int PlatformId() { return 2; }
// The system's code wins, and errno is used only when that code is 0.
int LastError() {
  const DWORD e = ::GetLastError();
  return e != 0 ? static_cast<int>(e) : errno;
}
void SetLastError(int code) {
  ::SetLastError(static_cast<DWORD>(code));
  // Both are set so that LastError returns exactly this code; with 0, an old errno would otherwise
  // show through.
  errno = code;
}

std::string SystemErrorText(int code) {
  char buf[512] = {};
  // Inserts are ignored because no arguments are passed for placeholders such as %1. An unknown
  // code returns 0 characters and so an empty text.
  const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   static_cast<DWORD>(code), 0, buf, sizeof buf, nullptr);
  std::string text(buf, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// ---- Modules ----

std::string OwnModulePath() {
  HMODULE self = nullptr;
  // Finds the module by the address of a function inside it, which gives the library's path even
  // when another program hosts it. The reference count stays unchanged, so nothing has to be
  // released.
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&OwnModulePath), &self))
    return HostProgramPath();
  char buf[MAX_PATH + 1] = {};
  const DWORD n = ::GetModuleFileNameA(self, buf, MAX_PATH);
  // A length of MAX_PATH means the path was cut off, so it is not used.
  return (n > 0 && n < MAX_PATH) ? std::string(buf, n) : HostProgramPath();
}

std::string HostProgramPath() {
  char buf[MAX_PATH + 1] = {};
  const DWORD n = ::GetModuleFileNameA(nullptr, buf, MAX_PATH);
  return (n > 0 && n < MAX_PATH) ? std::string(buf, n) : std::string();
}

void* LoadModule(const std::string& path) {
  // A missing library must not raise the system's error box in front of the host.
  const UINT old = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // With this flag the library's own dependencies are searched for in its folder first; the flag
  // is defined for absolute paths only.
  HMODULE m = ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ::SetErrorMode(old);
  return reinterpret_cast<void*>(m);
}
void* ModuleSymbol(void* module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}
// Null is ignored, so a failed LoadModule needs no check. Addresses from ModuleSymbol must not be
// used once the library is unloaded.
void FreeModule(void* module) {
  if (module) ::FreeLibrary(static_cast<HMODULE>(module));
}
std::string CompanionLibraryName() { return "zeduv.dll"; }

// ---- Message queue ----

void PumpMessages() {
  MSG msg;
  // A null window takes messages for any window of the calling thread. The call does not wait, so
  // the loop ends when the queue is empty.
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

}  // namespace plat
