// The Transact-SQL literal of one column value whose bytes the row layer has located:
// "NULL", "DEFAULT", the literal, or the type's fallback literal for a damaged value.
#pragma once

#include <cstdint>
#include <string>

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
// locate_result, value and length are what the reader's GetFDataPtr answered;
// `version` is the file's ServerVersion (2 or 3 for 7.0/2000, 4 or 5 for 2005/2008).
int RenderLocatedValue(int version, const Syscolumn& column, int locate_result, const uint8_t* value,
                       uint32_t length, std::string& text, std::u16string& wide);

// One field of a bulk-copy file (bcp character format) made from a located value: the
// value itself, not a literal: text and UTF-16 text unquoted, binary values as hex
// without "0x" (uppercase for image), datetime and smalldatetime as "yyyy-mm-dd
// hh:mm:ss[.mmm]", the 2008 date types and GUIDs as their literals show them inside the
// quotes, numbers as their literals, NULL as an empty field, a timestamp as "DEFAULT".
// Text goes to `text` in the column's code page, or to `wide` (has_wide) exactly when
// the value's literal could only be written in UTF-16. A sql_variant keeps the literal
// of its base type unless that is plain text (varchar, nvarchar), which goes as text.
struct BulkCopyField {
  std::string text;
  std::u16string wide;
  bool has_wide = false;
};

// Replaces `out` with the field of one value (arguments as for RenderLocatedValue) and
// returns FT_SOUND; a value the literal would give as damaged or unknown returns that
// result and leaves the field empty (such a value never goes into a bulk-copy file).
int MakeBulkCopyField(int version, const Syscolumn& column, int locate_result, const uint8_t* value,
                      uint32_t length, BulkCopyField& out);
