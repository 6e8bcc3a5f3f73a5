// The current user's registry hive through the registry calls. A run of the command-line
// host may point TLX_REGISTRY_FILE at a registry export file that stands in for the key
// (its per-run settings); the file is then read as on other systems.
#include <windows.h>
#undef FreeModule  // a macro of the old 16-bit interface

#include "platform/Platform.h"
#include "platform/PlatformText.h"
#include "platform/RegistryText.h"

namespace plat {

namespace {

constexpr size_t kMaxRegistryFileBytes = 16u << 20;

RegType TypeOf(DWORD code) {
  switch (code) {
    case REG_NONE: return RegType::None;
    case REG_SZ: return RegType::String;
    case REG_EXPAND_SZ: return RegType::ExpandString;
    case REG_BINARY: return RegType::Binary;
    case REG_DWORD: return RegType::Dword;
    case REG_DWORD_BIG_ENDIAN: return RegType::DwordBigEndian;
    case REG_MULTI_SZ: return RegType::MultiString;
    case REG_QWORD: return RegType::Qword;
    default: return RegType::Other;
  }
}

}  // namespace

std::string RegistryFilePath() { return HasEnv("TLX_REGISTRY_FILE") ? GetEnv("TLX_REGISTRY_FILE") : std::string(); }

bool RegistryKey::Open(const std::string& subkey) {
  Close();
  if (HasEnv("TLX_REGISTRY_FILE")) {
    const std::string path = RegistryFilePath();
    std::string content;
    if (path.empty() || !text::ReadTextFile(path, kMaxRegistryFileBytes, content)) return false;
    if (!regtext::ReadKey(content, subkey, values_)) {
      values_.clear();
      return false;
    }
  } else {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    for (DWORD i = 0;; ++i) {
      char name[16384];
      DWORD name_len = sizeof name;
      DWORD type = 0, size = 0;
      LONG r = ::RegEnumValueA(key, i, name, &name_len, nullptr, &type, nullptr, &size);
      if (r == ERROR_NO_MORE_ITEMS) break;
      if (r != ERROR_SUCCESS) continue;
      RegValue v;
      v.type = TypeOf(type);
      v.type_code = type;
      v.data.resize(size);
      name_len = sizeof name;
      r = ::RegEnumValueA(key, i, name, &name_len, nullptr, &type, size ? v.data.data() : nullptr, &size);
      if (r != ERROR_SUCCESS) continue;
      v.data.resize(size);
      values_.emplace_back(std::string(name, name_len), std::move(v));
    }
    ::RegCloseKey(key);
  }
  subkey_ = subkey;
  open_ = true;
  return true;
}

}  // namespace plat
