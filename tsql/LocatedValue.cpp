// The literal of a value the row layer has located.
#include "tsql/LocatedValue.h"

#include <string>

#include "model/SystemTables.h"
#include "tsql/ValueText.h"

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
