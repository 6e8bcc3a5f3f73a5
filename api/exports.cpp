// The eight entry points of the library, plain C calling convention.
#include "platform/Platform.h"

#include "support/LibraryState.h"
#include "support/Logger.h"
#include "api/Companion.h"
#include "api/FileRecover.h"
#include "api/tlxdll.h"

namespace {
// 6 x 2^32 bytes: 24 GiB.
constexpr int64_t kSizeLimit = 25769803776LL;
constexpr int kSizeLimitGiB = 24;
}  // namespace

extern "C" {

TLX_EXPORT int TLX_CALL FileRecover(const char* source, const char* target, const char* password,
                                    TextCallback text_cb, ProgressCallback progress_cb, int user_value,
                                    const char* log_path) {
  int result = FileRecoverImpl(source, target, password, text_cb, progress_cb, user_value, log_path);
  // The log holds its lines in a buffer: the host may read it as soon as the run returns.
  // A log the host asked for and did not get is reported when nothing worse happened.
  const bool log_whole = Logger::Get().Flush();
  if (result == 0 && !log_whole && log_path && *log_path) result = kResultLogNotWritten;
  return result;
}

TLX_EXPORT unsigned char TLX_CALL SetLogDest(const char* path) {
  RecordLogDest(path);
  return 1;
}

TLX_EXPORT void TLX_CALL SetBreakFlag(unsigned char* flag) {
  Logger::Get().info("Running SetBreakFlag()");
  tlx::SetStopFlagPointer(flag);
}

TLX_EXPORT int TLX_CALL isEnvReady(void) {
  Logger::Get().info("Running IsEnvReady(), returning always vx_ok");
  return 0;
}

TLX_EXPORT unsigned char TLX_CALL IsAboveLimit(const char* path, int* limit_gib) {
  if (limit_gib) *limit_gib = kSizeLimitGiB;
  if (!path) return 0;
  int fd = plat::OpenFile(path, plat::kOpenRead | plat::kOpenNonBlocking);  // a pipe must not block
  if (fd < 0) return 0;
  plat::FileStat st;
  bool above = plat::StatOpenFile(fd, st) && st.size > kSizeLimit;
  plat::CloseFile(fd);
  return above ? 1 : 0;
}

TLX_EXPORT int TLX_CALL GetDllVersion(void) { return 0; }
TLX_EXPORT int TLX_CALL DllVersion(void) { return -1; }
TLX_EXPORT int TLX_CALL LoadZEduv(void) { return LoadZEduvImpl(); }

}
