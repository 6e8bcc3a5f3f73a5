// Sequential reading of the pages of a data file in large blocks: one pass from the
// first page to the last whole page, a few MiB per read call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PageStream {
 public:
  // Pages of page_size bytes starting at byte `start` of the file; a partial page at
  // the end is never returned.
  PageStream(int fd, int64_t file_size, int64_t start, uint32_t page_size = 8192,
             uint32_t block_bytes = 4u << 20);
  uint64_t PageCount() const { return page_count_; }
  // The next page (writable, it is the stream's own copy) or nullptr at the end or on a
  // read failure (then Failed() is true).
  uint8_t* Next();
  uint64_t NextIndex() const { return next_; }
  bool Failed() const { return failed_; }

 private:
  bool Fill();
  int fd_;
  int64_t start_;
  uint32_t page_size_;
  uint32_t block_pages_;
  uint64_t page_count_;
  uint64_t next_ = 0;          // index of the page Next() returns
  uint64_t block_first_ = 0;   // index of the first page in the buffer
  uint64_t block_pages_in_ = 0;
  bool failed_ = false;
  std::vector<uint8_t> buf_;
};

// Reads exactly n bytes at a file offset; false on error or short read.
bool ReadExactAt(int fd, int64_t offset, void* buffer, size_t n);
