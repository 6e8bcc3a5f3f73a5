// Positioned page reads across the files of one database.
#include "format/DatabaseFileSet.h"



#include "support/Logger.h"
#include "format/PageFormat.h"
#include "format/PageStream.h"
#include "platform/Platform.h"

const char* SetPageReadName(SetPageRead r) {
  switch (r) {
    case SetPageRead::kRead: return "read";
    case SetPageRead::kNotInSet: return "not in set";
    case SetPageRead::kNoSuchFile: return "no such file";
    case SetPageRead::kPastEnd: return "past end";
    case SetPageRead::kReadFailed: return "read failed";
  }
  return "read failed";
}

DatabaseFileSet::~DatabaseFileSet() { Close(); }

void DatabaseFileSet::SetCurrent(uint16_t file_id, int fd, int64_t file_size, int64_t start_offset) {
  current_id_ = file_id;
  current_fd_ = fd;
  current_size_ = file_size;
  current_start_ = start_offset;
}

void DatabaseFileSet::SetSearchFolder(const std::string& folder) { folder_ = folder; }

void DatabaseFileSet::SetFilePaths(const FilePaths& paths) {
  if (paths == paths_) return;
  paths_ = paths;
  // A file found for other paths may not be the one these name.
  for (Entry& e : files_) {
    if (e.kept) continue;
    if (e.fd >= 0) plat::CloseFile(e.fd);
    e.fd = -1;
    e.tried = false;
  }
}

void DatabaseFileSet::SetFiles(const std::vector<std::pair<uint16_t, std::string>>& files) {
  // Files already open under the same id and name (and those handed over by KeepOpen)
  // stay open: the run sets the list again for every file of the set.
  std::vector<Entry> next;
  next.reserve(files.size());
  for (const auto& f : files) {
    bool dup = false;
    for (const Entry& n : next) dup = dup || n.id == f.first;
    if (dup) continue;   // the first entry of an id decides, as the lookup always did
    Entry e;
    e.id = f.first;
    e.catalog_name = f.second;
    for (Entry& old : files_) {
      if (old.id != f.first || old.fd < 0 || (!old.kept && old.catalog_name != f.second)) continue;
      e.fd = old.fd;
      e.tried = true;
      e.kept = old.kept;
      e.size = old.size;
      e.start = old.start;
      old.fd = -1;
    }
    next.push_back(std::move(e));
  }
  // Kept files the new list does not name stay reachable too.
  for (Entry& old : files_) {
    if (old.fd < 0) continue;
    if (old.kept) {
      next.push_back(old);
      old.fd = -1;
    } else {
      plat::CloseFile(old.fd);
      old.fd = -1;
    }
  }
  files_ = std::move(next);
}

bool DatabaseFileSet::KeepOpen(uint16_t file_id, int fd, int64_t file_size, int64_t start_offset) {
  if (fd < 0) return false;
  const int copy = plat::DuplicateFile(fd);
  if (copy < 0) return false;
  Entry* e = Find(file_id);
  if (e == nullptr) {
    files_.emplace_back();
    e = &files_.back();
    e->id = file_id;
  }
  if (e->fd >= 0) plat::CloseFile(e->fd);
  e->fd = copy;
  e->tried = true;
  e->kept = true;
  e->size = file_size;
  e->start = start_offset;
  return true;
}

std::vector<uint16_t> DatabaseFileSet::FileIds() const {
  std::vector<uint16_t> ids;
  if (current_fd_ >= 0) ids.push_back(current_id_);
  for (const Entry& e : files_) {
    bool seen = false;
    for (uint16_t id : ids) seen = seen || id == e.id;
    if (!seen) ids.push_back(e.id);
  }
  return ids;
}

std::optional<std::string> DatabaseFileSet::Identity(uint16_t file_id) {
  int fd = -1;
  int64_t size = 0, start = 0;
  if (!Reach(file_id, fd, size, start)) return std::nullopt;
  plat::FileStat st;
  if (!plat::StatOpenFile(fd, st)) return std::nullopt;
  return std::to_string(file_id) + ":" + std::to_string(static_cast<unsigned long long>(st.device)) + ":" +
         std::to_string(static_cast<unsigned long long>(st.file_number)) + ":" + std::to_string(size) + ":" +
         std::to_string(start) + ":" + std::to_string(static_cast<long long>(st.modified));
}

void DatabaseFileSet::Close() {
  for (Entry& e : files_)
    if (e.fd >= 0) plat::CloseFile(e.fd);
  files_.clear();
  paths_.clear();
  current_id_ = 0;
  current_fd_ = -1;
  current_size_ = 0;
  current_start_ = 0;
}

DatabaseFileSet::Entry* DatabaseFileSet::Find(uint16_t file_id) {
  for (Entry& e : files_)
    if (e.id == file_id) return &e;
  return nullptr;
}

bool DatabaseFileSet::Open(Entry& e) {
  if (e.fd >= 0) return true;
  if (e.tried) return false;
  e.tried = true;
  // Catalog names are the paths of the server that wrote the file (often Windows
  // paths); the files of a damaged set are found beside the primary file.
  // A file whose place the run knows is not looked for under its catalog name.
  std::vector<std::string> candidates;
  const auto known = paths_.find(e.id);
  if (known != paths_.end()) {
    candidates.push_back(known->second);
  } else {
    std::string folder, name, ext;
    plat::SplitPath(e.catalog_name, folder, name, ext);
    if (!name.empty() || !ext.empty()) candidates.push_back(folder_ + name + ext);
    if (!e.catalog_name.empty()) candidates.push_back(e.catalog_name);
  }
  for (const std::string& path : candidates) {
    if (!plat::FileExists(path)) continue;
    // Without blocking (a pipe with no writer), and only a regular file.
    const int fd = plat::OpenFile(path, plat::kOpenRead | plat::kOpenNonBlocking);
    if (fd < 0) continue;
    plat::FileStat st;
    if (!plat::StatOpenFile(fd, st) || !st.is_file) {
      plat::CloseFile(fd);
      continue;
    }
    e.fd = fd;
    e.size = st.size;
    return true;
  }
  Logger::Get().error("ReadFromFile:no such file");
  return false;
}

bool DatabaseFileSet::Reach(uint16_t file_id, int& fd, int64_t& file_size, int64_t& start_offset) {
  return Locate(file_id, fd, file_size, start_offset) == SetPageRead::kRead;
}

SetPageRead DatabaseFileSet::Locate(uint16_t file_id, int& fd, int64_t& file_size, int64_t& start_offset) {
  if (file_id == current_id_ && current_fd_ >= 0) {
    fd = current_fd_;
    file_size = current_size_;
    start_offset = current_start_;
    return SetPageRead::kRead;
  }
  Entry* e = Find(file_id);
  if (e == nullptr && paths_.count(file_id) != 0) {
    // A file the catalog's list misses (a damaged row) is still reached at its known path.
    files_.emplace_back();
    e = &files_.back();
    e->id = file_id;
  }
  if (e == nullptr) return SetPageRead::kNotInSet;
  if (!Open(*e)) return SetPageRead::kNoSuchFile;
  fd = e->fd;
  file_size = e->size;
  start_offset = e->start;
  return SetPageRead::kRead;
}

std::optional<uint64_t> DatabaseFileSet::PageCount(uint16_t file_id) {
  int fd = -1;
  int64_t size = 0, start = 0;
  if (!Reach(file_id, fd, size, start)) return std::nullopt;
  if (size <= start) return 0;
  return static_cast<uint64_t>(size - start) / kPageSize;
}

SetPageRead DatabaseFileSet::ReadFromFile(uint16_t file_id, uint32_t page_number, uint8_t* buffer) {
  int fd = -1;
  int64_t size = 0, start = 0;
  const SetPageRead reached = Locate(file_id, fd, size, start);
  if (reached != SetPageRead::kRead) return reached;
  const int64_t off = start + static_cast<int64_t>(page_number) * kPageSize;
  if (off < 0 || off + static_cast<int64_t>(kPageSize) > size) return SetPageRead::kPastEnd;
  if (!ReadExactAt(fd, off, buffer, kPageSize)) return SetPageRead::kReadFailed;
  if (fixer_ != nullptr) fixer_(buffer);
  return SetPageRead::kRead;
}
