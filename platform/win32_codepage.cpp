// Conversions between UTF-16 and code pages through the system's converters. A character
// without an equivalent becomes "X" (no best-fit substitutes); bytes a code page does not
// define become what the system makes of them (U+FFFD or the C1 character of the same
// number on 1250-1258, as on every Windows program).
#include <windows.h>
#undef FreeModule  // a macro of the old 16-bit interface

#include <climits>

#include "platform/Platform.h"

namespace plat {

namespace {

unsigned g_ansi_cp = 0;                            // 0: the system's own

constexpr size_t kChunk = 1u << 28;

unsigned Resolve(unsigned cp) {
  if (cp != 0 && ::IsValidCodePage(cp)) return cp;
  return AnsiCodePage();
}

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

}  // namespace

unsigned AnsiCodePage() { return g_ansi_cp != 0 ? g_ansi_cp : ::GetACP(); }

void SetAnsiCodePage(unsigned cp) { g_ansi_cp = (cp != 0 && ::IsValidCodePage(cp)) ? cp : 0; }

bool IsKnownCodePage(unsigned cp) { return cp == 0 || ::IsValidCodePage(cp) != 0; }

void AppendWideToCodePage(std::string& out, const char16_t* s, size_t n, unsigned cp) {
  if (!s || n == 0) return;
  cp = Resolve(cp);
  const bool utf8 = cp == CP_UTF8;
  while (n > 0) {
    size_t take = n < kChunk ? n : kChunk;
    if (take < n && IsHighSurrogate(s[take - 1])) --take;  // keep a pair together
    const auto* w = reinterpret_cast<const wchar_t*>(s);
    BOOL used = FALSE;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* fallback = utf8 ? nullptr : "X";
    BOOL* used_ptr = utf8 ? nullptr : &used;
    const int need = ::WideCharToMultiByte(cp, flags, w, static_cast<int>(take), nullptr, 0, fallback, used_ptr);
    if (need > 0) {
      const size_t start = out.size();
      out.resize(start + static_cast<size_t>(need));
      ::WideCharToMultiByte(cp, flags, w, static_cast<int>(take), out.data() + start, need, fallback, used_ptr);
    }
    s += take;
    n -= take;
  }
}

void AppendCodePageToWide(std::u16string& out, const char* s, size_t n, unsigned cp) {
  if (!s || n == 0) return;
  cp = Resolve(cp);
  while (n > 0) {
    const size_t take = n < kChunk ? n : kChunk;
    const int need = ::MultiByteToWideChar(cp, 0, s, static_cast<int>(take), nullptr, 0);
    if (need > 0) {
      const size_t start = out.size();
      out.resize(start + static_cast<size_t>(need));
      ::MultiByteToWideChar(cp, 0, s, static_cast<int>(take), reinterpret_cast<wchar_t*>(out.data() + start), need);
    }
    s += take;
    n -= take;
  }
}

void AppendUtf16LeBytesToCodePage(std::string& out, const void* bytes, size_t nbytes, unsigned cp) {
  if (!bytes) return;
  const auto* p = static_cast<const unsigned char*>(bytes);
  const size_t units = nbytes / 2;
  std::u16string buf(units, u'\0');
  for (size_t i = 0; i < units; ++i) buf[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  AppendWideToCodePage(out, buf.data(), units, cp);
}

std::string WideToCodePage(const char16_t* s, size_t n, unsigned cp) {
  std::string out;
  AppendWideToCodePage(out, s, n, cp);
  return out;
}
std::string WideToCodePage(const std::u16string& s, unsigned cp) { return WideToCodePage(s.data(), s.size(), cp); }
std::u16string CodePageToWide(const char* s, size_t n, unsigned cp) {
  std::u16string out;
  AppendCodePageToWide(out, s, n, cp);
  return out;
}
std::u16string CodePageToWide(const std::string& s, unsigned cp) { return CodePageToWide(s.data(), s.size(), cp); }

}  // namespace plat
