// Settings given on the command line reach the library through the same sources it
// always reads: a per-run registry file that carries the user's values of the product
// key plus the overrides. The file is removed again when the object goes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct SettingOverrides {
  std::optional<bool> not_unicode;
  std::optional<uint32_t> max_lines;
  std::optional<bool> no_fields;
  std::optional<bool> disable_uid_check;
  std::optional<std::string> sqlite_file;
  std::optional<std::string> csv_folder;
  std::optional<bool> no_scripts;
  bool Any() const {
    return not_unicode || max_lines || no_fields || disable_uid_check || sqlite_file || csv_folder || no_scripts;
  }
};

// The text of the registry file for the product key: the user's values (from the
// current registry file and, where the library would consult it because the key is
// absent, the settings file) with the overrides on top.
std::string ComposeRegistryFile(const SettingOverrides& o, const std::string& settings_file);

class RegistryOverride {
 public:
  RegistryOverride() = default;
  ~RegistryOverride();
  RegistryOverride(const RegistryOverride&) = delete;
  RegistryOverride& operator=(const RegistryOverride&) = delete;
  // Writes the per-run file and points TLX_REGISTRY_FILE at it; false with a reason
  // when it cannot be written.
  bool Apply(const SettingOverrides& o, std::string& error);
  void Remove();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  bool had_env_ = false;
  std::string old_env_;
};
