// The settings of one run given through a registry file of its own, for as long as the
// object lives (the settings the process had before come back with its end).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fixture {

class ScopedSettings {
 public:
  // `values`: registry-file lines of the product's key, such as "\"NoFields\"=\"1\"".
  explicit ScopedSettings(const std::string& values) {
    path_ = (std::filesystem::temp_directory_path() / ("tlx_settings_" + std::to_string(::getpid()) + ".reg")).string();
    std::ofstream r(path_);
    r << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Quorvale\\Talmerix]\n" << values << "\n";
    const char* before = std::getenv("TLX_REGISTRY_FILE");
    had_ = before != nullptr;
    if (had_) saved_ = before;
    ::setenv("TLX_REGISTRY_FILE", path_.c_str(), 1);
  }
  ~ScopedSettings() {
    if (had_) ::setenv("TLX_REGISTRY_FILE", saved_.c_str(), 1);
    else ::unsetenv("TLX_REGISTRY_FILE");
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;

 private:
  std::string path_, saved_;
  bool had_ = false;
};

}  // namespace fixture
