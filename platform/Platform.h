// Operating-system facilities the library needs, behind narrow interfaces so that a
// Windows build can supply the real calls. This build provides POSIX implementations.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// ---- Paths -------------------------------------------------------------------------
char PathSep();                                    // '/' here, '\\' on Windows
bool IsPathSep(char c);                            // accepts both separators
std::string JoinPath(const std::string& folder, const std::string& name);
// Splits a path into folder (with its trailing separator), base name and extension
// (the extension keeps its dot).
void SplitPath(const std::string& path, std::string& folder, std::string& name, std::string& ext);

// ---- Files and folders -------------------------------------------------------------
bool FileExists(const std::string& path);          // regular file
bool FolderExists(const std::string& path);
bool PathExists(const std::string& path);
bool CreateFolder(const std::string& path);        // true when it was created now
bool RemoveFolder(const std::string& path);        // empty folder only
bool DeleteFileAt(const std::string& path);
// Gives a file a new name in the same file system, replacing a file of that name; false
// when it cannot.
bool RenameFile(const std::string& from, const std::string& to);
int64_t FileSize(const std::string& path);         // -1 when it cannot be read
std::vector<std::string> ListFolder(const std::string& folder);  // names without . and ..
// Status of a path (follows links); false when it cannot be read.
struct FileStat {
  bool is_file = false;
  bool is_folder = false;
  bool is_pipe = false;                            // a pipe or a socket
  int64_t size = 0;
  int64_t modified = 0;                            // seconds since 1970
  uint64_t device = 0;                             // with file_number: the file's identity
  uint64_t file_number = 0;                        // (filled by StatOpenFile)
};
bool StatPath(const std::string& path, FileStat& out);
// Copies a file; with overwrite false an existing target makes it fail.
bool CopyFileAt(const std::string& from, const std::string& to, bool overwrite);

// ---- Open files ----------------------------------------------------------------------
// Descriptors of the C runtime; positions and sizes are 64-bit on every build, and no
// descriptor is inherited by programs the process starts.
enum OpenFlags : unsigned {
  kOpenRead = 1,
  kOpenWrite = 2,
  kOpenCreate = 4,        // create when missing
  kOpenExclusive = 8,     // with kOpenCreate: fail when it exists
  kOpenTruncate = 16,
  kOpenAppend = 32,
  kOpenNonBlocking = 64,  // a FIFO without writer must not hold the open up (POSIX)
};
// -1 on failure (LastError() tells why). permissions apply to a created file where the
// system has them.
int OpenFile(const std::string& path, unsigned flags, int permissions = 0666);
bool CloseFile(int fd);
// One read at a 64-bit position: bytes read, 0 at the end, -1 on error (interrupted
// reads are retried).
int64_t ReadAt(int fd, void* buffer, size_t bytes, int64_t position);
// Reads until bytes are read or the end: the count read, -1 on error.
int64_t ReadFullAt(int fd, void* buffer, size_t bytes, int64_t position);
// Writes all bytes at a 64-bit position (the current position is not used); false on error.
bool WriteFullAt(int fd, const void* buffer, size_t bytes, int64_t position);
// Sets the length of an open file (longer: the new bytes read as zeros).
bool ResizeFile(int fd, int64_t length);
// Asks that the stretches of an open file never written take no disk space (a sparse
// file). POSIX files are sparse as they are; Windows must be told before the first write.
// False when the file system cannot: the file is whole all the same, only larger on disk.
bool MakeSparse(int fd);
// Sequential read and write at the current position; -1 on error.
int64_t ReadSome(int fd, void* buffer, size_t bytes);
int64_t WriteSome(int fd, const void* buffer, size_t bytes);
// Writes all bytes; false on error.
bool WriteAll(int fd, const void* buffer, size_t bytes);
// A hint for a file written front to back and not read again by this process: the
// `bytes` just written, ending at offset `end`, go to the disk now, and those written a
// few megabytes before them leave the cache once they are on disk. Gigabytes of scripts
// then neither pile up as dirty pages, which the kernel makes the writer wait and pay
// for, nor push the user's other files out of the cache. Changes no byte of the file;
// does nothing where the system has no such calls.
void WriteBehind(int fd, uint64_t end, uint64_t bytes);
// Status of an open file.
bool StatOpenFile(int fd, FileStat& out);
// Moves the position; the new position, -1 on error. whence: 0 start, 1 current, 2 end.
int64_t SeekFile(int fd, int64_t offset, int whence);
// A second descriptor of the same open file, -1 on failure.
int DuplicateFile(int fd);

// What a name designates, without following a symbolic link (a link counts as a file).
enum class PathKind { Absent, File, Folder, Unknown };
PathKind ProbePath(const std::string& path);

// ---- Console -------------------------------------------------------------------------
bool IsTerminal(std::FILE* stream);
// The handler runs once on the first Ctrl-C (or termination request); a second one ends
// the program at once. It must only set a flag.
void OnInterrupt(void (*handler)());

// ---- Time --------------------------------------------------------------------------
struct TimeParts {
  int year, month, day, hour, minute, second, millisecond, weekday;  // month 1..12, weekday 0=Sunday
};
TimeParts LocalNow();
TimeParts UtcNow();
int64_t UnixNow();                                 // seconds since 1970
TimeParts LocalTimeOf(int64_t unix_seconds);       // millisecond 0
// The user's thousands separator for numbers ("," when the locale names none).
std::string ThousandsSeparator();

// ---- Process and machine -----------------------------------------------------------
int ProcessId();
std::string TempFolder();                          // TMPDIR, else /tmp; no trailing separator
std::string GetEnv(const char* name);              // empty when unset
bool HasEnv(const char* name);
// Sets or removes a variable of this process (seen by GetEnv and by programs it starts).
bool SetEnv(const char* name, const std::string& value);
bool UnsetEnv(const char* name);
std::string CurrentFolder();
std::string ComputerName();
std::string UserName();
std::string OsVersion();
int PlatformId();                                  // 2 = NT family (also used here), 1 = 9x
int LastError();                                   // errno here
void SetLastError(int code);
std::string SystemErrorText(int code);             // empty when the system has none
// True for the codes that mean the file is held or forbidden (access denied, in use).
bool IsAccessDenied(int code);

// ---- Modules -----------------------------------------------------------------------
std::string OwnModulePath();                       // file holding this library's code
std::string HostProgramPath();                     // the running program
void* LoadModule(const std::string& path);         // nullptr on failure
void* ModuleSymbol(void* module, const char* name);
void FreeModule(void* module);
// Name of the companion library file in a folder ("libzeduv.so" here, "zeduv.dll" on Windows).
std::string CompanionLibraryName();

// ---- Message queue -----------------------------------------------------------------
// Lets the host's pending window messages run; nothing to do on POSIX.
void PumpMessages();

// ---- Code pages --------------------------------------------------------------------
unsigned AnsiCodePage();                           // setting TLX_ANSI_CODEPAGE, default 1252
void SetAnsiCodePage(unsigned cp);                 // 0 or an unknown one: back to the setting
// UTF-16 to a Windows code page (0 = ANSI); characters without an equivalent become "X".
// Beware: WideToCodePage(u"literal", cp) picks the pointer form with cp as the count; wrap a
// literal in std::u16string when a code page is passed.
std::string WideToCodePage(const char16_t* s, size_t n, unsigned cp = 0);
std::string WideToCodePage(const std::u16string& s, unsigned cp = 0);
// A Windows code page (0 = ANSI) to UTF-16; undecodable bytes become U+FFFD, one per byte
// (the unassigned bytes 0x80-0x9F of 1250-1258 become the C1 characters of the same number,
// as on Windows, so they survive a round trip). An unknown code page converts as ANSI.
std::u16string CodePageToWide(const char* s, size_t n, unsigned cp = 0);
std::u16string CodePageToWide(const std::string& s, unsigned cp = 0);
// Appending forms, for callers that reuse one buffer per row.
void AppendWideToCodePage(std::string& out, const char16_t* s, size_t n, unsigned cp = 0);
void AppendCodePageToWide(std::u16string& out, const char* s, size_t n, unsigned cp = 0);
// UTF-16LE held in raw bytes (page data, possibly unaligned): bytes / 2 characters; an odd
// last byte is not part of any character.
void AppendUtf16LeBytesToCodePage(std::string& out, const void* bytes, size_t nbytes, unsigned cp = 0);
// True for 0 (the ANSI code page), the Windows code pages 874, 932, 936, 949, 950,
// 1250-1258, 65001, and any other number the system converter knows as "CP<n>".
bool IsKnownCodePage(unsigned cp);
// Code pages 932, 936, 949 and 950 (0 = ANSI), whose characters may take two bytes.
bool IsDoubleByteCodePage(unsigned cp = 0);
// Bytes of the character that starts at s in code page cp (0 = ANSI): 1 in a single-byte
// page, 1 or 2 in a double-byte one, 1 to 4 in UTF-8; 0 for a lead byte whose character is
// cut off or broken (it must not be joined with the byte after it). 0 when n is 0.
size_t CodePageCharBytes(const char* s, size_t n, unsigned cp = 0);
// Statistical test whether a buffer holds UTF-16 text (rules in utf16_detect.cpp).
bool LooksLikeUtf16(const void* data, size_t bytes);

// ---- Registry (current user's hive) -------------------------------------------------
// None is the registry's REG_NONE type; Other covers every type number without a name here.
enum class RegType { None, String, Dword, Binary, ExpandString, MultiString, Qword, DwordBigEndian, Other };
struct RegValue {
  RegType type = RegType::None;
  std::vector<uint8_t> data;                       // raw bytes as the registry keeps them
  uint32_t type_code = 0;                          // the registry's own type number (REG_SZ = 1, ...)
};
// Path of the registry export file standing in for the current user's hive:
// TLX_REGISTRY_FILE, else <XDG_CONFIG_HOME or ~/.config>/talmerix/registry.reg. Text types
// come back as narrow text with their terminating zero, dwords as 4 little-endian bytes.
std::string RegistryFilePath();
class RegistryKey {
 public:
  RegistryKey() = default;
  // Opens "Software\..." under the current user's hive; false when the key is absent.
  bool Open(const std::string& subkey);
  bool IsOpen() const { return open_; }
  // False when the value is absent.
  bool Query(const std::string& name, RegValue& out) const;
  void Close();
 private:
  bool open_ = false;
  std::string subkey_;
  std::vector<std::pair<std::string, RegValue>> values_;
};

// ---- Private settings files (Windows .ini) ----------------------------------------------
// The host program's settings file: "x.exe" -> "x.ini", otherwise the path plus ".ini".
std::string HostSettingsPath();
std::string SettingsPathFor(const std::string& host_path);
// Text of key in section, or the default when either is absent.
std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& def);
// Binary struct value written as hexadecimal bytes followed by a one-byte checksum
// (sum of the bytes modulo 256); false when absent, of another size or the sum is wrong.
bool ReadProfileStruct(const std::string& file, const std::string& section,
                       const std::string& key, void* buffer, size_t size);
// Writers: create the file or section when missing, replace the key's first occurrence in
// place otherwise. False when the file cannot be written or a text holds a line break.
bool WriteProfileString(const std::string& file, const std::string& section,
                        const std::string& key, const std::string& value);
bool WriteProfileStruct(const std::string& file, const std::string& section,
                        const std::string& key, const void* buffer, size_t size);

// ---- Service check -------------------------------------------------------------------
// State of the database server's service: the steps of the service manager query.
struct ServiceQuery {
  bool manager_opened = false;
  bool service_opened = false;
  bool status_queried = false;
  bool running = false;
  int error = 0;                                   // system error of the failed step
};
// Here: a live process named "sqlservr" under the process table (TLX_PROC_ROOT, else /proc).
// None found: the service "cannot be opened" with error 1060 (no such service).
ServiceQuery QueryDatabaseService();
constexpr int kErrorServiceDoesNotExist = 1060;

}  // namespace plat
