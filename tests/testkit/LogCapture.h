// Sends the library's log to a temporary file for the life of the object, so a test
// can look for the lines a step must write.
#pragma once

#include <string>

namespace fixture {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string Text() const;                                 // everything logged so far
  bool Has(const std::string& line_text) const;             // a line containing the text
  int Count(const std::string& line_text) const;            // lines containing the text
 private:
  std::string path_;
  int old_threshold_ = 0;
};

}  // namespace fixture
