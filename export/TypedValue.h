// Typed values of recovered rows for the exports (SQLite, CSV, the listing): made from
// the bytes the reader located and the column's type, never by reading a script
// literal back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tsql/ValueText.h"

namespace exportdb {

// The storage class a value takes in an export.
enum class Storage : uint8_t { Integer, Real, Text, Blob };

// A column of an exported table, in the order of the row's values.
struct ExportColumn {
  std::string name;
  std::string sql_type;        // as the schema script declares it ("decimal(10,2)")
  vtext::ValueType type;       // what the value decoding needs
  Storage storage = Storage::Text;
  int key_order = 0;           // 1-based place in the primary key, 0 when not part of it
  bool nullable = true;
};

// A recovered table as the exports see it.
struct ExportTable {
  int32_t id = 0;
  std::string name;
  std::vector<ExportColumn> columns;
  // How the table was found: "catalog", "detected columns" or "template". Readers that
  // rebuild a table without its catalog set the other values.
  std::string found_by = "catalog";
};

// One decoded value. Text is UTF-8; Blob holds the bytes; Unreadable says the value's
// place or bytes are damaged (the row then is a damaged one).
struct Cell {
  enum Kind : uint8_t { Null, Integer, Real, Text, Blob, Unreadable };
  Kind kind = Null;
  int64_t integer = 0;
  double real = 0;
  std::string bytes;           // Text: UTF-8; Blob: the bytes; Unreadable: the reason
};

// The storage class and declared SQL type of a column type.
Storage StorageOf(const vtext::ValueType& type);
std::string SqlTypeName(const vtext::ValueType& type);

// Decodes one located value (locate_result, value, length as the reader's GetFDataPtr
// answered). `nullable` is the column's NULL permission: a missing value of a NOT NULL
// column is damaged. With values false, text and bytes are only checked, not copied
// (the listing counts rows and needs no values).
void DecodeCell(const vtext::ValueType& type, bool nullable, int locate_result, const uint8_t* value,
                uint32_t length, bool values, Cell& out);

// UTF-16LE bytes as UTF-8; a lone surrogate becomes U+FFFD.
void AppendUtf16LeAsUtf8(std::string& out, const uint8_t* bytes, size_t units);
// ISO 8601 date and time texts ("yyyy-mm-dd hh:mm:ss.mmm").
std::string IsoDateTime(const vtext::DateParts& p, bool millis);

}  // namespace exportdb
