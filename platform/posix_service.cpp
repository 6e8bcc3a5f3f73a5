// Whether the database server runs: on Linux the server is a process named "sqlservr", so
// the process table under /proc (or TLX_PROC_ROOT, for tests) is searched for one that is
// alive (not a zombie), by its command name and by the base name of its first argument.
// The answer is shaped like the service manager's steps so that callers log the same lines:
// the process table plays the manager, a matching process the opened service.
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/Platform.h"
#include "platform/PlatformText.h"

namespace plat {

namespace {

// Reads at most `limit` bytes of a small /proc file; false when it cannot be opened.
bool ReadSmall(const std::string& path, size_t limit, std::string& out) {
  out.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.resize(limit);
  size_t got = std::fread(out.data(), 1, limit, f);
  std::fclose(f);
  out.resize(got);
  return true;
}

bool IsServerName(std::string_view name) {
  return text::EqualsNoCase(name, "sqlservr") || text::EqualsNoCase(name, "sqlservr.exe");
}

bool IsServerProcess(const std::string& dir) {
  std::string s;
  // A zombie has ended; its state letter follows the command name in parentheses.
  if (ReadSmall(dir + "/stat", 1024, s)) {
    size_t close = s.rfind(')');
    if (close != std::string::npos && close + 2 < s.size() && s[close + 2] == 'Z') return false;
  }
  if (ReadSmall(dir + "/comm", 256, s)) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\0')) s.pop_back();
    if (IsServerName(s)) return true;
  }
  if (ReadSmall(dir + "/cmdline", 4096, s)) {
    std::string_view arg0(s.data(), std::min(s.find('\0'), s.size()));
    size_t slash = arg0.find_last_of("/\\");
    if (slash != std::string_view::npos) arg0.remove_prefix(slash + 1);
    if (IsServerName(arg0)) return true;
  }
  return false;
}

}  // namespace

ServiceQuery QueryDatabaseService() {
  ServiceQuery q;
  std::string root = HasEnv("TLX_PROC_ROOT") ? GetEnv("TLX_PROC_ROOT") : std::string("/proc");
  DIR* d = ::opendir(root.c_str());
  if (!d) {
    q.error = errno != 0 ? errno : ENOENT;
    return q;
  }
  q.manager_opened = true;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (*n == 0) continue;
    bool numeric = true;
    for (const char* c = n; *c; ++c)
      if (*c < '0' || *c > '9') numeric = false;
    if (!numeric) continue;
    if (IsServerProcess(JoinPath(root, n))) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  if (!found) {
    q.error = kErrorServiceDoesNotExist;
    return q;
  }
  q.service_opened = true;
  q.status_queried = true;
  q.running = true;
  return q;
}

}  // namespace plat
