// Whole reads and writes, the same on every system: built on the system's single calls.
#include "platform/Platform.h"

namespace plat {

int64_t ReadFullAt(int fd, void* buffer, size_t bytes, int64_t position) {
  size_t got = 0;
  while (got < bytes) {
    const int64_t r = ReadAt(fd, static_cast<char*>(buffer) + got, bytes - got, position + static_cast<int64_t>(got));
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return static_cast<int64_t>(got);
}

bool WriteAll(int fd, const void* buffer, size_t bytes) {
  const char* p = static_cast<const char*>(buffer);
  while (bytes > 0) {
    const int64_t w = WriteSome(fd, p, bytes);
    if (w <= 0) return false;
    p += w;
    bytes -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace plat
