// Text of column values: the Transact-SQL literal of one stored value, the number and
// date conversions the value renderers share with the CREATE TABLE writers, and the
// quoting of names and strings for every script.
//
// Every byte handed in comes from a possibly damaged file: sizes are checked before any
// read, a value that cannot be what its type says is reported damaged and replaced by
// the type's fixed fallback literal, and nothing from the file can end a quoted string
// or name early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct Syscolumn;

namespace vtext {

// Result of rendering one value; the numbers are the renderers' result codes.
enum ValueResult : int {
  VR_SOUND = 0,
  VR_NEEDS_WIDE = 1,        // narrow output only: the text needs UTF-16, nothing written
  VR_UNKNOWN_TYPE = -10,    // no literal for this type, nothing written
  VR_DAMAGED = -11,         // the fallback literal of the type was written
};

// Stored-type ids (syscolumns.xtype).
enum TypeId : int {
  XT_IMAGE = 34, XT_TEXT = 35, XT_UNIQUEIDENTIFIER = 36,
  XT_DATE = 40, XT_TIME = 41, XT_DATETIME2 = 42, XT_DATETIMEOFFSET = 43,
  XT_TINYINT = 48, XT_SMALLINT = 52, XT_INT = 56, XT_SMALLDATETIME = 58, XT_REAL = 59,
  XT_MONEY = 60, XT_DATETIME = 61, XT_FLOAT = 62, XT_SQL_VARIANT = 98, XT_NTEXT = 99,
  XT_BIT = 104, XT_DECIMAL = 106, XT_NUMERIC = 108, XT_SMALLMONEY = 122, XT_BIGINT = 127,
  XT_VARBINARY = 165, XT_VARCHAR = 167, XT_BINARY = 173, XT_CHAR = 175, XT_TIMESTAMP = 189,
  XT_NVARCHAR = 231, XT_NCHAR = 239,
};

// Which server wrote the value: decides the byte order of a few 6.5 types and the few
// differences of date text between the readers.
enum Flavor : uint8_t {
  FLAVOR_70 = 0,     // 7.0 and 2000: dates "dd/mm/yyyy"
  FLAVOR_2005 = 1,   // 2005 and 2008: smalldatetime "d/m/yyyy"
  FLAVOR_65 = 2,     // 6.5: days before time in dates, money as high then low half,
                     // "d/m/yyyy" dates, decimals without zero fill, bit = nonzero byte
};

// What the renderer needs to know about a column.
struct ValueType {
  int xtype = 0;
  int length = 0;          // declared bytes; decimal/numeric values must have exactly this size
  int precision = 0;       // decimal/numeric: at most this many digits (0 = up to 38)
  int scale = 0;           // decimal/numeric digits after the point; time types: 0..7
  int bitpos = 0;          // bit: which bit of the byte holds the value
  unsigned code_page = 0;  // single-byte text; 0 = the ANSI code page
  Flavor flavor = FLAVOR_70;
};

// The rendering inputs of a catalog column.
ValueType ValueTypeOf(const Syscolumn& column, Flavor flavor);

// ---- Literals -----------------------------------------------------------------------
//
// Appends the literal of one stored value (data, size: the value's bytes; data may be
// null only when size is 0) and returns a ValueResult. The literal is complete SQL:
// numbers bare; dates and GUIDs quoted; binary values "0x" followed by lowercase hex
// (an empty value is "0x"); char/varchar/text '...'; nchar/nvarchar/ntext N'...';
// timestamp DEFAULT. Quotes inside strings are doubled, and characters a script
// cannot carry inside a quoted string (NUL, SUB, a line break before a line that the
// load tools would take as a command) are joined in as CHAR(n)/NCHAR(n).
//
// The UTF-16 form is exact for every type: single-byte text is converted with the
// column's code page, UTF-16 text is copied unit by unit. The narrow form keeps
// single-byte text as the column's bytes (the caller labels the line with the column's
// code page) when the text is ASCII or the code page has one byte per character, and
// writes UTF-16 text only when all of it is ASCII; otherwise it returns VR_NEEDS_WIDE,
// writes nothing, and the caller renders the value in UTF-16.
int AppendLiteral(std::u16string& out, const ValueType& type, const uint8_t* data, size_t size);
int AppendLiteral(std::string& out, const ValueType& type, const uint8_t* data, size_t size);

// The fixed literal that stands for a damaged value of a type ("0", "''", "0x0",
// "'1/1/2000 00:00:00'", "DEFAULT" or "NULL").
const char* FallbackLiteral(int xtype);
void AppendFallbackLiteral(std::string& out, int xtype);
void AppendFallbackLiteral(std::u16string& out, int xtype);

// A uniqueidentifier's 16 stored bytes as "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx"
// (lowercase, no quotes); the first three groups are stored little-endian.
void AppendGuidText(std::string& out, const uint8_t* data);

// Whether a code page has one byte per character (0: the ANSI code page). Text of other
// code pages is written in UTF-16 unless it is ASCII.
bool IsSingleByteCodePage(unsigned code_page);

// Two hex digits per byte, no prefix.
void AppendHex(std::string& out, const uint8_t* data, size_t size, bool upper = false);
void AppendHex(std::u16string& out, const uint8_t* data, size_t size, bool upper = false);

// ---- Number conversions ----------------------------------------------------------------

// Exact decimal text of a signed 64-bit value ("-" for negative values).
std::string Int64ToText(int64_t value);
void AppendInt64(std::string& out, int64_t value);

// Fixed-point text of a double with at most `decimals` digits after the point, rounded
// to nearest, trailing zeros and a trailing point removed ("0" for an empty result).
// The old fixed-decimals form; value literals use ShortestDoubleText instead.
std::string FloatToText(double value, int decimals);

// Shortest text that reads back to exactly the same value; false (nothing written) for
// NaN and infinities, which no column can hold. Long fixed forms are written with an
// exponent so that the server reads them as float.
bool AppendShortestDouble(std::string& out, double value);
// The same for a single-precision value, chosen so that it also survives the server's
// reading of the literal as a double and rounding that to single precision.
bool AppendShortestFloat(std::string& out, float value);

// Decimal storage (byte 0 the sign: 0 negative, otherwise positive; bytes 1..count-1 the
// magnitude, little-endian) as exact text with `scale` digits moved behind the point and
// trailing fraction zeros removed: {1, 12, 0, 0, 0} scale 0 gives "12", scale 3 "0.012".
// Fails (out untouched) when count is below 2 or above 256, or scale is outside 0..255.
bool DecimalToText(const uint8_t* bytes, size_t count, int scale, std::string& out);
// Exact digits of the magnitude alone ("0" for zero), appended to digits; false (nothing
// written) when count is below 2 or above 256.
bool DecimalDigits(const uint8_t* bytes, size_t count, std::string& digits);

// Exact money text: the stored integer in ten-thousandths, trailing zeros removed
// ("12.34", "100", "-922337203685477.5808").
void AppendMoney(std::string& out, int64_t ten_thousandths);

// ---- Date conversions -------------------------------------------------------------------

struct DateParts {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// Calendar date of a day count from 1900-01-01, Gregorian from 1582-10-15 on and Julian
// before it (such days come only from damaged values).
void DaysToDate(int64_t days_since_1900, int& year, int& month, int& day);
// smalldatetime: minutes since midnight; 1440 and more move the date forward.
DateParts DaysMinutesToDate(int64_t days_since_1900, int64_t minutes);
// datetime: ticks of 1/300 second since midnight; milliseconds rounded the way the
// server shows them (.000, .003, .007). The date takes the whole days only.
DateParts DaysTicksToDate(int64_t days_since_1900, int64_t ticks);
// date, datetime2, datetimeoffset: days since 0001-01-01, proleptic Gregorian.
void CivilFromDays0001(int64_t days, int& year, int& month, int& day);

// One stored date or time value (datetime, smalldatetime, date, time, datetime2,
// datetimeoffset) as calendar fields: the one decode behind the script literal, the
// bulk-copy field and the exports' value.
struct TimeValue {
  DateParts parts;          // datetimeoffset: local time (UTC plus the offset)
  int64_t fraction = 0;     // parts of a second in 10^-scale units (datetime: milliseconds)
  int scale = 0;            // digits of the fraction shown (datetime 3, smalldatetime 0)
  int offset = 0;           // datetimeoffset: minutes east of UTC
  bool has_date = false;
  bool has_time = false;
  bool has_offset = false;
};
// Decodes the value's bytes by the type (and the flavor's byte order); false when the
// size or any field is outside what the type can hold.
bool DecodeTimeValue(const ValueType& type, const uint8_t* data, size_t size, TimeValue& out);
// "yyyy-mm-dd", "hh:mm:ss" with "." and `scale` fraction digits, and the ISO 8601 form of
// a whole value: date, " ", time, and the offset ("+01:00") right after the time.
void AppendIsoDate(std::string& out, const DateParts& p);
void AppendIsoTime(std::string& out, const TimeValue& v);
// offset_apart puts a blank before the offset, as the script literal writes it.
void AppendIsoTimeValue(std::string& out, const TimeValue& v, bool offset_apart = false);
// "-hh:mm" or "+hh:mm".
void AppendOffset(std::string& out, int offset_minutes);
// v in decimal with at least `width` digits, zeros in front (printf's "%0*i").
void AppendPadded(std::string& out, int v, int width);

// ---- Quoting -----------------------------------------------------------------------------

// [name] with each "]" doubled; NUL, CR, LF and SUB, which no script line can carry
// inside a name, become "_". A narrow name is text of the ANSI code page and is quoted by
// character: the second byte of a double-byte character is never doubled, and a broken
// lead byte becomes "?".
std::string QuoteName(std::string_view name);
void AppendQuotedName(std::string& out, std::string_view name);
void AppendQuotedName(std::u16string& out, std::u16string_view name);

// 'text' (or N'text') with each "'" doubled and the characters a script cannot carry
// inside a quoted string joined in as CHAR(n) / NCHAR(n). Narrow text is text of the ANSI
// code page; a broken lead byte of a double-byte code page becomes "?".
std::string QuoteString(std::string_view text, bool unicode_prefix = false);
void AppendQuotedString(std::string& out, std::string_view text, bool unicode_prefix = false);
void AppendQuotedString(std::u16string& out, std::u16string_view text, bool unicode_prefix = true);

}  // namespace vtext
