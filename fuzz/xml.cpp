// The binary XML decoder of xml values, its script literal and its export cell. Inputs
// whose first byte is odd get the binary XML header put in front, so that the token
// stream itself is reached at once.
#include <string>
#include <vector>

#include "export/TypedValue.h"
#include "fuzz/FuzzInput.h"
#include "tsql/ValueText.h"
#include "tsql/XmlText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  if (size < 1) return 0;
  std::vector<uint8_t> value;
  if (data[0] & 1) value = {0xDF, 0xFF, 0x01, 0xB0, 0x04};
  value.insert(value.end(), data + 1, data + size);
  std::u16string text;
  vtext::XmlFailure failure;
  vtext::AppendXmlText(text, value.data(), value.size(), failure);
  vtext::ValueType type;
  type.xtype = vtext::XT_XML;
  std::string narrow;
  std::u16string wide;
  vtext::AppendLiteral(narrow, type, value.data(), value.size());
  vtext::AppendLiteral(wide, type, value.data(), value.size());
  exportdb::Cell cell;
  exportdb::DecodeCell(type, true, 0, value.data(), static_cast<uint32_t>(value.size()), true, cell);
  return 0;
}
