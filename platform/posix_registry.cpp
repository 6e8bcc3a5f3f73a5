// The current user's registry hive stands in as a registry export file:
// TLX_REGISTRY_FILE when set (set but empty: no registry at all), otherwise
// <XDG_CONFIG_HOME or ~/.config>/talmerix/registry.reg. It is read again at every Open, so
// settings changed between runs take effect.
#include <pwd.h>
#include <unistd.h>

#include "platform/Platform.h"
#include "platform/PlatformText.h"
#include "platform/RegistryText.h"

namespace plat {

namespace {

// A settings file has a few lines; anything past this is not a settings file.
constexpr size_t kMaxRegistryFileBytes = 16u << 20;

std::string HomeFolder() {
  std::string home = GetEnv("HOME");
  if (!home.empty()) return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && pw.pw_dir)
    return pw.pw_dir;
  return std::string();
}

}  // namespace

std::string RegistryFilePath() {
  if (HasEnv("TLX_REGISTRY_FILE")) return GetEnv("TLX_REGISTRY_FILE");
  std::string config = GetEnv("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') {      // relative values are ignored, as XDG says
    std::string home = HomeFolder();
    if (home.empty()) return std::string();
    config = JoinPath(home, ".config");
  }
  return JoinPath(JoinPath(config, "talmerix"), "registry.reg");
}

bool RegistryKey::Open(const std::string& subkey) {
  Close();
  std::string path = RegistryFilePath();
  std::string content;
  if (path.empty() || !text::ReadTextFile(path, kMaxRegistryFileBytes, content)) return false;
  if (!regtext::ReadKey(content, subkey, values_)) {
    values_.clear();
    return false;
  }
  subkey_ = subkey;
  open_ = true;
  return true;
}

}  // namespace plat
