// Decoding of located values into typed cells. The size and range checks are those of
// the script literals (tsql/ValueText.cpp), so a value is damaged in an export exactly
// when its literal would be.
#include "export/TypedValue.h"

#include <cstring>

#include "model/ServerTypes.h"
#include "platform/Platform.h"
#include "tsql/XmlText.h"

namespace exportdb {

namespace {

using namespace vtext;

// Turns the stored bytes of a column value into a typed Cell, and names the storage class and SQL
// type of its column. The small readers put integers together from little-endian bytes, and text
// that is not plain ASCII goes through UTF-16 before it is written as UTF-8. DecodeCell ties these
// together: it settles damaged places and missing values first, then checks and decodes by type. A
// value that fails its check ends as an Unreadable cell whose bytes hold the reason.
inline uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
// Starts at the highest byte and shifts down to the lowest: 01 02 gives 0x02, then 0x0201 (513). n
// may be at most 8, or the upper bytes are shifted out.
inline uint64_t UN(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = n; i-- > 0;) v = (v << 8) | p[i];
  return v;
}
inline int32_t S32(const uint8_t* p) { return static_cast<int32_t>(static_cast<uint32_t>(UN(p, 4))); }

// The reason replaces whatever a failed decode may already have appended to bytes.
void Unreadable(Cell& out, const char* reason) {
  out.kind = Cell::Unreadable;
  out.bytes = reason;
}

bool AllAscii(const uint8_t* d, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (d[i] >= 0x80) return false;
  return true;
}

// A literal that exists only in UTF-16 (sql_variant) as UTF-8.
void Utf16ToUtf8(std::string& out, const std::u16string& w) {
  for (size_t i = 0; i < w.size(); ++i) {
    uint32_t c = w[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      // D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 and 0x10000 gives U+1F600. The second unit is
      // then skipped, as it is used up.
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(w[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // Also reached by a high surrogate at the very end of the text, which has no partner to
      // test.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // U+20AC comes out as E2 82 AC: the top 4 bits, then two groups of 6.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

}  // namespace

void AppendUtf16LeAsUtf8(std::string& out, const uint8_t* bytes, size_t units) {
  thread_local std::u16string w;
  // The buffer keeps its memory between calls; resize sets the length and the loop overwrites all
  // of it. `bytes` must hold 2 * units bytes.
  w.resize(units);
  for (size_t i = 0; i < units; ++i) w[i] = static_cast<char16_t>(U16(bytes + 2 * i));
  Utf16ToUtf8(out, w);
}

std::string IsoDateTime(const DateParts& p, bool millis) {
  TimeValue v;
  v.parts = p;
  v.fraction = p.millisecond;
  // The fraction is in milliseconds, so three decimals is the scale that fits it.
  v.scale = millis ? 3 : 0;
  v.has_date = v.has_time = true;
  std::string s;
  AppendIsoTimeValue(s, v);
  return s;
}

// These classes must agree with the cell kinds DecodeCell produces, since a column is described by
// one and its values by the other. Money, decimal and date types are Text here and there alike.
Storage StorageOf(const ValueType& t) {
  switch (t.xtype) {
    case XT_TINYINT: case XT_SMALLINT: case XT_INT: case XT_BIGINT: case XT_BIT:
      return Storage::Integer;
    case XT_REAL: case XT_FLOAT:
      return Storage::Real;
    case XT_BINARY: case XT_VARBINARY: case XT_IMAGE: case XT_TIMESTAMP: case XT_UNIQUEIDENTIFIER:
      return Storage::Blob;
    default:
      return Storage::Text;
  }
}

std::string SqlTypeName(const ValueType& t) {
  // The CLR types (user type ids 128-130, column type 240) are not declared: their
  // values go out as the bytes they are stored as.
  const bool clr = (t.xtype >= 128 && t.xtype <= 130) || t.xtype == 240;
  const char* base = clr ? nullptr : BuiltinTypeName(t.xtype);
  if (base == nullptr) return "type " + std::to_string(t.xtype);
  std::string name = base;
  // Appended piece by piece: joined temporaries draw a false overlap warning from the
  // optimiser.
  auto with = [&name](const std::string& inside) {
    name += '(';
    name += inside;
    name += ')';
    return name;
  };
  switch (t.xtype) {
    case XT_DECIMAL:
    case XT_NUMERIC:
      return with(std::to_string(t.precision).append(",").append(std::to_string(t.scale)));
    case XT_TIME:
    case XT_DATETIME2:
    case XT_DATETIMEOFFSET:
      return with(std::to_string(t.scale));
    case XT_CHAR:
    case XT_VARCHAR:
    case XT_BINARY:
    case XT_VARBINARY:
      return with(t.length < 0 ? "max" : std::to_string(t.length));
    case XT_NCHAR:
    case XT_NVARCHAR:
      // The length is in bytes, two per character unit: 100 is declared as 50. A negative length
      // means "max".
      return with(t.length < 0 ? "max" : std::to_string(t.length / 2));
    default:
      return name;
  }
}

void DecodeCell(const ValueType& t, bool nullable, int locate_result, const uint8_t* d, uint32_t length,
                bool values, Cell& out) {
  // The caller may reuse one Cell for many values, so kind and bytes are reset. integer and real
  // are not, and count only when kind names them.
  out.kind = Cell::Null;
  out.bytes.clear();
  // Tested before the pointer, so that a damaged place is not taken for a plain NULL.
  if (locate_result != 0) return Unreadable(out, "the value's place in the row is damaged");
  if (d == nullptr) {
    // A missing timestamp is the server's to fill, as the scripts leave it (DEFAULT).
    if (!nullable && t.xtype != XT_TIMESTAMP) Unreadable(out, "no value in a NOT NULL column");
    return;
  }
  const size_t n = length;
  // In the cases below, return ends with the cell settled, while break leads to the shared "do not
  // fit" reason after the switch.
  switch (t.xtype) {
    case XT_TINYINT:
      if (n != 1) break;
      out.kind = Cell::Integer;
      out.integer = d[0];
      return;
    case XT_SMALLINT:
      if (n != 2) break;
      out.kind = Cell::Integer;
      // The cast to 16 bits restores the sign: FF FF reads as 65535 and becomes -1.
      out.integer = static_cast<int16_t>(U16(d));
      return;
    case XT_INT:
      if (n != 4) break;
      out.kind = Cell::Integer;
      out.integer = S32(d);
      return;
    case XT_BIGINT:
      if (n != 8) break;
      out.kind = Cell::Integer;
      out.integer = static_cast<int64_t>(UN(d, 8));
      return;
    case XT_BIT:
      if (n != 1 || t.bitpos < 0 || t.bitpos > 7) break;
      out.kind = Cell::Integer;
      // The byte is shared by several bit columns and bitpos picks one: 0x05 gives 1 at position 2
      // and 0 at position 1.
      out.integer = (d[0] >> t.bitpos) & 1;
      return;
    case XT_REAL: {
      if (n != 4) break;
      float f;
      // Copied rather than cast, because a value inside a row need not be aligned for a float.
      std::memcpy(&f, d, 4);
      // NaN differs from itself, and infinity minus infinity is NaN, which differs from 0.
      if (f != f || f - f != 0) break;  // NaN and infinities: no column holds them
      out.kind = Cell::Real;
      out.real = f;
      return;
    }
    case XT_FLOAT: {
      if (n != 8) break;
      double v;
      std::memcpy(&v, d, 8);
      if (v != v || v - v != 0) break;
      out.kind = Cell::Real;
      out.real = v;
      return;
    }
    // The digits are built even when `values` is false, because building them is also the check.
    case XT_MONEY: case XT_SMALLMONEY: case XT_DECIMAL: case XT_NUMERIC:
      // Exact digits: the stored integer scaled, as the scripts write it.
      if (AppendLiteral(out.bytes, t, d, n) != VR_SOUND) break;
      out.kind = Cell::Text;
      return;
    case XT_DATETIME: case XT_SMALLDATETIME:
    case XT_DATE: case XT_TIME: case XT_DATETIME2: case XT_DATETIMEOFFSET: {
      // ISO 8601 to the type's precision; a datetimeoffset is its local time followed
      // by its offset ("+01:00").
      TimeValue v;
      if (!DecodeTimeValue(t, d, n, v)) break;
      out.kind = Cell::Text;
      AppendIsoTimeValue(out.bytes, v);
      return;
    }
    case XT_UNIQUEIDENTIFIER:
      if (n != 16) break;
      out.kind = Cell::Blob;
      if (values) out.bytes.assign(reinterpret_cast<const char*>(d), n);
      return;
    // No length is refused here; zero bytes give an empty Blob, which is not the same as Null.
    case XT_BINARY: case XT_VARBINARY: case XT_IMAGE: case XT_TIMESTAMP:
      out.kind = Cell::Blob;
      if (values) out.bytes.assign(reinterpret_cast<const char*>(d), n);
      return;
    case XT_CHAR: case XT_VARCHAR: case XT_TEXT:
      out.kind = Cell::Text;
      if (!values) return;
      // ASCII bytes are already valid UTF-8, so they are copied without the two conversions.
      if (AllAscii(d, n)) {
        out.bytes.assign(reinterpret_cast<const char*>(d), n);
      } else {
        thread_local std::u16string w;
        // The conversion appends, and the buffer still holds the text of the previous call.
        w.clear();
        plat::AppendCodePageToWide(w, reinterpret_cast<const char*>(d), n, t.code_page);
        Utf16ToUtf8(out.bytes, w);
      }
      return;
    case XT_NCHAR: case XT_NVARCHAR: case XT_NTEXT:
      // A UTF-16 unit takes two bytes, so an odd length such as 7 is damage.
      if (n % 2 != 0) break;
      out.kind = Cell::Text;
      if (values) AppendUtf16LeAsUtf8(out.bytes, d, n / 2);
      return;
    case XT_SQL_VARIANT: {
      thread_local std::u16string w;
      w.clear();
      if (AppendLiteral(w, t, d, n) != VR_SOUND) break;
      out.kind = Cell::Text;
      Utf16ToUtf8(out.bytes, w);
      return;
    }
    case XT_XML: {
      // The XML text, as the scripts write it (without their quoting).
      thread_local std::u16string w;
      w.clear();
      XmlFailure failure;
      if (!AppendXmlValueText(w, d, n, failure)) {
        // Returns with the XML reader's own reason, which break would replace by the general one.
        out.kind = Cell::Unreadable;
        out.bytes = "xml value not readable: ";
        out.bytes += failure.reason;
        return;
      }
      out.kind = Cell::Text;
      if (values) Utf16ToUtf8(out.bytes, w);
      return;
    }
    default:
      return Unreadable(out, "no value form for the column's type");
  }
  Unreadable(out, "the value's bytes do not fit its type");
}

}  // namespace exportdb
