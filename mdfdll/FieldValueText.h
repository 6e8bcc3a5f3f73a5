// The Transact-SQL literal of one column of one row for the 7.0/2000, 2005 and 2008
// readers (their GetFDataText): the value is located through the reader's GetFDataPtr,
// and its bytes are turned into a literal by the value text conversions (ValueText.h).
#pragma once

#include <cstdint>
#include <string>

class MDFParser;
struct Syscolumn;

// Results, as the data-script writer reads them.
enum FieldTextResult : int {
  FT_SOUND = 0,
  FT_UNKNOWN_TYPE = -10,   // no literal for the column's type; nothing written
  FT_DAMAGED = -11,        // the type's fallback literal was written
};

// Replaces `text` and `wide` with the literal of one value: "NULL", "DEFAULT" or the
// value's literal in `text`, or, when the narrow form cannot carry it, the UTF-16
// literal in `wide` with `text` left empty. A value whose place in the row is damaged,
// whose bytes do not fit its type, or that is missing from a NOT NULL column is
// damaged: its type's fallback literal and FT_DAMAGED, never "NULL" counted as sound.
// `version` is the reader's ServerVersion (2 or 3 for 7.0/2000, 4 or 5 for 2005/2008).
int RenderFieldText(MDFParser& reader, int version, const Syscolumn& column, const uint8_t* page,
                    const uint8_t* row, uint32_t row_length, std::string& text, std::u16string& wide);

// The same from a value already located: locate_result, value and length as GetFDataPtr
// answered them.
int RenderLocatedValue(int version, const Syscolumn& column, int locate_result, const uint8_t* value,
                       uint32_t length, std::string& text, std::u16string& wide);
