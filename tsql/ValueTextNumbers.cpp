// Number texts: integers, money, exact decimals and floating-point values.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tsql/ValueText.h"

#include "support/MagnitudeDigits.h"

namespace vtext {

void AppendInt64(std::string& out, int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

std::string Int64ToText(int64_t value) {
  std::string s;
  AppendInt64(s, value);
  return s;
}

std::string FloatToText(double value, int decimals) {
  if (!std::isfinite(value)) return "0";
  if (decimals < 0) decimals = 0;
  if (decimals > 340) decimals = 340;
  int n = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  if (n <= 0) return "0";
  std::string s(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), "%.*f", decimals, value);
  s.resize(static_cast<size_t>(n));
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s.empty() || s == "-0") return "0";
  return s;
}

namespace {

// A fixed-point literal with many digits is a numeric to the server, which then converts
// it to float; an exponent makes it a float literal read directly.
bool NeedsExponent(const char* b, const char* e) {
  int digits = 0;
  for (const char* p = b; p < e; ++p) {
    if (*p == 'e') return false;
    if (*p >= '0' && *p <= '9') ++digits;
  }
  return digits > 15;
}

}  // namespace

bool AppendShortestDouble(std::string& out, double value) {
  if (!std::isfinite(value)) return false;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  if (NeedsExponent(buf, r.ptr)) r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  out.append(buf, r.ptr);
  return true;
}

bool AppendShortestFloat(std::string& out, float value) {
  if (!std::isfinite(value)) return false;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  if (NeedsExponent(buf, r.ptr)) r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  // The server reads the literal as a double and rounds that to single precision; when
  // the double rounding would land elsewhere, write the double's own shortest text.
  double back = 0;
  auto b = std::from_chars(buf, r.ptr, back);
  if (b.ec != std::errc() || static_cast<float>(back) != value ||
      std::signbit(static_cast<float>(back)) != std::signbit(value))
    return AppendShortestDouble(out, static_cast<double>(value));
  out.append(buf, r.ptr);
  return true;
}

bool DecimalDigits(const uint8_t* bytes, size_t count, std::string& digits) {
  if (bytes == nullptr || count < 2 || count > 256) return false;
  // The same digits as the value literals: at most 255 magnitude bytes, 3 digits a byte.
  char buf[3 * 255 + 1];
  const char* first = MagnitudeDigits(bytes + 1, count - 1, buf, sizeof buf);
  if (first == nullptr) return false;
  digits.append(first, static_cast<size_t>(buf + sizeof buf - first));
  return true;
}

bool DecimalToText(const uint8_t* bytes, size_t count, int scale, std::string& out) {
  if (scale < 0 || scale > 255) return false;
  std::string d;
  if (!DecimalDigits(bytes, count, d)) return false;
  const bool negative = bytes[0] == 0 && d != "0";
  std::string s;
  if (negative) s.push_back('-');
  const size_t sc = static_cast<size_t>(scale);
  if (sc == 0) {
    s += d;
  } else if (d.size() > sc) {
    s.append(d, 0, d.size() - sc);
    s.push_back('.');
    s.append(d, d.size() - sc, sc);
  } else {
    s += "0.";
    s.append(sc - d.size(), '0');
    s += d;
  }
  if (sc > 0) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  out += s;
  return true;
}

void AppendMoney(std::string& out, int64_t ten_thousandths) {
  uint64_t mag = ten_thousandths < 0 ? 0 - static_cast<uint64_t>(ten_thousandths)
                                     : static_cast<uint64_t>(ten_thousandths);
  if (ten_thousandths < 0) out.push_back('-');
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, mag / 10000);
  out.append(buf, r.ptr);
  unsigned frac = static_cast<unsigned>(mag % 10000);
  if (frac != 0) {
    // Four digits with their zeros (no formatter: money columns are in most rows).
    char f[4] = {static_cast<char>('0' + frac / 1000), static_cast<char>('0' + frac / 100 % 10),
                 static_cast<char>('0' + frac / 10 % 10), static_cast<char>('0' + frac % 10)};
    size_t n = 4;
    while (f[n - 1] == '0') --n;
    out.push_back('.');
    out.append(f, n);
  }
}

}  // namespace vtext
