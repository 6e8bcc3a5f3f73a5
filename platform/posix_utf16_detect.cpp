// Statistical test whether a byte buffer holds UTF-16LE text rather than narrow text.
//
// The buffer is read as little-endian 16-bit units after dropping trailing zero units (a
// terminator counted into the length). In order:
//  1. Fewer than 2 bytes, an odd length, or nothing left after the terminator: not UTF-16.
//  2. A leading byte-order mark FF FE: UTF-16. The reversed mark FE FF: not (big-endian).
//  3. Every byte printable ASCII, TAB, CR or LF, with no zero byte, or (from 4 bytes on) with
//     one zero byte that ends the buffer: narrow text, its terminator counted in. (Read as
//     units, such text looks like CJK ideographs; narrow text is the far likelier reading.)
//  4. Any unit that no text holds: U+0000 inside the text, a control character other than
//     TAB, CR and LF, U+FFFE, U+FFFF, a private-use character or a surrogate without its
//     partner: not UTF-16.
//  5. More than half of the units in U+0020..U+00FF (Latin text: every high byte zero, which
//     narrow text never shows): UTF-16.
//  6. Otherwise the text must be mostly of one script: units are grouped by their high byte,
//     with CJK ideographs, kana, CJK punctuation and full-width forms counted as one group
//     (Japanese mixes them) and Hangul syllables as another; when the largest group plus the Latin units make at least three quarters of
//     the text it is UTF-16 (a Cyrillic or Greek word sits in one 256-character block; narrow
//     bytes paired at random scatter over many).
#include "platform/Platform.h"

namespace plat {

namespace {

// Group of a unit for the script-consistency count of rule 6.
unsigned ScriptGroup(unsigned u) {
  if (u >= 0x4E00 && u <= 0x9FFF) return 0x100;  // CJK unified ideographs
  if (u >= 0x3400 && u <= 0x4DBF) return 0x100;  // extension A
  if (u >= 0xAC00 && u <= 0xD7A3) return 0x101;  // Hangul syllables
  if (u >= 0x3000 && u <= 0x30FF) return 0x100;  // CJK punctuation, kana
  if (u >= 0xFF00 && u <= 0xFFEF) return 0x100;  // full-width forms
  return u >> 8;
}

bool IsAsciiTextByte(unsigned char b) {
  return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\r' || b == '\n';
}

}  // namespace

bool LooksLikeUtf16(const void* data, size_t bytes) {
  if (!data || bytes < 2 || (bytes & 1) != 0) return false;
  const auto* p = static_cast<const unsigned char*>(data);
  size_t units = bytes / 2;
  auto unit = [p](size_t i) -> unsigned { return p[2 * i] | (p[2 * i + 1] << 8); };
  while (units > 0 && unit(units - 1) == 0) --units;
  if (units == 0) return false;

  unsigned first = unit(0);
  if (first == 0xFEFF) return true;
  if (first == 0xFFFE) return false;

  size_t used = units * 2;
  if (bytes >= 4 && p[used - 1] == 0 && p[used - 2] != 0) --used;  // a narrow terminator
  bool all_ascii = true;
  for (size_t i = 0; i < used; ++i)
    if (!IsAsciiTextByte(p[i])) all_ascii = false;
  if (all_ascii) return false;

  size_t latin = 0;
  size_t group_count[0x102] = {};
  for (size_t i = 0; i < units; ++i) {
    unsigned u = unit(i);
    if (u == 0) return false;
    if (u < 0x20 && u != '\t' && u != '\r' && u != '\n') return false;
    if (u == 0xFFFE || u == 0xFFFF) return false;
    if (u >= 0xE000 && u <= 0xF8FF) return false;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
        ++i;                                       // a pair: one character outside the BMP
        continue;
      }
      return false;
    }
    if (u >= 0xDC00 && u <= 0xDFFF) return false;
    if (u < 0x100) ++latin;
    else ++group_count[ScriptGroup(u)];
  }
  if (latin * 2 > units) return true;
  size_t largest = 0;
  for (size_t g = 1; g < 0x102; ++g)
    if (group_count[g] > largest) largest = group_count[g];
  return (largest + latin) * 4 >= units * 3;
}

}  // namespace plat
