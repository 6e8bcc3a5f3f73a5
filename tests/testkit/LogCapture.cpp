/*
 * Points the process-wide logger at a file of its own at debug level, and on destruction puts the
 * old threshold back and deletes the file. Has and Count read the whole file again through Text on
 * each call. Because the logger is shared, two captures must not overlap.
 */
#include "tests/testkit/LogCapture.h"
#include "platform/Platform.h"


#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/Logger.h"

namespace fixture {

LogCapture::LogCapture() {
  // A name of this process's own in the temporary folder.
  static int serial = 0;
  path_ = plat::JoinPath(plat::TempFolder(), "tlx_log_" + std::to_string(plat::ProcessId()) + "_" +
                                                 std::to_string(++serial) + ".log");
  plat::DeleteFileAt(path_);
  old_threshold_ = Logger::Get().Threshold();
  Logger::Get().MoveTo(path_.c_str());
  Logger::Get().SetThreshold(LOG_DEBUG);
}

LogCapture::~LogCapture() {
  // The logger leaves the file before it is deleted below.
  Logger::Get().MoveTo("");
  Logger::Get().SetThreshold(old_threshold_);
  plat::DeleteFileAt(path_);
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
  // Counts lines, not occurrences: a line holding the text twice adds 1.
  while (std::getline(ss, line))
    if (line.find(t) != std::string::npos) ++n;
  return n;
}

}  // namespace fixture
