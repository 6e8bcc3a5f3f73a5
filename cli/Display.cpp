#include "cli/Display.h"
#include "platform/Platform.h"


#include <cstring>

Display::Display(std::FILE* out) : out_(out), terminal_(plat::IsTerminal(out)) {}

void Display::ClearBar() {
  if (!bar_shown_) return;
  std::fputs("\r\x1b[K", out_);
  bar_shown_ = false;
}

void Display::Text(const char* text) {
  ClearBar();
  std::fprintf(out_, "%s\n", text ? text : "");
  std::fflush(out_);
}

void Display::Progress(int percent) {
  if (percent < 0) {  // a new file of the set, or the end of a run
    ClearBar();
    last_plain_ = -1;
    return;
  }
  if (percent > 100) percent = 100;
  if (terminal_) {
    constexpr int kWidth = 40;
    char bar[kWidth + 1];
    int filled = percent * kWidth / 100;
    std::memset(bar, '#', filled);
    std::memset(bar + filled, '.', kWidth - filled);
    bar[kWidth] = 0;
    std::fprintf(out_, "\r[%s] %3d%%", bar, percent);
    bar_shown_ = true;
  } else {
    // One line per tenth is enough for a log of the run.
    int tenth = percent / 10;
    if (tenth == last_plain_) return;
    last_plain_ = tenth;
    std::fprintf(out_, "%d%%\n", tenth * 10);
  }
  std::fflush(out_);
}

void Display::Finish() {
  if (bar_shown_) {
    std::fputc('\n', out_);
    bar_shown_ = false;
  }
  std::fflush(out_);
}
