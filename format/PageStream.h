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

// Pages asked at places that mostly follow each other (the listed pages of one table, in
// file order): the caller says how many pages from the one asked it will want next, those
// are read in one call, and a later page that lies inside them is served from memory. A
// page outside starts a new window. Holds at most max_bytes (the buffer is taken at the
// first read and kept until Reset).
class PageWindow {
 public:
  explicit PageWindow(uint32_t page_size = 8192, uint32_t max_bytes = 1u << 20);
  // Copies the page at byte `offset` of fd into buffer: from the window when it holds it,
  // else from a read of `pages` pages from there (at least one, at most the window's
  // size; the caller has checked that they lie inside the file). When that read fails the
  // page is read alone, so that a failure is the failing page's own. False when the page
  // cannot be read.
  bool Read(int fd, int64_t offset, uint32_t pages, uint8_t* buffer);
  // The pages a window holds at most.
  uint32_t MaxPages() const { return max_pages_; }
  // Forgets the window and gives its memory back (the file changes, or the pass ended).
  void Reset();

 private:
  uint32_t page_size_;
  uint32_t max_pages_;
  int fd_ = -1;
  int64_t start_ = 0;   // file offset of the window's first byte
  size_t held_ = 0;     // bytes in the window; 0 when it holds nothing
  std::vector<uint8_t> buf_;
};

// What reading one page by its number met: the page is in the buffer, or it could not
// be read (past the file's end, an unreadable file of the set, a failed read).
enum class PageRead { kRead, kUnreadable };

// Reads exactly n bytes at a file offset; false on error or short read.
bool ReadExactAt(int fd, int64_t offset, void* buffer, size_t n);
