// The backup scan finds no database until the tape-format reader is built.
#include "backup/tlx_backup_recovery.h"

tlx_backup_recovery::tlx_backup_recovery(const std::string& source) : source_(source) {}
tlx_backup_recovery::~tlx_backup_recovery() = default;
int64_t tlx_backup_recovery::search_dblk(bool, void*) { return 0; }
bool tlx_backup_recovery::first(FileMap& map) {
  map.clear();
  return false;
}
bool tlx_backup_recovery::next(FileMap& map) {
  map.clear();
  return false;
}
