/*
 * Brings a settings file into memory as narrow text and cuts it up without further copying of the
 * characters. ReadTextFile fills the one owned string; SplitLines and the trimming functions
 * return views into the text they are given, so that string must outlive the pieces and stay
 * unchanged. Comparisons fold ASCII letters by hand, so the locale has no effect.
 */
#include "platform/PlatformText.h"

#include <algorithm>
#include <cstdio>

#include "platform/Platform.h"

namespace plat::text {

bool ReadTextFile(const std::string& path, size_t max_bytes, std::string& out) {
  out.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  while (out.size() < max_bytes) {
    // Caps the last read so that out never exceeds max_bytes, even when the limit is no multiple
    // of the buffer size.
    size_t want = std::min(sizeof buf, max_bytes - out.size());
    size_t got = std::fread(buf, 1, want, f);
    out.append(buf, got);
    if (got < want) break;
  }
  std::fclose(f);
  if (out.size() >= 2 && static_cast<unsigned char>(out[0]) == 0xFF &&
      static_cast<unsigned char>(out[1]) == 0xFE) {
    std::string narrow;
    AppendUtf16LeBytesToCodePage(narrow, out.data() + 2, out.size() - 2, 65001);
    out.swap(narrow);
  } else if (out.size() >= 3 && static_cast<unsigned char>(out[0]) == 0xEF &&
             static_cast<unsigned char>(out[1]) == 0xBB && static_cast<unsigned char>(out[2]) == 0xBF) {
    out.erase(0, 3);
  }
  return true;
}

std::vector<std::string_view> SplitLines(std::string_view t) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\n' || t[i] == '\r') {
      lines.push_back(t.substr(start, i - start));
      // Skips the LF of a CR LF pair, which would otherwise yield an extra empty line: "a", CR LF,
      // CR LF, "b" gives three lines, the middle one empty.
      if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  // Text after the last break is a line too, but a break at the very end adds no empty one.
  if (start < t.size()) lines.push_back(t.substr(start));
  return lines;
}

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return TrimRight(s);
}

static char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace plat::text
