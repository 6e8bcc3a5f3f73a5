// Finds the databases inside a SQL Server backup and extracts each into a temporary file.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// Database file name -> path of the file to read.
using FileMap = std::map<std::string, std::string>;

class tlx_backup_recovery {
 public:
  explicit tlx_backup_recovery(const std::string& source);
  ~tlx_backup_recovery();
  // Scans the backup for descriptor blocks; 0 when none was found, a count of blocks
  // found, or a negative error of the scan.
  int64_t search_dblk(bool full, void* writer);
  // Clear and refill the map with the next database; false when there is none.
  bool first(FileMap& map);
  bool next(FileMap& map);

 private:
  std::string source_;
};
