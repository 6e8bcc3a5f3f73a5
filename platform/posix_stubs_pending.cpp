// Placeholder implementations, replaced by the full platform layer.
#include "platform/Platform.h"

namespace plat {

// Answers the platform calls with small fixed results: text conversion handles the Latin-1 range
// whatever code page is passed, a registry key does not open, and profile reads give back the
// caller's default. The one piece of shared state is this code page number, where zero means not
// determined yet; AnsiCodePage fills it on first use and SetAnsiCodePage replaces it.
static unsigned g_ansi_cp = 0;
unsigned AnsiCodePage() {
  if (g_ansi_cp == 0) {
    std::string v = GetEnv("TLX_ANSI_CODEPAGE");
    g_ansi_cp = v.empty() ? 1252u : static_cast<unsigned>(std::stoul(v));
  }
  return g_ansi_cp;
}
// Setting 0 makes the next AnsiCodePage call consult the environment again.
void SetAnsiCodePage(unsigned cp) { g_ansi_cp = cp; }

std::string WideToCodePage(const char16_t* s, size_t n, unsigned) {
  std::string out;
  // U+00E9 becomes the byte E9, U+20AC becomes X, and a surrogate pair becomes two X.
  for (size_t i = 0; i < n; ++i) out.push_back(s[i] < 0x100 ? static_cast<char>(s[i]) : 'X');
  return out;
}
std::string WideToCodePage(const std::u16string& s, unsigned cp) { return WideToCodePage(s.data(), s.size(), cp); }
std::u16string CodePageToWide(const char* s, size_t n, unsigned) {
  std::u16string out;
  // Without the unsigned cast a signed char E9 would widen to U+FFE9 instead of U+00E9.
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<unsigned char>(s[i]));
  return out;
}
std::u16string CodePageToWide(const std::string& s, unsigned cp) { return CodePageToWide(s.data(), s.size(), cp); }
bool IsKnownCodePage(unsigned) { return true; }
bool LooksLikeUtf16(const void*, size_t) { return false; }

std::string RegistryFilePath() { return std::string(); }
bool RegistryKey::Open(const std::string&) { return false; }
bool RegistryKey::Query(const std::string&, RegValue&) const { return false; }
void RegistryKey::Close() { open_ = false; }

std::string SettingsPathFor(const std::string& host_path) {
  // The dot is kept: host.exe loses three characters and becomes host.ini. The match is
  // case-sensitive, so host.EXE becomes host.EXE.ini.
  if (host_path.size() >= 4 && host_path.compare(host_path.size() - 4, 4, ".exe") == 0)
    return host_path.substr(0, host_path.size() - 3) + "ini";
  return host_path + ".ini";
}
std::string HostSettingsPath() { return SettingsPathFor(HostProgramPath()); }
std::string ReadProfileString(const std::string&, const std::string&, const std::string&, const std::string& def) { return def; }
bool ReadProfileStruct(const std::string&, const std::string&, const std::string&, void*, size_t) { return false; }

ServiceQuery QueryDatabaseService() { return ServiceQuery{true, false, false, false, 2}; }

}  // namespace plat
