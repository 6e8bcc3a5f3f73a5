/*
 * Builds a tag from a file's device, inode, size and modification time to the nanosecond, so that
 * replacing or rewriting the file normally changes it; a failed stat gives an empty string.
 */
#include <sys/stat.h>

#include "platform/PlatformText.h"

namespace plat::text {

std::string FileVersionTag(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::string();
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace plat::text
