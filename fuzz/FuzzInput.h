// What the fuzz targets share: the input as a file of whole pages in memory, and a quiet
// log (a target runs millions of times; the log would only cost time and disk).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "format/PageFormat.h"
#include "support/Logger.h"

namespace fuzz {

inline void QuietLog() {
  static const bool once = [] {
    Logger::Get().SetThreshold(LOG_ASSERT + 1);
    return true;
  }();
  (void)once;
}

// The input cut into pages; the last one is filled up with zeros.
inline std::vector<uint8_t> Pages(const uint8_t* data, size_t size, size_t max_pages) {
  size_t pages = (size + kPageSize - 1) / kPageSize;
  if (pages == 0) pages = 1;
  if (pages > max_pages) pages = max_pages;
  std::vector<uint8_t> out(pages * kPageSize, 0);
  std::memcpy(out.data(), data, std::min(size, out.size()));
  return out;
}

// The bytes as a file the readers can open: a memory file, closed with the object.
class MemoryFile {
 public:
  explicit MemoryFile(const std::vector<uint8_t>& bytes) : size_(static_cast<int64_t>(bytes.size())) {
    fd_ = ::memfd_create("fuzz", 0);
    if (fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  int fd() const { return fd_; }
  int64_t size() const { return size_; }

 private:
  int fd_ = -1;
  int64_t size_ = 0;
};

}  // namespace fuzz
