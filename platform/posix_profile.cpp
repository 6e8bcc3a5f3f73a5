// Private settings files (Windows .ini), read and written the way the Windows profile calls do:
// - "[Section]" lines open sections, "key=value" lines hold values; section and key names are
//   trimmed and compared without case; the first section and the first key of a name count.
// - A value is trimmed at both ends; ReadProfileString also removes a pair of surrounding
//   quotes ("..." or '...'); a line without "=" has no value and yields the default, whose
//   trailing blanks are cut as Windows does. Lines starting with ";" are comments; a ";" later
//   in a line is part of the value.
// - A struct value is two upper-case hex digits per byte followed by a one-byte checksum (the
//   sum of the bytes modulo 256) in two more digits.
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "platform/Platform.h"
#include "platform/PlatformText.h"

namespace plat {

namespace {

constexpr size_t kMaxProfileBytes = 16u << 20;

using text::EqualsNoCase;
using text::Trim;

// Position of a key inside the lines of a file.
struct KeyHit {
  bool section_found = false;
  size_t section_end = 0;                        // line after the section's last non-empty line
  bool key_found = false;
  size_t key_line = 0;
  bool has_value = false;
  std::string_view value;                        // trimmed
};

bool SectionName(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return false;
  size_t close = line.rfind(']');
  if (close == std::string_view::npos) return false;
  name = Trim(line.substr(1, close - 1));
  return true;
}

KeyHit Find(const std::vector<std::string_view>& lines, std::string_view section, std::string_view key) {
  KeyHit hit;
  section = Trim(section);
  key = Trim(key);
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    if (SectionName(lines[i], name)) {
      if (inside) break;                         // only the first section of the name counts
      inside = EqualsNoCase(name, section);
      if (inside) {
        hit.section_found = true;
        hit.section_end = i + 1;
      }
      continue;
    }
    if (!inside) continue;
    std::string_view line = Trim(lines[i]);
    if (line.empty()) continue;
    hit.section_end = i + 1;
    if (line.front() == ';' || hit.key_found) continue;
    size_t eq = line.find('=');
    std::string_view k = Trim(eq == std::string_view::npos ? line : line.substr(0, eq));
    if (!EqualsNoCase(k, key)) continue;
    hit.key_found = true;
    hit.key_line = i;
    hit.has_value = eq != std::string_view::npos;
    if (hit.has_value) hit.value = Trim(line.substr(eq + 1));
  }
  return hit;
}

// Parsed form of one file: "section\0key" (folded to lower case) -> value of the first key of
// that name in the first section of that name.
struct ParsedProfile {
  std::string tag;                               // identity of the contents read
  std::unordered_map<std::string, std::pair<bool, std::string>> values;  // has value, value
};

std::string Folded(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void Parse(std::string_view content, ParsedProfile& p) {
  p.values.clear();
  std::unordered_set<std::string> seen;
  std::string current;
  bool active = false;
  for (std::string_view raw : text::SplitLines(content)) {
    std::string_view name;
    if (SectionName(raw, name)) {
      current = Folded(name);
      active = seen.insert(current).second;
      continue;
    }
    std::string_view line = Trim(raw);
    if (!active || line.empty() || line.front() == ';') continue;
    size_t eq = line.find('=');
    std::string_view k = Trim(eq == std::string_view::npos ? line : line.substr(0, eq));
    std::string id = current;
    id.push_back('\0');
    id += Folded(k);
    bool has = eq != std::string_view::npos;
    p.values.emplace(std::move(id), std::make_pair(has, has ? std::string(Trim(line.substr(eq + 1))) : std::string()));
  }
}

// Templates are read key by key, thousands of times: the parsed files are kept while their
// contents stay the same.
struct ProfileCache {
  std::vector<std::pair<std::string, ParsedProfile>> files;  // most recent last
};
ProfileCache& Cache() {
  static ProfileCache cache;
  return cache;
}
constexpr size_t kCachedFiles = 4;

void Forget(const std::string& file) {
  auto& files = Cache().files;
  for (size_t i = 0; i < files.size(); ++i)
    if (files[i].first == file) {
      files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

const ParsedProfile* Load(const std::string& file) {
  std::string tag = text::FileVersionTag(file);
  if (tag.empty()) {
    Forget(file);
    return nullptr;
  }
  auto& files = Cache().files;
  for (auto& f : files)
    if (f.first == file && f.second.tag == tag) return &f.second;
  Forget(file);
  std::string content;
  if (!text::ReadTextFile(file, kMaxProfileBytes, content)) return nullptr;
  if (files.size() >= kCachedFiles) files.erase(files.begin());
  files.emplace_back(file, ParsedProfile{});
  ParsedProfile& p = files.back().second;
  p.tag = tag;
  Parse(content, p);
  return &p;
}

bool RawValue(const std::string& file, const std::string& section, const std::string& key,
              std::string& out) {
  const ParsedProfile* p = Load(file);
  if (!p) return false;
  std::string id = Folded(Trim(section));
  id.push_back('\0');
  id += Folded(Trim(key));
  auto it = p->values.find(id);
  if (it == p->values.end() || !it->second.first) return false;
  out = it->second.second;
  return true;
}

bool HasLineBreak(const std::string& s) {
  return s.find_first_of("\r\n") != std::string::npos || s.find('\0') != std::string::npos;
}

bool WriteWhole(const std::string& file, const std::string& content) {
  std::string tmp = file + ".tmp" + std::to_string(ProcessId());
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  ok = (std::fclose(f) == 0) && ok;
  Forget(file);
  if (ok && std::rename(tmp.c_str(), file.c_str()) == 0) return true;
  std::remove(tmp.c_str());
  return false;
}

}  // namespace

std::string ReadProfileString(const std::string& file, const std::string& section,
                              const std::string& key, const std::string& def) {
  std::string v;
  if (!RawValue(file, section, key, v)) {
    std::string_view d = text::TrimRight(def);
    return std::string(d);
  }
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

bool ReadProfileStruct(const std::string& file, const std::string& section,
                       const std::string& key, void* buffer, size_t size) {
  std::string v;
  if (!buffer || !RawValue(file, section, key, v)) return false;
  if (v.size() != 2 * size + 2) return false;
  std::vector<uint8_t> bytes(size + 1);
  for (size_t i = 0; i <= size; ++i) {
    int hi = text::HexDigit(v[2 * i]), lo = text::HexDigit(v[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  if (sum != bytes[size]) return false;
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size), static_cast<uint8_t*>(buffer));
  return true;
}

bool WriteProfileString(const std::string& file, const std::string& section,
                        const std::string& key, const std::string& value) {
  std::string sec(Trim(section)), k(Trim(key)), val(Trim(value));
  if (sec.empty() || k.empty() || HasLineBreak(sec) || HasLineBreak(k) || HasLineBreak(value) ||
      sec.find(']') != std::string::npos || k.find('=') != std::string::npos || k[0] == '[' || k[0] == ';')
    return false;
  std::string content;
  bool existed = text::ReadTextFile(file, kMaxProfileBytes, content);
  const char* eol = (!existed || content.find("\r\n") != std::string::npos || content.find('\n') == std::string::npos)
                        ? "\r\n" : "\n";
  std::vector<std::string_view> lines = text::SplitLines(content);
  KeyHit hit = Find(lines, sec, k);
  std::string out;
  auto emit = [&](std::string_view line) {
    out.append(line);
    out.append(eol);
  };
  std::string entry = k + "=" + val;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (hit.key_found && i == hit.key_line) {
      size_t eq = lines[i].find('=');
      std::string_view spelled = Trim(eq == std::string_view::npos ? lines[i] : lines[i].substr(0, eq));
      emit(std::string(spelled) + "=" + val);
      continue;
    }
    emit(lines[i]);
    if (hit.section_found && !hit.key_found && i + 1 == hit.section_end) emit(entry);
  }
  if (!hit.section_found) {
    if (!out.empty()) emit("");
    emit("[" + sec + "]");
    emit(entry);
  }
  return WriteWhole(file, out);
}

bool WriteProfileStruct(const std::string& file, const std::string& section,
                        const std::string& key, const void* buffer, size_t size) {
  if (!buffer && size != 0) return false;
  static const char kHex[] = "0123456789ABCDEF";
  const auto* p = static_cast<const uint8_t*>(buffer);
  std::string v;
  v.reserve(2 * size + 2);
  uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) {
    v.push_back(kHex[p[i] >> 4]);
    v.push_back(kHex[p[i] & 15]);
    sum = static_cast<uint8_t>(sum + p[i]);
  }
  v.push_back(kHex[sum >> 4]);
  v.push_back(kHex[sum & 15]);
  return WriteProfileString(file, section, key, v);
}

}  // namespace plat
