/*
 * Opens a file, finds its size once, and serves reads at explicit offsets while keeping its own
 * position. Failures set or keep the platform's last error, log an assertion, then throw. Closing
 * may also delete the file.
 */
#include "support/vx_streams_impl.h"

#include <cerrno>
#include <cstdint>
#include <limits>

#include "support/Logger.h"
#include "support/vx_assert.h"
#include "platform/Platform.h"

namespace {
const char kModule[] = "Common/Logger/vx_streams_impl.cpp";
constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
}  // namespace

vx_file_stream::vx_file_stream(const vx_string& path, unsigned flags, bool log)
    : path_(path.narrow()), delete_on_close_((flags & open_delete_on_close) != 0) {
  const std::string error_text = "[CMN] CreateFile(\"" + path_ + "\",...) failed";

  unsigned mode = 0;
  if (flags & open_read) mode |= plat::kOpenRead;
  if (flags & open_write) mode |= plat::kOpenWrite;
  if (flags & open_create) mode |= plat::kOpenCreate | plat::kOpenExclusive;

  int fd = path_.empty() ? -1 : plat::OpenFile(path_, mode);
  // No open was tried for an empty path, so the code is set here; otherwise the test below would
  // judge one left by an earlier call.
  if (fd < 0 && path_.empty()) plat::SetLastError(ENOENT);
  if (fd >= 0) {
    // A folder opens here but cannot be read as a file.
    plat::FileStat st;
    if (plat::StatOpenFile(fd, st) && st.is_folder) {
      plat::CloseFile(fd);
      fd = -1;
      // Set after the close, which could change the last error; the folder then takes the ordinary
      // failure path below.
      plat::SetLastError(EISDIR);
    }
  }
  if (fd < 0) {
    // Fetched before logging, which might itself change the last error.
    int code = plat::LastError();
    if (plat::IsAccessDenied(code)) {
      vx::log_assert_exp("GetLastError()!=ERROR_ACCESS_DENIED", kModule, __LINE__);
      throw vx_accessrec_error(error_text);
    }
    vx::log_assert_exp("m_file_handle.IsValid()", kModule, __LINE__);
    throw vx_crf_error(error_text);
  }
  fd_ = fd;
  position_ = 0;
  if (log) Logger::Get().infof((flags & open_create) ? "[CMN] %s created" : "[CMN] %s opened", path_.c_str());

  plat::FileStat st;
  bool sized = plat::StatOpenFile(fd_, st);
  if (sized) {
    if (!st.is_file) {                             // a device tells its size by its end
      // Moving the descriptor's own offset does no harm, since reads pass their offset explicitly.
      const int64_t end = plat::SeekFile(fd_, 0, 2);
      sized = end >= 0;
      size_ = sized ? static_cast<uint64_t>(end) : 0;
    } else {
      size_ = st.size > 0 ? static_cast<uint64_t>(st.size) : 0;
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
  // Makes a second call do nothing: destroy closes first, then the destructor calls this again. A
  // stream that never got a descriptor also deletes no file.
  if (fd_ < 0) return;
  plat::CloseFile(fd_);
  fd_ = -1;
  if (delete_on_close_) plat::DeleteFileAt(path_);
}

void vx_file_stream::destroy() {
  Close();
  vx_readable_stream::destroy();
}

uint64_t vx_file_stream::read_at(void* buffer, uint32_t count, uint64_t position) {
  vx::check_writable(buffer, count, kModule, __LINE__);
  // Stored before the checks below, so after a failed read tell() gives the requested position.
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
  // Repeats because one call may deliver less than asked. For 64 bytes at 80 in a 100-byte file,
  // the first call can give 20 and the next 0; the result is 20 and the position 100.
  while (done < count) {
    uint64_t at = position + done;
    // The sum cannot wrap, as position is at most kMaxOffset and done is below 2^32. It can still
    // pass the signed range, which ends the read short.
    if (at > kMaxOffset) break;
    const int64_t got = plat::ReadAt(fd_, out + done, count - done, static_cast<int64_t>(at));
    if (got < 0) {
      vx::log_assert_exp("ret", kModule, __LINE__);
      throw vx_crf_error("[CMN] ReadFile failed");
    }
    if (got == 0) break;  // end of file
    done += static_cast<uint64_t>(got);
  }
  position_ += done;
  return done;
}
