// The Transact-SQL literal of one column of one row: the reader locates the value
// (GetFDataPtr) and the literal is made from its bytes (tsql/LocatedValue.h).
#pragma once

#include <cstdint>
#include <string>

#include "tsql/LocatedValue.h"

class MDFParser;
struct Syscolumn;

// What the reader answered for one value (GetFDataPtr), kept so that other forms of the
// value (its bulk-copy field) are made from the same bytes without locating it again.
// `value` points into the row, or into the reader's buffer until its next answer.
struct LocatedField {
  bool valid = false;       // false: nothing located (the locating failed outright)
  int result = 0;
  const uint8_t* value = nullptr;
  uint32_t length = 0;
};

// Locates one column's value in a row through the reader and replaces `text` and
// `wide` with its literal, as RenderLocatedValue makes it; a fault while locating gives
// the type's fallback literal and FT_DAMAGED. `version` is the file's ServerVersion.
// With `located` given, the reader's answer is kept there.
int RenderFieldText(MDFParser& reader, int version, const Syscolumn& column, const uint8_t* page,
                    const uint8_t* row, uint32_t row_length, std::string& text, std::u16string& wide,
                    LocatedField* located = nullptr);
