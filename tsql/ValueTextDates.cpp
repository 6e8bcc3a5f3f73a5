// Day-count conversions of the stored date and time types.
#include "tsql/ValueText.h"

namespace vtext {

namespace {

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

// Julian day number of 1900-01-01 and of the first Gregorian day, 1582-10-15.
constexpr int64_t kJdn1900 = 2415021;
constexpr int64_t kJdnGregorian = 2299161;

}  // namespace

void DaysToDate(int64_t days_since_1900, int& year, int& month, int& day) {
  // Day counts from the file are 32-bit; keep the arithmetic far from overflow.
  if (days_since_1900 > (int64_t(1) << 40)) days_since_1900 = int64_t(1) << 40;
  if (days_since_1900 < -(int64_t(1) << 40)) days_since_1900 = -(int64_t(1) << 40);
  const int64_t j = kJdn1900 + days_since_1900;
  int64_t f = j + 1401;
  if (j >= kJdnGregorian) f += FloorDiv(FloorDiv(4 * j + 274277, 146097) * 3, 4) - 38;
  const int64_t e = 4 * f + 3;
  const int64_t g = FloorDiv(FloorMod(e, 1461), 4);
  const int64_t h = 5 * g + 2;
  const int64_t d = FloorDiv(FloorMod(h, 153), 5) + 1;
  const int64_t m = FloorMod(FloorDiv(h, 153) + 2, 12) + 1;
  const int64_t y = FloorDiv(e, 1461) - 4716 + FloorDiv(12 + 2 - m, 12);
  year = static_cast<int>(y);
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

DateParts DaysMinutesToDate(int64_t days_since_1900, int64_t minutes) {
  DateParts p;
  DaysToDate(days_since_1900 + FloorDiv(minutes, 1440), p.year, p.month, p.day);
  const int64_t rest = FloorMod(minutes, 1440);
  p.hour = static_cast<int>(rest / 60);
  p.minute = static_cast<int>(rest % 60);
  return p;
}

DateParts DaysTicksToDate(int64_t days_since_1900, int64_t ticks) {
  DateParts p;
  DaysToDate(days_since_1900, p.year, p.month, p.day);
  if (ticks > (int64_t(1) << 40)) ticks = int64_t(1) << 40;
  if (ticks < -(int64_t(1) << 40)) ticks = -(int64_t(1) << 40);
  // ticks * 10 / 3 rounded to nearest (never a half): 1 -> 3, 2 -> 7, 299 -> 997.
  const int64_t ms = FloorDiv(20 * ticks + 3, 6);
  p.hour = static_cast<int>(FloorDiv(ms, 3600000));
  int64_t rest = FloorMod(ms, 3600000);
  p.minute = static_cast<int>(rest / 60000);
  rest %= 60000;
  p.second = static_cast<int>(rest / 1000);
  p.millisecond = static_cast<int>(rest % 1000);
  return p;
}

void CivilFromDays0001(int64_t days, int& year, int& month, int& day) {
  if (days > (int64_t(1) << 40)) days = int64_t(1) << 40;
  if (days < -(int64_t(1) << 40)) days = -(int64_t(1) << 40);
  // Days from 0000-03-01, so that a year's leap day is its last day.
  const int64_t z = days + 306;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;                                  // [0, 146096]
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);           // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                // [0, 11]
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  year = static_cast<int>(y);
  month = static_cast<int>(m);
  day = static_cast<int>(d);
}

}  // namespace vtext
