// One-line description of a file of a set for the log.
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "support/Logger.h"
#include "recovery/MDFRecover.h"

namespace {

// The user's thousands separator; a comma when the locale names none.
std::string ThousandsSeparator() {
  std::string sep;
  locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (loc != static_cast<locale_t>(0)) {
    const char* s = ::nl_langinfo_l(THOUSEP, loc);
    if (s) sep = s;
    ::freelocale(loc);
  }
  return sep.empty() ? std::string(",") : sep;
}

}  // namespace

std::string GroupThousands(uint64_t value, const std::string& separator) {
  // Leading group "%d", inner groups "%03d".
  uint32_t groups[8];
  int n = 0;
  do {
    groups[n++] = static_cast<uint32_t>(value % 1000);
    value /= 1000;
  } while (value != 0 && n < 8);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%u", groups[n - 1]);
  std::string out = buf;
  for (int i = n - 2; i >= 0; --i) {
    std::snprintf(buf, sizeof buf, "%03u", groups[i]);
    out += separator;
    out += buf;
  }
  return out;
}

std::string FileInfo(const std::string& path) {
  Logger::Get().debugf("Trying to get file information for file %s", path.c_str());
  std::string text = path;
  if (!path.empty() && (path.back() == ':' || path.back() == '\\' || path.back() == '/')) return text;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return text;
  if (!(S_ISREG(st.st_mode) || (S_ISDIR(st.st_mode) && st.st_size != 0))) return text;
  // ctime form "Www Mmm dd hh:mm:ss yyyy": weekday, month and day; year; time of day.
  char when[64] = {};
  time_t t = st.st_mtime;
  struct tm tmv;
  if (::localtime_r(&t, &tmv)) {
    char day[16], year[8], clock[16];
    std::strftime(day, sizeof day, "%a %b %e", &tmv);
    std::strftime(year, sizeof year, "%Y", &tmv);
    std::strftime(clock, sizeof clock, "%H:%M:%S", &tmv);
    std::snprintf(when, sizeof when, "%10s %4s %8s", day, year, clock);
  }
  char line[1024];
  std::snprintf(line, sizeof line, "File %s, %s, %s byte(s)", path.c_str(), when,
                GroupThousands(static_cast<uint64_t>(st.st_size), ThousandsSeparator()).c_str());
  return line;
}
