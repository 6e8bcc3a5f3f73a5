// Character boundaries in narrow text of a Windows code page, for code that must treat a
// double-byte character as one unit (quoting, cutting a name short).
#include "platform/Platform.h"

namespace plat {

namespace {

bool InRange(unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

// Lead and trail byte ranges of the four double-byte Windows code pages. A trail byte may
// be 0x5C or 0x5D ("\" and "]" on their own) in all of them, and even "|" or "[" in some.
bool IsLead(unsigned cp, unsigned char b) {
  switch (cp) {
    case 932: return InRange(b, 0x81, 0x9F) || InRange(b, 0xE0, 0xFC);
    case 936: case 949: case 950: return InRange(b, 0x81, 0xFE);
    default: return false;
  }
}

bool IsTrail(unsigned cp, unsigned char b) {
  switch (cp) {
    case 932: return InRange(b, 0x40, 0x7E) || InRange(b, 0x80, 0xFC);
    case 936: return InRange(b, 0x40, 0x7E) || InRange(b, 0x80, 0xFE);
    case 949: return InRange(b, 0x41, 0x5A) || InRange(b, 0x61, 0x7A) || InRange(b, 0x81, 0xFE);
    case 950: return InRange(b, 0x40, 0x7E) || InRange(b, 0xA1, 0xFE);
    default: return false;
  }
}

size_t Utf8Length(const unsigned char* s, size_t n) {
  const unsigned char b = s[0];
  size_t len = 0;
  if (b < 0x80) return 1;
  if (InRange(b, 0xC2, 0xDF)) len = 2;
  else if (InRange(b, 0xE0, 0xEF)) len = 3;
  else if (InRange(b, 0xF0, 0xF4)) len = 4;
  else return 0;
  if (len > n) return 0;
  for (size_t i = 1; i < len; ++i)
    if ((s[i] & 0xC0) != 0x80) return 0;
  return len;
}

}  // namespace

bool IsDoubleByteCodePage(unsigned cp) {
  if (cp == 0) cp = AnsiCodePage();
  return cp == 932 || cp == 936 || cp == 949 || cp == 950;
}

size_t CodePageCharBytes(const char* s, size_t n, unsigned cp) {
  if (n == 0) return 0;
  if (cp == 0) cp = AnsiCodePage();
  const auto* u = reinterpret_cast<const unsigned char*>(s);
  if (cp == 65001) return Utf8Length(u, n);
  if (u[0] < 0x80 || !IsLead(cp, u[0])) return 1;
  return n >= 2 && IsTrail(cp, u[1]) ? 2 : 0;
}

}  // namespace plat
