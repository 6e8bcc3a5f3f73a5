// Prints what a database file holds: its version and the assembled catalog, without
// writing scripts.
#pragma once

#include <cstdio>
#include <string>

// What printing met. kPrinted also for a damaged catalog, which is printed as far as it
// was read; the library's result codes are made from the others at the API.
enum class CatalogPrintResult {
  kPrinted,
  kCannotRead,       // the file could not be opened, its size or its boot page not read
  kUnknownKind,      // smaller than one page, of no known version, or no reader for it
  kPrepareFailed,    // the scan could not read the file, or had no room for its data pages
  kNoMemory,         // no memory for the catalog
  kStopped,
};
CatalogPrintResult PrintCatalog(const std::string& path, std::FILE* out);

#include <cstdint>
// An identity seed or increment as stored in a column record (little-endian, width by
// the column's type), as decimal text.
std::string IdentityValueText(const uint8_t* value, int xtype);
