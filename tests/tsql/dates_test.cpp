// Literals of the date and time types and the day-count conversions.
#include <gtest/gtest.h>

#include <tuple>

#include "ValueTestUtil.h"

using namespace vtest;
using namespace vtext;

namespace {

// One row pairs a type and its raw storage bytes with the result code and text they must give. The
// type matters beyond its number: scale and flavor decide how many bytes are valid, in which order
// they are read and how the text looks.
struct LiteralCase {
  const char* what;
  ValueType type;
  Bytes bytes;
  int result;
  const char* text;
};

// Render yields the narrow and the UTF-16 form from the same bytes, and both must carry the same
// code and text. A damaged row is compared too, so the exact fallback is part of the contract.
// EXPECT lets the later rows run after a mismatch, and the trace tells which row it was.
void CheckCases(const std::vector<LiteralCase>& cases) {
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE(c.what);
    Rendered r = Render(c.type, c.bytes);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.wide_result, c.result);
    EXPECT_EQ(r.wide, Widen(c.text));
  }
}

// datetime as 7.0 and later store it: ticks, then days.
Bytes Datetime(int32_t days, int32_t ticks) {
  // The arguments run days, ticks, while the bytes run ticks, days. The casts keep the bit pattern
  // of negative counts, so -1 tick is stored as 0xFFFFFFFF. Rows for 6.5 can't use this helper, as
  // that format puts the days first; they join the halves themselves.
  return Cat({LE(static_cast<uint32_t>(ticks), 4), LE(static_cast<uint32_t>(days), 4)});
}
// smalldatetime as 7.0 and later store it: minutes, then days.
Bytes SmallDatetime(uint16_t days, uint16_t minutes) { return Cat({LE(minutes, 2), LE(days, 2)}); }

// Length and precision stay 0: the sound rows for these types must pass on scale and byte count
// alone.
ValueType Scaled(int xtype, int scale) { return Type(xtype, 0, 0, scale); }

// Time part of the 2008 types: `scale`-dependent width of 10^-scale second units.
Bytes TimeUnits(uint64_t units, int scale) { return LE(units, scale <= 2 ? 3 : scale <= 4 ? 4 : 5); }

// Shared by damaged datetime and smalldatetime values; the 2008 types fall back to NULL instead.
// It reads like an ordinary date, so only the VR_DAMAGED code tells it from real data.
const char* const kDtFallback = "'1/1/2000 00:00:00'";

}  // namespace

// A tick is 1/300 s, so milliseconds are ticks * 10 / 3, rounded: 1 tick is 3.33 and gives .003, 2
// ticks are 6.67 and give .007. Valid days run from -53690 to 2958463 and valid ticks from 0 to
// 25919999, one less than 24 * 3600 * 300. The rows sit on both sides of each limit. The text is
// day/month/year, as 29/02/2000 shows.
TEST(DatetimeLiterals, MillisecondsAndLimits) {
  const ValueType dt = Type(XT_DATETIME);
  // The length is spelled out only to reach the flavor argument after it. For datetime this flavor
  // must change nothing, unlike smalldatetime, where it drops the leading zeros of the date.
  const ValueType dt2005 = Type(XT_DATETIME, 8, 0, 0, FLAVOR_2005);
  const ValueType dt65 = Type(XT_DATETIME, 8, 0, 0, FLAVOR_65);
  CheckCases({
      {"day 0", dt, Datetime(0, 0), VR_SOUND, "'01/01/1900 00:00:00.000'"},
      {"999 ticks are 3.330 s", dt, Datetime(0, 999), VR_SOUND, "'01/01/1900 00:00:03.330'"},
      {"1 tick rounds to .003", dt, Datetime(0, 1), VR_SOUND, "'01/01/1900 00:00:00.003'"},
      {"2 ticks round to .007", dt, Datetime(0, 2), VR_SOUND, "'01/01/1900 00:00:00.007'"},
      {"first day", dt, Datetime(-53690, 0), VR_SOUND, "'01/01/1753 00:00:00.000'"},
      {"last moment", dt, Datetime(2958463, 25919999), VR_SOUND, "'31/12/9999 23:59:59.997'"},
      {"leap day 2000", dt, Datetime(36583, 300 * 3600 * 12), VR_SOUND, "'29/02/2000 12:00:00.000'"},
      {"Northwind order date", dt, Datetime(0x89B0, 0), VR_SOUND, "'04/07/1996 00:00:00.000'"},
      {"2005 reader writes the same", dt2005, Datetime(2958463, 25919999), VR_SOUND, "'31/12/9999 23:59:59.997'"},
      {"6.5: days first, no leading zeros", dt65, Cat({LE(0, 4), LE(999, 4)}), VR_SOUND, "'1/1/1900 00:00:03.330'"},
      {"day before the first", dt, Datetime(-53691, 0), VR_DAMAGED, kDtFallback},
      {"day after the last", dt, Datetime(2958464, 0), VR_DAMAGED, kDtFallback},
      {"a whole day of ticks", dt, Datetime(0, 25920000), VR_DAMAGED, kDtFallback},
      {"negative ticks", dt, Datetime(0, -1), VR_DAMAGED, kDtFallback},
      {"four bytes", dt, LE(0, 4), VR_DAMAGED, kDtFallback},
      {"no bytes", dt, {}, VR_DAMAGED, kDtFallback},
  });
}

// Unlike datetime ticks, minutes beyond a day are accepted and carried: 1441 on day 0 becomes
// 00:01 on day 1. The carry must stay within day 65535, so 1440 minutes on that day are damaged
// while 1439 are its last sound value.
TEST(SmallDatetimeLiterals, MinutesAndLimits) {
  const ValueType sdt = Type(XT_SMALLDATETIME);
  // Leading zeros go from day and month only; the time keeps its two-digit fields, as in '1/1/1900
  // 01:01:00'.
  const ValueType sdt2005 = Type(XT_SMALLDATETIME, 4, 0, 0, FLAVOR_2005);
  const ValueType sdt65 = Type(XT_SMALLDATETIME, 4, 0, 0, FLAVOR_65);
  CheckCases({
      {"first minute", sdt, SmallDatetime(0, 0), VR_SOUND, "'01/01/1900 00:00:00'"},
      {"last minute", sdt, SmallDatetime(65535, 1439), VR_SOUND, "'06/06/2079 23:59:00'"},
      {"1441 minutes move to the next day", sdt, SmallDatetime(0, 1441), VR_SOUND, "'02/01/1900 00:01:00'"},
      {"past the last minute", sdt, SmallDatetime(65535, 1440), VR_DAMAGED, kDtFallback},
      {"2005 reader: no leading zeros", sdt2005, SmallDatetime(0, 61), VR_SOUND, "'1/1/1900 01:01:00'"},
      {"6.5: days first", sdt65, Cat({LE(1, 2), LE(61, 2)}), VR_SOUND, "'2/1/1900 01:01:00'"},
      {"eight bytes", sdt, Datetime(0, 0), VR_DAMAGED, kDtFallback},
  });
}

// Widths must match exactly: three bytes for a date, and three, four or five for a time depending
// on scale. An offset value is stored in UTC and printed in local time: 72000000000 units of 10^-7
// s are 02:00, and -300 minutes turn that into 21:00 of the day before. The date limits hold for
// the local result, so 10:00 on the last day plus 840 minutes is damaged.
TEST(Date2008Literals, IsoTextForEveryScale) {
  const ValueType date = Type(XT_DATE);
  CheckCases({
      {"date first", date, LE(0, 3), VR_SOUND, "'0001-01-01'"},
      {"date last", date, LE(3652058, 3), VR_SOUND, "'9999-12-31'"},
      {"date 1900-01-01", date, LE(693595, 3), VR_SOUND, "'1900-01-01'"},
      {"date past the last", date, LE(3652059, 3), VR_DAMAGED, "NULL"},
      {"date of four bytes", date, LE(0, 4), VR_DAMAGED, "NULL"},
      {"time(0)", Scaled(XT_TIME, 0), TimeUnits(86399, 0), VR_SOUND, "'23:59:59'"},
      {"time(0) midnight", Scaled(XT_TIME, 0), TimeUnits(0, 0), VR_SOUND, "'00:00:00'"},
      {"time(7)", Scaled(XT_TIME, 7), TimeUnits(863999999999ull, 7), VR_SOUND, "'23:59:59.9999999'"},
      {"time(7) small fraction", Scaled(XT_TIME, 7), TimeUnits(10000001, 7), VR_SOUND, "'00:00:01.0000001'"},
      {"time(3)", Scaled(XT_TIME, 3), TimeUnits(45296789, 3), VR_SOUND, "'12:34:56.789'"},
      {"time(5)", Scaled(XT_TIME, 5), TimeUnits(100, 5), VR_SOUND, "'00:00:00.00100'"},
      {"time(2) in three bytes", Scaled(XT_TIME, 2), TimeUnits(8639999, 2), VR_SOUND, "'23:59:59.99'"},
      {"time(0) a whole day", Scaled(XT_TIME, 0), TimeUnits(86400, 0), VR_DAMAGED, "NULL"},
      {"time(7) in four bytes", Scaled(XT_TIME, 7), LE(0, 4), VR_DAMAGED, "NULL"},
      {"time with scale 8", Scaled(XT_TIME, 8), LE(0, 5), VR_DAMAGED, "NULL"},
      {"datetime2(7)", Scaled(XT_DATETIME2, 7), Cat({TimeUnits(452961234567ull, 7), LE(735331, 3)}), VR_SOUND,
       "'2014-04-09 12:34:56.1234567'"},
      {"datetime2(0) last", Scaled(XT_DATETIME2, 0), Cat({TimeUnits(86399, 0), LE(3652058, 3)}), VR_SOUND,
       "'9999-12-31 23:59:59'"},
      {"datetime2(3) short", Scaled(XT_DATETIME2, 3), Cat({TimeUnits(0, 3), LE(0, 2)}), VR_DAMAGED, "NULL"},
      {"datetimeoffset(7) -05:00 (stored in UTC)", Scaled(XT_DATETIMEOFFSET, 7),
       Cat({TimeUnits(72000000000ull, 7), LE(735332, 3), LE(static_cast<uint16_t>(-300), 2)}), VR_SOUND,
       "'2014-04-09 21:00:00.0000000 -05:00'"},
      {"datetimeoffset(0) +05:30", Scaled(XT_DATETIMEOFFSET, 0), Cat({TimeUnits(0, 0), LE(0, 3), LE(330, 2)}),
       VR_SOUND, "'0001-01-01 05:30:00 +05:30'"},
      {"datetimeoffset(3) -00:45 across a year", Scaled(XT_DATETIMEOFFSET, 3),
       Cat({TimeUnits(1000, 3), LE(693595, 3), LE(static_cast<uint16_t>(-45), 2)}), VR_SOUND,
       "'1899-12-31 23:15:01.000 -00:45'"},
      {"datetimeoffset before the first day", Scaled(XT_DATETIMEOFFSET, 0),
       Cat({TimeUnits(0, 0), LE(0, 3), LE(static_cast<uint16_t>(-1), 2)}), VR_DAMAGED, "NULL"},
      {"datetimeoffset after the last day", Scaled(XT_DATETIMEOFFSET, 0),
       Cat({TimeUnits(36000, 0), LE(3652058, 3), LE(840, 2)}), VR_DAMAGED, "NULL"},
      {"datetimeoffset offset beyond 14 hours", Scaled(XT_DATETIMEOFFSET, 0),
       Cat({TimeUnits(0, 0), LE(1000, 3), LE(841, 2)}), VR_DAMAGED, "NULL"},
  });
}

// Day 0 is 1900-01-01, and 1900 has no leap day, so day 59 is already March 1. Day -115860 is
// 1582-10-15 and the day before it is 1582-10-04: the ten dates between do not exist in this
// calendar.
TEST(DayCountConversions, CalendarSwitchAndRollover) {
  struct {
    int64_t days;
    int y, m, d;
  } cases[] = {
      {0, 1900, 1, 1},        {59, 1900, 3, 1},        {-1, 1899, 12, 31},     {36583, 2000, 2, 29},
      {-115860, 1582, 10, 15}, {-115861, 1582, 10, 4}, {-53690, 1753, 1, 1},  {2958463, 9999, 12, 31},
      {-693597, 1, 1, 1},  // Julian calendar before the switch: JDN 1721424
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    int y, m, d;
    DaysToDate(c.days, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
  // Damaged day counts far outside any calendar still give some date, no overflow.
  int y, m, d;
  // The resulting dates are not compared; the calls only have to return.
  DaysToDate(INT32_MIN, y, m, d);
  DaysToDate(INT32_MAX, y, m, d);

  // 1441 minutes are one day and one minute, so the carry has to reach the day field.
  DateParts p = DaysMinutesToDate(0, 1441);
  EXPECT_EQ(std::make_tuple(p.year, p.month, p.day, p.hour, p.minute), std::make_tuple(1900, 1, 2, 0, 1));
  p = DaysTicksToDate(0, 999);
  EXPECT_EQ(std::make_tuple(p.hour, p.minute, p.second, p.millisecond), std::make_tuple(0, 0, 3, 330));
  // Day 10 is the 11th, since the count starts at 0 on the 1st. The last tick of a day must round
  // to .997 without spilling into the next second.
  p = DaysTicksToDate(10, 25919999);
  EXPECT_EQ(std::make_tuple(p.day, p.hour, p.minute, p.second, p.millisecond), std::make_tuple(11, 23, 59, 59, 997));
  // A full day of ticks does not move the date; the hour is not wrapped.
  p = DaysTicksToDate(0, 25920000);
  // The conversion does no range check, so a caller that needs a real time of day must check the
  // ticks first. The literal for these same ticks is expected to be damaged.
  EXPECT_EQ(std::make_tuple(p.day, p.hour), std::make_tuple(1, 24));
}

// This count starts at 0001-01-01 and lies 693595 above the one based on 1900. Day 1154 is three
// years of 365 days plus 59, which is February 29 of year 4. Day 577725 gives 1582-10-05, a date
// DaysToDate skips, so the two conversions are not interchangeable.
TEST(DayCountConversions, ProlepticGregorianFrom0001) {
  struct {
    int64_t days;
    int y, m, d;
  } cases[] = {
      {0, 1, 1, 1}, {59, 1, 3, 1}, {1154, 4, 2, 29}, {693595, 1900, 1, 1}, {730119, 2000, 1, 1},
      {577725, 1582, 10, 5},  // no Julian switch in the 2008 types
      {3652058, 9999, 12, 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    int y, m, d;
    CivilFromDays0001(c.days, y, m, d);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(d, c.d);
  }
}

// The one decode behind the literal, the bulk-copy field and the exports: the same
// moment stored by different servers gives the same fields and the same ISO text.
TEST(TimeValueDecode, IsoTextOfEveryDateType) {
  // Rows that are not sound carry an empty iso, because nothing is formatted for them. In this
  // form the offset follows the time directly, while the SQL literal puts a space before it.
  const struct {
    const char* what;
    ValueType type;
    Bytes bytes;
    bool sound;
    const char* iso;
  } cases[] = {
      {"datetime 7.0", Type(XT_DATETIME), Datetime(0x89B0, 999), true, "1996-07-04 00:00:03.330"},
      {"datetime 6.5 days first", Type(XT_DATETIME, 8, 0, 0, FLAVOR_65), Cat({LE(0x89B0, 4), LE(999, 4)}),
       true, "1996-07-04 00:00:03.330"},
      {"datetime last moment", Type(XT_DATETIME), Datetime(2958463, 25919999), true, "9999-12-31 23:59:59.997"},
      {"datetime before 1753", Type(XT_DATETIME), Datetime(-53691, 0), false, ""},
      {"smalldatetime 2005", Type(XT_SMALLDATETIME, 4, 0, 0, FLAVOR_2005), SmallDatetime(1, 61), true,
       "1900-01-02 01:01:00"},
      {"smalldatetime 6.5 days first", Type(XT_SMALLDATETIME, 4, 0, 0, FLAVOR_65), Cat({LE(1, 2), LE(61, 2)}),
       true, "1900-01-02 01:01:00"},
      {"smalldatetime past its last minute", Type(XT_SMALLDATETIME), SmallDatetime(65535, 1440), false, ""},
      {"date", Type(XT_DATE), LE(693595, 3), true, "1900-01-01"},
      {"time(3)", Scaled(XT_TIME, 3), TimeUnits(45296789, 3), true, "12:34:56.789"},
      {"datetime2(0)", Scaled(XT_DATETIME2, 0), Cat({TimeUnits(86399, 0), LE(3652058, 3)}), true,
       "9999-12-31 23:59:59"},
      {"datetimeoffset local time, offset after it", Scaled(XT_DATETIMEOFFSET, 3),
       Cat({TimeUnits(1000, 3), LE(693595, 3), LE(static_cast<uint16_t>(-45), 2)}), true,
       "1899-12-31 23:15:01.000-00:45"},
      {"datetimeoffset beyond 14 hours", Scaled(XT_DATETIMEOFFSET, 0),
       Cat({TimeUnits(0, 0), LE(1000, 3), LE(841, 2)}), false, ""},
      {"time of the wrong width", Scaled(XT_TIME, 7), LE(0, 4), false, ""},
      {"not a date type", Type(XT_INT), LE(0, 4), false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TimeValue v;
    v.offset = 99;  // left over from an earlier value: must not survive the decode
    EXPECT_EQ(DecodeTimeValue(c.type, c.bytes.data(), c.bytes.size(), v), c.sound);
    std::string iso;
    // Formatting depends on a successful decode, so a refused value leaves iso empty and matches
    // the table.
    if (c.sound) AppendIsoTimeValue(iso, v);
    EXPECT_EQ(iso, c.iso);
    if (!c.sound) {
      // A refused value must leave no part marked as present and the offset back at 0. The 99 set
      // above makes a decode that returns early without resetting it show up here.
      EXPECT_FALSE(v.has_date || v.has_time || v.has_offset || v.offset != 0);
    }
  }
  TimeValue v;
  // Eight bytes is the right size for a datetime, so the null pointer alone has to cause the
  // refusal.
  EXPECT_FALSE(DecodeTimeValue(Type(XT_DATETIME), nullptr, 8, v));
}
