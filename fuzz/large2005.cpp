// The 2005/2008 large-value reader: the first bytes are what a row holds for a large
// value (a 16-byte text pointer or an in-row root; its length is taken from the input),
// the rest is the file of pages it points into (as file 1).
#include <string>

#include "fuzz/FuzzInput.h"
#include "model/SystemTables.h"
#include "rows/LargeObject2005.h"

namespace {

class OneFile : public LargeValueFiles {
 public:
  OneFile(int fd, int64_t size, int version) : fd_(fd), size_(size), version_(version) {}
  int CurrentFd() const override { return fd_; }
  int64_t CurrentFileSize() const override { return size_; }
  int CurrentFileNumber() const override { return 1; }
  int PageOffset() const override { return 0; }
  int ServerVersion() const override { return version_; }
  const std::string& SourceFolder() const override { return folder_; }
  size_t ListedFileCount() const override { return 0; }
  Entry ListedFile(size_t) const override { return Entry{}; }

 private:
  int fd_;
  int64_t size_;
  int version_;
  std::string folder_ = "/nonexistent/";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  if (size < 4) return 0;
  const size_t in_row = 8 + data[0] % 64;   // pointers are 16 bytes, roots longer
  if (size < 2 + in_row) return 0;
  const std::vector<uint8_t> bytes = fuzz::Pages(data + 2 + in_row, size - 2 - in_row, 24);
  fuzz::MemoryFile file(bytes);
  if (file.fd() < 0) return 0;
  OneFile files(file.fd(), file.size(), data[1] & 1 ? SV_2008 : SV_2005);
  LargeObject2005 reader(files);
  static const uint8_t kTypes[] = {34, 35, 99, 165, 167, 231, 241};   // image ... xml, varchar(max)
  Syscolumn c;
  c.id = 101;
  c.xtype = kTypes[(data[1] >> 1) % sizeof kTypes];
  c.length = (data[1] & 0x40) ? -1 : 8000;
  c.code_page = 1252;
  std::vector<uint8_t> page(kPageSize, 0);
  const uint8_t* value = nullptr;
  uint32_t value_length = 0;
  reader.ReadLargeValue(c, page.data(), page.data(), 0, data + 2, static_cast<uint32_t>(in_row), value, value_length);
  return 0;
}
