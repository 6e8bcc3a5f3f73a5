// Product settings of a recovery run: the registry key first, the host program's
// settings file where the key gives nothing. A read never fails a run.
#include <cstdlib>
#include <cstring>

#include "support/Logger.h"
#include "recovery/MDFRecover.h"
#include "platform/Platform.h"

namespace {

// Decimal parsing as the C runtime does it: leading blanks, optional sign, digits; 0
// when there are none.
long DecimalValue(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// Registry text data: the bytes up to the first zero.
std::string RegText(const plat::RegValue& v) {
  size_t n = 0;
  while (n < v.data.size() && v.data[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(v.data.data()), n);
}

bool IsTextType(plat::RegType t) {
  return t == plat::RegType::String || t == plat::RegType::ExpandString;
}

// Any other type is read as a 32-bit number (missing bytes count as 0).
uint32_t RegNumber(const plat::RegValue& v) {
  uint32_t n = 0;
  for (size_t i = 0; i < 4 && i < v.data.size(); ++i) n |= static_cast<uint32_t>(v.data[i]) << (8 * i);
  return n;
}

const char* TypeName(plat::RegType t) {
  switch (t) {
    case plat::RegType::String: return "REG_SZ";
    case plat::RegType::ExpandString: return "REG_EXPAND_SZ";
    case plat::RegType::Dword: return "REG_DWORD";
    case plat::RegType::Binary: return "REG_BINARY";
    case plat::RegType::MultiString: return "REG_MULTI_SZ";
    case plat::RegType::Qword: return "REG_QWORD";
    default: return "REG_NONE";
  }
}

}  // namespace

bool ReadNotUnicodeSetting(const std::string& key, const std::string& settings_file) {
  plat::RegistryKey k;
  if (k.Open(key)) {
    plat::RegValue v;
    bool on = false;
    // Only one byte of raw data is read; a longer value leaves the option off.
    if (k.Query("NotUnicode", v) && v.data.size() <= 1) on = !v.data.empty() && v.data[0] != 0;
    k.Close();
    return on;
  }
  if (!settings_file.empty() && plat::FileExists(settings_file))
    return plat::ReadProfileString(settings_file, "Product", "NotUnicode", "0") == "1";
  return false;
}

LineSettings ReadLineSettings(const std::string& key, const std::string& settings_file,
                              LineSettings current) {
  LineSettings s = current;
  plat::RegistryKey k;
  if (!k.Open(key)) return s;  // no key at all: the values stay as they are
  const bool have_file = !settings_file.empty() && plat::FileExists(settings_file);

  plat::RegValue v;
  long lines = 0;
  if (k.Query("MaxLines", v)) {
    lines = IsTextType(v.type) ? DecimalValue(RegText(v)) : static_cast<long>(RegNumber(v));
  } else if (have_file) {
    lines = DecimalValue(plat::ReadProfileString(settings_file, "Product", "MaxLines", "2000"));
  }
  s.max_lines = lines == 0 ? 2000u : static_cast<uint32_t>(lines);

  plat::RegValue f;
  if (k.Query("NoFields", f)) {
    if (IsTextType(f.type)) {
      const std::string text = RegText(f);
      Logger::Get().info("...Ok Find NoField Flag");
      Logger::Get().info("Type:", TypeName(f.type));
      Logger::Get().info("Value:", text.c_str());
      s.no_fields = DecimalValue(text) != 0;
    }
    // a value of another type leaves the switch as it is
  } else if (have_file) {
    s.no_fields = DecimalValue(plat::ReadProfileString(settings_file, "Product", "NoFields", "0")) != 0;
  } else {
    s.no_fields = false;
  }
  k.Close();
  return s;
}

std::string ReadDisableUidCheckText(const std::string& key, const std::string& settings_file) {
  plat::RegistryKey k;
  std::string text;
  if (k.Open(key)) {
    plat::RegValue v;
    if (k.Query("DisableUidCheck", v)) {
      if (v.data.size() > 256) v.data.resize(256);
      text = RegText(v);
    }
    k.Close();
    return text;
  }
  if (!settings_file.empty() && plat::FileExists(settings_file))
    text = plat::ReadProfileString(settings_file, "Product", "DisableUidCheck", "INI Reading Error");
  Logger::Get().error("Can't read TLX key!!!");
  return text;
}

ExportSettings ReadExportSettings(const std::string& key, const std::string& settings_file) {
  ExportSettings s;
  plat::RegistryKey k;
  const bool have_key = k.Open(key);
  const bool have_file = !settings_file.empty() && plat::FileExists(settings_file);
  // A value of the key wins; a value the key does not hold comes from the settings file.
  auto text = [&](const char* name, std::string& out) {
    plat::RegValue v;
    if (have_key && k.Query(name, v)) {
      out = IsTextType(v.type) ? RegText(v) : std::to_string(RegNumber(v));
      return;
    }
    if (have_file) out = plat::ReadProfileString(settings_file, "Product", name, "");
  };
  text("SqliteFile", s.sqlite_file);
  text("CsvFolder", s.csv_folder);
  std::string no_scripts;
  text("NoScripts", no_scripts);
  s.no_scripts = DecimalValue(no_scripts) != 0;
  if (have_key) k.Close();
  return s;
}

ExportSettings ExportSettingsOfPart(ExportSettings s, int number, const std::string& folder_name) {
  if (number < 0) return s;
  if (!s.csv_folder.empty()) s.csv_folder = plat::JoinPath(s.csv_folder, folder_name);
  if (!s.sqlite_file.empty() && number >= 1) {
    std::string folder, name, ext;
    plat::SplitPath(s.sqlite_file, folder, name, ext);
    s.sqlite_file = folder + name + "-" + std::to_string(number + 1) + ext;
  }
  return s;
}

std::string ReadTemplateSetting(const std::string& key, const std::string& settings_file,
                                bool& key_without_value) {
  key_without_value = false;
  plat::RegistryKey k;
  if (k.Open(key)) {
    plat::RegValue v;
    std::string text;
    if (k.Query("RecDel", v)) {
      if (v.data.size() > 1024) v.data.resize(1024);
      text = IsTextType(v.type) ? RegText(v) : std::string();
    } else {
      key_without_value = true;
    }
    k.Close();
    return text == "Invalid" ? std::string() : text;
  }
  if (settings_file.empty() || !plat::FileExists(settings_file)) return std::string();
  const std::string text = plat::ReadProfileString(settings_file, "Product", "RecDel", "Invalid");
  return text == "Invalid" ? std::string() : text;
}
