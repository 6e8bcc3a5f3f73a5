// POSIX implementation of open files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <signal.h>
#include <cstring>

#include "platform/Platform.h"

namespace plat {

// A 32-bit off_t would silently cut the int64_t positions cast to it below: 4 GiB would become 0.
static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");

// Returns the descriptor, or -1 with errno set. Without kOpenWrite the file is opened for reading,
// even if kOpenRead is absent too; permissions matter only when the call creates the file, and the
// umask still cuts them.
int OpenFile(const std::string& path, unsigned flags, int permissions) {
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  int mode = O_RDONLY;
  if ((flags & kOpenRead) && (flags & kOpenWrite))
    mode = O_RDWR;
  else if (flags & kOpenWrite)
    mode = O_WRONLY;
  // Keeps the descriptor from leaking into programs started through exec.
  mode |= O_CLOEXEC;
  if (flags & kOpenCreate) mode |= O_CREAT;
  if (flags & kOpenExclusive) mode |= O_EXCL;
  if (flags & kOpenTruncate) mode |= O_TRUNC;
  if (flags & kOpenAppend) mode |= O_APPEND;
  if (flags & kOpenNonBlocking) mode |= O_NONBLOCK;
  int fd;
  do fd = ::open(path.c_str(), mode, permissions);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// EINTR counts as closed: Linux has already released the number, and a second close could hit a
// file opened since.
bool CloseFile(int fd) { return fd >= 0 && (::close(fd) == 0 || errno == EINTR); }

// Leaves the descriptor's own offset alone. The result may be short, 0 means end of file, and -1
// leaves the reason in errno.
int64_t ReadAt(int fd, void* buffer, size_t bytes, int64_t position) {
  for (;;) {
    const ssize_t r = ::pread(fd, buffer, bytes, static_cast<off_t>(position));
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// Loops because pwrite may take only a part: if 60 of 100 bytes at position 0 are taken, the next
// call writes 40 at 60. After false, a leading part may already be in the file.
bool WriteFullAt(int fd, const void* buffer, size_t bytes, int64_t position) {
  const char* p = static_cast<const char*>(buffer);
  while (bytes > 0) {
    const ssize_t w = ::pwrite(fd, p, bytes, static_cast<off_t>(position));
    if (w < 0 && errno == EINTR) continue;
    // A result of 0 also stops here, since retrying without progress could loop forever.
    if (w <= 0) return false;
    p += w;
    bytes -= static_cast<size_t>(w);
    position += w;
  }
  return true;
}

bool ResizeFile(int fd, int64_t length) { return length >= 0 && ::ftruncate(fd, static_cast<off_t>(length)) == 0; }

// A hole is what a write past the end or ftruncate leaves here: nothing to ask for.
bool MakeSparse(int fd) { return fd >= 0; }

int64_t ReadSome(int fd, void* buffer, size_t bytes) {
  for (;;) {
    const ssize_t r = ::read(fd, buffer, bytes);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

int64_t WriteSome(int fd, const void* buffer, size_t bytes) {
  for (;;) {
    const ssize_t r = ::write(fd, buffer, bytes);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// Starts write-back of the block just written, which ends at end, and drops an older one from the
// page cache. With 1 MiB blocks and end at 10 MiB, start is 9 MiB and the range from 1 to 2 MiB is
// dropped.
void WriteBehind(int fd, uint64_t end, uint64_t bytes) {
  if (fd < 0 || bytes == 0 || end < bytes) return;
  const uint64_t start = end - bytes;
#if defined(__linux__)
  ::sync_file_range(fd, static_cast<off_t>(start), static_cast<off_t>(bytes), SYNC_FILE_RANGE_WRITE);
#endif
#if defined(POSIX_FADV_DONTNEED)
  // Far enough behind that its write-back, started when it was written, is done.
  constexpr uint64_t kLag = 8u << 20;
  if (start >= kLag) ::posix_fadvise(fd, static_cast<off_t>(start - kLag), static_cast<off_t>(bytes), POSIX_FADV_DONTNEED);
#endif
}

bool StatOpenFile(int fd, FileStat& out) {
  struct stat st;
  out = FileStat{};
  if (::fstat(fd, &st) != 0) return false;
  out.is_file = S_ISREG(st.st_mode);
  out.is_folder = S_ISDIR(st.st_mode);
  out.is_pipe = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
  out.size = static_cast<int64_t>(st.st_size);
  out.modified = static_cast<int64_t>(st.st_mtime);
  out.device = static_cast<uint64_t>(st.st_dev);
  out.file_number = static_cast<uint64_t>(st.st_ino);
  return true;
}

int64_t SeekFile(int fd, int64_t offset, int whence) {
  const int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  return ::lseek(fd, static_cast<off_t>(offset), w);
}

// lstat does not follow links, so a link to a folder yields File and a dangling link is not
// Absent.
PathKind ProbePath(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::File;
  return (errno == ENOENT || errno == ENOTDIR) ? PathKind::Absent : PathKind::Unknown;
}

bool IsTerminal(std::FILE* stream) { return stream && ::isatty(::fileno(stream)) != 0; }

namespace {
void (*g_interrupt)() = nullptr;
void OnSignal(int) {
  if (g_interrupt) g_interrupt();
}
}  // namespace

void OnInterrupt(void (*handler)()) {
  // Stored before sigaction so that the first signal already finds it. It runs inside the signal
  // handler and may use only async-signal-safe calls.
  g_interrupt = handler;
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = OnSignal;
  sa.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the program at once
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool IsAccessDenied(int code) { return code == EACCES || code == EPERM; }

// The copy shares the file offset with fd, so a seek or read through one moves the other.
int DuplicateFile(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

}  // namespace plat
