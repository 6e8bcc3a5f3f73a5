// One-line description of a file of a set for the log.
#include <cstdio>

#include "support/Logger.h"
#include "recovery/MDFRecover.h"
#include "platform/Platform.h"

// Splits the value into base-1000 groups, lowest first, then prints them from the highest down:
// 1234567 with "," gives groups 567, 234, 1 and the text "1,234,567".
std::string GroupThousands(uint64_t value, const std::string& separator) {
  // Leading group "%d", inner groups "%03d".
  uint32_t groups[8];
  int n = 0;
  // The body runs once even for 0, which yields "0"; the largest 64-bit value has 20 digits and
  // fills seven groups.
  do {
    groups[n++] = static_cast<uint32_t>(value % 1000);
    value /= 1000;
  } while (value != 0 && n < 8);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%u", groups[n - 1]);
  std::string out = buf;
  // Groups below the leading one keep their zeros, so 1005 becomes "1,005" and not "1,5".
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
  // A path ending in a colon or slash comes back unchanged, without a stat.
  if (!path.empty() && (path.back() == ':' || path.back() == '\\' || path.back() == '/')) return text;
  plat::FileStat st;
  if (!plat::StatPath(path, st)) return text;
  if (!(st.is_file || (st.is_folder && st.size != 0))) return text;
  // ctime form "Www Mmm dd hh:mm:ss yyyy": weekday, month and day; year; time of day.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const plat::TimeParts tp = plat::LocalTimeOf(st.modified);
  char when[64] = {};
  // Weekday counts from 0 and month from 1; values outside the tables leave the time text empty.
  if (tp.weekday >= 0 && tp.weekday < 7 && tp.month >= 1 && tp.month <= 12) {
    char day[16], year[8], clock[16];
    std::snprintf(day, sizeof day, "%s %s %2d", kDays[tp.weekday], kMonths[tp.month - 1], tp.day);
    std::snprintf(year, sizeof year, "%d", tp.year);
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", tp.hour, tp.minute, tp.second);
    std::snprintf(when, sizeof when, "%10s %4s %8s", day, year, clock);
  }
  char line[1024];
  // The temporary string from GroupThousands lives until this statement ends, so its c_str() stays
  // valid for the call.
  std::snprintf(line, sizeof line, "File %s, %s, %s byte(s)", path.c_str(), when,
                GroupThousands(static_cast<uint64_t>(st.size), plat::ThousandsSeparator()).c_str());
  return line;
}
