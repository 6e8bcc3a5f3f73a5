// The Transact-SQL literal of one stored column value.
#include "support/MagnitudeDigits.h"
#include "tsql/ValueText.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "model/ServerTypes.h"
#include "model/SystemTables.h"
#include "tsql/ValueTextQuote.h"
#include "tsql/XmlText.h"
#include "platform/Platform.h"

namespace vtext {

namespace {

// ---- little-endian reads (callers have checked the size) ----
inline uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
inline uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t UN(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = n; i-- > 0;) v = (v << 8) | p[i];
  return v;
}
inline int32_t S32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }
inline int64_t S64(const uint8_t* p) { return static_cast<int64_t>(UN(p, 8)); }

template <class Out>
void Put(Out& out, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<typename Out::value_type>(s[i]));
}
template <>
void Put<std::string>(std::string& out, const char* s, size_t n) {
  out.append(s, n);
}
template <class Out>
void Put(Out& out, const std::string& s) {
  Put(out, s.data(), s.size());
}
template <class Out>
void Put(Out& out, const char* s) {
  Put(out, s, std::strlen(s));
}

// The date and time types: the literal of the decoded value, quoted. datetime and
// smalldatetime are written day first ("dd/mm/yyyy hh:mm:ss"; 6.5 and the 2005
// smalldatetime without zero fill), the 2008 types in ISO 8601 with " +hh:mm" after a
// datetimeoffset's local time.
int RenderTimeValue(std::string& s, const ValueType& t, const uint8_t* d, size_t n) {
  TimeValue v;
  if (!DecodeTimeValue(t, d, n, v)) return VR_DAMAGED;
  s += '\'';
  if (t.xtype == XT_DATETIME || t.xtype == XT_SMALLDATETIME) {
    const bool full = t.xtype == XT_DATETIME;
    const int width = (full ? t.flavor != FLAVOR_65 : t.flavor == FLAVOR_70) ? 2 : 1;
    AppendPadded(s, v.parts.day, width);
    s += '/';
    AppendPadded(s, v.parts.month, width);
    s += '/';
    AppendPadded(s, v.parts.year, 1);
    s += ' ';
    AppendIsoTime(s, v);
  } else {
    AppendIsoTimeValue(s, v, true);
  }
  s += '\'';
  return VR_SOUND;
}

// decimal/numeric: the digits with exactly `scale` of them after the point ("12." for
// scale 0, as the scripts have always shown it); 6.5 values without the zero fill.
int RenderDecimal(std::string& s, const ValueType& t, const uint8_t* d, size_t n) {
  if (t.length > 0 ? n != static_cast<size_t>(t.length) : (n < 2 || n > 17)) return VR_DAMAGED;
  if (n < 2 || n > 17 || t.scale < 0 || t.scale > 38) return VR_DAMAGED;
  // At most 16 magnitude bytes: exact in 128 bits, at most 39 digits.
  char buf[48];
  const char* digits = MagnitudeDigits(d + 1, n - 1, buf, sizeof buf);
  if (digits == nullptr) return VR_DAMAGED;
  const size_t len = static_cast<size_t>(buf + sizeof buf - digits);
  const bool zero = len == 1 && digits[0] == '0';
  const size_t max_digits = (t.precision >= 1 && t.precision <= 38) ? static_cast<size_t>(t.precision) : 38;
  if (!zero && len > max_digits) return VR_DAMAGED;
  if (t.flavor == FLAVOR_65) return DecimalToText(d, n, t.scale, s) ? VR_SOUND : VR_DAMAGED;
  if (d[0] == 0 && !zero) s += '-';
  const size_t sc = static_cast<size_t>(t.scale);
  if (len > sc) {
    s.append(digits, len - sc);
    s += '.';
    s.append(digits + (len - sc), sc);
  } else {
    s += "0.";
    s.append(sc - len, '0');
    s.append(digits, len);
  }
  return VR_SOUND;
}

void AppendGuid(std::string& s, const uint8_t* d) {
  s += '\'';
  AppendGuidText(s, d);
  s += '\'';
}

// Types whose literal is plain ASCII. Writes nothing unless the result is VR_SOUND.
int RenderAscii(std::string& s, const ValueType& t, const uint8_t* d, size_t n) {
  switch (t.xtype) {
    case XT_TINYINT:
      if (n != 1) return VR_DAMAGED;
      AppendInt64(s, d[0]);
      return VR_SOUND;
    case XT_SMALLINT:
      if (n != 2) return VR_DAMAGED;
      AppendInt64(s, static_cast<int16_t>(U16(d)));
      return VR_SOUND;
    case XT_INT:
      if (n != 4) return VR_DAMAGED;
      AppendInt64(s, S32(d));
      return VR_SOUND;
    case XT_BIGINT:
      if (n != 8) return VR_DAMAGED;
      AppendInt64(s, S64(d));
      return VR_SOUND;
    case XT_BIT:
      if (n != 1) return VR_DAMAGED;
      if (t.flavor == FLAVOR_65) {
        s += d[0] != 0 ? '1' : '0';
        return VR_SOUND;
      }
      if (t.bitpos < 0 || t.bitpos > 7) return VR_DAMAGED;
      s += ((d[0] >> t.bitpos) & 1) ? '1' : '0';
      return VR_SOUND;
    case XT_REAL: {
      if (n != 4) return VR_DAMAGED;
      float f;
      std::memcpy(&f, d, 4);
      return AppendShortestFloat(s, f) ? VR_SOUND : VR_DAMAGED;
    }
    case XT_FLOAT: {
      if (n != 8) return VR_DAMAGED;
      double v;
      std::memcpy(&v, d, 8);
      return AppendShortestDouble(s, v) ? VR_SOUND : VR_DAMAGED;
    }
    case XT_MONEY: {
      if (n != 8) return VR_DAMAGED;
      // 6.5 keeps the high half first; later servers store one little-endian integer.
      int64_t v = t.flavor == FLAVOR_65 ? static_cast<int64_t>((uint64_t(U32(d)) << 32) | U32(d + 4)) : S64(d);
      AppendMoney(s, v);
      return VR_SOUND;
    }
    case XT_SMALLMONEY:
      if (n != 4) return VR_DAMAGED;
      AppendMoney(s, S32(d));
      return VR_SOUND;
    case XT_DECIMAL:
    case XT_NUMERIC:
      return RenderDecimal(s, t, d, n);
    case XT_SMALLDATETIME:
    case XT_DATETIME:
      return RenderTimeValue(s, t, d, n);
    case XT_UNIQUEIDENTIFIER:
      if (n != 16) return VR_DAMAGED;
      AppendGuid(s, d);
      return VR_SOUND;
    case XT_DATE:
    case XT_TIME:
    case XT_DATETIME2:
    case XT_DATETIMEOFFSET: {
      const size_t mark = s.size();
      int r = RenderTimeValue(s, t, d, n);
      if (r != VR_SOUND) s.resize(mark);
      return r;
    }
    default:
      return VR_UNKNOWN_TYPE;
  }
}

bool IsSingleByteText(int x) { return x == XT_CHAR || x == XT_VARCHAR || x == XT_TEXT; }
bool IsUtf16Text(int x) { return x == XT_NCHAR || x == XT_NVARCHAR || x == XT_NTEXT; }
bool IsBinary(int x) { return x == XT_BINARY || x == XT_VARBINARY || x == XT_IMAGE; }

bool AllAscii(const uint8_t* d, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (d[i] >= 0x80) return false;
  return true;
}

int AppendSingleByteText(std::string& out, const uint8_t* d, size_t n, unsigned code_page) {
  if (!AllAscii(d, n) && !IsSingleByteCodePage(code_page)) return VR_NEEDS_WIDE;
  quote_detail::AppendQuotedUnits(out, n, [d](size_t i) { return static_cast<uint32_t>(d[i]); }, false);
  return VR_SOUND;
}

int AppendSingleByteText(std::u16string& out, const uint8_t* d, size_t n, unsigned code_page) {
  if (AllAscii(d, n)) {
    quote_detail::AppendQuotedUnits(out, n, [d](size_t i) { return static_cast<uint32_t>(d[i]); }, false);
    return VR_SOUND;
  }
  // One conversion buffer for all values, so that a row costs no allocation.
  thread_local std::u16string w;
  w.clear();
  plat::AppendCodePageToWide(w, reinterpret_cast<const char*>(d), n, code_page);
  quote_detail::AppendQuotedUnits(out, w.size(), [](size_t i) { return static_cast<uint32_t>(w[i]); }, false);
  return VR_SOUND;
}

// UTF-16LE text in raw (possibly unaligned) bytes; an odd byte count is damaged.
template <class Out>
int AppendUtf16Text(Out& out, const uint8_t* d, size_t n) {
  if (n % 2 != 0) return VR_DAMAGED;
  const size_t units = n / 2;
  if constexpr (std::is_same_v<Out, std::string>) {
    for (size_t i = 0; i < units; ++i)
      if (U16(d + 2 * i) >= 0x80) return VR_NEEDS_WIDE;
  }
  quote_detail::AppendQuotedUnits(out, units, [d](size_t i) { return U16(d + 2 * i); }, true);
  return VR_SOUND;
}

template <class Out>
void AppendBinary(Out& out, const uint8_t* d, size_t n) {
  out.reserve(out.size() + 2 + 2 * n);
  Put(out, "0x", 2);
  AppendHex(out, d, n);
}

template <class Out>
int AppendLiteralT(Out& out, const ValueType& t, const uint8_t* d, size_t n);

// The base types a sql_variant may hold whose literal is not of that type by itself; an
// int, varchar, nvarchar or varbinary literal is, and needs no CAST.
bool CastInVariant(int base) {
  switch (base) {
    case XT_TINYINT: case XT_SMALLINT: case XT_BIGINT: case XT_BIT: case XT_REAL: case XT_FLOAT:
    case XT_MONEY: case XT_SMALLMONEY: case XT_SMALLDATETIME: case XT_DATETIME: case XT_UNIQUEIDENTIFIER:
    case XT_DATE: case XT_DECIMAL: case XT_NUMERIC: case XT_TIME: case XT_DATETIME2: case XT_DATETIMEOFFSET:
    case XT_BINARY: case XT_CHAR: case XT_NCHAR:
      return true;
    default:
      return false;
  }
}

// The type a variant's CAST names; null for a literal that needs none.
const char* VariantTypeName(int base) { return CastInVariant(base) ? BuiltinTypeName(base) : nullptr; }

// sql_variant: byte 0 the base type, byte 1 a version, then the base type's properties
// and the value. The literal keeps the base type: int, varchar, nvarchar and varbinary
// literals are of that type already, every other base type is written as a CAST.
template <class Out>
int AppendVariant(Out& out, const ValueType& t, const uint8_t* d, size_t n) {
  if (n < 2) return VR_DAMAGED;
  const int base = d[0];
  ValueType inner;
  inner.xtype = base;
  inner.flavor = t.flavor;
  inner.code_page = t.code_page;
  const uint8_t* v = d + 2;
  size_t vn = n - 2;
  char params[32] = "";
  switch (base) {
    case XT_INT:
    case XT_TINYINT: case XT_SMALLINT: case XT_BIGINT: case XT_BIT: case XT_REAL: case XT_FLOAT:
    case XT_MONEY: case XT_SMALLMONEY: case XT_SMALLDATETIME: case XT_DATETIME:
    case XT_UNIQUEIDENTIFIER: case XT_DATE:
      break;
    case XT_DECIMAL:
    case XT_NUMERIC:
      if (n < 4) return VR_DAMAGED;
      inner.precision = d[2];
      inner.scale = d[3];
      if (inner.precision < 1 || inner.precision > 38 || inner.scale > inner.precision) return VR_DAMAGED;
      v = d + 4;
      vn = n - 4;
      inner.length = static_cast<int>(vn);
      std::snprintf(params, sizeof params, "(%d,%d)", inner.precision, inner.scale);
      break;
    case XT_TIME:
    case XT_DATETIME2:
    case XT_DATETIMEOFFSET:
      if (n < 3) return VR_DAMAGED;
      inner.scale = d[2];
      v = d + 3;
      vn = n - 3;
      std::snprintf(params, sizeof params, "(%d)", inner.scale);
      break;
    case XT_VARBINARY:
    case XT_BINARY:
    case XT_VARCHAR:
    case XT_CHAR:
    case XT_NVARCHAR:
    case XT_NCHAR: {
      const bool binary = base == XT_VARBINARY || base == XT_BINARY;
      // Binary values carry a 2-byte maximum length; text also a 4-byte collation.
      const size_t head = binary ? 4 : 8;
      if (n < head) return VR_DAMAGED;
      const unsigned max_len = U16(d + 2);
      v = d + head;
      vn = n - head;
      if (base == XT_BINARY || base == XT_CHAR || base == XT_NCHAR) {
        const unsigned chars = base == XT_NCHAR ? max_len / 2 : max_len;
        if (chars < 1 || chars > 8000) return VR_DAMAGED;
        std::snprintf(params, sizeof params, "(%u)", chars);
      }
      break;
    }
    default:
      return VR_DAMAGED;
  }
  const char* name = VariantTypeName(base);
  if (name != nullptr) Put(out, "CAST(", 5);
  const size_t mark = out.size();
  const int r = AppendLiteralT(out, inner, v, vn);
  if (r != VR_SOUND) {
    out.resize(mark >= 5 && name != nullptr ? mark - 5 : mark);
    return r == VR_NEEDS_WIDE ? r : VR_DAMAGED;
  }
  if (name != nullptr) {
    Put(out, " AS ", 4);
    Put(out, name);
    Put(out, params);
    Put(out, ")", 1);
  }
  return VR_SOUND;
}

template <class Out>
int AppendLiteralT(Out& out, const ValueType& t, const uint8_t* d, size_t n) {
  if (d == nullptr) n = 0;
  static const uint8_t kNone = 0;
  if (d == nullptr) d = &kNone;
  const int x = t.xtype;
  int r;
  if (IsSingleByteText(x)) return AppendSingleByteText(out, d, n, t.code_page);
  if (IsUtf16Text(x)) {
    r = AppendUtf16Text(out, d, n);
  } else if (IsBinary(x)) {
    AppendBinary(out, d, n);
    return VR_SOUND;
  } else if (x == XT_TIMESTAMP) {
    Put(out, "DEFAULT", 7);
    return VR_SOUND;
  } else if (x == XT_SQL_VARIANT) {
    r = AppendVariant(out, t, d, n);
  } else if (x == XT_XML) {
    r = AppendXmlLiteral(out, d, n);
  } else if constexpr (std::is_same_v<Out, std::string>) {
    const size_t mark = out.size();
    r = RenderAscii(out, t, d, n);
    if (r != VR_SOUND) out.resize(mark);
  } else {
    thread_local std::string s;  // reused: no allocation per value
    s.clear();
    r = RenderAscii(s, t, d, n);
    if (r == VR_SOUND) Put(out, s);
  }
  if (r == VR_DAMAGED) Put(out, FallbackLiteral(x));
  return r;
}

}  // namespace

// In a code page of more than one byte per character a lead byte could join the quote
// after it into one character when the script is read, so such non-ASCII text is only
// written in UTF-16.
bool IsSingleByteCodePage(unsigned cp) {
  if (cp == 0) cp = plat::AnsiCodePage();
  switch (cp) {
    case 437: case 737: case 775: case 850: case 852: case 855: case 857: case 858: case 860:
    case 861: case 862: case 863: case 864: case 865: case 866: case 869: case 874:
    case 20866: case 21866:
      return true;
    default:
      return (cp >= 1250 && cp <= 1258) || (cp >= 28591 && cp <= 28605);
  }
}

void AppendGuidText(std::string& s, const uint8_t* d) {
  static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    AppendHex(s, d + order[i], 1);
  }
}

ValueType ValueTypeOf(const Syscolumn& c, Flavor flavor) {
  ValueType t;
  t.xtype = c.xtype;
  t.length = c.length;
  t.precision = c.precision;
  t.scale = c.scale;
  t.bitpos = c.bitpos;
  t.code_page = c.code_page > 0 ? static_cast<unsigned>(c.code_page) : 0u;
  t.flavor = flavor;
  return t;
}

int AppendLiteral(std::u16string& out, const ValueType& type, const uint8_t* data, size_t size) {
  return AppendLiteralT(out, type, data, size);
}

int AppendLiteral(std::string& out, const ValueType& type, const uint8_t* data, size_t size) {
  return AppendLiteralT(out, type, data, size);
}

const char* FallbackLiteral(int xtype) {
  switch (xtype) {
    case XT_IMAGE: case XT_VARBINARY: case XT_BINARY: case XT_UNIQUEIDENTIFIER:
      return "0x0";
    case XT_TEXT: case XT_VARCHAR: case XT_CHAR: case XT_NTEXT: case XT_NVARCHAR: case XT_NCHAR:
      return "''";
    case XT_TINYINT: case XT_SMALLINT: case XT_INT: case XT_REAL: case XT_MONEY: case XT_FLOAT:
    case XT_SQL_VARIANT: case XT_DECIMAL: case XT_NUMERIC: case XT_SMALLMONEY: case XT_BIGINT:
      return "0";
    case XT_SMALLDATETIME: case XT_DATETIME:
      return "'1/1/2000 00:00:00'";
    case XT_TIMESTAMP:
      return "DEFAULT";
    default:
      return "NULL";
  }
}

void AppendFallbackLiteral(std::string& out, int xtype) { Put(out, FallbackLiteral(xtype)); }
void AppendFallbackLiteral(std::u16string& out, int xtype) { Put(out, FallbackLiteral(xtype)); }

namespace {
template <class Out>
void AppendHexT(Out& out, const uint8_t* data, size_t size, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  if (data == nullptr || size == 0) return;
  // Image values run to megabytes: sized once, then written in place.
  const size_t at = out.size();
  out.resize(at + 2 * size);
  auto* o = out.data() + at;
  for (size_t i = 0; i < size; ++i) {
    o[2 * i] = static_cast<typename Out::value_type>(digits[data[i] >> 4]);
    o[2 * i + 1] = static_cast<typename Out::value_type>(digits[data[i] & 15]);
  }
}
}  // namespace

void AppendHex(std::string& out, const uint8_t* data, size_t size, bool upper) {
  AppendHexT(out, data, size, upper);
}
void AppendHex(std::u16string& out, const uint8_t* data, size_t size, bool upper) {
  AppendHexT(out, data, size, upper);
}

}  // namespace vtext
