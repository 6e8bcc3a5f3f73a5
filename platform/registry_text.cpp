// Parser of registry export text, as written by the registry editor:
//   Windows Registry Editor Version 5.00      (or REGEDIT4)
//   [HKEY_CURRENT_USER\Software\Quorvale\Talmerix]
//   "Name"="text with \" and \\"   @="default value"   "Count"=dword:000001f4
//   "Blob"=hex:01,02,\            "Typed"=hex(2):41,00,00,00   "Gone"=-
//     03                          ; comment
// Value data is kept as the narrow registry calls return it: a text is its bytes and a zero,
// a dword four little-endian bytes; every hex form is kept byte for byte with its type number,
// also the text types written as hex (hex(1), hex(2), hex(7)), whatever their encoding.
#include "platform/RegistryText.h"

#include "platform/PlatformText.h"

namespace plat::regtext {

namespace {

using text::EqualsNoCase;
using text::HexDigit;
using text::StartsWithNoCase;
using text::Trim;
using text::TrimRight;

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing quote.
// Only \" and \\ are escapes; a backslash before anything else stays as written.
bool ReadQuoted(std::string_view s, size_t& pos, std::string& out) {
  out.clear();
  size_t i = pos + 1;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      pos = i + 1;
      return true;
    }
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) {
      out.push_back(s[i + 1]);
      i += 2;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return false;                                  // no closing quote
}

// Only blanks or a comment may follow a value.
bool OnlyTrailer(std::string_view rest) {
  rest = Trim(rest);
  return rest.empty() || rest.front() == ';';
}

bool ParseHexBytes(std::string_view list, std::vector<uint8_t>& out) {
  out.clear();
  size_t cut = list.find(';');
  if (cut != std::string_view::npos) list = list.substr(0, cut);
  list = Trim(list);
  if (list.empty()) return true;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string_view item = Trim(list.substr(start, comma == std::string_view::npos ? list.npos : comma - start));
    if (item.empty()) {
      if (comma != std::string_view::npos || start == 0) return false;  // ",," or leading comma
      break;                                     // a trailing comma
    }
    if (item.size() > 2) return false;
    int hi = HexDigit(item[0]);
    int lo = item.size() == 2 ? HexDigit(item[1]) : 0;
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(item.size() == 2 ? hi * 16 + lo : hi));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return true;
}

RegType TypeOf(uint32_t code) {
  switch (code) {
    case 0: return RegType::None;
    case 1: return RegType::String;
    case 2: return RegType::ExpandString;
    case 3: return RegType::Binary;
    case 4: return RegType::Dword;
    case 5: return RegType::DwordBigEndian;
    case 7: return RegType::MultiString;
    case 11: return RegType::Qword;
    default: return RegType::Other;
  }
}

// Parses the data part of a value line (after '='). `more` supplies continuation lines.
// Returns false for a line that cannot be read; `remove` for "=-".
template <typename NextLine>
bool ParseData(std::string_view data, NextLine more, RegValue& v, bool& remove) {
  remove = false;
  data = Trim(data);
  if (data.empty()) return false;
  if (data.front() == '"') {
    std::string s;
    size_t pos = 0;
    if (!ReadQuoted(data, pos, s) || !OnlyTrailer(data.substr(pos))) return false;
    v.type = RegType::String;
    v.type_code = 1;
    v.data.assign(s.begin(), s.end());
    v.data.push_back(0);
    return true;
  }
  if (data.front() == '-' && OnlyTrailer(data.substr(1))) {
    remove = true;
    return true;
  }
  if (StartsWithNoCase(data, "dword:")) {
    std::string_view digits = data.substr(6);
    size_t cut = digits.find(';');
    if (cut != std::string_view::npos) digits = digits.substr(0, cut);
    digits = Trim(digits);
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t x = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return false;
      x = x * 16 + static_cast<uint32_t>(d);
    }
    v.type = RegType::Dword;
    v.type_code = 4;
    v.data = {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(x >> 16),
              static_cast<uint8_t>(x >> 24)};
    return true;
  }
  if (!StartsWithNoCase(data, "hex")) return false;
  // Gather the continuation lines first so that a bad value still consumes them.
  std::string joined(data);
  while (!joined.empty() && TrimRight(joined).size() > 0 && TrimRight(joined).back() == '\\') {
    joined.resize(TrimRight(joined).size() - 1);
    std::string_view next;
    if (!more(next)) break;
    joined.append(Trim(next));
  }
  std::string_view h = joined;
  uint32_t code = 3;
  if (h.size() > 3 && h[3] == '(') {
    size_t close = h.find(')');
    if (close == std::string_view::npos || close == 4 || close > 12) return false;
    code = 0;
    for (size_t i = 4; i < close; ++i) {
      int d = HexDigit(h[i]);
      if (d < 0) return false;
      code = code * 16 + static_cast<uint32_t>(d);
    }
    h = h.substr(close + 1);
  } else {
    h = h.substr(3);
  }
  if (h.empty() || h.front() != ':') return false;
  if (!ParseHexBytes(h.substr(1), v.data)) return false;
  v.type = TypeOf(code);
  v.type_code = code;
  return true;
}

// Normalised full name of a section: root spelled out, no trailing separators.
std::string SectionKey(std::string_view name) {
  name = Trim(name);
  while (!name.empty() && name.back() == '\\') name.remove_suffix(1);
  std::string out;
  if (StartsWithNoCase(name, "HKCU") && (name.size() == 4 || name[4] == '\\'))
    out = "HKEY_CURRENT_USER" + std::string(name.substr(4));
  else
    out = std::string(name);
  return out;
}

bool IsSameOrBelow(std::string_view key, std::string_view parent) {
  if (EqualsNoCase(key, parent)) return true;
  return key.size() > parent.size() && key[parent.size()] == '\\' &&
         EqualsNoCase(key.substr(0, parent.size()), parent);
}

void SetValue(ValueList& values, const std::string& name, RegValue&& v) {
  for (auto& nv : values)
    if (EqualsNoCase(nv.first, name)) {
      nv.second = std::move(v);
      return;
    }
  values.emplace_back(name, std::move(v));
}

void RemoveValue(ValueList& values, const std::string& name) {
  for (size_t i = 0; i < values.size(); ++i)
    if (EqualsNoCase(values[i].first, name)) {
      values.erase(values.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

}  // namespace

bool ReadKey(std::string_view content, const std::string& subkey, ValueList& values) {
  values.clear();
  std::string target = SectionKey("HKEY_CURRENT_USER\\" + subkey);
  std::vector<std::string_view> lines = text::SplitLines(content);
  bool exists = false;
  bool in_target = false;
  size_t i = 0;
  auto more = [&](std::string_view& next) {
    if (i + 1 >= lines.size()) return false;
    next = lines[++i];
    return true;
  };
  for (; i < lines.size(); ++i) {
    std::string_view line = Trim(lines[i]);
    if (line.empty() || line.front() == ';') continue;
    if (line == "REGEDIT4" || line == "Windows Registry Editor Version 5.00") continue;
    if (line.front() == '[') {
      in_target = false;
      size_t close = line.rfind(']');
      if (close == std::string_view::npos || !OnlyTrailer(line.substr(close + 1))) continue;
      std::string_view name = line.substr(1, close - 1);
      bool del = !name.empty() && name.front() == '-';
      std::string key = SectionKey(del ? name.substr(1) : name);
      if (del) {
        if (IsSameOrBelow(target, key)) {
          exists = false;
          values.clear();
        }
        continue;
      }
      if (IsSameOrBelow(key, target)) exists = true;
      in_target = EqualsNoCase(key, target);
      continue;
    }
    if (line.front() != '"' && line.front() != '@') continue;  // not a value line
    std::string name;
    size_t pos = 0;
    if (line.front() == '@') {
      pos = 1;
    } else if (!ReadQuoted(line, pos, name)) {
      continue;
    }
    std::string_view rest = Trim(line.substr(pos));
    if (rest.empty() || rest.front() != '=') continue;
    rest.remove_prefix(1);
    if (Trim(rest).empty()) continue;
    RegValue v;
    bool remove = false;
    bool ok = ParseData(rest, more, v, remove);
    if (!ok || !in_target) continue;
    if (remove) RemoveValue(values, name);
    else SetValue(values, name, std::move(v));
  }
  return exists;
}

}  // namespace plat::regtext

namespace plat {

bool RegistryKey::Query(const std::string& name, RegValue& out) const {
  if (!open_) return false;
  for (const auto& nv : values_)
    if (text::EqualsNoCase(nv.first, name)) {
      out = nv.second;
      return true;
    }
  return false;
}

void RegistryKey::Close() {
  open_ = false;
  subkey_.clear();
  values_.clear();
}

}  // namespace plat
