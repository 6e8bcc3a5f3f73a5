// The bundled SQL Server 6.5 demo database: a 6.5 data file composed page by page with
// three tables (Authors, Books, Reviews) that use every 6.5 column type, NULLs, an
// identity column whose seed and increment lie in its syscolumns row, primary keys, a
// foreign key, a check and a default constraint, a user type, a view and a procedure,
// text and image values on text pages (one over two pages), rows longer than 256 bytes,
// one deleted row left behind the listed rows and one row whose offset table points
// outside the row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demodb65 {

// The whole file, and the file with several copies of the Books data page added (for
// timing: `extra_pages` more pages of the same rows).
std::vector<uint8_t> BuildDemoDatabase65(uint32_t extra_pages = 0);

// Writes the file; false (with errno set) when it cannot be written.
bool WriteDemoDatabase65(const std::string& path, uint32_t extra_pages = 0);

// Rows of Books per data page, for counting rows of the grown file.
constexpr int kBooksPerPage = 3;

}  // namespace demodb65
