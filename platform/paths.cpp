// Path arithmetic shared by every build: both separators are accepted on input.
#include "platform/Platform.h"
#include "platform/PlatformText.h"

namespace plat {

bool IsPathSep(char c) { return c == '/' || c == '\\'; }

std::string JoinPath(const std::string& folder, const std::string& name) {
  // A separator before the name here would turn a relative name into one at the root.
  if (folder.empty()) return name;
  if (IsPathSep(folder.back())) return folder + name;
  return folder + PathSep() + name;
}

// Only a dot after the last separator counts: "a.b/c" has no extension, "a.tar.gz" splits into
// "a.tar" and ".gz", and ".rc" gives an empty name with extension ".rc".
void SplitPath(const std::string& path, std::string& folder, std::string& name, std::string& ext) {
  size_t cut = std::string::npos;
  for (size_t i = path.size(); i > 0; --i)
    if (IsPathSep(path[i - 1])) { cut = i; break; }
  folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
  std::string base = cut == std::string::npos ? path : path.substr(cut);
  size_t dot = base.rfind('.');
  if (dot == std::string::npos) {
    name = base;
    ext.clear();
  } else {
    name = base.substr(0, dot);
    ext = base.substr(dot);
  }
}

std::string SettingsPathFor(const std::string& host_path) {
  // The length test comes first because substr throws when its start lies past the end. "X.EXE"
  // becomes "X.ini", its dot kept from the path.
  if (host_path.size() >= 4 && text::EqualsNoCase(std::string_view(host_path).substr(host_path.size() - 4), ".exe"))
    return host_path.substr(0, host_path.size() - 3) + "ini";
  return host_path + ".ini";
}

std::string HostSettingsPath() { return SettingsPathFor(HostProgramPath()); }

}  // namespace plat
