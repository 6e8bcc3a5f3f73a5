// Binary XML of xml column values, written back as XML text.
#include "tsql/XmlText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/Platform.h"
#include "support/Logger.h"
#include "tsql/ValueText.h"
#include "tsql/ValueTextQuote.h"

namespace vtext {

namespace {

// Tokens of the binary XML stream.
enum : uint8_t {
  // Values.
  kSqlSmallint = 0x01, kSqlInt = 0x02, kSqlReal = 0x03, kSqlFloat = 0x04, kSqlMoney = 0x05,
  kSqlBit = 0x06, kSqlTinyint = 0x07, kSqlBigint = 0x08, kSqlUuid = 0x09, kSqlDecimal = 0x0A,
  kSqlNumeric = 0x0B, kSqlBinary = 0x0C, kSqlChar = 0x0D, kSqlNchar = 0x0E, kSqlVarbinary = 0x0F,
  kSqlVarchar = 0x10, kSqlNvarchar = 0x11, kSqlSmallmoney = 0x14, kSqlText = 0x16, kSqlImage = 0x17,
  kSqlNtext = 0x18, kSqlUdt = 0x1B,
  kXsdDate = 0x83, kXsdBinhex = 0x84, kXsdBase64 = 0x85, kXsdBoolean = 0x86, kXsdDecimal = 0x87, kXsdByte = 0x88,
  kXsdUnsignedShort = 0x89, kXsdUnsignedInt = 0x8A, kXsdUnsignedLong = 0x8B, kXsdQName = 0x8C,
  // Structure.
  kNameFlush = 0xE9, kExtension = 0xEA, kQNameDef = 0xEF, kNameDef = 0xF0, kCDataEnd = 0xF1,
  kCData = 0xF2, kComment = 0xF3, kPi = 0xF4, kEndAttributes = 0xF5, kAttribute = 0xF6,
  kEndElement = 0xF7, kElement = 0xF8, kEncoding = 0xFD, kXmlDecl = 0xFE,
};

constexpr char16_t kXmlNamespace[] = u"http://www.w3.org/XML/1998/namespace";

inline uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
inline uint64_t UN(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = n; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

// UTF-16LE text lying in the value's bytes (a name, a namespace, a text value).
struct Units {
  const uint8_t* p = nullptr;
  size_t n = 0;  // code units
  uint32_t at(size_t i) const { return U16(p + 2 * i); }
};

struct QName {
  uint32_t ns = 0, prefix = 0, local = 0;  // name numbers
};

// A namespace binding in scope: the prefix as it lies in the value, the namespace as
// the declaring attribute's value gave it.
struct Binding {
  Units prefix;
  std::u16string uri;
};

// Names are kept as they lie in the value: a name flush may renumber the tables while
// the element is open.
struct OpenElement {
  Units prefix, local, ns;
  size_t bindings = 0;  // bindings in scope before this element's own
};

// A qualified name as written: prefix (maybe empty) and local part.
struct WrittenName {
  bool declaration = false;  // xmlns / xmlns:local
  Units prefix, local;
};

enum class Escape { Content, Attribute };

bool SameUnits(const Units& a, const Units& b) {
  return a.n == b.n && (a.n == 0 || std::memcmp(a.p, b.p, 2 * a.n) == 0);
}

bool SameText(const Units& a, std::u16string_view b) {
  if (a.n != b.size()) return false;
  for (size_t i = 0; i < a.n; ++i)
    if (a.at(i) != b[i]) return false;
  return true;
}

bool IsAsciiNameStart(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsAsciiNameChar(uint32_t c) {
  return IsAsciiNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A name without a colon, as XML allows it: ASCII letters, digits and "_-." (not first),
// and characters from U+00C0 on (U+00B7 inside), paired surrogates. Conservative: a
// name it refuses fails the value rather than giving text that would not parse.
bool IsNcName(const Units& u) {
  if (u.n == 0) return false;
  for (size_t i = 0; i < u.n; ++i) {
    const uint32_t c = u.at(i);
    if (c < 0x80) {
      if (i == 0 ? !IsAsciiNameStart(c) : !IsAsciiNameChar(c)) return false;
    } else if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= u.n || u.at(i + 1) < 0xDC00 || u.at(i + 1) > 0xDFFF) return false;
      ++i;
    } else if (c == 0xB7) {
      if (i == 0) return false;
    } else if (c < 0xC0 || c == 0xD7 || c == 0xF7 || (c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE ||
               c == 0xFFFF || (c >= 0x2000 && c <= 0x200B) || (c >= 0x2190 && c <= 0x2BFF)) {
      return false;
    }
  }
  return true;
}

void PutAscii(std::u16string& out, const char* s) {
  for (; *s; ++s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s)));
}

void PutUnits(std::u16string& out, const Units& u) {
  for (size_t i = 0; i < u.n; ++i) out.push_back(static_cast<char16_t>(u.at(i)));
}

// The tables of one decoding, kept per thread: a value costs no allocation once they
// have grown.
struct Tables {
  std::vector<Units> names;
  std::vector<QName> qnames;
  std::vector<OpenElement> open;
  std::vector<Binding> bindings;
  std::vector<WrittenName> attr_names;
  std::vector<std::pair<Units, Units>> attr_prefixes;
  std::u16string scratch;
  void Clear() {
    names.clear();
    qnames.clear();
    open.clear();
    bindings.clear();
    attr_names.clear();
    attr_prefixes.clear();
  }
};

class Decoder {
 public:
  Decoder(const uint8_t* d, size_t n, std::u16string& out, Tables& t)
      : d_(d), n_(n), out_(out), names_(t.names), qnames_(t.qnames), open_(t.open), bindings_(t.bindings),
        attr_names_(t.attr_names), attr_prefixes_(t.attr_prefixes), scratch_(t.scratch) {}

  bool Run();
  XmlFailure failure;

 private:
  bool Fail(const char* reason) {
    if (failure.reason == nullptr) {
      failure.reason = reason;
      failure.offset = token_at_;
    }
    return false;
  }

  // Variable-length counts: seven bits a byte, low groups first, high bit "more".
  bool ReadCount(uint64_t& v, int max_bytes);
  bool ReadCount32(uint32_t& v);
  bool ReadUnits(Units& u);                 // count of code units, then the units
  bool ReadUnits(uint64_t units, Units& u);
  bool ReadNameRef(uint32_t& v);
  bool Take(size_t bytes, const uint8_t*& p);

  bool Metadata(uint8_t t);                 // definitions, flushes, extensions
  bool Value(uint8_t t, Escape e);          // one value token
  bool CloseStartTag(bool empty);
  bool Element();
  bool EndElement();
  bool Attribute();
  bool Comment();
  bool Pi();
  bool CData();
  bool XmlDecl();

  bool WriteText(const Units& u, Escape e);
  bool WriteText(std::u16string_view s, Escape e);
  template <class Get>
  bool WriteTextT(size_t n, Get get, Escape e);
  // Comment, processing-instruction and CDATA text is written as it is: it must hold
  // only characters XML allows (a CR would read back as LF, so it fails too).
  bool CheckRaw(const Units& u);
  bool ReadQNameRef(const QName*& q);
  // Real values grow a few times at most into text; a value that claims far more is
  // damaged (names defined once and referred to endlessly).
  bool WithinLimit() {
    return out_.size() - start_ <= 64 * n_ + 65536 || Fail("text far longer than the value can hold");
  }

  const uint8_t* d_;
  size_t n_;
  size_t pos_ = 0;
  size_t token_at_ = 0;
  std::u16string& out_;
  size_t start_ = 0;  // where this value's text starts in out_

  std::vector<Units>& names_;
  std::vector<QName>& qnames_;
  std::vector<OpenElement>& open_;
  std::vector<Binding>& bindings_;
  // The start tag being written: its attributes may still follow.
  bool in_start_tag_ = false;
  // Attribute names of the open start tag (checked for repeats when it closes) and the
  // prefixed ones with the namespace each must be bound to.
  std::vector<WrittenName>& attr_names_;
  std::vector<std::pair<Units, Units>>& attr_prefixes_;
  std::u16string& scratch_;
  bool content_seen_ = false;  // anything written: no XML declaration from then on
  // The text node being written (text, CDATA and values between two pieces of markup):
  // where it starts in out_ and whether it is white space only.
  size_t run_start_ = std::u16string::npos;
  bool run_blank_ = true;
  void StartRun() {
    if (run_start_ == std::u16string::npos) run_start_ = out_.size();
  }
  void EndRun();
};

bool Decoder::Take(size_t bytes, const uint8_t*& p) {
  if (bytes > n_ - pos_) return Fail("a length runs past the end of the value");
  p = d_ + pos_;
  pos_ += bytes;
  return true;
}

bool Decoder::ReadCount(uint64_t& v, int max_bytes) {
  v = 0;
  for (int i = 0; i < max_bytes; ++i) {
    if (pos_ >= n_) return Fail("the value ends inside a length");
    const uint8_t b = d_[pos_++];
    v |= static_cast<uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return true;
  }
  return Fail("a length longer than its form allows");
}

bool Decoder::ReadCount32(uint32_t& v) {
  uint64_t w = 0;
  if (!ReadCount(w, 5)) return false;
  if (w > 0xFFFFFFFFu) return Fail("a length longer than its form allows");
  v = static_cast<uint32_t>(w);
  return true;
}

bool Decoder::ReadUnits(uint64_t units, Units& u) {
  if (units > (n_ - pos_) / 2) return Fail("a text length runs past the end of the value");
  u.p = d_ + pos_;
  u.n = static_cast<size_t>(units);
  pos_ += 2 * u.n;
  return true;
}

bool Decoder::ReadUnits(Units& u) {
  uint64_t units = 0;
  return ReadCount(units, 10) && ReadUnits(units, u);
}

bool Decoder::ReadNameRef(uint32_t& v) {
  if (!ReadCount32(v)) return false;
  if (v >= names_.size()) return Fail("a reference to a name never defined");
  return true;
}

bool Decoder::Metadata(uint8_t t) {
  switch (t) {
    case kNameDef: {
      Units u;
      if (!ReadUnits(u)) return false;
      names_.push_back(u);
      return true;
    }
    case kQNameDef: {
      QName q;
      if (!ReadNameRef(q.ns) || !ReadNameRef(q.prefix) || !ReadNameRef(q.local)) return false;
      qnames_.push_back(q);
      return true;
    }
    case kNameFlush:
      names_.resize(1);
      qnames_.resize(1);
      return true;
    case kExtension: {
      // Type information of typed xml: not part of the text.
      uint32_t len = 0;
      const uint8_t* p = nullptr;
      return ReadCount32(len) && Take(len, p);
    }
    default:
      return Fail("an unknown token");
  }
}

bool IsMetadata(uint8_t t) { return t == kNameDef || t == kQNameDef || t == kNameFlush || t == kExtension; }

bool IsValueToken(uint8_t t) {
  switch (t) {
    case kSqlSmallint: case kSqlInt: case kSqlReal: case kSqlFloat: case kSqlMoney: case kSqlBit:
    case kSqlTinyint: case kSqlBigint: case kSqlUuid: case kSqlDecimal: case kSqlNumeric:
    case kSqlBinary: case kSqlChar: case kSqlNchar: case kSqlVarbinary: case kSqlVarchar:
    case kSqlNvarchar: case kSqlSmallmoney: case kSqlText: case kSqlImage: case kSqlNtext:
    case kSqlUdt: case kXsdBinhex: case kXsdBase64: case kXsdBoolean: case kXsdDecimal:
    case kXsdByte: case kXsdUnsignedShort: case kXsdUnsignedInt: case kXsdUnsignedLong:
    case kXsdQName: case kXsdDate:
      return true;
    default:
      return false;
  }
}

bool IsXmlBlank(uint32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A text node of white space only is dropped when the server parses XML text (unless
// asked to keep it), while one written as character references stays: the text of
// such a node is turned into references once the node is complete.
void Decoder::EndRun() {
  const size_t from = run_start_;
  const bool blank = run_blank_;
  run_start_ = std::u16string::npos;
  run_blank_ = true;
  if (from == std::u16string::npos || !blank || out_.size() <= from) return;
  scratch_.assign(out_, from, std::u16string::npos);
  out_.resize(from);
  for (size_t i = 0; i < scratch_.size(); ++i) {
    switch (scratch_[i]) {
      case u' ': PutAscii(out_, "&#x20;"); break;
      case u'\t': PutAscii(out_, "&#x9;"); break;
      case u'\n': PutAscii(out_, "&#xA;"); break;
      default: out_.push_back(scratch_[i]);  // the references of CRs, written already
    }
  }
}

template <class Get>
bool Decoder::WriteTextT(size_t n, Get get, Escape e) {
  for (size_t i = 0; i < n; ++i) {
    const uint32_t c = get(i);
    if (e == Escape::Content && !IsXmlBlank(c)) run_blank_ = false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= n || get(i + 1) < 0xDC00 || get(i + 1) > 0xDFFF)
        return Fail("a broken surrogate pair in text");
      out_.push_back(static_cast<char16_t>(c));
      out_.push_back(static_cast<char16_t>(get(i + 1)));
      ++i;
      continue;
    }
    if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
      return Fail("a character XML cannot hold in text");
    switch (c) {
      case '&': PutAscii(out_, "&amp;"); continue;
      case '<': PutAscii(out_, "&lt;"); continue;
      case '>': PutAscii(out_, "&gt;"); continue;
      // A parser turns a bare CR into LF, and in attributes also tabs and line feeds
      // into spaces: written as references they come back as they were.
      case '\r': PutAscii(out_, "&#xD;"); continue;
      case '"':
        if (e == Escape::Attribute) {
          PutAscii(out_, "&quot;");
          continue;
        }
        break;
      case '\t': case '\n':
        if (e == Escape::Attribute) {
          PutAscii(out_, c == '\t' ? "&#x9;" : "&#xA;");
          continue;
        }
        break;
      default:
        if (c < 0x20) return Fail("a character XML cannot hold in text");
    }
    out_.push_back(static_cast<char16_t>(c));
  }
  return true;
}

bool Decoder::WriteText(const Units& u, Escape e) {
  return WriteTextT(u.n, [&u](size_t i) { return u.at(i); }, e);
}

bool Decoder::WriteText(std::u16string_view s, Escape e) {
  return WriteTextT(s.size(), [s](size_t i) { return static_cast<uint32_t>(s[i]); }, e);
}

void AppendBase64(std::u16string& out, const uint8_t* p, size_t n) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
    for (int k = 18; k >= 0; k -= 6) out.push_back(static_cast<char16_t>(kDigits[(v >> k) & 63]));
  }
  if (n - i == 1) {
    const uint32_t v = uint32_t(p[i]) << 16;
    out.push_back(static_cast<char16_t>(kDigits[(v >> 18) & 63]));
    out.push_back(static_cast<char16_t>(kDigits[(v >> 12) & 63]));
    PutAscii(out, "==");
  } else if (n - i == 2) {
    const uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
    out.push_back(static_cast<char16_t>(kDigits[(v >> 18) & 63]));
    out.push_back(static_cast<char16_t>(kDigits[(v >> 12) & 63]));
    out.push_back(static_cast<char16_t>(kDigits[(v >> 6) & 63]));
    out.push_back(u'=');
  }
}

// Decimal values: a size byte (7, 11, 15 or 19: the bytes after it), precision, scale,
// sign (0 negative), then the magnitude in little-endian 32-bit parts. Written with the
// point placed by the scale; `trim` drops zeros at the end of the fraction.
bool DecimalText(const uint8_t* p, size_t n, bool trim, std::string& s) {
  if (n != 1 + static_cast<size_t>(p[0])) return false;
  const int scale = p[2];
  if (scale > 38) return false;
  std::string digits;
  // Sign byte then magnitude: the layout DecimalDigits reads.
  if (!DecimalDigits(p + 3, n - 3, digits)) return false;
  if (digits.size() > 38) return false;
  const bool zero = digits == "0";
  const size_t sc = static_cast<size_t>(scale);
  if (digits.size() <= sc) digits.insert(0, sc - digits.size() + 1, '0');
  std::string whole = digits.substr(0, digits.size() - sc);
  std::string frac = digits.substr(digits.size() - sc);
  if (trim)
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (p[3] == 0 && !zero) s += '-';
  s += whole;
  if (!frac.empty()) {
    s += '.';
    s += frac;
  }
  return true;
}

bool IsLeapYear(uint64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// xs:date values: two flag bits below the rest, which counts time-zone minutes
// (offset by 14 hours, 1740 to a day) and days of a calendar of 31-day months and
// 12-month years from year -9999. Only dates in UTC (flag 1, offset 0) are written:
// their text is "yyyy-mm-ddZ".
bool XsdDateText(uint64_t v, std::string& s) {
  if ((v & 3) != 1 || v >> 63) return false;
  const uint64_t rest = v >> 2;
  if (rest % 1740 != 840) return false;
  const uint64_t days = rest / 1740;
  const uint64_t day = days % 31 + 1, month = days / 31 % 12 + 1, year_from = days / 372;
  if (year_from < 10000 || year_from > 9999 + 9999) return false;
  const uint64_t year = year_from - 9999;
  static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const uint64_t last = static_cast<uint64_t>(kMonthDays[month - 1]) + (month == 2 && IsLeapYear(year) ? 1 : 0);
  if (day > last) return false;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uZ", static_cast<unsigned>(year), static_cast<unsigned>(month),
                static_cast<unsigned>(day));
  s += buf;
  return true;
}

bool Decoder::Value(uint8_t t, Escape e) {
  std::string s;  // the ASCII forms of typed values
  const uint8_t* p = nullptr;
  switch (t) {
    case kSqlNvarchar: case kSqlNchar: case kSqlNtext: {
      Units u;
      return ReadUnits(u) && WriteText(u, e);
    }
    case kSqlVarchar: case kSqlChar: case kSqlText: {
      // Length, then the code page (4 bytes) and the text in it.
      uint64_t len = 0;
      if (!ReadCount(len, 10)) return false;
      if (len < 4) return Fail("a text value shorter than its code page");
      if (len > n_ - pos_) return Fail("a length runs past the end of the value");
      if (!Take(static_cast<size_t>(len), p)) return false;
      const unsigned cp = static_cast<unsigned>(UN(p, 4));
      scratch_.clear();
      plat::AppendCodePageToWide(scratch_, reinterpret_cast<const char*>(p + 4), static_cast<size_t>(len) - 4, cp);
      return WriteText(scratch_, e);
    }
    case kSqlTinyint:
      if (!Take(1, p)) return false;
      AppendInt64(s, p[0]);
      break;
    case kXsdByte:
      if (!Take(1, p)) return false;
      AppendInt64(s, static_cast<int8_t>(p[0]));
      break;
    case kSqlBit:
    case kXsdBoolean:
      if (!Take(1, p)) return false;
      if (p[0] > 1) return Fail("a boolean value other than 0 or 1");
      s = t == kSqlBit ? (p[0] ? "1" : "0") : (p[0] ? "true" : "false");
      break;
    case kSqlSmallint:
      if (!Take(2, p)) return false;
      AppendInt64(s, static_cast<int16_t>(U16(p)));
      break;
    case kXsdUnsignedShort:
      if (!Take(2, p)) return false;
      AppendInt64(s, U16(p));
      break;
    case kSqlInt:
      if (!Take(4, p)) return false;
      AppendInt64(s, static_cast<int32_t>(static_cast<uint32_t>(UN(p, 4))));
      break;
    case kXsdUnsignedInt:
      if (!Take(4, p)) return false;
      AppendInt64(s, static_cast<int64_t>(UN(p, 4)));
      break;
    case kSqlBigint:
      if (!Take(8, p)) return false;
      AppendInt64(s, static_cast<int64_t>(UN(p, 8)));
      break;
    case kXsdUnsignedLong:
      if (!Take(8, p)) return false;
      s = std::to_string(UN(p, 8));
      break;
    case kSqlReal:
    case kSqlFloat: {
      const size_t size = t == kSqlReal ? 4 : 8;
      if (!Take(size, p)) return false;
      double v;
      bool ok;
      if (size == 4) {
        float f;
        std::memcpy(&f, p, 4);
        v = f;
        ok = !std::isfinite(f) || AppendShortestFloat(s, f);
      } else {
        std::memcpy(&v, p, 8);
        ok = !std::isfinite(v) || AppendShortestDouble(s, v);
      }
      if (!ok) return Fail("a floating-point value that cannot be written");
      if (std::isnan(v)) s = "NaN";
      else if (std::isinf(v)) s = v < 0 ? "-INF" : "INF";
      break;
    }
    case kSqlMoney:
      if (!Take(8, p)) return false;
      AppendMoney(s, static_cast<int64_t>(UN(p, 8)));
      break;
    case kSqlSmallmoney:
      if (!Take(4, p)) return false;
      AppendMoney(s, static_cast<int32_t>(static_cast<uint32_t>(UN(p, 4))));
      break;
    case kSqlDecimal: case kSqlNumeric: case kXsdDecimal: {
      if (pos_ >= n_) return Fail("the value ends inside a decimal");
      const size_t size = 1 + static_cast<size_t>(d_[pos_]);
      if (size != 8 && size != 12 && size != 16 && size != 20) return Fail("a decimal of a size no decimal has");
      if (!Take(size, p)) return false;
      if (!DecimalText(p, size, t == kXsdDecimal, s)) return Fail("a decimal value out of its range");
      break;
    }
    case kSqlUuid: {
      if (!Take(16, p)) return false;
      static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
      for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        AppendHex(s, p + order[i], 1);
      }
      break;
    }
    case kSqlBinary: case kSqlVarbinary: case kSqlImage: case kSqlUdt: case kXsdBase64: case kXsdBinhex: {
      uint64_t len = 0;
      if (!ReadCount(len, 10)) return false;
      if (len > n_ - pos_) return Fail("a length runs past the end of the value");
      if (!Take(static_cast<size_t>(len), p)) return false;
      if (t == kXsdBinhex) {
        AppendHex(out_, p, static_cast<size_t>(len), true);
      } else {
        AppendBase64(out_, p, static_cast<size_t>(len));
      }
      return true;
    }
    case kXsdDate: {
      if (!Take(8, p)) return false;
      if (!XsdDateText(UN(p, 8), s)) return Fail("a date value out of its range or not in UTC");
      break;
    }
    case kXsdQName: {
      uint32_t q = 0;
      if (!ReadCount32(q)) return false;
      if (q == 0 || q >= qnames_.size()) return Fail("a reference to a qualified name never defined");
      const Units& prefix = names_[qnames_[q].prefix];
      const Units& local = names_[qnames_[q].local];
      if (!IsNcName(local) || (prefix.n != 0 && !IsNcName(prefix))) return Fail("a name XML does not allow");
      if (prefix.n != 0) {
        PutUnits(out_, prefix);
        out_.push_back(u':');
      }
      PutUnits(out_, local);
      return true;
    }
    default:
      return Fail("an unknown token");
  }
  PutAscii(out_, s.c_str());
  return true;
}

bool Decoder::ReadQNameRef(const QName*& q) {
  uint32_t v = 0;
  if (!ReadCount32(v)) return false;
  if (v == 0 || v >= qnames_.size()) return Fail("a reference to a qualified name never defined");
  q = &qnames_[v];
  return true;
}

bool Decoder::CheckRaw(const Units& u) {
  for (size_t i = 0; i < u.n; ++i) {
    const uint32_t c = u.at(i);
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= u.n || u.at(i + 1) < 0xDC00 || u.at(i + 1) > 0xDFFF)
        return Fail("a broken surrogate pair in text");
      ++i;
      continue;
    }
    if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
      return Fail("a character XML cannot hold in text");
  }
  return true;
}

bool UnitsLess(const Units& a, const Units& b) {
  const size_t n = a.n < b.n ? a.n : b.n;
  const int c = n == 0 ? 0 : std::memcmp(a.p, b.p, 2 * n);
  return c != 0 ? c < 0 : a.n < b.n;
}

// Whether a prefix is bound to the namespace in scope ("" to no namespace, "xml" to its
// own, unless declared otherwise).
bool BoundTo(const std::vector<Binding>& bindings, const Units& prefix, const Units& ns) {
  for (size_t i = bindings.size(); i-- > 0;)
    if (SameUnits(bindings[i].prefix, prefix)) return SameText(ns, bindings[i].uri);
  if (prefix.n == 0) return ns.n == 0;
  if (SameText(prefix, u"xml")) return SameText(ns, kXmlNamespace);
  return false;
}

bool Decoder::CloseStartTag(bool empty) {
  if (!in_start_tag_) return true;
  in_start_tag_ = false;
  // A name in a namespace must be written with a prefix bound to it here: otherwise
  // the text would read back into another namespace, or not at all.
  for (const auto& [prefix, ns] : attr_prefixes_)
    if (!BoundTo(bindings_, prefix, ns)) return Fail("an attribute prefix not bound to its namespace");
  const OpenElement& el = open_.back();
  if (!BoundTo(bindings_, el.prefix, el.ns)) return Fail("an element prefix not bound to its namespace");
  std::sort(attr_names_.begin(), attr_names_.end(), [](const WrittenName& a, const WrittenName& b) {
    if (a.declaration != b.declaration) return a.declaration < b.declaration;
    if (!SameUnits(a.prefix, b.prefix)) return UnitsLess(a.prefix, b.prefix);
    return UnitsLess(a.local, b.local);
  });
  for (size_t i = 1; i < attr_names_.size(); ++i)
    if (attr_names_[i - 1].declaration == attr_names_[i].declaration &&
        SameUnits(attr_names_[i - 1].prefix, attr_names_[i].prefix) &&
        SameUnits(attr_names_[i - 1].local, attr_names_[i].local))
      return Fail("an attribute repeated in one element");
  attr_names_.clear();
  attr_prefixes_.clear();
  PutAscii(out_, empty ? "/>" : ">");
  return true;
}

bool Decoder::Element() {
  EndRun();
  if (!CloseStartTag(false)) return false;
  if (open_.size() >= kMaxXmlDepth) return Fail("elements nested deeper than the server allows");
  const QName* q = nullptr;
  if (!ReadQNameRef(q)) return false;
  OpenElement el;
  el.prefix = names_[q->prefix];
  el.local = names_[q->local];
  el.ns = names_[q->ns];
  el.bindings = bindings_.size();
  if (!IsNcName(el.local) || (el.prefix.n != 0 && !IsNcName(el.prefix)) || SameText(el.prefix, u"xmlns"))
    return Fail("a name XML does not allow");
  out_.push_back(u'<');
  if (el.prefix.n != 0) {
    PutUnits(out_, el.prefix);
    out_.push_back(u':');
  }
  PutUnits(out_, el.local);
  open_.push_back(el);
  in_start_tag_ = true;
  content_seen_ = true;
  return true;
}

bool Decoder::EndElement() {
  EndRun();
  if (open_.empty()) return Fail("an element end without its start");
  if (in_start_tag_) {
    if (!CloseStartTag(true)) return false;
  } else {
    const OpenElement& el = open_.back();
    PutAscii(out_, "</");
    if (el.prefix.n != 0) {
      PutUnits(out_, el.prefix);
      out_.push_back(u':');
    }
    PutUnits(out_, el.local);
    out_.push_back(u'>');
  }
  bindings_.resize(open_.back().bindings);
  open_.pop_back();
  return true;
}

bool Decoder::Attribute() {
  if (!in_start_tag_) return Fail("an attribute outside a start tag");
  const QName* q = nullptr;
  if (!ReadQNameRef(q)) return false;
  const Units prefix = names_[q->prefix], local = names_[q->local], ns = names_[q->ns];
  // Namespace declarations are attributes named xmlns or xmlns:p (the server also
  // keeps the default one as prefix xmlns with an empty local name).
  const bool xmlns_prefix = SameText(prefix, u"xmlns");
  const bool declaration = xmlns_prefix || (prefix.n == 0 && SameText(local, u"xmlns"));
  out_.push_back(u' ');
  Units declared;  // the prefix a declaration binds; empty for the default namespace
  if (declaration) {
    PutAscii(out_, "xmlns");
    if (xmlns_prefix && local.n != 0) {
      if (!IsNcName(local) || SameText(local, u"xmlns")) return Fail("a name XML does not allow");
      out_.push_back(u':');
      PutUnits(out_, local);
      declared = local;
    }
  } else {
    if (!IsNcName(local) || (prefix.n != 0 && !IsNcName(prefix))) return Fail("a name XML does not allow");
    if (prefix.n == 0 && ns.n != 0) return Fail("an attribute in a namespace without a prefix");
    if (prefix.n != 0) {
      PutUnits(out_, prefix);
      out_.push_back(u':');
      attr_prefixes_.emplace_back(prefix, ns);
    }
    PutUnits(out_, local);
  }
  attr_names_.push_back(WrittenName{declaration, declaration ? Units{} : prefix, declaration ? declared : local});
  PutAscii(out_, "=\"");
  std::u16string uri;
  // The value: the value tokens up to the next attribute or the end of the attributes.
  while (pos_ < n_) {
    if (!WithinLimit()) return false;
    const uint8_t t = d_[pos_];
    if (IsMetadata(t)) {
      token_at_ = pos_++;
      if (!Metadata(t)) return false;
      continue;
    }
    if (!IsValueToken(t)) break;
    token_at_ = pos_++;
    if (declaration) {
      // A namespace is text: its exact units are kept for the binding.
      if (t != kSqlNvarchar && t != kSqlNchar && t != kSqlNtext) return Fail("a namespace that is not text");
      Units u;
      if (!ReadUnits(u) || !WriteText(u, Escape::Attribute)) return false;
      for (size_t i = 0; i < u.n; ++i) uri.push_back(static_cast<char16_t>(u.at(i)));
      continue;
    }
    if (!Value(t, Escape::Attribute)) return false;
  }
  out_.push_back(u'"');
  if (declaration) {
    if (declared.n != 0 && uri.empty()) return Fail("a prefix declared for no namespace");
    if (SameText(declared, u"xml") != (uri == kXmlNamespace)) return Fail("the xml prefix bound elsewhere");
    bindings_.push_back(Binding{declared, std::move(uri)});
  }
  return true;
}

bool Decoder::Comment() {
  EndRun();
  if (!CloseStartTag(false)) return false;
  Units u;
  if (!ReadUnits(u)) return false;
  for (size_t i = 0; i < u.n; ++i)
    if (u.at(i) == '-' && (i + 1 == u.n || u.at(i + 1) == '-')) return Fail("a comment XML cannot hold");
  if (!CheckRaw(u)) return false;
  PutAscii(out_, "<!--");
  PutUnits(out_, u);
  PutAscii(out_, "-->");
  content_seen_ = true;
  return true;
}

bool Decoder::Pi() {
  EndRun();
  if (!CloseStartTag(false)) return false;
  uint32_t target = 0;
  if (!ReadNameRef(target)) return false;
  const Units name = names_[target];
  Units text;
  if (!ReadUnits(text)) return false;
  if (!IsNcName(name) || (name.n == 3 && (name.at(0) | 0x20) == 'x' && (name.at(1) | 0x20) == 'm' &&
                          (name.at(2) | 0x20) == 'l'))
    return Fail("a processing instruction target XML does not allow");
  for (size_t i = 0; i + 1 < text.n; ++i)
    if (text.at(i) == '?' && text.at(i + 1) == '>') return Fail("a processing instruction XML cannot hold");
  // The blanks after the target are not part of the text when it is read back.
  if (text.n != 0 && (text.at(0) == ' ' || text.at(0) == '\t' || text.at(0) == '\n'))
    return Fail("a processing instruction XML cannot hold");
  if (!CheckRaw(text)) return false;
  PutAscii(out_, "<?");
  PutUnits(out_, name);
  if (text.n != 0) {
    out_.push_back(u' ');
    PutUnits(out_, text);
  }
  PutAscii(out_, "?>");
  content_seen_ = true;
  return true;
}

bool Decoder::CData() {
  if (!CloseStartTag(false)) return false;
  Units u;
  if (!ReadUnits(u)) return false;
  content_seen_ = true;
  // The server keeps a CDATA section as text, joined to the text around it.
  StartRun();
  bool cr = false, blank = true;
  for (size_t i = 0; i < u.n; ++i) {
    cr = cr || u.at(i) == '\r';
    blank = blank && IsXmlBlank(u.at(i));
  }
  // A CR cannot stay a CR inside a CDATA section, and white space is written where it
  // can become references: such text is written escaped.
  if (cr || blank) return WriteText(u, Escape::Content);
  run_blank_ = false;
  if (!CheckRaw(u)) return false;
  PutAscii(out_, "<![CDATA[");
  for (size_t i = 0; i < u.n; ++i) {
    // "]]>" would end the section: it is split over two sections.
    if (u.at(i) == '>' && i >= 2 && u.at(i - 1) == ']' && u.at(i - 2) == ']') PutAscii(out_, "]]><![CDATA[");
    out_.push_back(static_cast<char16_t>(u.at(i)));
  }
  PutAscii(out_, "]]>");
  return true;
}

bool Decoder::XmlDecl() {
  if (content_seen_ || !open_.empty()) return Fail("an XML declaration after the document's start");
  Units version;
  if (!ReadUnits(version)) return false;
  if (version.n == 0 || version.n > 16) return Fail("an XML declaration XML does not allow");
  for (size_t i = 0; i < version.n; ++i)
    if (!((version.at(i) >= '0' && version.at(i) <= '9') || version.at(i) == '.'))
      return Fail("an XML declaration XML does not allow");
  if (pos_ < n_ && d_[pos_] == kEncoding) {
    // The encoding named there was the source text's; the text written here is in
    // the encoding of the script or export, so it is left out.
    ++pos_;
    Units encoding;
    if (!ReadUnits(encoding)) return false;
  }
  const uint8_t* standalone = nullptr;
  if (!Take(1, standalone)) return false;
  if (*standalone > 2) return Fail("an XML declaration XML does not allow");
  PutAscii(out_, "<?xml version=\"");
  PutUnits(out_, version);
  out_.push_back(u'"');
  if (*standalone != 0) PutAscii(out_, *standalone == 1 ? " standalone=\"yes\"" : " standalone=\"no\"");
  PutAscii(out_, "?>");
  content_seen_ = true;
  return true;
}

bool Decoder::Run() {
  if (n_ == 0) return true;
  token_at_ = 0;
  if (n_ < 5 || d_[0] != 0xDF || d_[1] != 0xFF) return Fail("no binary XML header");
  if (d_[2] != 1 && d_[2] != 2) return Fail("a binary XML version other than 1 or 2");
  if (d_[3] != 0xB0 || d_[4] != 0x04) return Fail("a text encoding other than UTF-16");
  pos_ = 5;
  names_.assign(1, Units{});
  qnames_.assign(1, QName{});
  start_ = out_.size();
  while (pos_ < n_) {
    if (!WithinLimit()) return false;
    token_at_ = pos_;
    const uint8_t t = d_[pos_++];
    bool ok;
    if (IsMetadata(t)) {
      ok = Metadata(t);
    } else if (IsValueToken(t)) {
      ok = CloseStartTag(false);
      if (ok) {
        StartRun();
        ok = Value(t, Escape::Content);
        // Typed values are never white space.
        if (t != kSqlNvarchar && t != kSqlNchar && t != kSqlNtext && t != kSqlVarchar && t != kSqlChar &&
            t != kSqlText)
          run_blank_ = false;
      }
      content_seen_ = true;
    } else {
      switch (t) {
        case kElement: ok = Element(); break;
        case kEndElement: ok = EndElement(); break;
        case kAttribute: ok = Attribute(); break;
        case kEndAttributes:
          ok = in_start_tag_ || Fail("an attribute end outside a start tag");
          break;
        case kComment: ok = Comment(); break;
        case kPi: ok = Pi(); break;
        case kCData: ok = CData(); break;
        case kCDataEnd: ok = true; break;
        case kXmlDecl: ok = XmlDecl(); break;
        default: ok = Fail("an unknown token");
      }
    }
    if (!ok) return false;
  }
  token_at_ = n_;
  if (!open_.empty()) return Fail("the value ends inside an element");
  EndRun();
  return true;
}

}  // namespace

bool AppendXmlText(std::u16string& out, const uint8_t* data, size_t size, XmlFailure& failure) {
  failure = XmlFailure{};
  if (data == nullptr) size = 0;
  const size_t mark = out.size();
  thread_local Tables tables;
  tables.Clear();
  Decoder decoder(data, size, out, tables);
  if (decoder.Run()) return true;
  out.resize(mark);
  failure = decoder.failure;
  return false;
}


bool AppendXmlValueText(std::u16string& out, const uint8_t* data, size_t size, XmlFailure& failure) {
  if (AppendXmlText(out, data, size, failure)) return true;
  Logger::Get().errorf("xml value not readable: %s (byte %lu of %lu)", failure.reason,
                       static_cast<unsigned long>(failure.offset), static_cast<unsigned long>(size));
  return false;
}

namespace {
template <class Out>
int AppendXmlLiteralT(Out& out, const uint8_t* data, size_t size) {
  // One buffer for all values: a row costs no allocation once it has grown.
  thread_local std::u16string text;
  text.clear();
  XmlFailure failure;
  if (!AppendXmlValueText(text, data, size, failure)) return VR_DAMAGED;
  if constexpr (std::is_same_v<Out, std::string>) {
    for (char16_t c : text)
      if (c >= 0x80) return VR_NEEDS_WIDE;
  }
  quote_detail::AppendQuotedUnits(out, text.size(), [](size_t i) { return static_cast<uint32_t>(text[i]); }, true);
  return VR_SOUND;
}
}  // namespace

int AppendXmlLiteral(std::string& out, const uint8_t* data, size_t size) {
  return AppendXmlLiteralT(out, data, size);
}
int AppendXmlLiteral(std::u16string& out, const uint8_t* data, size_t size) {
  return AppendXmlLiteralT(out, data, size);
}

}  // namespace vtext
