// CREATE TABLE statements of the 7.0/2000 writer and the 2005-and-later writer.
#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "tests/generate/schema/schema_fixture.h"
#include "tests/testkit/ScriptChecker.h"

using schematest::Fixture;

namespace {

// Runs one table through a fresh generator and hands back the statement text instead of writing it
// to a script. The table must be an entry of f.tables.objects, as its columns are looked up in the
// same tables. The writer is picked by `later` alone, not by f.version, so a 2005 fixture can be
// put through the 7.0 writer as well.
std::string Build(Fixture& f, const Sysobject& table, bool later, int* result = nullptr) {
  schema::SchemaGenerator g(f.tables, f.out, f.counters, f.version, f.Hooks());
  std::string text;
  const int r = g.BuildCreateTable(table, later, text);
  if (result) *result = r;
  return text;
}

}  // namespace

TEST(CreateTableTest, SeventyWriterTakesListOrderAndCrLf) {
  Fixture f;
  f.Object(10, OK_TABLE, "t");
  f.Column(10, 2, "b", 56, 4, true);
  f.Column(10, 1, "a", 167, 20);
  // Belongs to object 99, so it must not turn up in the statement of table 10.
  f.Column(99, 1, "other", 56, 4);
  // Starts at a value the check below refuses, so the 0 can only have come from the writer.
  int r = -99;
  // Column b has id 2 but was added first, and it stays first: this writer keeps the order of the
  // column list and doesn't sort by id.
  EXPECT_EQ(Build(f, f.tables.objects[0], false, &r),
            "CREATE TABLE [t]\r\n(\r\n\t[b] [int] NOT NULL,\r\n\t[a] [varchar](20) NULL\r\n)\r\nGO\r\n\r\n");
  EXPECT_EQ(r, 0);
}

// Column ids with a gap (a dropped column): every column is written, in column-id
// order, so that no data column loses its place in the table.
TEST(CreateTableTest, LaterWriterOrdersByColumnIdAcrossGaps) {
  Fixture f(SV_2005);
  f.Object(10, OK_TABLE, "t");
  f.Column(10, 4, "d", 56, 4);
  f.Column(10, 1, "a", 56, 4);
  f.Column(10, 2, "b", 56, 4);
  // Added as 4, 1, 2 and written as 1, 2, 4. This writer parts its lines with a bare LF up to the
  // last column and uses CR LF from there on, so the mixed line ends in the expected text are
  // deliberate.
  EXPECT_EQ(Build(f, f.tables.objects[0], true),
            "CREATE TABLE [t]\n(\n\t[a] [int] NULL,\n\t[b] [int] NULL,\n\t[d] [int] NULL\r\n)\r\nGO\r\n\r\n");
}

// The writer corrects the column record while it builds the text, so each case checks both the
// type as written and the length and precision left behind in f.tables. Code that reads the
// columns after the table was written sees the corrected values.
TEST(CreateTableTest, LengthsPrecisionAndTheirSideEffects) {
  struct Case {
    uint8_t xtype;
    int16_t length;
    uint8_t precision, scale;
    const char* expected;
    int16_t length_after;
    uint8_t precision_after;
  };
  // A varchar of 9000 is cut to 8000 in the text and in the record. The n-types are stored in
  // bytes and written in characters, so nvarchar 100 becomes 50 while the record keeps 100. A
  // decimal without a precision is given one, which is stored too: 16 with scale 2, 12 with scale
  // 12. A precision already there, such as 10, stays, and int keeps it without writing it.
  const Case cases[] = {
      {167, 9000, 0, 0, "[varchar](8000)", 8000, 0},
      {231, 100, 0, 0, "[nvarchar](50)", 100, 0},
      {239, 20, 0, 0, "[nchar](10)", 20, 0},
      {173, 16, 0, 0, "[binary](16)", 16, 0},
      {106, 9, 0, 2, "[decimal](16, 2)", 9, 16},
      {106, 9, 0, 12, "[decimal](12, 12)", 9, 12},
      {108, 9, 10, 4, "[numeric](10, 4)", 9, 10},
      {56, 4, 10, 0, "[int]", 4, 10},
      {35, 16, 0, 0, "[text]", 16, 0},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, since the writer changes the column it is given.
    Fixture f;
    f.Object(10, OK_TABLE, "t");
    Syscolumn& col = f.Column(10, 1, "c", c.xtype, c.length);
    col.precision = c.precision;
    col.scale = c.scale;
    const std::string text = Build(f, f.tables.objects[0], false);
    // The name in front and NULL behind pin the type at both ends, so a stray length such as
    // [int](4) would not match.
    EXPECT_NE(text.find("[c] " + std::string(c.expected) + " NULL"), std::string::npos) << text;
    EXPECT_EQ(f.tables.columns[0].length, c.length_after) << c.expected;
    EXPECT_EQ(f.tables.columns[0].precision, c.precision_after) << c.expected;
  }
}

TEST(CreateTableTest, LaterWriterTypesOfThe2008Server) {
  struct Case {
    uint8_t xtype;
    int16_t xusertype;
    int16_t length;
    uint8_t scale;
    const char* expected;
  };
  // Types 240 are told apart by xusertype: 128 gives hierarchyid and 129 geometry. A length of -1
  // becomes (max) for varbinary, varchar and nvarchar but adds nothing to xml or geometry. The
  // time types take their scale in the parentheses, so time with length 5 and scale 7 is
  // [time](7).
  const Case cases[] = {
      {40, 40, 3, 0, "[date] NULL"},
      {41, 41, 5, 7, "[time](7) NULL"},
      {42, 42, 8, 3, "[datetime2](3) NULL"},
      {43, 43, 10, 7, "[datetimeoffset](7) NULL"},
      {127, 127, 8, 0, "[bigint] NULL"},
      {241, 241, -1, 0, "[xml] NULL"},
      {98, 98, 8016, 0, "[sql_variant] NULL"},
      {240, 128, 892, 0, "[hierarchyid] NULL"},
      {240, 129, -1, 0, "[geometry] NULL"},
      {165, 165, -1, 0, "[varbinary](max) NULL"},
      {167, 167, -1, 0, "[varchar](max) COLLATE Latin1_General_CI_AS NULL"},
      {231, 231, -1, 0, "[nvarchar](max) COLLATE Latin1_General_CI_AS NULL"},
  };
  for (const Case& c : cases) {
    Fixture f(SV_2008);
    f.Object(10, OK_TABLE, "t");
    Syscolumn& col = f.Column(10, 1, "c", c.xtype, c.length);
    col.xusertype = c.xusertype;
    col.scale = c.scale;
    // Set on all the columns, though only the varchar and nvarchar cases expect a COLLATE clause.
    // For the others the expected NULL follows the type directly, so a clause there would fail the
    // match.
    col.collationid = 0xD008;
    const std::string text = Build(f, f.tables.objects[0], true);
    EXPECT_NE(text.find("[c] " + std::string(c.expected)), std::string::npos) << text;
  }
}

// The low byte chooses the family: 0x08 Latin1_General, 0x24 Chinese_PRC, 0x40 Korean_90. Higher
// bits choose the suffix: 0xD008 is CI_AS, and the same family without the 0xD000 bits is
// CS_AS_KS_WS. The 0x34000000 part of the second id changes nothing in the name.
TEST(CreateTableTest, CollationNames) {
  EXPECT_EQ(CollationName(0xD008), "Latin1_General_CI_AS");
  EXPECT_EQ(CollationName(0x3400D008), "Latin1_General_CI_AS");
  EXPECT_EQ(CollationName(0x0008), "Latin1_General_CS_AS_KS_WS");
  EXPECT_EQ(CollationName(0xF024), "Chinese_PRC_CI_AI");
  EXPECT_EQ(CollationName(0x10008), "Latin1_General_BIN");
  EXPECT_EQ(CollationName(0x0808), "Latin1_General_BIN2");
  EXPECT_EQ(CollationName(0xD040), "Korean_90_CI_AS");
  // Ids without a name fall back to Latin1_General_BIN with a blank at its end. That blank sets
  // the fallback apart from the real binary collation 0x10008, whose name has none.
  for (int32_t unnamed : {0, 2, 63, 65, 0xFF, 0xD006})
    EXPECT_EQ(CollationName(unnamed), "Latin1_General_BIN ") << unnamed;
}

TEST(CreateTableTest, CollateClauseOnlyInLaterWriterAndTwoBlanksAfterUnnamed) {
  Fixture f(SV_2005);
  f.Object(10, OK_TABLE, "t");
  f.Column(10, 1, "c", 175, 10, true).collationid = 63;
  // The first of the two blanks before NOT NULL is the end of the fallback name for id 63, the
  // second is the usual separator. Trimming the name would change the script.
  EXPECT_NE(Build(f, f.tables.objects[0], true).find("[char](10) COLLATE Latin1_General_BIN  NOT NULL"),
            std::string::npos);
  // Same 2005 fixture and column, but the 7.0 writer: it leaves the collation out even where the
  // catalog holds one.
  EXPECT_EQ(Build(f, f.tables.objects[0], false).find("COLLATE"), std::string::npos);
}

TEST(CreateTableTest, IdentityOfEveryType) {
  struct Case {
    uint8_t xtype;
    int16_t length;
    uint8_t scale;
    std::vector<uint8_t> seed, increment;
    const char* clause;   // null: no clause, result -2
  };
  // Integer seeds are signed and little-endian over the column's length: FF FF in a smallint is
  // -1, and 00 CA 9A 3B is 0x3B9ACA00, or 1000000000. Decimal and numeric start with a sign byte,
  // 1 for plus and 0 for minus, and the magnitude follows: {0, 7} is -7. Float gets no clause, nor
  // does a decimal of length 30, as SQL Server's largest decimal takes 17 bytes.
  const Case cases[] = {
      {48, 1, 0, {5}, {1}, " IDENTITY (5, 1)"},
      {52, 2, 0, {0xFF, 0xFF}, {2, 0}, " IDENTITY (-1, 2)"},
      {56, 4, 0, {0x00, 0xCA, 0x9A, 0x3B}, {0xFF, 0xFF, 0xFF, 0xFF}, " IDENTITY (1000000000, -1)"},
      {127, 8, 0, {0, 0, 0, 0, 1, 0, 0, 0}, {10, 0, 0, 0, 0, 0, 0, 0}, " IDENTITY (4294967296, 10)"},
      {106, 5, 0, {1, 100, 0, 0, 0}, {1, 1, 0, 0, 0}, " IDENTITY (100, 1)"},
      {108, 9, 0, {0, 7, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0, 0, 0}, " IDENTITY (-7, 1)"},
      {62, 8, 0, {1}, {1}, nullptr},
      {106, 30, 0, {1, 1}, {1, 1}, nullptr},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.Object(10, OK_TABLE, "t");
    Syscolumn& col = f.Column(10, 1, "id", c.xtype, c.length, true);
    col.precision = 18;
    col.scale = c.scale;
    col.ident_flag = 1;
    std::copy(c.seed.begin(), c.seed.end(), col.ident_seed);
    std::copy(c.increment.begin(), c.increment.end(), col.ident_increment);
    int r = 0;
    const std::string text = Build(f, f.tables.objects[0], false, &r);
    if (c.clause) {
      // The clause has to stand directly before NOT NULL, where T-SQL reads it as part of the
      // column definition.
      EXPECT_NE(text.find(std::string(c.clause) + " NOT NULL"), std::string::npos) << text;
      EXPECT_EQ(r, TABLE_OK);
    } else {
      EXPECT_EQ(text.find("IDENTITY"), std::string::npos) << text;
      EXPECT_EQ(r, TABLE_IDENTITY_LEFT_OUT);
    }
  }
}

TEST(CreateTableTest, FailedIdentityCountsTheTableAsWrittenAndInvalid) {
  Fixture f;
  f.Object(10, OK_TABLE, "t");
  f.Column(10, 1, "f", 62, 8).ident_flag = 1;
  // SQL_CREATE_TABLE_70 writes through f.out, so the output is opened first. The tests that go
  // through Build skip this, because they only look at the returned text.
  f.Open();
  schema::SchemaGenerator g(f.tables, f.out, f.counters, f.version, f.Hooks());
  EXPECT_EQ(g.SQL_CREATE_TABLE_70(f.tables.objects[0]), TABLE_IDENTITY_LEFT_OUT);
  EXPECT_EQ(f.counters.tables, 1);
  EXPECT_EQ(f.counters.invalid_tables, 1);
}

// The object pass keeps a table's answer as its item answer, under the table's own
// name for it (the log and the run know them as -32 and -33).
TEST(CreateTableTest, TableAnswersBecomeTheObjectPassItemAnswer) {
  // A float column can't carry an identity, so ident 1 yields the first answer. Colstat 4 marks a
  // computed column, and with no formula text added it yields the second. With neither set, the
  // same column is an ordinary float.
  const struct {
    int16_t colstat;
    uint8_t ident;
    int want;
  } cases[] = {{0, 1, SCHEMA_TABLE_IDENTITY_LEFT_OUT}, {4, 0, SCHEMA_TABLE_FORMULA_MISSING}, {0, 0, SCHEMA_OK}};
  for (const auto& c : cases) {
    Fixture f;
    f.Object(10, OK_TABLE, "t");
    Syscolumn& col = f.Column(10, 1, "f", 62, 8);
    col.colstat = c.colstat;
    col.ident_flag = c.ident;
    f.Open();
    schema::SchemaGenerator g(f.tables, f.out, f.counters, f.version, f.Hooks());
    // The pass itself succeeds even when a table had a fault. The fault shows only in code(), so a
    // caller that looks at the return value alone would miss it.
    EXPECT_EQ(g.ObjectPass(), SCHEMA_OK);
    EXPECT_EQ(g.code(), c.want) << c.colstat << " " << static_cast<int>(c.ident);
  }
  static_assert(SCHEMA_TABLE_IDENTITY_LEFT_OUT == -32 && SCHEMA_TABLE_FORMULA_MISSING == -33);
}

TEST(CreateTableTest, NotForReplicationAndRowGuid) {
  Fixture f;
  f.Object(10, OK_TABLE, "t");
  Syscolumn& id = f.Column(10, 1, "id", 56, 4, true);
  id.ident_flag = 1;
  // Only the lowest byte is set. The clause reads (1, 1) because the remaining bytes of the
  // four-byte int are zero.
  id.ident_seed[0] = 1;
  id.ident_increment[0] = 1;
  // Bit 8 of colstat adds NOT FOR REPLICATION after the identity clause, and bit 2, on the next
  // column, adds ROWGUIDCOL.
  id.colstat = 8;
  f.Column(10, 2, "g", 36, 16, true).colstat = 2;
  const std::string text = Build(f, f.tables.objects[0], false);
  EXPECT_NE(text.find("[id] [int] IDENTITY (1, 1) NOT FOR REPLICATION NOT NULL"), std::string::npos) << text;
  EXPECT_NE(text.find("[g] [uniqueidentifier] ROWGUIDCOL NOT NULL"), std::string::npos) << text;
}

TEST(CreateTableTest, ComputedColumns) {
  // 7.0 writer: by the column status; missing text leaves the bare name and -3.
  Fixture f;
  f.Object(10, OK_TABLE, "t");
  f.Column(10, 1, "a", 56, 4);
  f.Column(10, 2, "twice", 56, 4).colstat = 4;
  f.Column(10, 3, "lost", 56, 4).colstat = 4;
  // The second argument is the column id, so this formula belongs to "twice". Column 3 has the
  // computed bit but no text.
  f.Text(10, 2, 1, "([a] * 2)");
  int r = 0;
  std::string text = Build(f, f.tables.objects[0], false, &r);
  EXPECT_NE(text.find(",\r\n\t[twice] AS ([a] * 2),\r\n\t[lost] \r\n)"), std::string::npos) << text;
  EXPECT_EQ(r, TABLE_FORMULA_MISSING);

  // Later writer: surviving column text stands for the type even without the status bit.
  Fixture g(SV_2005);
  g.Object(10, OK_TABLE, "t");
  g.Column(10, 1, "a", 56, 4);
  g.Column(10, 2, "twice", 56, 4, true);
  g.Text(10, 2, 0, "([a]*(2))");
  // r still holds the missing-formula answer of the first build, so the 0 checked below also shows
  // that a good table resets it.
  text = Build(g, g.tables.objects[0], true, &r);
  EXPECT_NE(text.find("\n\t[twice] AS ([a]*(2))\r\n)"), std::string::npos) << text;
  EXPECT_EQ(r, 0);
}

TEST(CreateTableTest, SystemTableGetsSysnameAndIsMarked) {
  Fixture f(SV_2005);
  Sysobject& t = f.Object(10, OK_TABLE, "dt'props");
  t.system_flag = 1;
  f.Column(10, 1, "name", 231, 256, true).collationid = 0xD008;
  f.Column(10, 2, "value", 231, 100).collationid = 0xD008;
  const std::string text = Build(f, f.tables.objects[0], true);
  // In a table with system_flag set, nvarchar of 256 bytes is written as sysname, while the
  // 100-byte column stays nvarchar(50).
  EXPECT_NE(text.find("[name] [sysname] COLLATE Latin1_General_CI_AS NOT NULL"), std::string::npos) << text;
  EXPECT_NE(text.find("[value] [nvarchar](50) COLLATE"), std::string::npos) << text;
  // The marking call stands in the same batch as CREATE TABLE, ahead of GO. The table name is
  // inside a string literal there, so its quote is doubled.
  EXPECT_NE(text.find("\r\n)\r\nexec sp_MS_marksystemobject 'dt''props'\r\n\r\nGO\r\n\r\n"), std::string::npos) << text;
}

// A column whose xusertype is found in the type list is written by that type's name alone. The
// stored length of 11 must not follow [id], because T-SQL accepts no length on a user-defined
// type. The table isn't a system table, so sysname comes from the list here and not from the
// system flag.
TEST(CreateTableTest, UserTypeColumnTakesNoLengthOfItsOwn) {
  Fixture f;
  Systype t;
  t.xtype = 167;
  t.xusertype = 257;
  t.length = 11;
  t.name = "id";
  f.tables.types.push_back(t);
  Systype sysname;
  sysname.xtype = 231;
  sysname.xusertype = 256;
  sysname.length = 256;
  sysname.name = "sysname";
  f.tables.types.push_back(sysname);
  f.Object(10, OK_TABLE, "authors");
  f.Column(10, 1, "au_id", 167, 11, true).xusertype = 257;
  f.Column(10, 2, "owner", 231, 256, true).xusertype = 256;
  const std::string text = Build(f, f.tables.objects[0], false);
  EXPECT_NE(text.find("[au_id] [id] NOT NULL"), std::string::npos) << text;
  EXPECT_NE(text.find("[owner] [sysname] NOT NULL"), std::string::npos) << text;
}

TEST(CreateTableTest, UnknownTypeFallsBackToStoredTypeThenSqlVariant) {
  Fixture f;
  f.Object(10, OK_TABLE, "t");
  // Type 300 is in no list, so the writer goes by xtype: 56 gives int. For the next column xtype
  // 200 is unknown as well, which leaves sql_variant.
  f.Column(10, 1, "a", 56, 4).xusertype = 300;
  f.Column(10, 2, "b", 200, 4).xusertype = 300;
  const std::string text = Build(f, f.tables.objects[0], false);
  EXPECT_NE(text.find("[a] [int] NULL"), std::string::npos) << text;
  EXPECT_NE(text.find("[b] [sql_variant] NULL"), std::string::npos) << text;
}

TEST(CreateTableTest, NamesCannotBreakOutOfBrackets) {
  Fixture f(SV_2005);
  f.Object(10, OK_TABLE, "a]; DROP TABLE x; --");
  f.Column(10, 1, "c]", 56, 4);
  const std::string text = Build(f, f.tables.objects[0], true);
  EXPECT_NE(text.find("CREATE TABLE [a]]; DROP TABLE x; --]"), std::string::npos) << text;
  // A closing bracket inside a name is doubled, so "c]" ends in three: two for the character
  // itself and one that closes the name.
  EXPECT_NE(text.find("[c]]] [int]"), std::string::npos) << text;
  EXPECT_TRUE(scriptcheck::CheckScript(text).empty());
}

TEST(CreateTableTest, StopFlagLeavesNothingAndCountsNothing) {
  Fixture f;
  f.Object(10, OK_TABLE, "t");
  f.Column(10, 1, "a", 56, 4);
  f.stop_at_call = 0;
  f.Open();
  schema::SchemaGenerator g(f.tables, f.out, f.counters, f.version, f.Hooks());
  EXPECT_EQ(g.SQL_CREATE_TABLE_70(f.tables.objects[0]), -1000);
  // Closed before reading back, so the empty script can't be explained by text that was still
  // waiting to be written.
  f.out.CloseAll();
  EXPECT_EQ(f.Schema(), "");
  EXPECT_EQ(f.counters.tables, 0);
}

// Pieces 2 and 1 of object 5 are added in reverse and in different encodings, UTF-16 and single
// bytes, and still join as one text. For object 6, number 0 asks for the whole text and joins
// numbers 1 and 2 but not 20563, while number 2 asks for that part alone.
TEST(ObjectTextTest, PiecesJoinInSequenceOrderAndDecodeByTheirBytes) {
  Fixture f;
  f.Text(5, 0, 2, "world");
  f.Text(5, 0, 1, "hello ", true);
  f.Text(6, 1, 1, "one ");
  f.Text(6, 2, 1, "two");
  f.Text(6, 20563, 1, "not text");
  schema::ObjectText texts(f.tables, f.Hooks().read_page);
  std::string s;
  EXPECT_TRUE(texts.Get(5, 0, s));
  EXPECT_EQ(s, "hello world");
  EXPECT_TRUE(texts.Get(6, 0, s));
  EXPECT_EQ(s, "one two");
  EXPECT_TRUE(texts.Get(6, 2, s));
  EXPECT_EQ(s, "two");
  EXPECT_FALSE(texts.Get(7, 0, s));
  // s held "two" before the call, so a failed Get clears it and no text of an earlier object is
  // carried over.
  EXPECT_EQ(s, "");
}

TEST(ObjectTextTest, OddSizedPieceIsSingleByteAndHostilePlacesAreRefused) {
  Fixture f;
  f.Text(5, 0, 1, "abc");            // UTF-16, 6 bytes
  f.tables.comments[0].length = 5;   // odd: taken as single bytes, and those hold NULs
  f.Text(6, 0, 1, "abcde", true);    // odd: single bytes
  schema::ObjectText texts(f.tables, f.Hooks().read_page);
  std::string s;
  EXPECT_FALSE(texts.Get(5, 0, s));  // "a\0b\0c": a NUL is never written raw
  EXPECT_EQ(s, "");
  EXPECT_TRUE(texts.Get(6, 0, s));
  EXPECT_EQ(s, "abcde");

  // A piece must lie within its 8192-byte page: the first starts before it, the second would end
  // at 8200, and the third is far longer than a page.
  for (auto [offset, length] : std::vector<std::pair<int32_t, int32_t>>{{-4, 10}, {8190, 10}, {0, 0x7FFFFFFF}}) {
    Fixture g;
    g.Text(5, 0, 1, "abc");
    g.tables.comments[0].offset = offset;
    g.tables.comments[0].length = length;
    schema::ObjectText t2(g.tables, g.Hooks().read_page);
    EXPECT_FALSE(t2.Get(5, 0, s)) << offset << " " << length;
  }
  Fixture h;
  h.Text(5, 0, 1, "abc");
  h.tables.comments[0].page = 7;   // no such page
  schema::ObjectText t3(h.tables, h.Hooks().read_page);
  EXPECT_FALSE(t3.Get(5, 0, s));
}

TEST(CreateTableTest, DoubleByteNamesKeepTheirBracketsOnEveryDoubleBytePage) {
  // The code page is process-wide state, so it is put back at the end for the tests that follow.
  // The checks in the loop are EXPECT_ for that reason: a failing ASSERT_ would return before the
  // restore.
  const unsigned saved = plat::AnsiCodePage();
  for (unsigned cp : {932u, 936u, 949u, 950u}) {
    plat::SetAnsiCodePage(cp);
    // The table name and a column name as the catalog hands them over on this machine.
    const std::u16string table = u"\u30be) DROP TABLE y CREATE TABLE [z";
    // In code page 932 the first character is 83 5D and the second 81 5B, so their trail bytes
    // equal the codes of ']' and '['. Names have to be quoted by character, not by byte.
    const std::u16string column = u"\u30be\u30fc\u30f3";
    Fixture f(SV_2005);
    f.Object(10, OK_TABLE, plat::WideToCodePage(table, cp));
    f.Column(10, 1, plat::WideToCodePage(column, cp), 56, 4);
    const std::u16string text = plat::CodePageToWide(Build(f, f.tables.objects[0], true), cp);
    // A page may lack some of these characters and turn them into substitutes, so the expected
    // names take the same round trip as the input.
    const std::u16string read_table = plat::CodePageToWide(plat::WideToCodePage(table, cp), cp);
    const std::u16string read_column = plat::CodePageToWide(plat::WideToCodePage(column, cp), cp);
    EXPECT_NE(text.find(u"CREATE TABLE [" + read_table + u"]"), std::u16string::npos) << cp;
    EXPECT_NE(text.find(u"[" + read_column + u"] [int]"), std::u16string::npos) << cp;
    // Neither name has a real closing bracket, so a doubled one could only come from a trail byte
    // taken for a bracket.
    EXPECT_EQ(text.find(u"]]"), std::u16string::npos) << cp;
  }
  plat::SetAnsiCodePage(saved);
}
