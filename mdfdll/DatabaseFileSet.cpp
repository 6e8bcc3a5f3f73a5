// Positioned page reads across the files of one database.
#include "mdfdll/DatabaseFileSet.h"

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include "Common/Logger/Logger.h"
#include "mdfdll/PageFormat.h"
#include "mdfdll/PageStream.h"
#include "platform/Platform.h"

DatabaseFileSet::~DatabaseFileSet() { Close(); }

// The descriptor is borrowed: Close forgets it without closing it, so the caller keeps it open
// while pages are read and closes it afterwards.
void DatabaseFileSet::SetCurrent(uint16_t file_id, int fd, int64_t file_size, int64_t start_offset) {
  current_id_ = file_id;
  current_fd_ = fd;
  current_size_ = file_size;
  current_start_ = start_offset;
}

// Open puts the folder straight before the file name, so a folder that is not empty must end with
// its separator.
void DatabaseFileSet::SetSearchFolder(const std::string& folder) { folder_ = folder; }

// Replaces the list and closes the descriptors of the old one, which clearing alone would leak.
// Nothing is opened here; a file is opened when it is first needed.
void DatabaseFileSet::SetFiles(const std::vector<std::pair<uint16_t, std::string>>& files) {
  for (Entry& e : files_)
    if (e.fd >= 0) ::close(e.fd);
  files_.clear();
  files_.reserve(files.size());
  for (const auto& f : files) {
    Entry e;
    e.id = f.first;
    e.catalog_name = f.second;
    files_.push_back(std::move(e));
  }
}

void DatabaseFileSet::Close() {
  for (Entry& e : files_)
    if (e.fd >= 0) ::close(e.fd);
  files_.clear();
  current_id_ = 0;
  current_fd_ = -1;
  current_size_ = 0;
  current_start_ = 0;
}

// The first entry with the id answers. The pointer holds only until SetFiles or Close empties the
// list.
DatabaseFileSet::Entry* DatabaseFileSet::Find(uint16_t file_id) {
  for (Entry& e : files_)
    if (e.id == file_id) return &e;
  return nullptr;
}

bool DatabaseFileSet::Open(Entry& e) {
  if (e.fd >= 0) return true;
  // A failed search is remembered, so later page reads do not search the disk and log the error
  // again.
  if (e.tried) return false;
  e.tried = true;
  // Catalog names are the paths of the server that wrote the file (often Windows
  // paths); the files of a damaged set are found beside the primary file.
  std::vector<std::string> candidates;
  std::string folder, name, ext;
  plat::SplitPath(e.catalog_name, folder, name, ext);
  // With folder /set/ the name D:\data\b.ndf is tried as /set/b.ndf first, and as written only
  // after that.
  if (!name.empty() || !ext.empty()) candidates.push_back(folder_ + name + ext);
  if (!e.catalog_name.empty()) candidates.push_back(e.catalog_name);
  for (const std::string& path : candidates) {
    if (!plat::FileExists(path)) continue;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      continue;
    }
    e.fd = fd;
    e.size = static_cast<int64_t>(st.st_size);
    return true;
  }
  Logger::Get().error("ReadFromFile:no such file");
  return false;
}

// The current file goes before a list entry with the same id, and it alone can have a start
// offset; listed files begin at byte 0.
bool DatabaseFileSet::Reach(uint16_t file_id, int& fd, int64_t& file_size, int64_t& start_offset) {
  if (file_id == current_id_ && current_fd_ >= 0) {
    fd = current_fd_;
    file_size = current_size_;
    start_offset = current_start_;
    return true;
  }
  Entry* e = Find(file_id);
  if (e == nullptr || !Open(*e)) return false;
  fd = e->fd;
  file_size = e->size;
  start_offset = 0;
  return true;
}

uint64_t DatabaseFileSet::PageCount(uint16_t file_id) {
  int fd = -1;
  int64_t size = 0, start = 0;
  if (!Reach(file_id, fd, size, start) || size <= start) return 0;
  // Only whole pages count: 20000 bytes hold two pages of 8 KiB, and the rest is dropped.
  return static_cast<uint64_t>(size - start) / kPageSize;
}

int DatabaseFileSet::ReadFromFile(uint16_t file_id, uint32_t page_number, uint8_t* buffer) {
  int fd = -1;
  int64_t size = 0, start = 0;
  if (!Reach(file_id, fd, size, start)) return -1;
  // Widened to 64 bits before multiplying: page 600000 of 8 KiB lies near 4.9 GB, beyond 32 bits.
  const int64_t off = start + static_cast<int64_t>(page_number) * kPageSize;
  // The page must lie wholly inside the file as measured at opening; a cut-off last page is
  // refused.
  if (off < 0 || off + static_cast<int64_t>(kPageSize) > size) return -1;
  if (!ReadExactAt(fd, off, buffer, kPageSize)) return -1;
  // Changes the page in place, and only after a complete read; after -1 the buffer holds no usable
  // page.
  if (fixer_ != nullptr) fixer_(buffer);
  return 0;
}
