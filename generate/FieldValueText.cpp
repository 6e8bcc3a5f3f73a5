// Literal of one column value of a row: located by the reader, rendered by tsql/.
#include "generate/FieldValueText.h"

#include <exception>
#include <string>

#include "format/PageFormat.h"
#include "model/SystemTables.h"
#include "reader/MDFParser.h"
#include "support/Logger.h"
#include "tsql/ValueText.h"

namespace {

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

int RenderFieldText(MDFParser& reader, int version, const Syscolumn& column, const uint8_t* page,
                    const uint8_t* row, uint32_t row_length, std::string& text, std::u16string& wide,
                    LocatedField* located) {
  if (located != nullptr) *located = LocatedField();
  const uint8_t* value = nullptr;
  uint32_t length = 0;
  int result = 0;
  try {
    // The length first: this runs for every value of every row.
    const bool traced = column.name.size() == 11 && column.name == "filecontent";
    if (traced) TraceFileContent(reader, page);
    result = reader.GetFDataPtr(column, page, row, row_length, value, length);
    if (traced) TraceLocated(result, value, length);
    if (located != nullptr) {
      located->valid = true;
      located->result = result;
      located->value = value;
      located->length = length;
    }
    return RenderLocatedValue(version, column, result, value, length, text, wide);
  } catch (const std::exception&) {
    Logger& log = Logger::Get();
    log.assert_(false, "Error while getting FieldDataText");
    log.error("pFInfo->xtype:", static_cast<long>(column.xtype));
    log.error("pFInfo->name:", column.name.c_str());
    log.error("big_flag:", 0L);
    log.error("rec_size:", static_cast<long>(row_length));
    if (located != nullptr) *located = LocatedField();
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
