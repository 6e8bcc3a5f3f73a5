// Day-count conversions of the stored date and time types.
#include "tsql/ValueText.h"

#include <cstdio>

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

// Smallest and largest day counts of datetime (1753-01-01, 9999-12-31), the ticks of
// one day, and the last day of the 2008 date types (9999-12-31 from 0001-01-01).
constexpr int64_t kDatetimeMinDays = -53690;
constexpr int64_t kDatetimeMaxDays = 2958463;
constexpr int64_t kTicksPerDay = 25920000;
constexpr int64_t kDate0001MaxDays = 3652058;
constexpr int64_t kSmallDatetimeMaxMinutes = 65536LL * 1440 - 1;  // 2079-06-06 23:59

constexpr int64_t kPow10[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// Little-endian reads; callers have checked the size.
inline uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
inline uint64_t UN(const uint8_t* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = n; i-- > 0;) v = (v << 8) | p[i];
  return v;
}
inline int32_t S32(const uint8_t* p) { return static_cast<int32_t>(static_cast<uint32_t>(UN(p, 4))); }

// Bytes of the time part of time, datetime2 and datetimeoffset for a scale 0..7.
inline size_t TimeBytes(int scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

// Time units of 10^-scale second since midnight into the clock fields.
void SetClock(TimeValue& v, int64_t units, int scale) {
  const int64_t secs = units / kPow10[scale];
  v.parts.hour = static_cast<int>(secs / 3600);
  v.parts.minute = static_cast<int>(secs / 60 % 60);
  v.parts.second = static_cast<int>(secs % 60);
  v.fraction = units % kPow10[scale];
  v.scale = scale;
  v.has_time = true;
}

void SetDate0001(TimeValue& v, int64_t days) {
  CivilFromDays0001(days, v.parts.year, v.parts.month, v.parts.day);
  v.has_date = true;
}

// The 2008 date and time types. Time units count from midnight in 10^-scale seconds;
// datetimeoffset stores UTC and a signed minute offset.
bool DecodeTimeTypes(const ValueType& t, const uint8_t* d, size_t n, TimeValue& v) {
  if (t.xtype == XT_DATE) {
    if (n != 3) return false;
    const int64_t days = static_cast<int64_t>(UN(d, 3));
    if (days > kDate0001MaxDays) return false;
    SetDate0001(v, days);
    return true;
  }
  if (t.scale < 0 || t.scale > 7) return false;
  const size_t tb = TimeBytes(t.scale);
  const size_t want = tb + (t.xtype == XT_TIME ? 0 : 3) + (t.xtype == XT_DATETIMEOFFSET ? 2 : 0);
  if (n != want) return false;
  const int64_t units_per_day = 86400 * kPow10[t.scale];
  int64_t units = static_cast<int64_t>(UN(d, tb));
  if (units >= units_per_day) return false;
  if (t.xtype == XT_TIME) {
    SetClock(v, units, t.scale);
    return true;
  }
  int64_t days = static_cast<int64_t>(UN(d + tb, 3));
  if (days > kDate0001MaxDays) return false;
  if (t.xtype == XT_DATETIMEOFFSET) {
    const int offset = static_cast<int16_t>(U16(d + tb + 3));
    if (offset < -840 || offset > 840) return false;
    // Shown as local time: UTC plus the offset.
    units += static_cast<int64_t>(offset) * 60 * kPow10[t.scale];
    if (units < 0) {
      units += units_per_day;
      --days;
    } else if (units >= units_per_day) {
      units -= units_per_day;
      ++days;
    }
    if (days < 0 || days > kDate0001MaxDays) return false;
    v.offset = offset;
    v.has_offset = true;
  }
  SetDate0001(v, days);
  SetClock(v, units, t.scale);
  return true;
}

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

bool DecodeTimeValue(const ValueType& t, const uint8_t* d, size_t n, TimeValue& v) {
  v = TimeValue();
  if (d == nullptr) return false;
  switch (t.xtype) {
    case XT_SMALLDATETIME: {
      if (n != 4) return false;
      // 6.5 keeps the days first; later servers the minutes.
      const int64_t days = t.flavor == FLAVOR_65 ? U16(d) : U16(d + 2);
      const int64_t minutes = t.flavor == FLAVOR_65 ? U16(d + 2) : U16(d);
      // Minutes past the day's end move the date on, but not past the type's last minute.
      if (days * 1440 + minutes > kSmallDatetimeMaxMinutes) return false;
      v.parts = DaysMinutesToDate(days, minutes);
      v.has_date = v.has_time = true;
      return true;
    }
    case XT_DATETIME: {
      if (n != 8) return false;
      const int64_t days = t.flavor == FLAVOR_65 ? S32(d) : S32(d + 4);
      const int64_t ticks = t.flavor == FLAVOR_65 ? S32(d + 4) : S32(d);
      if (days < kDatetimeMinDays || days > kDatetimeMaxDays || ticks < 0 || ticks >= kTicksPerDay)
        return false;
      v.parts = DaysTicksToDate(days, ticks);
      v.fraction = v.parts.millisecond;
      v.scale = 3;
      v.has_date = v.has_time = true;
      return true;
    }
    case XT_DATE: case XT_TIME: case XT_DATETIME2: case XT_DATETIMEOFFSET:
      if (!DecodeTimeTypes(t, d, n, v)) {
        v = TimeValue();
        return false;
      }
      return true;
    default:
      return false;
  }
}

// Every row has its dates, and the formatter costs more than the value.
void AppendPadded(std::string& s, int v, int width) {
  if (v < 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*i", width, v);
    s += buf;
    return;
  }
  char buf[12];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < 12);
  for (int k = n; k < width; ++k) s += '0';
  while (n > 0) s += buf[--n];
}

void AppendIsoDate(std::string& s, const DateParts& p) {
  AppendPadded(s, p.year, 4);
  s += '-';
  AppendPadded(s, p.month, 2);
  s += '-';
  AppendPadded(s, p.day, 2);
}

void AppendIsoTime(std::string& s, const TimeValue& v) {
  AppendPadded(s, v.parts.hour, 2);
  s += ':';
  AppendPadded(s, v.parts.minute, 2);
  s += ':';
  AppendPadded(s, v.parts.second, 2);
  if (v.scale > 0 && v.scale <= 7) {
    int64_t frac = v.fraction;
    char digits[8];
    for (int i = v.scale; i-- > 0; frac /= 10) digits[i] = static_cast<char>('0' + frac % 10);
    s += '.';
    s.append(digits, static_cast<size_t>(v.scale));
  }
}

void AppendOffset(std::string& s, int offset) {
  const int a = offset < 0 ? -offset : offset;
  s += offset < 0 ? '-' : '+';
  AppendPadded(s, a / 60, 2);
  s += ':';
  AppendPadded(s, a % 60, 2);
}

void AppendIsoTimeValue(std::string& s, const TimeValue& v, bool offset_apart) {
  if (v.has_date) AppendIsoDate(s, v.parts);
  if (v.has_date && v.has_time) s += ' ';
  if (v.has_time) AppendIsoTime(s, v);
  if (v.has_offset) {
    if (offset_apart) s += ' ';
    AppendOffset(s, v.offset);
  }
}

}  // namespace vtext
