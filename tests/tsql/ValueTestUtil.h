// Small helpers for the value text tests: byte builders and rendering in both forms.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tsql/ValueText.h"

namespace vtest {

using Bytes = std::vector<uint8_t>;

// n little-endian bytes of v.
inline Bytes LE(uint64_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

inline Bytes Str(const std::string& s) { return Bytes(s.begin(), s.end()); }

// UTF-16LE bytes of a UTF-16 string.
inline Bytes Utf16(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<uint8_t>(c & 0xFF));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  return b;
}

inline Bytes OfDouble(double v) {
  Bytes b(8);
  std::memcpy(b.data(), &v, 8);
  return b;
}

inline Bytes OfFloat(float v) {
  Bytes b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

inline vtext::ValueType Type(int xtype, int length = 0, int precision = 0, int scale = 0,
                             vtext::Flavor flavor = vtext::FLAVOR_70) {
  vtext::ValueType t;
  t.xtype = xtype;
  t.length = length;
  t.precision = precision;
  t.scale = scale;
  t.flavor = flavor;
  return t;
}

inline std::u16string Widen(const std::string& s) {
  std::u16string w;
  for (unsigned char c : s) w.push_back(c);
  return w;
}

struct Rendered {
  int result = 0;
  std::string text;      // narrow form
  std::u16string wide;   // UTF-16 form
  int wide_result = 0;
};

// Renders into buffers that already hold text, so that appending (not replacing) is
// checked too.
inline Rendered Render(const vtext::ValueType& t, const Bytes& b) {
  Rendered r;
  r.text = "x,";
  r.wide = u"x,";
  r.result = vtext::AppendLiteral(r.text, t, b.empty() ? nullptr : b.data(), b.size());
  r.wide_result = vtext::AppendLiteral(r.wide, t, b.empty() ? nullptr : b.data(), b.size());
  r.text.erase(0, 2);
  r.wide.erase(0, 2);
  return r;
}

}  // namespace vtest
