// A read stream over one file, shared by reference count.
#pragma once

#include <cstdint>
#include <string>

#include "support/vx_streams.h"
#include "support/vx_string.h"

class vx_file_stream : public vx_readable_stream {
 public:
  enum : unsigned {
    open_read = 1,             // read access
    open_write = 2,            // write access
    open_create = 4,           // create a new file (otherwise it must exist)
    open_delete_on_close = 8,  // delete the file when it is closed
  };
  static constexpr uint32_t kPreferredBlockSize = 0x40000;

  // Opens the file; throws vx_accessrec_error when access is denied and vx_crf_error when it
  // cannot be opened or sized. With log set, an INFO line tells it was opened or created.
  vx_file_stream(const vx_string& path, unsigned flags, bool log);

  // Closes the file, then frees the object.
  void destroy() override;

  uint64_t size() override { return size_; }
  uint64_t seek(uint64_t position) override { return position_ = position; }
  uint64_t tell() override { return position_; }
  uint64_t read(void* buffer, uint32_t count) override { return read_at(buffer, count, position_); }
  // Throws vx_invalid_arg for an unusable buffer and vx_crf_error when the read fails.
  uint64_t read_at(void* buffer, uint32_t count, uint64_t position) override;
  bool at_end() override { return position_ >= size_; }
  uint32_t preferred_block_size() override { return kPreferredBlockSize; }

  const std::string& path() const { return path_; }

 protected:
  ~vx_file_stream() override;

 private:
  void Close();

  int fd_ = -1;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  std::string path_;
  bool delete_on_close_ = false;
};
