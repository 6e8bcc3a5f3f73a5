// Prints what a database file holds: its version and the assembled catalog, without
// writing scripts.
#pragma once

#include <cstdio>
#include <string>

// Returns 0 when the file was read (a damaged catalog is still printed), a negative
// result code when it could not be opened or recognised.
int PrintCatalog(const std::string& path, std::FILE* out);
