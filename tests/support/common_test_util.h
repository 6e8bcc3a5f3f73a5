// Helpers of the common-layer tests: scratch folders, file contents, log lines.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Logger.h"

namespace cmn_test {

// A fresh folder below /tmp, removed with everything in it at the end of the test.
class Scratch {
 public:
  Scratch() {
    char tmpl[] = "/tmp/tlx_cmn_test_XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    path_ = made ? made : "";
  }
  ~Scratch() {
    if (!path_.empty()) {
      std::string cmd = "rm -rf '" + path_ + "'";
      if (std::system(cmd.c_str()) != 0) {
      }
    }
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadFile(const std::string& path, size_t from = 0) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  return from < all.size() ? all.substr(from) : std::string();
}

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}
inline bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
inline int64_t SizeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A clock the tests move by hand.
inline int64_t g_fake_now = 2000000000;
inline int64_t FakeClock() { return g_fake_now; }

// Captures what a logger writes from now on into a file of the scratch folder.
class LogCapture {
 public:
  LogCapture(Logger& log, const std::string& file) : log_(log), file_(file) {
    log_.MoveTo(file_.c_str());
    log_.SetClock(FakeClock);
    g_fake_now += 100;
    // Takes the stamp, so the lines that follow carry none (whatever the threshold).
    int threshold = log_.Threshold();
    log_.SetThreshold(LOG_ALL);
    log_.info("capture starts");
    log_.SetThreshold(threshold);
    Mark();
  }
  // What was written since the capture started (or since the last Mark); the lines the
  // logger still holds are flushed first.
  std::string Text() const {
    log_.Flush();
    return ReadFile(file_, offset_);
  }
  std::vector<std::string> TextLines() const { return Lines(Text()); }
  void Mark() {
    log_.Flush();
    offset_ = static_cast<size_t>(SizeOf(file_));
  }
  const std::string& file() const { return file_; }

 private:
  Logger& log_;
  std::string file_;
  size_t offset_ = 0;
};

}  // namespace cmn_test
