// Literal of one column value for the 7.0/2000, 2005 and 2008 readers.
#include "mdfdll/FieldValueText.h"

#include <exception>
#include <string>

#include "Common/Logger/Logger.h"
#include "mdfdll/MDFParser.h"
#include "mdfdll/PageFormat.h"
#include "mdfdll/SystemTables.h"
#include "mdfdll/ValueText.h"

namespace {

vtext::Flavor FlavorOf(int version) { return version >= SV_2005 ? vtext::FLAVOR_2005 : vtext::FLAVOR_70; }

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

// A column named "filecontent" is traced in full: the page once per reader, then the
// location result and the value's bytes.
void TraceFileContent(const MDFParser& reader, const uint8_t* page) {
  static const MDFParser* dumped_for = nullptr;
  if (dumped_for == &reader || page == nullptr) return;
  dumped_for = &reader;
  Logger::Get().dump(LOG_DEBUG, page, kPageSize, 1, true);
}

void TraceLocated(int result, const uint8_t* value, uint32_t length) {
  Logger& log = Logger::Get();
  log.debug("rval =", static_cast<long>(result));
  log.debug("Size =", static_cast<long>(length));
  if (value != nullptr && length > 0) log.dump(LOG_DEBUG, value, length, 1, false);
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

int RenderFieldText(MDFParser& reader, int version, const Syscolumn& column, const uint8_t* page,
                    const uint8_t* row, uint32_t row_length, std::string& text, std::u16string& wide) {
  const uint8_t* value = nullptr;
  uint32_t length = 0;
  int located = 0;
  try {
    const bool traced = column.name == "filecontent";
    if (traced) TraceFileContent(reader, page);
    located = reader.GetFDataPtr(column, page, row, row_length, value, length);
    if (traced) TraceLocated(located, value, length);
    return RenderLocatedValue(version, column, located, value, length, text, wide);
  } catch (const std::exception&) {
    Logger& log = Logger::Get();
    log.assert_(false, "Error while getting FieldDataText");
    log.error("pFInfo->xtype:", static_cast<long>(column.xtype));
    log.error("pFInfo->name:", column.name.c_str());
    log.error("big_flag:", 0L);
    log.error("rec_size:", static_cast<long>(row_length));
    text.clear();
    wide.clear();
    try {
      vtext::AppendFallbackLiteral(text, column.xtype);
    } catch (const std::exception&) {
      text.clear();
    }
    return FT_DAMAGED;
  }
}
