// The recovered tables in an SQLite database, for users without a database server.
// The database is written under a temporary name beside the final one and takes the
// final name only when the run ends well; a failure or a stop removes it.
#pragma once

#include <memory>
#include <string>

#include "export/RowSink.h"

namespace exportdb {

// Whether this build can write SQLite databases (the library is an option of the build).
bool SqliteAvailable();

// A sink writing `path`; null with `problem` set when the build has no SQLite or the
// temporary database cannot be created. A file already under `path` at the end is kept,
// and the database takes the next free name ("name-2.db").
std::unique_ptr<RowSink> OpenSqliteSink(const std::string& path, const RunInfo& run, std::string& problem);

// Name of the temporary database the sink writes before renaming it to `path`.
std::string SqliteTemporaryName(const std::string& path);

}  // namespace exportdb
