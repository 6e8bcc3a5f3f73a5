// File identity for caches and the statistical UTF-16 test through the system's calls.
#include <windows.h>
#undef FreeModule  // a macro of the old 16-bit interface

#include "platform/Platform.h"
#include "platform/PlatformText.h"

namespace plat {

bool LooksLikeUtf16(const void* data, size_t bytes) {
  if (!data || bytes < 2 || bytes > 0x7FFFFFFF) return false;
  int tests = IS_TEXT_UNICODE_UNICODE_MASK;
  return ::IsTextUnicode(data, static_cast<int>(bytes), &tests) != 0;
}

}  // namespace plat

namespace plat::text {

std::string FileVersionTag(const std::string& path) {
  const int fd = OpenFile(path, kOpenRead);
  if (fd < 0) return std::string();
  FileStat st;
  const bool ok = StatOpenFile(fd, st);
  CloseFile(fd);
  if (!ok) return std::string();
  return std::to_string(st.device) + ":" + std::to_string(st.file_number) + ":" + std::to_string(st.size) + ":" +
         std::to_string(st.modified);
}

}  // namespace plat::text
