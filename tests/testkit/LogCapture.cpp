#include "tests/testkit/LogCapture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/Logger.h"

namespace fixture {

LogCapture::LogCapture() {
  char name[] = "/tmp/tlx_log_XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd >= 0) ::close(fd);
  path_ = name;
  old_threshold_ = Logger::Get().Threshold();
  Logger::Get().MoveTo(path_.c_str());
  Logger::Get().SetThreshold(LOG_DEBUG);
}

LogCapture::~LogCapture() {
  Logger::Get().MoveTo("");
  Logger::Get().SetThreshold(old_threshold_);
  ::unlink(path_.c_str());
}

std::string LogCapture::Text() const {
  Logger::Get().Flush();  // lines still held by the logger
  std::ifstream f(path_, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool LogCapture::Has(const std::string& t) const { return Count(t) > 0; }

int LogCapture::Count(const std::string& t) const {
  std::stringstream ss(Text());
  std::string line;
  int n = 0;
  while (std::getline(ss, line))
    if (line.find(t) != std::string::npos) ++n;
  return n;
}

}  // namespace fixture
