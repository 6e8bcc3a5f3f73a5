// Block-buffered script files.
#include "platform/Platform.h"
#include "output/ScriptOutputFile.h"



namespace {

// Readable by everyone, so the user can open the recovered scripts.
constexpr int kFileMode = 0644;

// A buffer grown this far by one huge value is given back when its file closes; the
// usual block is kept for the next file.
constexpr size_t kKeptCapacity = 4 * ScriptFile::kBlock;

}  // namespace

bool WriteAllBytes(int fd, const char* p, size_t size) { return plat::WriteAll(fd, p, size); }

bool ScriptFile::Create(const std::string& path, bool truncate) {
  Close();
  const unsigned flags = plat::kOpenWrite | plat::kOpenCreate | (truncate ? plat::kOpenTruncate : plat::kOpenAppend);
  const int fd = plat::OpenFile(path, flags, kFileMode);
  if (fd < 0) {
    state_ = FAILED;
    return false;
  }
  fd_ = fd;
  state_ = OPEN;
  // One block up front: the writers then append without reallocating.
  if (pending_.capacity() < kBlock) pending_.reserve(kBlock + kBlock / 4);
  return true;
}

bool ScriptFile::IsEmpty() const {
  if (!pending_.empty()) return false;
  if (state_ != OPEN) return true;
  plat::FileStat st;
  // A size that cannot be read counts as started: nothing is put in front of its bytes.
  return plat::StatOpenFile(fd_, st) && st.size == 0;
}

bool ScriptFile::Flush() {
  if (pending_.empty()) return true;
  bool ok = state_ == OPEN && WriteAllBytes(fd_, pending_.data(), pending_.size());
  pending_.clear();
  return ok;
}

bool ScriptFile::Close() {
  bool ok = Flush();
  // Some file systems report a failed write only when the file is closed.
  if (state_ == OPEN && !plat::CloseFile(fd_)) ok = false;
  fd_ = -1;
  state_ = CLOSED;
  if (pending_.capacity() > kKeptCapacity) std::string().swap(pending_);
  return ok;
}
