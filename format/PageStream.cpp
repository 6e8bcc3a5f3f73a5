/*
 * Reads pages through two kinds of buffer. PageStream walks a file once from front to back: Next()
 * hands out pages from the current block and calls Fill() when the block is used up. PageWindow
 * answers requests at given offsets, copying from one remembered run when the page lies wholly
 * inside it and reading the file otherwise.
 */
#include "format/PageStream.h"
#include "platform/Platform.h"

#include <cstring>
#include <new>

bool ReadExactAt(int fd, int64_t offset, void* buffer, size_t n) {
  if (offset < 0) return false;
  return plat::ReadFullAt(fd, buffer, n, offset) == static_cast<int64_t>(n);
}

PageStream::PageStream(int fd, int64_t file_size, int64_t start, uint32_t page_size, uint32_t block_bytes)
    : fd_(fd), start_(start), page_size_(page_size) {
  block_pages_ = block_bytes / page_size;
  if (block_pages_ == 0) block_pages_ = 1;
  page_count_ = (file_size > start && page_size > 0) ? static_cast<uint64_t>(file_size - start) / page_size : 0;
}

bool PageStream::Fill() {
  block_first_ = next_;
  uint64_t want = page_count_ - next_;
  if (want > block_pages_) want = block_pages_;
  if (buf_.size() < static_cast<size_t>(block_pages_) * page_size_) buf_.resize(static_cast<size_t>(block_pages_) * page_size_);
  const size_t bytes = static_cast<size_t>(want) * page_size_;
  const int64_t at = start_ + static_cast<int64_t>(next_) * page_size_;
  const int64_t r = plat::ReadFullAt(fd_, buf_.data(), bytes, at);
  // An error counts as zero bytes, and a short read keeps its whole pages: 20000 bytes of
  // 8192-byte pages give 2. The next Fill() then starts at the first page not delivered.
  const size_t got = r > 0 ? static_cast<size_t>(r) : 0;
  block_pages_in_ = got / page_size_;
  return block_pages_in_ > 0;
}

// The pointer leads into buf_, which a later call may overwrite through Fill(), so the caller must
// finish with a page before asking for the next.
uint8_t* PageStream::Next() {
  if (failed_ || next_ >= page_count_) return nullptr;
  if (next_ >= block_first_ + block_pages_in_ || next_ < block_first_) {
    if (!Fill()) {
      failed_ = true;
      return nullptr;
    }
  }
  uint8_t* p = buf_.data() + static_cast<size_t>(next_ - block_first_) * page_size_;
  ++next_;
  return p;
}

PageWindow::PageWindow(uint32_t page_size, uint32_t max_bytes)
    : page_size_(page_size == 0 ? 1 : page_size), max_pages_(max_bytes / (page_size == 0 ? 1 : page_size)) {
  if (max_pages_ == 0) max_pages_ = 1;
}

void PageWindow::Reset() {
  fd_ = -1;
  held_ = 0;
  std::vector<uint8_t>().swap(buf_);
}

bool PageWindow::Read(int fd, int64_t offset, uint32_t pages, uint8_t* buffer) {
  if (offset < 0) return false;
  if (held_ != 0 && fd == fd_ && offset >= start_ &&
      static_cast<uint64_t>(offset - start_) + page_size_ <= held_) {
    std::memcpy(buffer, buf_.data() + static_cast<size_t>(offset - start_), page_size_);
    return true;
  }
  // The old window is dropped before buf_ is touched, since a failed read may leave it half
  // overwritten.
  held_ = 0;
  if (pages > max_pages_) pages = max_pages_;
  if (pages > 1) {
    const size_t bytes = static_cast<size_t>(pages) * page_size_;
    try {
      if (buf_.size() < static_cast<size_t>(max_pages_) * page_size_) buf_.resize(static_cast<size_t>(max_pages_) * page_size_);
    } catch (const std::bad_alloc&) {
      // Without memory the buffer stays empty, the size test below fails and the page is read
      // alone.
      std::vector<uint8_t>().swap(buf_);
    }
    if (buf_.size() >= bytes && ReadExactAt(fd, offset, buf_.data(), bytes)) {
      fd_ = fd;
      start_ = offset;
      held_ = bytes;
      std::memcpy(buffer, buf_.data(), page_size_);
      return true;
    }
  }
  // One page, or a run that could not be read whole: the page on its own.
  return ReadExactAt(fd, offset, buffer, page_size_);
}
