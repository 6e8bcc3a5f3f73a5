// The literal of a value the row layer has located.
#include "tsql/LocatedValue.h"

#include <string>

#include "model/SystemTables.h"
#include "platform/Platform.h"
#include "tsql/ValueText.h"
#include "tsql/XmlText.h"

namespace {

vtext::Flavor FlavorOf(int version) {
  if (version == SV_65) return vtext::FLAVOR_65;
  return version >= SV_2005 ? vtext::FLAVOR_2005 : vtext::FLAVOR_70;
}

bool Nullable(const Syscolumn& c) { return (c.typestat & 1) == 0; }

// Whether the value text conversions know the type at all (an empty probe value is
// enough: unknown types answer before looking at the bytes).
bool KnownType(const vtext::ValueType& t) {
  thread_local std::string probe;
  probe.clear();
  return vtext::AppendLiteral(probe, t, nullptr, 0) != vtext::VR_UNKNOWN_TYPE;
}

int Damaged(const vtext::ValueType& t, std::string& text) {
  if (!KnownType(t)) return FT_UNKNOWN_TYPE;
  vtext::AppendFallbackLiteral(text, t.xtype);
  return FT_DAMAGED;
}

}  // namespace

int RenderLocatedValue(int version, const Syscolumn& column, int locate_result, const uint8_t* value,
                       uint32_t length, std::string& text, std::u16string& wide) {
  text.clear();
  wide.clear();
  const vtext::ValueType type = vtext::ValueTypeOf(column, FlavorOf(version));
  // A value whose place in the row cannot be trusted is damaged whatever the column
  // allows: writing NULL for it would pass a loss off as a sound value.
  if (locate_result != 0) return Damaged(type, text);
  if (value == nullptr) {
    if (Nullable(column)) {
      text = "NULL";
      return FT_SOUND;
    }
    // A NOT NULL column without a value: the row contradicts its table. No value is
    // made up for it (no zero GUID, no date of our own).
    if (column.xtype == vtext::XT_TIMESTAMP) {
      text = "DEFAULT";
      return FT_SOUND;
    }
    return Damaged(type, text);
  }
  int r = vtext::AppendLiteral(text, type, value, length);
  if (r == vtext::VR_NEEDS_WIDE) {
    text.clear();
    r = vtext::AppendLiteral(wide, type, value, length);
    if (r == vtext::VR_DAMAGED) {
      // The fallback literals are plain ASCII: keep them in the narrow form.
      wide.clear();
      vtext::AppendFallbackLiteral(text, type.xtype);
    }
  }
  switch (r) {
    case vtext::VR_SOUND: return FT_SOUND;
    case vtext::VR_UNKNOWN_TYPE:
      text.clear();
      wide.clear();
      return FT_UNKNOWN_TYPE;
    default: return FT_DAMAGED;
  }
}

namespace {

using namespace vtext;

inline uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }

bool AllAscii(const uint8_t* d, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (d[i] >= 0x80) return false;
  return true;
}

// Single-byte text: the column's bytes where the narrow literal keeps them, otherwise
// the text in UTF-16 (the literal's own choice, so that the line's code page is the same).
void SingleByteField(const uint8_t* d, size_t n, unsigned code_page, BulkCopyField& out) {
  if (AllAscii(d, n) || IsSingleByteCodePage(code_page)) {
    out.text.assign(reinterpret_cast<const char*>(d), n);
    return;
  }
  out.has_wide = true;
  plat::AppendCodePageToWide(out.wide, reinterpret_cast<const char*>(d), n, code_page);
}

// UTF-16LE text: narrow when every unit is ASCII, as its literal is.
bool Utf16Field(const uint8_t* d, size_t n, BulkCopyField& out) {
  if (n % 2 != 0) return false;
  const size_t units = n / 2;
  bool ascii = true;
  for (size_t i = 0; i < units && ascii; ++i) ascii = U16(d + 2 * i) < 0x80;
  if (ascii) {
    out.text.resize(units);
    for (size_t i = 0; i < units; ++i) out.text[i] = static_cast<char>(d[2 * i]);
    return true;
  }
  out.has_wide = true;
  out.wide.resize(units);
  for (size_t i = 0; i < units; ++i) out.wide[i] = static_cast<char16_t>(U16(d + 2 * i));
  return true;
}

// A sql_variant: its literal, except plain varchar and nvarchar values, which are text
// (their literal is a bare quoted string). Bytes 0..1 base type and version; text bases
// carry a 2-byte maximum length and a 4-byte collation before the value.
int VariantField(const ValueType& t, const uint8_t* d, size_t n, BulkCopyField& out) {
  int r = AppendLiteral(out.text, t, d, n);
  if (r == VR_NEEDS_WIDE) {
    out.text.clear();
    out.has_wide = true;
    r = AppendLiteral(out.wide, t, d, n);
  }
  if (r != VR_SOUND) return r;
  const int base = d[0];
  if (base != XT_VARCHAR && base != XT_NVARCHAR) return VR_SOUND;
  out.text.clear();
  out.wide.clear();
  out.has_wide = false;
  if (base == XT_VARCHAR) {
    SingleByteField(d + 8, n - 8, t.code_page, out);
    return VR_SOUND;
  }
  return Utf16Field(d + 8, n - 8, out) ? VR_SOUND : VR_DAMAGED;
}

int TypedField(const ValueType& t, const uint8_t* d, size_t n, BulkCopyField& out) {
  switch (t.xtype) {
    case XT_CHAR: case XT_VARCHAR: case XT_TEXT:
      SingleByteField(d, n, t.code_page, out);
      return VR_SOUND;
    case XT_NCHAR: case XT_NVARCHAR: case XT_NTEXT:
      return Utf16Field(d, n, out) ? VR_SOUND : VR_DAMAGED;
    case XT_BINARY: case XT_VARBINARY:
      AppendHex(out.text, d, n);
      return VR_SOUND;
    case XT_IMAGE:
      AppendHex(out.text, d, n, true);
      return VR_SOUND;
    case XT_TIMESTAMP:
      out.text = "DEFAULT";
      return VR_SOUND;
    case XT_UNIQUEIDENTIFIER:
      if (n != 16) return VR_DAMAGED;
      AppendGuidText(out.text, d);
      return VR_SOUND;
    case XT_DATETIME: case XT_SMALLDATETIME: case XT_DATE: case XT_TIME: case XT_DATETIME2:
    case XT_DATETIMEOFFSET: {
      TimeValue v;
      if (!DecodeTimeValue(t, d, n, v)) return VR_DAMAGED;
      // The 2008 types as their literals show them (a blank before the offset).
      AppendIsoTimeValue(out.text, v, t.xtype == XT_DATETIMEOFFSET);
      return VR_SOUND;
    }
    case XT_SQL_VARIANT:
      return VariantField(t, d, n, out);
    case XT_XML: {
      XmlFailure failure;
      if (!AppendXmlValueText(out.wide, d, n, failure)) return VR_DAMAGED;
      bool ascii = true;
      for (char16_t c : out.wide) ascii &= c < 0x80;
      if (ascii) {
        out.text.assign(out.wide.begin(), out.wide.end());
        out.wide.clear();
      } else {
        out.has_wide = true;
      }
      return VR_SOUND;
    }
    default:
      // Numbers: the field is the literal's own digits.
      return AppendLiteral(out.text, t, d, n);
  }
}

}  // namespace

int MakeBulkCopyField(int version, const Syscolumn& column, int locate_result, const uint8_t* value,
                      uint32_t length, BulkCopyField& out) {
  out.text.clear();
  out.wide.clear();
  out.has_wide = false;
  const vtext::ValueType type = vtext::ValueTypeOf(column, FlavorOf(version));
  if (locate_result != 0) return KnownType(type) ? FT_DAMAGED : FT_UNKNOWN_TYPE;
  if (value == nullptr) {
    if (Nullable(column)) return FT_SOUND;
    if (column.xtype == vtext::XT_TIMESTAMP) {
      out.text = "DEFAULT";
      return FT_SOUND;
    }
    return KnownType(type) ? FT_DAMAGED : FT_UNKNOWN_TYPE;
  }
  const int r = TypedField(type, value, length, out);
  if (r == vtext::VR_SOUND) return FT_SOUND;
  out.text.clear();
  out.wide.clear();
  out.has_wide = false;
  return r == vtext::VR_UNKNOWN_TYPE ? FT_UNKNOWN_TYPE : FT_DAMAGED;
}
