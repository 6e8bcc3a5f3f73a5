// Text of xml column values. The server keeps an xml value as binary XML: the bytes
// DF FF, a version (1 or 2) and the encoding B0 04 (UTF-16LE), then a stream of tokens:
// name and qualified-name definitions that later tokens refer to by number, element and
// attribute starts, end tokens, comments, processing instructions, CDATA sections, the
// XML declaration, and values (UTF-16 text, or typed values of typed xml columns).
//
// The decoder writes the XML text those tokens stand for, escaped so that it is
// well-formed and reads back to the same value. Every length and reference is checked
// against the bytes and tables at hand; a token it does not know, a value it cannot
// write exactly, or a stream that does not hold together is a failure with a reason,
// never text of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vtext {

// Stored-type id of xml columns (syscolumns.xtype).
constexpr int XT_XML = 241;

// Deepest element nesting the server accepts in an xml value; deeper means damage.
constexpr size_t kMaxXmlDepth = 128;

// Why a stored xml value could not be written as text, and the byte where it showed.
struct XmlFailure {
  const char* reason = nullptr;
  size_t offset = 0;
};

// Appends the XML text (UTF-16) of a stored xml value. An empty value, or one holding
// only the header, is the empty document. On failure `out` is left as it was and
// `failure` tells why.
bool AppendXmlText(std::u16string& out, const uint8_t* data, size_t size, XmlFailure& failure);

// The same for the value of a row being recovered: a failure is also logged with its
// reason, so that the damaged row it leaves can be traced to its cause.
bool AppendXmlValueText(std::u16string& out, const uint8_t* data, size_t size, XmlFailure& failure);

// The literal of a stored xml value: N'...' with the string-literal rules of the other
// text types (quotes doubled, characters a script cannot carry joined in), which the
// server converts to xml on insert. Returns a ValueResult: the narrow form needs all the
// text to be ASCII (VR_NEEDS_WIDE otherwise, nothing written); a value that cannot be
// decoded is VR_DAMAGED with nothing written.
int AppendXmlLiteral(std::string& out, const uint8_t* data, size_t size);
int AppendXmlLiteral(std::u16string& out, const uint8_t* data, size_t size);

}  // namespace vtext
