#include "format/PageStream.h"
#include "platform/Platform.h"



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
  const size_t got = r > 0 ? static_cast<size_t>(r) : 0;
  block_pages_in_ = got / page_size_;
  return block_pages_in_ > 0;
}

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
