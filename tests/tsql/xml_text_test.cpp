// Text of xml values: binary XML token streams built by hand from the published format,
// decoded into XML text; hostile streams fail with a reason and write nothing; the
// literal the scripts write; stale values of a real file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "tests/testkit/LogCapture.h"
#include "ValueTestUtil.h"
#include "model/SystemTables.h"
#include "platform/Platform.h"
#include "tsql/LocatedValue.h"
#include "tsql/XmlText.h"

using namespace vtest;
using namespace vtext;

namespace {

// A binary XML stream: header, then tokens.
class Bx {
 public:
  // The header is two signature bytes, a version byte and the text encoding in little-endian
  // order: B0 04 is 0x04B0, or 1200, the code page number of UTF-16. The failing headers further
  // down change these parts one at a time.
  Bx() : b_{0xDF, 0xFF, 0x01, 0xB0, 0x04} {}
  // Adds bytes as they stand, with no length and no check, so a test can also build streams that
  // break the format. The builder calls return the object, which lets a document be written as one
  // chain.
  Bx& Raw(const Bytes& x) {
    b_.insert(b_.end(), x.begin(), x.end());
    return *this;
  }
  Bx& Byte(uint8_t v) {
    b_.push_back(v);
    return *this;
  }
  // Seven bits a byte, low groups first, high bit set while more follow.
  Bx& Count(uint64_t v) {
    // The loop body runs at least once, so 0 still takes one byte, 00. For 200 the low seven bits
    // are 0x48 with more to follow, giving C8, and the rest gives 01.
    do {
      uint8_t x = v & 0x7F;
      v >>= 7;
      if (v != 0) x |= 0x80;
      b_.push_back(x);
    } while (v != 0);
    return *this;
  }
  // The count is in UTF-16 units, not bytes: "hi" is written as 02 68 00 69 00, and a surrogate
  // pair counts as two.
  Bx& Units(const std::u16string& s) { return Count(s.size()).Raw(Utf16(s)); }
  // Defines a name for later use. Names carry no number in the stream: they are numbered from 1 in
  // the order they appear, so inserting one in a test shifts the numbers of those after it.
  Bx& Name(const std::u16string& s) { return Byte(0xF0).Units(s); }
  // Joins three name numbers, where 0 stands for none. Qualified names have a numbering of their
  // own, also from 1, and it is this number that Elem, Attr and the QName value token 0x8C refer
  // to.
  Bx& QName(uint32_t ns, uint32_t prefix, uint32_t local) { return Byte(0xEF).Count(ns).Count(prefix).Count(local); }
  Bx& Elem(uint32_t q) { return Byte(0xF8).Count(q); }
  // Closes the innermost open element. It may also follow an attribute directly, as in the
  // xml:space case, where no EndAttrs was written.
  Bx& End() { return Byte(0xF7); }
  // Opens an attribute whose value is made of the text and typed tokens after it, joined: Text "v"
  // then Text "w" gives "vw".
  Bx& Attr(uint32_t q) { return Byte(0xF6).Count(q); }
  Bx& EndAttrs() { return Byte(0xF5); }
  Bx& Text(const std::u16string& s) { return Byte(0x11).Units(s); }
  Bx& Comment(const std::u16string& s) { return Byte(0xF3).Units(s); }
  // The target is a plain name number, not a qualified name as for elements and attributes.
  Bx& Pi(uint32_t name, const std::u16string& s) { return Byte(0xF4).Count(name).Units(s); }
  Bx& CData(const std::u16string& s) { return Byte(0xF2).Units(s); }
  // The caller supplies the value's own length byte where the token has one: varbinary "abcd" is
  // passed as 4 followed by four bytes, while an int is just its four bytes.
  Bx& Typed(uint8_t token, const Bytes& x) { return Byte(token).Raw(x); }
  // Name 1 "a" and qualified name 1 = a (no prefix, no namespace).
  Bx& DefA() { return Name(u"a").QName(0, 0, 1); }
  Bytes bytes() const { return b_; }

 private:
  Bytes b_;
};

// The outcome of one decode. The failure is meaningful when ok is false, and its offset is a byte
// position in the value.
struct Decoded {
  bool ok = false;
  std::u16string text;
  XmlFailure failure;
};

// Runs the decoder behind some existing text, so each test that uses it also checks that the text
// survives. With the four characters removed again, an empty result after a failure proves that no
// partial XML was left behind.
Decoded Decode(const Bytes& b) {
  Decoded d;
  d.text = u"kept";  // text before the value stays, failure or not
  d.ok = AppendXmlText(d.text, b.data(), b.size(), d.failure);
  EXPECT_EQ(d.text.substr(0, 4), u"kept");
  d.text.erase(0, 4);
  return d;
}

// Used for comparisons and messages, because a UTF-8 string is readable in the test output.
std::string Utf8(const std::u16string& s) { return plat::WideToCodePage(s, 65001); }

struct GoodCase {
  const char* what;
  Bytes bytes;
  std::u16string text;
};

// The typed value of element <a>: token and bytes.
Bytes TypedA(uint8_t token, const Bytes& value) { return Bx().DefA().Elem(1).Typed(token, value).End().bytes(); }

// The leading 7 is the length of what follows: precision, scale, sign and a four-byte magnitude,
// which must therefore stay below 2^32. Sign 1 is positive and 0 negative, so (10, 4, 0, 1234500)
// means -123.4500. The 16-byte decimals in the tables are built by hand with length 19.
Bytes Decimal(uint8_t precision, uint8_t scale, uint8_t sign, uint64_t magnitude) {
  return Cat({{7, precision, scale, sign}, LE(magnitude, 4)});
}

// The output must parse back to the same content. A parser turns CR into LF, and tabs and line
// ends in attributes into blanks, so these are written as references. CDATA has no references: one
// holding CR is written as escaped text instead, and "]]>" is divided over two sections. A run of
// text and CDATA counts as one text node, so a blank beside "x" stays plain, while the same blank
// alone between tags becomes &#x20;.
TEST(XmlText, DecodesStructureAndEscapesText) {
  const std::u16string long_name(200, u'n');  // a count of two bytes
  // Follow the numbers through the prefixed case: names 2, 3 and 1 make qualified name 1, p:a, and
  // names 4 and 3 make number 2, xmlns:p. The declaration arrives after the element token that
  // uses its prefix, so whether the prefix is bound can be judged only once the start tag is
  // complete.
  const std::vector<GoodCase> cases = {
      {"empty value", {}, u""},
      {"header only", Bx().bytes(), u""},
      {"element with text", Bx().DefA().Elem(1).Text(u"hi").End().bytes(), u"<a>hi</a>"},
      {"empty element", Bx().DefA().Elem(1).End().bytes(), u"<a/>"},
      {"nested elements and fragments",
       Bx().DefA().Name(u"b").QName(0, 0, 2).Elem(1).Elem(2).End().Text(u"x").Elem(2).Text(u"y").End().End()
           .Text(u" tail").Elem(2).End().bytes(),
       u"<a><b/>x<b>y</b></a> tail<b/>"},
      {"attributes",
       Bx().DefA().Name(u"x").QName(0, 0, 2).Name(u"y").QName(0, 0, 3).Elem(1).Attr(2).Text(u"1").Attr(3)
           .Text(u"v").Text(u"w").EndAttrs().Text(u"t").End().bytes(),
       u"<a x=\"1\" y=\"vw\">t</a>"},
      {"text escaped",
       Bx().DefA().Elem(1).Text(u"a<b&c>d\"e' ]]> \t\n\r.").End().bytes(),
       u"<a>a&lt;b&amp;c&gt;d\"e' ]]&gt; \t\n&#xD;.</a>"},
      {"attribute value escaped",
       Bx().DefA().Elem(1).Attr(1).Text(u"q\"<&>'\t\n\r").EndAttrs().End().bytes(),
       u"<a a=\"q&quot;&lt;&amp;&gt;'&#x9;&#xA;&#xD;\"/>"},
      {"default namespace, kept as prefix xmlns with an empty local name",
       Bx().Name(u"a").Name(u"urn:x").QName(2, 0, 1).Name(u"xmlns").QName(0, 3, 0).Elem(1).Attr(2)
           .Text(u"urn:x").EndAttrs().End().bytes(),
       u"<a xmlns=\"urn:x\"/>"},
      {"prefixed names and their declaration",
       Bx().Name(u"a").Name(u"urn:p").Name(u"p").QName(2, 3, 1).Name(u"xmlns").QName(0, 4, 3)
           .Name(u"at").QName(2, 3, 5).Name(u"b").QName(2, 3, 6).Elem(1).Attr(2).Text(u"urn:p").Attr(3)
           .Text(u"1").EndAttrs().Elem(4).End().End().bytes(),
       u"<p:a xmlns:p=\"urn:p\" p:at=\"1\"><p:b/></p:a>"},
      {"xml prefix needs no declaration",
       Bx().DefA().Name(u"http://www.w3.org/XML/1998/namespace").Name(u"xml").Name(u"space")
           .QName(2, 3, 4).Elem(1).Attr(2).Text(u"preserve").End().bytes(),
       u"<a xml:space=\"preserve\"/>"},
      {"comment, processing instruction, CDATA",
       Bx().DefA().Name(u"pi").Elem(1).Comment(u" c - x ").Pi(2, u"do it").Pi(2, u"").CData(u"1<2]]>3")
           .Byte(0xF1).End().bytes(),
       u"<a><!-- c - x --><?pi do it?><?pi?><![CDATA[1<2]]]]><![CDATA[>3]]></a>"},
      {"CDATA holding a CR is written as escaped text",
       Bx().DefA().Elem(1).CData(u"x\r\n<").End().bytes(), u"<a>x&#xD;\n&lt;</a>"},
      {"XML declaration without the source's encoding",
       Bx().Byte(0xFE).Units(u"1.0").Byte(0xFD).Units(u"utf-8").Byte(1).DefA().Elem(1).End().bytes(),
       u"<?xml version=\"1.0\" standalone=\"yes\"?><a/>"},
      {"XML declaration, standalone no",
       Bx().Byte(0xFE).Units(u"1.0").Byte(2).DefA().Elem(1).End().bytes(),
       u"<?xml version=\"1.0\" standalone=\"no\"?><a/>"},
      {"name flush renumbers the tables",
       Bx().DefA().Elem(1).Byte(0xE9).Name(u"b").QName(0, 0, 1).Elem(1).End().End().bytes(),
       u"<a><b/></a>"},
      // The server drops text nodes of white space only when it parses XML text, but keeps
      // them written as references.
      {"white-space-only text nodes as references",
       Bx().DefA().Text(u" ").Elem(1).Text(u" ").Elem(1).End().Text(u"\n").Text(u"\t").Comment(u"c").Text(u"\r")
           .End().bytes(),
       u"&#x20;<a>&#x20;<a/>&#xA;&#x9;<!--c-->&#xD;</a>"},
      {"white space joined to other text stays as it is",
       Bx().DefA().Elem(1).Text(u" ").CData(u"x").Text(u"\n").Elem(1).Text(u" ").Typed(0x02, LE(1, 4)).End().End()
           .bytes(),
       u"<a> <![CDATA[x]]>\n<a> 1</a></a>"},
      {"white-space-only CDATA", Bx().DefA().Elem(1).CData(u" \n").End().bytes(), u"<a>&#x20;&#xA;</a>"},
      {"extension data skipped", Bx().Raw({0xEA, 0x05, 0, 0x2A, 0, 1, 0}).DefA().Elem(1).End().bytes(), u"<a/>"},
      {"long name, two-byte count", Bx().Name(long_name).QName(0, 0, 1).Elem(1).End().bytes(),
       u"<" + long_name + u"/>"},
      {"non-ASCII names and text, surrogate pair",
       Bx().Name(u"\u00e9t\u00e9").QName(0, 0, 1).Elem(1).Text(u"\u20ac \U0001F600").End().bytes(),
       u"<\u00e9t\u00e9>\u20ac \U0001F600</\u00e9t\u00e9>"},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = Decode(c.bytes);
    // Ends the test at the first row that does not decode, since its text would mean nothing. The
    // reason is checked for null because streaming a null C string is undefined.
    ASSERT_TRUE(d.ok) << (d.failure.reason ? d.failure.reason : "") << " at " << d.failure.offset;
    EXPECT_EQ(Utf8(d.text), Utf8(c.text));
  }
}

// The token decides the form, not just the bytes. Under 0x07 a byte is unsigned, so C8 is 200,
// while under 0x88 it is signed, so FF is -1. A bit is written as 1 but xs:boolean as a word, and
// magnitude 1234500 at scale 4 is 123.45 as xs:decimal but keeps its zeros as a decimal.
TEST(XmlText, TypedValuesInTheirSchemaForms) {
  // The xs:date row packs its parts into one number: year + 9999 times 372 (12 months of 31 days),
  // plus 31 for February and 2 for the third day, then times 1740 plus 840 for UTC, shifted by two
  // bits with 1 in the low ones. The varchar length 6 covers four code page bytes and two of text.
  const std::vector<GoodCase> cases = {
      {"tinyint", TypedA(0x07, {200}), u"<a>200</a>"},
      {"xs:byte", TypedA(0x88, {0xFF}), u"<a>-1</a>"},
      {"smallint", TypedA(0x01, LE(0x8000, 2)), u"<a>-32768</a>"},
      {"xs:unsignedShort", TypedA(0x89, LE(0xFFFF, 2)), u"<a>65535</a>"},
      {"int", TypedA(0x02, LE(0xFFFFFFFE, 4)), u"<a>-2</a>"},
      {"xs:unsignedInt", TypedA(0x8A, LE(0xFFFFFFFF, 4)), u"<a>4294967295</a>"},
      {"bigint", TypedA(0x08, LE(0x8000000000000000ULL, 8)), u"<a>-9223372036854775808</a>"},
      {"xs:unsignedLong", TypedA(0x8B, LE(~0ULL, 8)), u"<a>18446744073709551615</a>"},
      {"bit", TypedA(0x06, {1}), u"<a>1</a>"},
      {"xs:boolean", TypedA(0x86, {0}), u"<a>false</a>"},
      {"real", TypedA(0x03, OfFloat(0.1f)), u"<a>0.1</a>"},
      {"float", TypedA(0x04, OfDouble(-2.5e300)), u"<a>-2.5e+300</a>"},
      {"float infinity", TypedA(0x04, OfDouble(-1.0 / 0.0)), u"<a>-INF</a>"},
      {"money", TypedA(0x05, LE(static_cast<uint64_t>(-123456), 8)), u"<a>-12.3456</a>"},
      {"smallmoney", TypedA(0x14, LE(1234500, 4)), u"<a>123.45</a>"},
      {"xs:decimal, trailing zeros dropped", TypedA(0x87, Decimal(10, 4, 1, 1234500)), u"<a>123.45</a>"},
      {"decimal keeps its scale", TypedA(0x0A, Decimal(10, 4, 0, 1234500)), u"<a>-123.4500</a>"},
      {"decimal below one", TypedA(0x0B, Decimal(5, 4, 1, 5)), u"<a>0.0005</a>"},
      {"decimal of 16 bytes",
       TypedA(0x87, Cat({{19, 38, 10, 1}, LE(0x178c31e5bdULL, 8), LE(0, 8)})), u"<a>10.1136328125</a>"},
      {"uniqueidentifier",
       TypedA(0x09, {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}),
       u"<a>00112233-4455-6677-8899-aabbccddeeff</a>"},
      {"varbinary as base64", TypedA(0x0F, {4, 'a', 'b', 'c', 'd'}), u"<a>YWJjZA==</a>"},
      {"xs:base64Binary", TypedA(0x85, {2, 0xFB, 0xFF}), u"<a>+/8=</a>"},
      {"xs:hexBinary", TypedA(0x84, {3, 0x00, 0xAB, 0x7F}), u"<a>00AB7F</a>"},
      {"varchar in its code page", TypedA(0x10, Cat({{6}, LE(1252, 4), {'<', 0xE9}})), u"<a>&lt;\u00e9</a>"},
      {"xs:date in UTC",
       TypedA(0x83, LE(((((2003 + 9999) * 372ULL + 1 * 31 + 2) * 1740 + 840) << 2) | 1, 8)), u"<a>2003-02-03Z</a>"},
      {"typed attribute value",
       Bx().DefA().Elem(1).Attr(1).Typed(0x02, LE(7, 4)).EndAttrs().End().bytes(), u"<a a=\"7\"/>"},
      {"xs:QName", Bx().DefA().Name(u"urn:q").Name(u"q").QName(2, 3, 1).Name(u"xmlns").QName(0, 4, 3)
                       .Elem(1).Attr(3).Text(u"urn:q").EndAttrs().Typed(0x8C, {2}).End().bytes(),
       u"<a xmlns:q=\"urn:q\">q:a</a>"},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = Decode(c.bytes);
    ASSERT_TRUE(d.ok) << (d.failure.reason ? d.failure.reason : "") << " at " << d.failure.offset;
    EXPECT_EQ(Utf8(d.text), Utf8(c.text));
  }
}

// Matching just the start of the reason lets a row pin the cause without fixing the whole message.
struct BadCase {
  const char* what;
  Bytes bytes;
  const char* reason;  // the start of the failure's reason
};

// Opens the given number of elements inside each other and closes them again, so the stream is
// well formed and depth is the sole thing that can make it fail.
Bytes Nested(size_t depth) {
  Bx b;
  b.DefA();
  for (size_t i = 0; i < depth; ++i) b.Elem(1);
  for (size_t i = 0; i < depth; ++i) b.End();
  return b.bytes();
}

TEST(XmlText, HostileStreamsFailWithAReasonAndWriteNothing) {
  // A name of 30000 characters written as 3-byte elements over and over.
  Bx bomb;
  bomb.Name(std::u16string(30000, u'n')).QName(0, 0, 1);
  // An element here costs three bytes, F8 01 F7, but writes 30003 characters. The stream is about
  // 63000 bytes and would give some 30 million characters, so a limit tied to the input size has
  // to stop it.
  for (int i = 0; i < 1000; ++i) bomb.Elem(1).End();
  // The same name as a qualified-name value, over and over inside one attribute.
  Bx attr_bomb;
  attr_bomb.Name(std::u16string(30000, u'n')).QName(0, 0, 1).Elem(1).Attr(1);
  // Two bytes a turn, each giving 30000 characters. The output grows inside a single attribute
  // value, so a limit checked just between elements would come too late.
  for (int i = 0; i < 1000; ++i) attr_bomb.Typed(0x8C, {1});
  attr_bomb.EndAttrs().End();
  // Rows are grouped by the rule they break: header, lengths, references, structure, depth, names,
  // characters, namespaces and typed values. XML is stricter than a plain nvarchar literal, where
  // a lone surrogate or NUL is kept. In the out-of-scope row the first p:a declares its prefix and
  // closes, so its sibling p:a finds none. Sixteen bytes of FF make a number of 39 digits, one
  // more than a decimal may have.
  const std::vector<BadCase> cases = {
      {"no header", {0x3C, 0x00, 0x61, 0x00}, "no binary XML header"},
      {"short header", {0xDF, 0xFF, 0x01}, "no binary XML header"},
      {"unknown version", {0xDF, 0xFF, 0x03, 0xB0, 0x04}, "a binary XML version"},
      {"other encoding", {0xDF, 0xFF, 0x01, 0xE9, 0xFD}, "a text encoding"},
      {"name longer than the value", Bx().Byte(0xF0).Count(5).Raw(Utf16(u"ab")).bytes(), "a text length runs past"},
      {"text longer than the value", Bx().DefA().Elem(1).Byte(0x11).Count(1000).bytes(), "a text length runs past"},
      {"count cut off", Bx().Byte(0xF0).Byte(0x85).bytes(), "the value ends inside a length"},
      {"count longer than its form", Bx().Byte(0xEA).Raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}).bytes(),
       "a length longer"},
      {"extension longer than the value", Bx().Raw({0xEA, 0x7F, 0, 0}).bytes(), "a length runs past"},
      {"qualified name of an undefined name", Bx().Name(u"a").QName(0, 0, 2).bytes(), "a reference to a name never"},
      {"element of an undefined qualified name", Bx().DefA().Elem(2).End().bytes(),
       "a reference to a qualified name never"},
      {"qualified name 0", Bx().DefA().Elem(0).End().bytes(), "a reference to a qualified name never"},
      {"names gone after a flush", Bx().DefA().Byte(0xE9).Elem(1).End().bytes(),
       "a reference to a qualified name never"},
      {"element end without a start", Bx().DefA().Elem(1).End().End().bytes(), "an element end without"},
      {"value ends inside an element", Bx().DefA().Elem(1).Text(u"x").bytes(), "the value ends inside an element"},
      {"attribute after content", Bx().DefA().Elem(1).Text(u"x").Attr(1).Text(u"y").End().bytes(),
       "an attribute outside"},
      {"attribute end outside a start tag", Bx().EndAttrs().bytes(), "an attribute end outside"},
      {"repeated attribute", Bx().DefA().Elem(1).Attr(1).Text(u"1").Attr(1).Text(u"2").End().bytes(),
       "an attribute repeated"},
      {"document type declaration", Bx().Byte(0xFC).Units(u"a").bytes(), "an unknown token"},
      {"nested document", Bx().Byte(0xEC).bytes(), "an unknown token"},
      {"xs:dateTime, not written", TypedA(0x82, LE(0, 8)), "an unknown token"},
      {"token 0", Bx().Byte(0x00).bytes(), "an unknown token"},
      {"nesting deeper than the server allows", Nested(kMaxXmlDepth + 1), "elements nested deeper"},
      {"name starting with a digit", Bx().Name(u"1a").QName(0, 0, 1).Elem(1).End().bytes(), "a name XML does not"},
      {"name with a blank", Bx().Name(u"a b").QName(0, 0, 1).Elem(1).End().bytes(), "a name XML does not"},
      {"name with a quote", Bx().DefA().Name(u"x\"").QName(0, 0, 2).Elem(1).Attr(2).End().bytes(),
       "a name XML does not"},
      {"element without a local name", Bx().QName(0, 0, 0).Elem(1).End().bytes(), "a name XML does not"},
      {"lone surrogate", Bx().DefA().Elem(1).Text(std::u16string(1, u'\xD800')).End().bytes(), "a broken surrogate"},
      {"control character", Bx().DefA().Elem(1).Text(u"\x01").End().bytes(), "a character XML cannot hold"},
      {"NUL", Bx().DefA().Elem(1).Text(std::u16string(1, u'\0')).End().bytes(), "a character XML cannot hold"},
      {"comment holding --", Bx().Comment(u"a--b").bytes(), "a comment XML cannot hold"},
      {"comment ending in -", Bx().Comment(u"a-").bytes(), "a comment XML cannot hold"},
      {"processing instruction named xml", Bx().Name(u"XmL").Pi(1, u"x").bytes(), "a processing instruction target"},
      {"processing instruction holding ?>", Bx().Name(u"p").Pi(1, u"a?>b").bytes(),
       "a processing instruction XML cannot hold"},
      {"XML declaration after content", Bx().DefA().Elem(1).End().Byte(0xFE).Units(u"1.0").Byte(0).bytes(),
       "an XML declaration after"},
      {"XML declaration version not a number", Bx().Byte(0xFE).Units(u"1\"0").Byte(0).bytes(),
       "an XML declaration XML does not allow"},
      {"unbound element prefix", Bx().Name(u"a").Name(u"urn:p").Name(u"p").QName(2, 3, 1).Elem(1).End().bytes(),
       "an element prefix not bound"},
      {"element in a namespace never declared", Bx().Name(u"a").Name(u"urn:x").QName(2, 0, 1).Elem(1).End().bytes(),
       "an element prefix not bound"},
      {"declaration out of scope",
       Bx().Name(u"a").Name(u"urn:p").Name(u"p").QName(2, 3, 1).Name(u"xmlns").QName(0, 4, 3).Name(u"r")
           .QName(0, 0, 5).Elem(3).Elem(1).Attr(2).Text(u"urn:p").End().Elem(1).End().End().bytes(),
       "an element prefix not bound"},
      {"attribute in a namespace without a prefix",
       Bx().DefA().Name(u"urn:x").QName(2, 0, 1).Elem(1).Attr(2).Text(u"v").End().bytes(),
       "an attribute in a namespace without"},
      {"prefix declared empty",
       Bx().DefA().Name(u"p").Name(u"xmlns").QName(0, 3, 2).Elem(1).Attr(2).Text(u"").End().bytes(),
       "a prefix declared for no namespace"},
      {"decimal of a size no decimal has", TypedA(0x87, {8, 10, 2, 1, 0, 0, 0, 0, 0}), "a decimal of a size"},
      {"decimal of more than 38 digits",
       TypedA(0x87, Cat({{19, 38, 0, 1}, LE(~0ULL, 8), LE(~0ULL, 8)})), "a decimal value out of its range"},
      {"boolean 2", TypedA(0x86, {2}), "a boolean value"},
      {"date with a time zone", TypedA(0x83, LE(((((2003 + 9999) * 372ULL) * 1740 + 900) << 2) | 1, 8)),
       "a date value"},
      {"date 31 February", TypedA(0x83, LE(((((2003 + 9999) * 372ULL + 31 + 30) * 1740 + 840) << 2) | 1, 8)),
       "a date value"},
      {"typed value cut off", Bx().DefA().Elem(1).Typed(0x08, {1, 2, 3}).bytes(), "a length runs past"},
      {"binary length past the end", TypedA(0x0F, {9, 1}), "a length runs past"},
      {"varchar without its code page", TypedA(0x10, {2, 'a', 'b'}), "a text value shorter"},
      {"name referred to far more than the value holds", bomb.bytes(), "text far longer"},
      {"name referred to far more inside one attribute", attr_bomb.bytes(), "text far longer"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    Decoded d = Decode(c.bytes);
    EXPECT_FALSE(d.ok) << Utf8(d.text);
    // Covers failures late in a stream too, such as the second of two repeated attributes, where
    // part of the text had already been produced.
    EXPECT_TRUE(d.text.empty());
    // Must stop the test here, because the next line builds a std::string from the pointer and
    // null would be undefined.
    ASSERT_NE(d.failure.reason, nullptr);
    // Searching backwards from position 0 can match nowhere but at the start, so this is a prefix
    // test.
    EXPECT_EQ(std::string(d.failure.reason).rfind(c.reason, 0), 0u) << d.failure.reason;
    // The offset may equal the size, for a stream that fails by running out of bytes.
    EXPECT_LE(d.failure.offset, c.bytes.size());
  }
  // The deepest nesting the server allows still decodes.
  Decoded deepest = Decode(Nested(kMaxXmlDepth));
  // Together with the row that nests one level deeper, this pins the limit exactly.
  EXPECT_TRUE(deepest.ok);
}

// Every cut of a document, and bytes changed at random, end in text or a failure: never
// a crash, never a hang (the sanitizers watch the reads).
TEST(XmlText, CutAndChangedStreamsNeverReadPastTheValue) {
  // Definitions without an element: qualified name 1 is p:a, 2 is xmlns:p and 3 is x. Kept apart
  // so that its size marks where the root starts in the full document.
  const Bytes defs = Bx().Name(u"a").Name(u"urn:p").Name(u"p").QName(2, 3, 1).Name(u"xmlns").QName(0, 4, 3)
                         .Name(u"x").QName(0, 0, 5).bytes();
  // The five header bytes of defs are left out because a new Bx writes its own. The document thus
  // starts with exactly the bytes of defs, and the comparison of cut with defs.size() relies on
  // this.
  const Bytes doc = Bx().Raw(Bytes(defs.begin() + 5, defs.end())).Elem(1).Attr(2).Text(u"urn:p").Attr(3).Typed(0x87, Decimal(9, 2, 1, 1234))
                        .EndAttrs().Comment(u"c").CData(u"d").Elem(1).Text(u"t&").End().End().bytes();
  ASSERT_TRUE(Decode(doc).ok);
  for (size_t cut = 0; cut < doc.size(); ++cut) {
    SCOPED_TRACE(cut);
    // A separate copy of just these bytes, so that reading past the cut leaves the allocation and
    // a sanitizer can see it. A view into doc would hide such a read.
    const Bytes part(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(cut));
    // Once the root has started, no cut is a whole document.
    const bool ok = Decode(part).ok;
    // Shorter cuts have no fixed verdict: no bytes, the bare header or complete definitions decode
    // to empty text, while a cut inside the header or a definition fails.
    if (cut > defs.size()) {
      EXPECT_FALSE(ok);
    }
  }
  // The fixed seed makes a failing round repeatable, and the standard defines the output of
  // mt19937, so the edits do not depend on the library.
  std::mt19937 rng(19);
  for (int round = 0; round < 3000; ++round) {
    Bytes changed = doc;
    const int edits = 1 + static_cast<int>(rng() % 4);
    // Spares the five header bytes, since a changed header would be refused at once and the token
    // code would not be reached.
    for (int e = 0; e < edits; ++e) changed[5 + rng() % (changed.size() - 5)] = static_cast<uint8_t>(rng());
    Decoded d = Decode(changed);
    // Either verdict is right for a changed stream: an edit may hit a character of text, or even
    // write the value that was there. A failure must still leave no text behind.
    if (!d.ok) {
      EXPECT_TRUE(d.text.empty());
    }
  }
}

// Decoding comes first and quoting second, so the decoded XML follows the rules of nvarchar
// literals: N prefix, doubled quotes, the wide form for non-ASCII text, and a break before a
// command line.
TEST(XmlText, LiteralForTheScripts) {
  const Bytes ascii = Bx().DefA().Elem(1).Text(u"it's").End().bytes();
  const Bytes accented = Bx().DefA().Elem(1).Text(u"\u00e9").End().bytes();
  // A line starting with GO inside the text must not end the batch when the script runs.
  const Bytes go_line = Bx().DefA().Elem(1).Text(u"x\nGO\n").End().bytes();
  // Refers to qualified name 2 when one is defined. The stream is 15 bytes: 5 of header, 4 for the
  // name, 4 for the qualified name and 2 for the element token.
  const Bytes bad = Bx().DefA().Elem(2).bytes();
  const ValueType xml = Type(XT_XML);
  {
    Rendered r = Render(xml, ascii);
    EXPECT_EQ(r.result, VR_SOUND);
    EXPECT_EQ(r.text, "N'<a>it''s</a>'");
    EXPECT_TRUE(r.wide == u"N'<a>it''s</a>'");
  }
  {
    Rendered r = Render(xml, accented);
    // The narrow form has no substitute for the accented character: it reports VR_NEEDS_WIDE with
    // no text, and the caller must take the wide literal.
    EXPECT_EQ(r.result, VR_NEEDS_WIDE);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.wide_result, VR_SOUND);
    EXPECT_TRUE(r.wide == u"N'<a>\u00e9</a>'");
  }
  {
    Rendered r = Render(xml, go_line);
    // The line end before GO is moved out of the string; the one after it stays, because "</a>" is
    // not a command.
    EXPECT_EQ(r.text, "N'<a>x' + NCHAR(10) + N'GO\n</a>'");
  }
  {
    Rendered r = Render(xml, Bytes{});
    // An empty value is a sound empty document and not a missing one, so it must not turn into
    // NULL.
    EXPECT_EQ(r.text, "N''");
  }
  // Has to exist before the damaged value is rendered, as the message is logged during that call.
  fixture::LogCapture log;
  Rendered r = Render(xml, bad);
  EXPECT_EQ(r.result, VR_DAMAGED);
  EXPECT_EQ(r.text, "NULL");
  // Byte 13 is where the element token F8 begins, so the reported place is the start of the
  // failing token and not the number inside it.
  EXPECT_TRUE(log.Has("xml value not readable: a reference to a qualified name never defined (byte 13 of 15)"))
      << log.Text();

  // Through the located-value path the damaged value is counted damaged, never sound.
  Syscolumn column;
  column.xtype = XT_XML;
  // The length SQL Server keeps in its catalog for xml columns, which have no fixed maximum.
  column.length = -1;
  std::string text;
  std::u16string wide;
  EXPECT_EQ(RenderLocatedValue(SV_2005, column, 0, bad.data(), static_cast<uint32_t>(bad.size()), text, wide),
            FT_DAMAGED);
  EXPECT_EQ(text, "NULL");
  // Reuses the strings of the call before. The expected text has no "NULL" in front, so the
  // function replaces their content and does not append to it.
  EXPECT_EQ(RenderLocatedValue(SV_2005, column, 0, ascii.data(), static_cast<uint32_t>(ascii.size()), text, wide),
            FT_SOUND);
  EXPECT_EQ(text, "N'<a>it''s</a>'");
}

// Stale copies of typed xml values (the AdventureWorks IndividualSurvey documents, with
// a schema's extension data, decimals and dates) left in the free space of a page of a
// real 2005 file: each decodes, at the length where its root element closes, into the
// survey document.
TEST(XmlText, StaleTypedValuesOfARealFile) {
  const std::string path = std::string(TLX_CORPUS_DIR) +
                           "/files/Apress__beg-sql-server-2005-express-db-apps-w-VB-express__SamplesForChapter11And12_"
                           "Samples_WebCh12.ZIP__Chapter12_WebCh12_App_Data_northwnd.mdf";
  std::ifstream f(path, std::ios::binary);
  // The corpus is optional: without the file the test is skipped and not failed.
  if (!f) GTEST_SKIP() << "corpus file missing: " << path;
  // The extra parentheses around the first iterator keep this line from being parsed as a function
  // declaration.
  const Bytes file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Page 254 counts from 0 and ends at byte 255 * 8192, so this guards the pointer arithmetic
  // below.
  ASSERT_GT(file.size(), 255u * 8192);
  const size_t page = 254 * 8192;
  // Offsets are relative to the page. The last value ends at 6215 + 1383 = 7598, still inside its
  // 8192 bytes.
  const struct {
    size_t offset, length;
    const char* purchase_ytd;
    const char* first_purchase;
  } values[] = {{1665, 1379, "1957.47", "2002-07-25Z"}, {3179, 1379, "1938.47", "2002-07-03Z"},
                {4687, 1369, "5819.05", "2001-12-30Z"}, {6215, 1383, "24.99", "2004-07-06Z"}};
  for (const auto& v : values) {
    SCOPED_TRACE(v.offset);
    const uint8_t* p = file.data() + page + v.offset;
    // Copied at its exact length, so bytes that follow on the page cannot help the decoder.
    Bytes value(p, p + v.length);
    Decoded d = Decode(value);
    ASSERT_TRUE(d.ok) << d.failure.reason << " at " << d.failure.offset;
    const std::string text = Utf8(d.text);
    // A prefix test again. It covers the default namespace, a decimal without trailing zeros and a
    // date in UTC, the parts that differ between the four documents being the last two.
    EXPECT_EQ(text.rfind("<IndividualSurvey xmlns=\"http://schemas.microsoft.com/sqlserver/2004/07/adventure-works/"
                         "IndividualSurvey\"><TotalPurchaseYTD>" + std::string(v.purchase_ytd) +
                             "</TotalPurchaseYTD><DateFirstPurchase>" + v.first_purchase + "</DateFirstPurchase>",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("<Hobby>Golf</Hobby><Hobby>Watch TV</Hobby>"), std::string::npos) << text;
    // 19 is the length of the closing tag, so the text must end with the root element and nothing
    // may follow it.
    EXPECT_EQ(text.substr(text.size() - 19), "</IndividualSurvey>");
    // Each shorter cut leaves the root open.
    value.pop_back();
    EXPECT_FALSE(Decode(value).ok);
  }
}

}  // namespace
