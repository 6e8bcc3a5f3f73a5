// What the user sees while a file is recovered: the stage texts and a progress bar on a
// terminal, plain lines otherwise.
#pragma once

#include <cstdio>

class Display {
 public:
  explicit Display(std::FILE* out);
  void Text(const char* text);
  void Progress(int percent);
  // Ends a progress bar still on screen.
  void Finish();

 private:
  void ClearBar();
  std::FILE* out_;
  bool terminal_;
  bool bar_shown_ = false;
  int last_plain_ = -1;
};
