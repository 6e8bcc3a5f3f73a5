/*
 * Builds the text of a registry file that holds the product key's settings with the command line's
 * overrides on top, and puts it in force for one run through the TLX_REGISTRY_FILE variable. The
 * composing step gathers raw values by name, replaces those overridden and formats each as a line
 * of the file. Apply composes before it touches the variable, so the values are read under the
 * user's own environment. Remove deletes the file and restores the variable, and the destructor
 * calls it as well.
 */
#include "cli/RegistryOverride.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "recovery/MDFRecover.h"
#include "platform/Platform.h"

namespace {

// Backslashes and quotes are escaped, so C:\a is written as "C:\\a".
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    if (c == '\r' || c == '\n' || c == '\0') continue;  // a line of its own would break the file
    out += c;
  }
  return out + "\"";
}

std::string HexBytes(const std::vector<uint8_t>& data) {
  std::string out;
  // Room for a comma, two hex digits and the ending zero; bytes 1 and 255 give 01,ff.
  char b[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(b, sizeof b, "%s%02x", i ? "," : "", data[i]);
    out += b;
  }
  return out;
}

std::string ValueLine(const std::string& name, const plat::RegValue& v) {
  std::string line = Quoted(name) + "=";
  switch (v.type) {
    case plat::RegType::String: {
      // n stops at the first zero byte. "ab" with its zero has n = 2 and size 3, so it is quoted;
      // with more bytes after the zero the hex form is used.
      size_t n = 0;
      while (n < v.data.size() && v.data[n] != 0) ++n;
      // Text with bytes after its end is kept byte for byte.
      if (n + 1 >= v.data.size())
        return line + Quoted(std::string(reinterpret_cast<const char*>(v.data.data()), n)) + "\r\n";
      return line + "hex(1):" + HexBytes(v.data) + "\r\n";
    }
    case plat::RegType::Dword:
      // The dword form has room for exactly four bytes; data of another length keeps its bytes in
      // hex form.
      if (v.data.size() == 4) {
        char b[24];
        // Lowest byte first: f4 01 00 00 becomes dword:000001f4. The top byte is widened to
        // unsigned before the shift, as it could otherwise reach the sign bit of an int.
        uint32_t n = v.data[0] | (v.data[1] << 8) | (v.data[2] << 16) | (static_cast<uint32_t>(v.data[3]) << 24);
        std::snprintf(b, sizeof b, "dword:%08x", n);
        return line + b + "\r\n";
      }
      return line + "hex(4):" + HexBytes(v.data) + "\r\n";
    case plat::RegType::Binary: return line + "hex:" + HexBytes(v.data) + "\r\n";
    case plat::RegType::ExpandString: return line + "hex(2):" + HexBytes(v.data) + "\r\n";
    case plat::RegType::MultiString: return line + "hex(7):" + HexBytes(v.data) + "\r\n";
    case plat::RegType::Qword: return line + "hex(b):" + HexBytes(v.data) + "\r\n";
    default: return line + "hex(0):" + HexBytes(v.data) + "\r\n";
  }
}

// The ending zero belongs to the stored data, as ValueLine expects of a string value.
plat::RegValue Text(const std::string& s) {
  plat::RegValue v;
  v.type = plat::RegType::String;
  v.data.assign(s.begin(), s.end());
  v.data.push_back(0);
  return v;
}
plat::RegValue Dword(uint32_t n) {
  plat::RegValue v;
  v.type = plat::RegType::Dword;
  v.data = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
            static_cast<uint8_t>(n >> 24)};
  return v;
}
plat::RegValue OneByte(bool on) {
  plat::RegValue v;
  v.type = plat::RegType::Binary;
  v.data = {static_cast<uint8_t>(on ? 1 : 0)};
  return v;
}

}  // namespace

// A name's position in kNames is its index in values, and the code below uses these numbers
// directly. Reordering the names or inserting one means renumbering every use, including the loop
// that starts at 5.
std::string ComposeRegistryFile(const SettingOverrides& o, const std::string& settings_file) {
  static const char* const kNames[] = {"NotUnicode", "MaxLines", "NoFields", "DisableUidCheck", "RecDel",
                                       "SqliteFile", "CsvFolder", "NoScripts"};
  constexpr size_t kN = sizeof kNames / sizeof kNames[0];
  // An empty entry writes no line at all, which differs from a value holding empty text.
  std::optional<plat::RegValue> values[kN];

  plat::RegistryKey key;
  const bool had_key = key.Open(kSettingsKey);
  if (had_key) {
    for (size_t i = 0; i < kN; ++i) {
      plat::RegValue v;
      if (key.Query(kNames[i], v)) values[i] = v;
    }
    key.Close();
  } else {
    // With the key absent the library takes these from its defaults or the settings
    // file; once the key exists it would not, so write down what it would have taken.
    const bool file = !settings_file.empty() && plat::FileExists(settings_file);
    values[0] = OneByte(file && plat::ReadProfileString(settings_file, "Product", "NotUnicode", "0") == "1");
    values[1] = Dword(500);
    values[2] = Text("0");
    if (file) {
      values[3] = Text(plat::ReadProfileString(settings_file, "Product", "DisableUidCheck", "INI Reading Error"));
      std::string recdel = plat::ReadProfileString(settings_file, "Product", "RecDel", "Invalid");
      if (recdel != "Invalid") values[4] = Text(recdel);
      // The export values are read from the file only where the key lacks them; with
      // the key written they must travel in it.
      for (size_t i = 5; i < kN; ++i) {
        std::string v = plat::ReadProfileString(settings_file, "Product", kNames[i], "");
        if (!v.empty()) values[i] = Text(v);
      }
    }
  }
  // Overrides come last so that they win over both sources. The test is for presence, not value: a
  // given 0 or false is written too.
  if (o.not_unicode) values[0] = OneByte(*o.not_unicode);
  if (o.max_lines) values[1] = Dword(*o.max_lines);
  if (o.no_fields) values[2] = Text(*o.no_fields ? "1" : "0");
  if (o.disable_uid_check) values[3] = Text(*o.disable_uid_check ? "1" : "0");
  if (o.sqlite_file) values[5] = Text(*o.sqlite_file);
  if (o.csv_folder) values[6] = Text(*o.csv_folder);
  if (o.no_scripts) values[7] = Text(*o.no_scripts ? "1" : "0");

  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\";
  text += kSettingsKey;
  text += "]\r\n";
  for (size_t i = 0; i < kN; ++i)
    if (values[i]) text += ValueLine(kNames[i], *values[i]);
  return text;
}

bool RegistryOverride::Apply(const SettingOverrides& o, std::string& error) {
  const std::string text = ComposeRegistryFile(o, plat::HostSettingsPath());
  char name[64];
  std::snprintf(name, sizeof name, "mdfrecover-%d-settings.reg", plat::ProcessId());
  const std::string path = plat::JoinPath(plat::TempFolder(), name);
  // A file left under the same process id would make the exclusive create below fail.
  plat::DeleteFileAt(path);
  int fd = plat::OpenFile(path, plat::kOpenWrite | plat::kOpenCreate | plat::kOpenExclusive, 0600);
  if (fd < 0) {
    error = "cannot create " + path;
    return false;
  }
  bool ok = plat::WriteAll(fd, text.data(), text.size());
  // CloseFile stands first so that the descriptor is closed even after a failed write; a failed
  // close counts as a failed write.
  ok = plat::CloseFile(fd) && ok;
  if (!ok) {
    plat::DeleteFileAt(path);
    error = "cannot write " + path;
    return false;
  }
  // Set only after the file is complete, so Remove does nothing after a failed Apply. The old
  // variable must be saved before it is replaced; a second Apply needs a Remove in between, or it
  // would save the per-run path as the old one.
  path_ = path;
  had_env_ = plat::HasEnv("TLX_REGISTRY_FILE");
  old_env_ = plat::GetEnv("TLX_REGISTRY_FILE");
  plat::SetEnv("TLX_REGISTRY_FILE", path);
  return true;
}

// The empty path marks that nothing is in force, which lets an explicit call and the destructor
// follow each other. had_env_ tells a variable that was set but empty from one that was not set.
void RegistryOverride::Remove() {
  if (path_.empty()) return;
  plat::DeleteFileAt(path_);
  path_.clear();
  if (had_env_)
    plat::SetEnv("TLX_REGISTRY_FILE", old_env_);
  else
    plat::UnsetEnv("TLX_REGISTRY_FILE");
}

RegistryOverride::~RegistryOverride() { Remove(); }
