// Block-buffered script files.
#include "output/ScriptOutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Readable by everyone, so the user can open the recovered scripts.
constexpr mode_t kFileMode = 0644;

// A buffer grown this far by one huge value is given back when its file closes; the
// usual block is kept for the next file.
constexpr size_t kKeptCapacity = 4 * ScriptFile::kBlock;

}  // namespace

bool WriteAllBytes(int fd, const char* p, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ScriptFile::Create(const std::string& path, bool truncate) {
  Close();
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, kFileMode);
  } while (fd < 0 && errno == EINTR);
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
  struct stat st {};
  // A size that cannot be read counts as started: nothing is put in front of its bytes.
  return ::fstat(fd_, &st) == 0 && st.st_size == 0;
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
  if (state_ == OPEN && ::close(fd_) != 0 && errno != EINTR) ok = false;
  fd_ = -1;
  state_ = CLOSED;
  if (pending_.capacity() > kKeptCapacity) std::string().swap(pending_);
  return ok;
}
