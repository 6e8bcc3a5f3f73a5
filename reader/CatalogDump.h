// Prints what a database file holds: its version and the assembled catalog, without
// writing scripts.
#pragma once

#include <cstdio>
#include <string>

// Returns 0 when the file was read (a damaged catalog is still printed), a negative
// result code when it could not be opened or recognised.
int PrintCatalog(const std::string& path, std::FILE* out);

#include <cstdint>
// An identity seed or increment as stored in a column record (little-endian, width by
// the column's type), as decimal text.
std::string IdentityValueText(const uint8_t* value, int xtype);
