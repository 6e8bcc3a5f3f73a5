// The backup reader: the scan for descriptor blocks and streams, the block and stream
// readers, and the building of the database images, on a file of arbitrary bytes.
#include <string>

#include "backup/tlx_backup_recovery.h"
#include "fuzz/FuzzInput.h"
#include "platform/Platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  const std::vector<uint8_t> bytes(data, data + size);
  fuzz::MemoryFile file(bytes);
  if (file.fd() < 0) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(file.fd());
  try {
    tlx_backup_recovery backup(path);
    if (backup.search_dblk(true, nullptr).Code() <= 0) return 0;
    FileMap map;
    for (bool more = backup.first(map); more; more = backup.next(map))
      for (const auto& e : map) plat::DeleteFileAt(e.second);  // the images are not needed
  } catch (...) {
    // A backup the reader gives up on throws its own error types; what is fuzzed is that
    // nothing reads out of bounds on the way.
  }
  return 0;
}
