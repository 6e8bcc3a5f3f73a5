#include "support/vx_streams_impl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "support/Logger.h"
#include "support/vx_assert.h"
#include "platform/Platform.h"

static_assert(sizeof(off_t) >= 8, "file offsets must be 64-bit");

namespace {
const char kModule[] = "Common/Logger/vx_streams_impl.cpp";
constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
}  // namespace

vx_file_stream::vx_file_stream(const vx_string& path, unsigned flags, bool log)
    : path_(path.narrow()), delete_on_close_((flags & open_delete_on_close) != 0) {
  const std::string error_text = "[CMN] CreateFile(\"" + path_ + "\",...) failed";

  int mode = O_RDONLY;
  if ((flags & open_read) && (flags & open_write))
    mode = O_RDWR;
  else if (flags & open_write)
    mode = O_WRONLY;
  mode |= O_CLOEXEC;
  if (flags & open_create) mode |= O_CREAT | O_EXCL;

  int fd = path_.empty() ? -1 : ::open(path_.c_str(), mode, 0666);
  if (fd < 0 && path_.empty()) plat::SetLastError(ENOENT);
  if (fd >= 0) {
    // A folder opens here but cannot be read as a file.
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      fd = -1;
      plat::SetLastError(EISDIR);
    }
  }
  if (fd < 0) {
    int code = plat::LastError();
    if (code == EACCES || code == EPERM) {
      vx::log_assert_exp("GetLastError()!=ERROR_ACCESS_DENIED", kModule, __LINE__);
      throw vx_accessrec_error(error_text);
    }
    vx::log_assert_exp("m_file_handle.IsValid()", kModule, __LINE__);
    throw vx_crf_error(error_text);
  }
  fd_ = fd;
  position_ = 0;
  if (log) Logger::Get().infof((flags & open_create) ? "[CMN] %s created" : "[CMN] %s opened", path_.c_str());

  struct stat st;
  bool sized = ::fstat(fd_, &st) == 0;
  if (sized) {
    if (S_ISBLK(st.st_mode)) {
      off_t end = ::lseek(fd_, 0, SEEK_END);
      sized = end >= 0;
      size_ = sized ? static_cast<uint64_t>(end) : 0;
    } else {
      size_ = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
  }
  if (!sized) {
    vx::log_assert_exp("(ul.LowPart!=INVALID_FILE_SIZE || GetLastError()==NO_ERROR)", kModule, __LINE__);
    Close();  // the destructor does not run for an object that failed to construct
    throw vx_crf_error("[CMN] GetFileSize failed");
  }
}

vx_file_stream::~vx_file_stream() { Close(); }

void vx_file_stream::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  if (delete_on_close_) ::unlink(path_.c_str());
}

void vx_file_stream::destroy() {
  Close();
  vx_readable_stream::destroy();
}

uint64_t vx_file_stream::read_at(void* buffer, uint32_t count, uint64_t position) {
  vx::check_writable(buffer, count, kModule, __LINE__);
  position_ = position;
  if (position > kMaxOffset) {
    plat::SetLastError(EINVAL);
    vx::log_assert_exp("(ret!=INVALID_SET_FILE_POINTER || GetLastError()==NO_ERROR)", kModule, __LINE__);
    throw vx_crf_error("[CMN] SetFilePointer failed");
  }
  if (fd_ < 0) {
    plat::SetLastError(EBADF);
    vx::log_assert_exp("ret", kModule, __LINE__);
    throw vx_crf_error("[CMN] ReadFile failed");
  }
  char* out = static_cast<char*>(buffer);
  uint64_t done = 0;
  while (done < count) {
    uint64_t at = position + done;
    if (at > kMaxOffset) break;
    ssize_t got = ::pread(fd_, out + done, count - done, static_cast<off_t>(at));
    if (got < 0) {
      if (errno == EINTR) continue;
      vx::log_assert_exp("ret", kModule, __LINE__);
      throw vx_crf_error("[CMN] ReadFile failed");
    }
    if (got == 0) break;  // end of file
    done += static_cast<uint64_t>(got);
  }
  position_ += done;
  return done;
}
