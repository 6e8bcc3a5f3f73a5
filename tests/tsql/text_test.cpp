// Literals of text, binary, GUID, timestamp and sql_variant values, the fallbacks of
// damaged values, and the quoting of names and strings.
#include <gtest/gtest.h>

#include "ValueTestUtil.h"
#include "model/SystemTables.h"
#include "platform/Platform.h"

using namespace vtest;
using namespace vtext;

namespace {

// Sets the code page on the type built for an xtype. The single-byte cases depend on it: bytes C4
// E0 become U+0414 U+0430 under 1251, and 82 A0 become U+3042 under 932. The UTF-16 cases take the
// default, because their bytes already are the units to write.
ValueType Text(int xtype, unsigned code_page = 1252) {
  ValueType t = Type(xtype);
  t.code_page = code_page;
  return t;
}

// One stored value with both of its renderings. Rows are brace-initialised by position, so a field
// added or moved here shifts the meaning of the tables below. The narrow text is empty wherever
// narrow_result is VR_NEEDS_WIDE or VR_UNKNOWN_TYPE.
struct TextCase {
  const char* what;
  ValueType type;
  Bytes bytes;
  int result;
  std::u16string wide;   // expected UTF-16 literal
  int narrow_result;
  std::string narrow;    // expected narrow literal
};

// Renders a row once and checks the two forms apart, because they may end differently: the
// Shift-JIS row is sound in UTF-16 but VR_NEEDS_WIDE in narrow text. The expectations do not stop
// the loop, so one run reports the failing rows together, and the trace names them.
void CheckCases(const std::vector<TextCase>& cases) {
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    Rendered r = Render(c.type, c.bytes);
    EXPECT_EQ(r.wide_result, c.result);
    // Compared as a bool so that a failure prints the literal as UTF-8 (code page 65001) instead
    // of a list of UTF-16 units.
    EXPECT_TRUE(r.wide == c.wide) << plat::WideToCodePage(r.wide, 65001);
    EXPECT_EQ(r.result, c.narrow_result);
    EXPECT_EQ(r.text, c.narrow);
  }
}

}  // namespace

// Client tools such as sqlcmd read a script line by line, even inside a string, so a line that
// looks like GO, :r, !!, exit or quit would be taken as a command. The expected literals break the
// string at the line end before it: "x\r\nGO\r\ny" becomes 'x' + CHAR(13) + CHAR(10) + 'GO...',
// which leaves GO behind a quote and not at a line start. The second CR LF stays inside the
// quotes, since "y" is no command. A variable opener $( is split between its two characters for
// the same reason.
TEST(SingleByteTextLiterals, EveryByteKept) {
  // These literals have no N prefix even in the UTF-16 form. Bytes above 0x7F stay as stored in
  // the narrow text for 1252 and 1251, while the double-byte page 932 asks for the wide form once
  // the text is not plain ASCII. Control characters 0 and 26 leave the quotes as CHAR(n), which
  // gives empty strings around a lone one: '' + CHAR(26) + ''.
  CheckCases({
      {"quote doubled", Text(XT_VARCHAR), Str("it's"), VR_SOUND, u"'it''s'", VR_SOUND, "'it''s'"},
      {"empty", Text(XT_VARCHAR), {}, VR_SOUND, u"''", VR_SOUND, "''"},
      {"trailing blanks, CR LF kept", Text(XT_CHAR), Str("ab \r\n  "), VR_SOUND, u"'ab \r\n  '", VR_SOUND,
       "'ab \r\n  '"},
      {"tab and e acute in code page 1252", Text(XT_TEXT), Str("a\tb\xE9"), VR_SOUND, u"'a\tb\u00e9'", VR_SOUND,
       "'a\tb\xE9'"},
      {"0x81, undefined in 1252, kept as U+0081", Text(XT_VARCHAR), Str("Z\x81rich"), VR_SOUND, u"'Z\u0081rich'",
       VR_SOUND, "'Z\x81rich'"},
      {"cyrillic code page 1251", Text(XT_VARCHAR, 1251), Str("\xC4\xE0"), VR_SOUND, u"'\u0414\u0430'", VR_SOUND,
       "'\xC4\xE0'"},
      {"Shift-JIS text only in UTF-16", Text(XT_VARCHAR, 932), Bytes{0x82, 0xA0, '\''}, VR_SOUND, u"'\u3042'''",
       VR_NEEDS_WIDE, ""},
      {"Shift-JIS ASCII text stays narrow", Text(XT_VARCHAR, 932), Str("ab"), VR_SOUND, u"'ab'", VR_SOUND, "'ab'"},
      {"NUL joined in as CHAR(0)", Text(XT_VARCHAR), Bytes{'a', 0, 'b'}, VR_SOUND, u"'a' + CHAR(0) + 'b'", VR_SOUND,
       "'a' + CHAR(0) + 'b'"},
      {"SUB joined in", Text(XT_VARCHAR), Bytes{0x1A}, VR_SOUND, u"'' + CHAR(26) + ''", VR_SOUND,
       "'' + CHAR(26) + ''"},
      {"a GO line cannot end the batch", Text(XT_VARCHAR), Str("x\r\nGO\r\ny"), VR_SOUND,
       u"'x' + CHAR(13) + CHAR(10) + 'GO\r\ny'", VR_SOUND, "'x' + CHAR(13) + CHAR(10) + 'GO\r\ny'"},
      {"indented go with a count", Text(XT_VARCHAR), Str("x\n  go 5"), VR_SOUND, u"'x' + CHAR(10) + '  go 5'",
       VR_SOUND, "'x' + CHAR(10) + '  go 5'"},
      {"GO at the very end", Text(XT_VARCHAR), Str("x\nGO"), VR_SOUND, u"'x' + CHAR(10) + 'GO'", VR_SOUND,
       "'x' + CHAR(10) + 'GO'"},
      {"tool commands", Text(XT_VARCHAR), Str("a\n:r x\n!!del\nexit(1)\rquit"), VR_SOUND,
       u"'a' + CHAR(10) + ':r x' + CHAR(10) + '!!del' + CHAR(10) + 'exit(1)' + CHAR(13) + 'quit'", VR_SOUND,
       "'a' + CHAR(10) + ':r x' + CHAR(10) + '!!del' + CHAR(10) + 'exit(1)' + CHAR(13) + 'quit'"},
      {"ordinary lines that start like a command", Text(XT_VARCHAR), Str("a\ngone\nEdgeham\n!x"), VR_SOUND,
       u"'a\ngone\nEdgeham\n!x'", VR_SOUND, "'a\ngone\nEdgeham\n!x'"},
      {"scripting variable opener split", Text(XT_VARCHAR), Str("$(x)"), VR_SOUND, u"'$' + '(x)'", VR_SOUND,
       "'$' + '(x)'"},
      {"an attempt to break out", Text(XT_VARCHAR), Str("'); DROP TABLE t; --"), VR_SOUND,
       u"'''); DROP TABLE t; --'", VR_SOUND, "'''); DROP TABLE t; --'"},
  });
}

// Here a non-ASCII unit is enough to need the wide form, and a joined literal repeats the N on its
// pieces. Units are not checked for pairing, so a lone D800 comes out as it went in. Three bytes
// cannot be whole UTF-16 units: that row is damaged and gets the fallback '', which has no N.
TEST(Utf16TextLiterals, ExactUnitsWithUnicodePrefix) {
  const std::u16string emoji = u"\U0001F600";  // a surrogate pair
  CheckCases({
      {"quote doubled, blanks kept", Text(XT_NVARCHAR), Utf16(u"a'b  "), VR_SOUND, u"N'a''b  '", VR_SOUND,
       "N'a''b  '"},
      {"empty", Text(XT_NCHAR), {}, VR_SOUND, u"N''", VR_SOUND, "N''"},
      {"accents need UTF-16", Text(XT_NVARCHAR), Utf16(u"M\u00fcnster"), VR_SOUND, u"N'M\u00fcnster'", VR_NEEDS_WIDE,
       ""},
      {"surrogate pair", Text(XT_NTEXT), Utf16(u"x" + emoji), VR_SOUND, u"N'x" + emoji + u"'", VR_NEEDS_WIDE, ""},
      {"lone surrogate kept as stored", Text(XT_NVARCHAR), Utf16(u"\xD800z"), VR_SOUND, u"N'\xD800z'", VR_NEEDS_WIDE,
       ""},
      {"NUL joined in as NCHAR(0)", Text(XT_NVARCHAR), Utf16(std::u16string(u"a\0b", 3)), VR_SOUND,
       u"N'a' + NCHAR(0) + N'b'", VR_SOUND, "N'a' + NCHAR(0) + N'b'"},
      {"GO line", Text(XT_NVARCHAR), Utf16(u"a\r\ngo"), VR_SOUND, u"N'a' + NCHAR(13) + NCHAR(10) + N'go'", VR_SOUND,
       "N'a' + NCHAR(13) + NCHAR(10) + N'go'"},
      {"odd byte count", Text(XT_NVARCHAR), Bytes{'a', 0, 'b'}, VR_DAMAGED, u"''", VR_DAMAGED, "''"},
  });
}

// Damage and an unknown type end differently: a GUID of 15 bytes still gets a literal, 0x0, so a
// statement around it stays complete, while type 240 writes nothing and leaves the choice to the
// caller. A timestamp is written as DEFAULT because the server generates that value and accepts no
// explicit one.
TEST(OtherLiterals, BinaryGuidTimestampUnknown) {
  Bytes guid;
  // Distinct bytes 0 to 15 show where each one lands. The first three groups are little-endian, so
  // 00 01 02 03 prints as 03020100 and 04 05 as 0504, while the last eight bytes print in stored
  // order.
  for (int i = 0; i < 16; ++i) guid.push_back(static_cast<uint8_t>(i));
  CheckCases({
      {"four zero bytes keep all their bytes", Type(XT_BINARY), Bytes(4, 0), VR_SOUND, u"0x00000000", VR_SOUND,
       "0x00000000"},
      {"varbinary lowercase hex", Type(XT_VARBINARY), Bytes{0xAB, 0x01, 0xFF}, VR_SOUND, u"0xab01ff", VR_SOUND,
       "0xab01ff"},
      {"empty varbinary", Type(XT_VARBINARY), {}, VR_SOUND, u"0x", VR_SOUND, "0x"},
      {"image", Type(XT_IMAGE), Bytes{0x15, 0x1C}, VR_SOUND, u"0x151c", VR_SOUND, "0x151c"},
      {"GUID in display order", Type(XT_UNIQUEIDENTIFIER), guid, VR_SOUND,
       u"'03020100-0504-0706-0809-0a0b0c0d0e0f'", VR_SOUND, "'03020100-0504-0706-0809-0a0b0c0d0e0f'"},
      {"GUID of 15 bytes", Type(XT_UNIQUEIDENTIFIER), Bytes(15, 1), VR_DAMAGED, u"0x0", VR_DAMAGED, "0x0"},
      {"timestamp", Type(XT_TIMESTAMP), Bytes(8, 1), VR_SOUND, u"DEFAULT", VR_SOUND, "DEFAULT"},
      {"unknown type writes nothing", Type(240), Bytes(8, 1), VR_UNKNOWN_TYPE, u"", VR_UNKNOWN_TYPE, ""},
  });
}

// A stored variant is a base type byte, a version byte 1, a header that depends on the type, then
// the value. For numeric the header is precision, scale and sign: 10, 2, 1 with magnitude 1234
// gives 12.34. The int, varchar, nvarchar and varbinary rows need no CAST because their bare
// literal already has that type; the others would change type on insert without it.
TEST(OtherLiterals, SqlVariantKeepsItsBaseType) {
  // Character types carry a two-byte maximum length and then these four collation bytes before the
  // text; binary types carry the length alone. The length counts bytes, so nchar with 4 is named
  // nchar(2).
  const Bytes collation = LE(0x00D00409, 4);
  // Time values follow their scale byte: 45296789 at scale 3 is 45296.789 seconds, or
  // 12:34:56.789. A datetime holds ticks of 1/300 second, so 999 gives 3.330. Damage inside the
  // variant turns the whole value into 0: magnitude 1000 does not fit precision 2, and three bytes
  // are no int.
  CheckCases({
      {"int", Type(XT_SQL_VARIANT), Cat({{56, 1}, LE(5, 4)}), VR_SOUND, u"5", VR_SOUND, "5"},
      {"negative int", Type(XT_SQL_VARIANT), Cat({{56, 1}, LE(0xFFFFFFFEu, 4)}), VR_SOUND, u"-2", VR_SOUND, "-2"},
      {"bigint", Type(XT_SQL_VARIANT), Cat({{127, 1}, LE(5, 8)}), VR_SOUND, u"CAST(5 AS bigint)", VR_SOUND,
       "CAST(5 AS bigint)"},
      {"numeric(10,2)", Type(XT_SQL_VARIANT), Cat({{108, 1, 10, 2, 1}, LE(1234, 4)}), VR_SOUND,
       u"CAST(12.34 AS numeric(10,2))", VR_SOUND, "CAST(12.34 AS numeric(10,2))"},
      {"datetime", Type(XT_SQL_VARIANT), Cat({{61, 1}, LE(999, 4), LE(0, 4)}), VR_SOUND,
       u"CAST('01/01/1900 00:00:03.330' AS datetime)", VR_SOUND, "CAST('01/01/1900 00:00:03.330' AS datetime)"},
      {"varchar doubles its quotes", Type(XT_SQL_VARIANT), Cat({{167, 1}, LE(30, 2), collation, Str("it's")}),
       VR_SOUND, u"'it''s'", VR_SOUND, "'it''s'"},
      {"char(10)", Type(XT_SQL_VARIANT), Cat({{175, 1}, LE(10, 2), collation, Str("ab")}), VR_SOUND,
       u"CAST('ab' AS char(10))", VR_SOUND, "CAST('ab' AS char(10))"},
      {"nvarchar", Type(XT_SQL_VARIANT), Cat({{231, 1}, LE(30, 2), collation, Utf16(u"\u00e9'")}), VR_SOUND,
       u"N'\u00e9'''", VR_NEEDS_WIDE, ""},
      {"varbinary", Type(XT_SQL_VARIANT), Cat({{165, 1}, LE(30, 2), {1, 2}}), VR_SOUND, u"0x0102", VR_SOUND,
       "0x0102"},
      {"time(3)", Type(XT_SQL_VARIANT), Cat({{41, 1, 3}, LE(45296789, 4)}), VR_SOUND,
       u"CAST('12:34:56.789' AS time(3))", VR_SOUND, "CAST('12:34:56.789' AS time(3))"},
      // Every other base type a sql_variant may hold is named in its CAST.
      {"tinyint", Type(XT_SQL_VARIANT), Cat({{48, 1}, {200}}), VR_SOUND, u"CAST(200 AS tinyint)", VR_SOUND,
       "CAST(200 AS tinyint)"},
      {"smallint", Type(XT_SQL_VARIANT), Cat({{52, 1}, LE(0xFFFE, 2)}), VR_SOUND, u"CAST(-2 AS smallint)", VR_SOUND,
       "CAST(-2 AS smallint)"},
      {"bit", Type(XT_SQL_VARIANT), Cat({{104, 1}, {1}}), VR_SOUND, u"CAST(1 AS bit)", VR_SOUND, "CAST(1 AS bit)"},
      {"real", Type(XT_SQL_VARIANT), Cat({{59, 1}, LE(0x3FC00000, 4)}), VR_SOUND, u"CAST(1.5 AS real)", VR_SOUND,
       "CAST(1.5 AS real)"},
      {"float", Type(XT_SQL_VARIANT), Cat({{62, 1}, LE(0x3FF8000000000000ull, 8)}), VR_SOUND, u"CAST(1.5 AS float)",
       VR_SOUND, "CAST(1.5 AS float)"},
      {"money", Type(XT_SQL_VARIANT), Cat({{60, 1}, LE(25000, 4), LE(0, 4)}), VR_SOUND, u"CAST(2.5 AS money)",
       VR_SOUND, "CAST(2.5 AS money)"},
      {"smallmoney", Type(XT_SQL_VARIANT), Cat({{122, 1}, LE(25000, 4)}), VR_SOUND, u"CAST(2.5 AS smallmoney)",
       VR_SOUND, "CAST(2.5 AS smallmoney)"},
      {"smalldatetime", Type(XT_SQL_VARIANT), Cat({{58, 1}, LE(0, 2), LE(0, 2)}), VR_SOUND,
       u"CAST('01/01/1900 00:00:00' AS smalldatetime)", VR_SOUND,
       "CAST('01/01/1900 00:00:00' AS smalldatetime)"},
      {"uniqueidentifier", Type(XT_SQL_VARIANT), Cat({{36, 1}, Bytes(16, 0)}), VR_SOUND,
       u"CAST('00000000-0000-0000-0000-000000000000' AS uniqueidentifier)", VR_SOUND,
       "CAST('00000000-0000-0000-0000-000000000000' AS uniqueidentifier)"},
      {"date", Type(XT_SQL_VARIANT), Cat({{40, 1}, LE(0, 3)}), VR_SOUND, u"CAST('0001-01-01' AS date)", VR_SOUND,
       "CAST('0001-01-01' AS date)"},
      {"decimal(5,1)", Type(XT_SQL_VARIANT), Cat({{106, 1, 5, 1, 1}, LE(125, 4)}), VR_SOUND,
       u"CAST(12.5 AS decimal(5,1))", VR_SOUND, "CAST(12.5 AS decimal(5,1))"},
      {"datetime2(0)", Type(XT_SQL_VARIANT), Cat({{42, 1, 0}, LE(0, 3), LE(0, 3)}), VR_SOUND,
       u"CAST('0001-01-01 00:00:00' AS datetime2(0))", VR_SOUND,
       "CAST('0001-01-01 00:00:00' AS datetime2(0))"},
      {"datetimeoffset(0)", Type(XT_SQL_VARIANT), Cat({{43, 1, 0}, LE(0, 3), LE(0, 3), LE(0, 2)}), VR_SOUND,
       u"CAST('0001-01-01 00:00:00 +00:00' AS datetimeoffset(0))", VR_SOUND,
       "CAST('0001-01-01 00:00:00 +00:00' AS datetimeoffset(0))"},
      {"binary(2)", Type(XT_SQL_VARIANT), Cat({{173, 1}, LE(2, 2), {1, 2}}), VR_SOUND, u"CAST(0x0102 AS binary(2))",
       VR_SOUND, "CAST(0x0102 AS binary(2))"},
      {"nchar(2)", Type(XT_SQL_VARIANT), Cat({{239, 1}, LE(4, 2), collation, Utf16(u"ab")}), VR_SOUND,
       u"CAST(N'ab' AS nchar(2))", VR_SOUND, "CAST(N'ab' AS nchar(2))"},
      // Types no sql_variant holds are damage, not values.
      {"text base type", Type(XT_SQL_VARIANT), Cat({{35, 1}, LE(5, 4)}), VR_DAMAGED, u"0", VR_DAMAGED, "0"},
      {"xml base type", Type(XT_SQL_VARIANT), Cat({{241, 1}, LE(5, 4)}), VR_DAMAGED, u"0", VR_DAMAGED, "0"},
      {"timestamp base type", Type(XT_SQL_VARIANT), Cat({{189, 1}, LE(5, 8)}), VR_DAMAGED, u"0", VR_DAMAGED, "0"},
      {"damaged inner int", Type(XT_SQL_VARIANT), Cat({{56, 1}, LE(5, 3)}), VR_DAMAGED, u"0", VR_DAMAGED, "0"},
      {"damaged inner numeric", Type(XT_SQL_VARIANT), Cat({{108, 1, 2, 0, 1}, LE(1000, 4)}), VR_DAMAGED, u"0",
       VR_DAMAGED, "0"},
      {"unknown base type", Type(XT_SQL_VARIANT), Cat({{240, 1}, LE(5, 4)}), VR_DAMAGED, u"0", VR_DAMAGED, "0"},
      {"one byte", Type(XT_SQL_VARIANT), Bytes{56}, VR_DAMAGED, u"0", VR_DAMAGED, "0"},
      {"text header cut short", Type(XT_SQL_VARIANT), Bytes{167, 1, 30, 0}, VR_DAMAGED, u"0", VR_DAMAGED, "0"},
  });
}

// The literal must be valid for the column type, since it stands in for a value that could not be
// read. Types without an entry of their own, shown by 240, get NULL. The table also fixes what the
// damaged rows above expect, such as '' for nvarchar and 0x0 for a GUID.
TEST(Fallbacks, FixedLiteralPerType) {
  struct {
    int xtype;
    const char* text;
  } cases[] = {
      {XT_IMAGE, "0x0"},   {XT_VARBINARY, "0x0"}, {XT_BINARY, "0x0"}, {XT_UNIQUEIDENTIFIER, "0x0"},
      {XT_TEXT, "''"},     {XT_VARCHAR, "''"},    {XT_CHAR, "''"},    {XT_NTEXT, "''"},
      {XT_NVARCHAR, "''"}, {XT_NCHAR, "''"},      {XT_TINYINT, "0"},  {XT_SMALLINT, "0"},
      {XT_INT, "0"},       {XT_REAL, "0"},        {XT_MONEY, "0"},    {XT_FLOAT, "0"},
      {XT_SQL_VARIANT, "0"}, {XT_DECIMAL, "0"},   {XT_NUMERIC, "0"},  {XT_SMALLMONEY, "0"},
      {XT_BIGINT, "0"},    {XT_SMALLDATETIME, "'1/1/2000 00:00:00'"}, {XT_DATETIME, "'1/1/2000 00:00:00'"},
      {XT_TIMESTAMP, "DEFAULT"}, {XT_BIT, "NULL"}, {XT_DATE, "NULL"}, {240, "NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xtype);
    // FallbackLiteral gives a C string, so EXPECT_STREQ is needed; EXPECT_EQ would compare
    // addresses.
    EXPECT_STREQ(FallbackLiteral(c.xtype), c.text);
    // The text "v=" already in the string shows that the append forms add to their target and do
    // not replace it.
    std::string s = "v=";
    AppendFallbackLiteral(s, c.xtype);
    EXPECT_EQ(s, std::string("v=") + c.text);
    std::u16string w = u"v=";
    AppendFallbackLiteral(w, c.xtype);
    EXPECT_EQ(w, u"v=" + Widen(c.text));
  }
}

// In a bracketed name just the closing bracket is doubled, so "]]" becomes an opening bracket and
// five closing ones, while "[" and the quote stay single. A name cannot be joined from pieces as a
// string can, so NUL, CR and LF turn into underscores there, and "x\r\nGO" becomes [x__GO]. A tab
// is kept in both forms.
TEST(Quoting, NamesAndStrings) {
  struct {
    // A std::string because one input holds a NUL: built from a plain C string it would stop after
    // "a". The expected texts hold no NUL, so pointers are enough for them.
    std::string in;
    const char* name;
    const char* str;
    const char* nstr;
  } cases[] = {
      {"Orders", "[Orders]", "'Orders'", "N'Orders'"},
      {"a]b", "[a]]b]", "'a]b'", "N'a]b'"},
      {"]]", "[]]]]]", "']]'", "N']]'"},
      {"[x", "[[x]", "'[x'", "N'[x'"},
      {"it's", "[it's]", "'it''s'", "N'it''s'"},
      {"", "[]", "''", "N''"},
      {std::string("a\0b", 3), "[a_b]", "'a' + CHAR(0) + 'b'", "N'a' + NCHAR(0) + N'b'"},
      {"x\r\nGO", "[x__GO]", "'x' + CHAR(13) + CHAR(10) + 'GO'", "N'x' + NCHAR(13) + NCHAR(10) + N'GO'"},
      {"tab\there", "[tab\there]", "'tab\there'", "N'tab\there'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuoteName(c.in), c.name);
    std::string n = "dbo.";
    AppendQuotedName(n, c.in);
    EXPECT_EQ(n, std::string("dbo.") + c.name);
    std::u16string wn = u"dbo.";
    AppendQuotedName(wn, Widen(c.in));
    // The UTF-16 overload must quote as the narrow one does, so both are checked against the same
    // column of the table.
    EXPECT_EQ(wn, u"dbo." + Widen(c.name));
    EXPECT_EQ(QuoteString(c.in), c.str);
    // The flag asks for the N prefix, which also changes the joined control characters from CHAR
    // to NCHAR.
    EXPECT_EQ(QuoteString(c.in, true), c.nstr);
    std::u16string ws;
    // The default differs between the forms: this UTF-16 append writes the N prefix unless told
    // not to, while QuoteString leaves it out unless asked.
    AppendQuotedString(ws, Widen(c.in));
    EXPECT_EQ(ws, Widen(c.nstr));
    // Needed because the next call appends; without it the first literal would still stand in
    // front.
    ws.clear();
    AppendQuotedString(ws, Widen(c.in), false);
    EXPECT_EQ(ws, Widen(c.str));
  }
  // A name in UTF-16 keeps characters outside any code page.
  std::u16string w;
  AppendQuotedName(w, u"\u65e5]");
  EXPECT_EQ(w, u"[\u65e5]]]");
}

// AppendHex writes two digits a byte and no 0x of its own, so the caller puts the prefix. Leading
// zeros stay: byte 00 gives "00".
TEST(Quoting, HexDigits) {
  const Bytes b{0x00, 0x9F, 0xAB};
  std::string s = "0x";
  AppendHex(s, b.data(), b.size());
  EXPECT_EQ(s, "0x009fab");
  s.clear();
  // The last argument switches to uppercase digits; lowercase is the default.
  AppendHex(s, b.data(), b.size(), true);
  EXPECT_EQ(s, "009FAB");
  std::u16string w;
  AppendHex(w, b.data(), b.size());
  EXPECT_EQ(w, u"009fab");
  // A null pointer is accepted with length 0 and adds nothing, which is how an empty value may
  // arrive.
  AppendHex(w, nullptr, 0);
  EXPECT_EQ(w, u"009fab");
}

// The numbers differ from field to field, so two fields swapped in the copy would show up.
TEST(ColumnInputs, TakenFromTheCatalogColumn) {
  Syscolumn c;
  c.xtype = XT_DECIMAL;
  c.length = 9;
  c.precision = 18;
  c.scale = 4;
  c.bitpos = 3;
  c.code_page = 1251;
  ValueType t = ValueTypeOf(c, FLAVOR_2005);
  EXPECT_EQ(t.xtype, XT_DECIMAL);
  EXPECT_EQ(t.length, 9);
  EXPECT_EQ(t.precision, 18);
  EXPECT_EQ(t.scale, 4);
  EXPECT_EQ(t.bitpos, 3);
  EXPECT_EQ(t.code_page, 1251u);
  // The flavor comes from the second argument, not from the column.
  EXPECT_EQ(t.flavor, FLAVOR_2005);
  c.code_page = -5;  // damaged catalog value: the ANSI code page
  // The target field is unsigned, so a plain copy of -5 would turn into a huge code page number; a
  // negative one must become 0 instead.
  EXPECT_EQ(ValueTypeOf(c, FLAVOR_70).code_page, 0u);
}
