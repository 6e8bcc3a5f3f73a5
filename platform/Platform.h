// Operating-system facilities the library needs, behind narrow interfaces so that a
// Windows build can supply the real calls. This build provides POSIX implementations.
#pragma once

#include <cstddef>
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
int64_t FileSize(const std::string& path);         // -1 when it cannot be read
std::vector<std::string> ListFolder(const std::string& folder);  // names without . and ..

// ---- Time --------------------------------------------------------------------------
struct TimeParts {
  int year, month, day, hour, minute, second, millisecond, weekday;  // month 1..12, weekday 0=Sunday
};
TimeParts LocalNow();
TimeParts UtcNow();
int64_t UnixNow();                                 // seconds since 1970

// ---- Process and machine -----------------------------------------------------------
int ProcessId();
std::string TempFolder();                          // TMPDIR, else /tmp; no trailing separator
std::string GetEnv(const char* name);              // empty when unset
bool HasEnv(const char* name);
std::string CurrentFolder();
std::string ComputerName();
std::string UserName();
std::string OsVersion();
int PlatformId();                                  // 2 = NT family (also used here), 1 = 9x
int LastError();                                   // errno here
void SetLastError(int code);
std::string SystemErrorText(int code);             // empty when the system has none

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
void SetAnsiCodePage(unsigned cp);
// UTF-16 to a Windows code page (0 = ANSI); characters without an equivalent become "X".
std::string WideToCodePage(const char16_t* s, size_t n, unsigned cp = 0);
std::string WideToCodePage(const std::u16string& s, unsigned cp = 0);
// A Windows code page (0 = ANSI) to UTF-16; undecodable bytes become U+FFFD.
std::u16string CodePageToWide(const char* s, size_t n, unsigned cp = 0);
std::u16string CodePageToWide(const std::string& s, unsigned cp = 0);
bool IsKnownCodePage(unsigned cp);
// Statistical test whether a buffer holds UTF-16 text.
bool LooksLikeUtf16(const void* data, size_t bytes);

// ---- Registry (current user's hive) -------------------------------------------------
enum class RegType { None, String, Dword, Binary, ExpandString, MultiString, Qword };
struct RegValue {
  RegType type = RegType::None;
  std::vector<uint8_t> data;                       // raw bytes as the registry keeps them
};
// Path of the file standing in for the current user's hive.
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

// ---- Service check -------------------------------------------------------------------
// State of the database server's service: the steps of the service manager query.
struct ServiceQuery {
  bool manager_opened = false;
  bool service_opened = false;
  bool status_queried = false;
  bool running = false;
  int error = 0;                                   // system error of the failed step
};
ServiceQuery QueryDatabaseService();               // a live "sqlservr" process here

}  // namespace plat
