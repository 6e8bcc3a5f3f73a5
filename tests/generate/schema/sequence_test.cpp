// The phases of the schema generator: their order, stage announcements, progress, files,
// stop flag, and the user types, programmable objects and extended properties they write.
#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "tests/generate/schema/schema_fixture.h"
#include "tests/testkit/LogCapture.h"
#include "tests/testkit/ScriptChecker.h"

using schematest::Fixture;

namespace {
// What a view, procedure, function or trigger created with both settings on is preceded by.
const std::string kOn = "SET QUOTED_IDENTIFIER ON\r\nGO\r\nSET ANSI_NULLS ON\r\nGO\r\n";
}  // namespace

// The numbers are ids of stage texts in the order they are announced, not ranks, so 5 comes before
// 4. Four objects are enough for all five stages.
TEST(SequenceTest, StagesForFourObjects) {
  Fixture f;
  f.Object(4, OK_TABLE, "d");
  f.Object(3, OK_TABLE, "c");
  f.Object(2, OK_TABLE, "b");
  f.Object(1, OK_TABLE, "a");
  for (int id = 1; id <= 4; ++id) f.Column(id, 1, "x", 56, 4);
  EXPECT_EQ(f.Run(), 0);
  EXPECT_EQ(f.stages, (std::vector<int>{5, 4, 6, 7, 8}));
}

// Stages 5, 4 and 8 appear even for an empty catalog, while 6 and 7 depend on the number of
// objects: 6 is there from two objects on, 7 is still absent at three and present at seven. The
// views carry no source text, and the result of the run is left unchecked.
TEST(SequenceTest, StagesForFewObjects) {
  const std::pair<int, std::vector<int>> cases[] = {
      {0, {5, 4, 8}}, {1, {5, 4, 8}}, {2, {5, 4, 6, 8}}, {3, {5, 4, 6, 8}}, {7, {5, 4, 6, 7, 8}}};
  for (const auto& [n, expected] : cases) {
    Fixture f;
    for (int id = 1; id <= n; ++id) f.Object(id, OK_VIEW, "v");
    f.Run();
    EXPECT_EQ(f.stages, expected) << n;
  }
}

// Objects are added out of order, and ids compare as unsigned numbers: -5 becomes 4294967291 and
// so follows 300. Triggers and views share view.sql, where id alone decides, so trigger 40 comes
// before view 50.
TEST(SequenceTest, ObjectsInAscendingUnsignedIdOrderWithinTheirFiles) {
  Fixture f;
  f.Object(-5, OK_TABLE, "high");   // 0xFFFFFFFB: the last one
  f.Object(300, OK_PROCEDURE, "p2");
  f.Object(20, OK_TABLE, "low");
  f.Object(100, OK_PROCEDURE, "p1");
  f.Object(50, OK_VIEW, "v1");
  f.Object(40, OK_TRIGGER, "tr1", 20);
  f.Column(-5, 1, "x", 56, 4);
  f.Column(20, 1, "x", 56, 4);
  f.Text(300, 0, 1, "CREATE PROCEDURE p2 AS SELECT 2");
  f.Text(100, 0, 1, "CREATE PROCEDURE p1 AS SELECT 1");
  f.Text(50, 0, 1, "CREATE VIEW v1 AS SELECT 1 AS a");
  f.Text(40, 0, 1, "CREATE TRIGGER tr1 ON low FOR INSERT AS RETURN");
  EXPECT_EQ(f.Run(), 0);
  const std::string schema = f.Schema();
  EXPECT_LT(schema.find("[low]"), schema.find("[high]"));
  EXPECT_EQ(f.File("sp.sql"),
            kOn + "CREATE PROCEDURE p1 AS SELECT 1\r\nGO\r\n" + kOn + "CREATE PROCEDURE p2 AS SELECT 2\r\nGO\r\n");
  EXPECT_EQ(f.File("view.sql"), kOn + "CREATE TRIGGER tr1 ON low FOR INSERT AS RETURN\r\nGO\r\n" + kOn +
                                    "CREATE VIEW v1 AS SELECT 1 AS a\r\nGO\r\n");
  EXPECT_EQ(f.counters.stored_procedures, 2);
  EXPECT_EQ(f.counters.views, 1);
  EXPECT_EQ(f.counters.triggers, 1);
  EXPECT_EQ(f.counters.tables, 2);
  // Progress after every object of the object pass and of the table pass.
  ASSERT_FALSE(f.progress.empty());
  // Reports carry a zero-based index and the total: six objects give indexes 0 to 5, so the last
  // pair is 5 of 6.
  EXPECT_EQ(f.progress.back(), (std::pair<size_t, size_t>{5, 6}));
}

// Objects 1 to 4 have no source text at all, and object 5 has a text that creates no procedure.
// The run reports the loss through its result but carries on, so the function with id 6 is still
// written, into view.sql like the views.
TEST(SequenceTest, ProgrammableObjectsMissingTextOrNoProcedureText) {
  Fixture f;
  f.Object(1, OK_PROCEDURE, "p_lost");
  f.Object(2, OK_FUNCTION, "f_lost");
  f.Object(3, OK_VIEW, "v_lost");
  f.Object(4, OK_TRIGGER, "t_lost");
  f.Object(5, OK_PROCEDURE, "p_odd");
  f.Object(6, OK_FUNCTION, "fn");
  f.Text(5, 0, 1, "select 1 -- nothing else");
  f.Text(6, 0, 1, "CREATE FUNCTION fn() RETURNS int AS BEGIN RETURN 1 END");
  EXPECT_EQ(f.Run(), SCHEMA_TEXT_MISSING);
  // Two procedures stay out of sp.sql, yet this count is 1 and stored_procedures is 0, so one of
  // them appears in neither count.
  EXPECT_EQ(f.counters.unfounded_stored_procedures, 1);
  EXPECT_EQ(f.counters.unfounded_functions, 1);
  EXPECT_EQ(f.counters.unfounded_views, 1);
  EXPECT_EQ(f.counters.unfounded_triggers, 1);
  EXPECT_EQ(f.counters.stored_procedures, 0);
  EXPECT_EQ(f.counters.functions, 1);
  EXPECT_EQ(f.File("sp.sql"), "");
  EXPECT_EQ(f.File("view.sql"), kOn + "CREATE FUNCTION fn() RETURNS int AS BEGIN RETURN 1 END\r\nGO\r\n");
}

// The numbers of a procedure group come in number order, each in a batch of its own.
TEST(SequenceTest, NumberedProcedureGroupKeepsOneBatchPerNumber) {
  // The pieces are added in the wrong order on purpose of the check: number 2 first, then piece 2
  // of number 1 before its piece 1. They must be sorted by number and then by piece, and joined
  // without anything in between, since the blank before SELECT 1 belongs to the second piece.
  Fixture f;
  f.Object(1, OK_PROCEDURE, "grp");
  f.Text(1, 2, 1, "CREATE PROCEDURE grp;2 AS SELECT 2");
  f.Text(1, 1, 2, " SELECT 1");
  f.Text(1, 1, 1, "CREATE PROCEDURE grp;1 AS");
  EXPECT_EQ(f.Run(), 0);
  EXPECT_EQ(f.File("sp.sql"),
            kOn + "CREATE PROCEDURE grp;1 AS SELECT 1\r\nGO\r\n" + kOn + "CREATE PROCEDURE grp;2 AS SELECT 2\r\nGO\r\n");
  // The counter counts catalog objects, not batches, so a group of two numbers is one procedure.
  EXPECT_EQ(f.counters.stored_procedures, 1);
}

// Each object is written under the settings it was created with, whatever the one before.
TEST(SequenceTest, ProgramObjectsUnderTheirOwnSettings) {
  Fixture f;
  Sysobject& p = f.Object(1, OK_PROCEDURE, "p");
  // Object returns a reference into the vector of objects, and the next call may move its
  // elements. The flag is therefore set before another object is added.
  p.quoted_identifier = false;
  Sysobject& v = f.Object(2, OK_VIEW, "v");
  v.ansi_nulls = false;
  f.Object(3, OK_VIEW, "w");
  f.Text(1, 0, 1, "CREATE PROCEDURE p AS SELECT \"text\"");
  f.Text(2, 0, 1, "CREATE VIEW v AS SELECT a FROM t WHERE a = NULL");
  f.Text(3, 0, 1, "CREATE VIEW w AS SELECT \"a\" FROM t");
  EXPECT_EQ(f.Run(), 0);
  EXPECT_EQ(f.File("sp.sql"),
            "SET QUOTED_IDENTIFIER OFF\r\nGO\r\nSET ANSI_NULLS ON\r\nGO\r\nCREATE PROCEDURE p AS SELECT \"text\"\r\nGO\r\n");
  // View w keeps the default of both settings on, so the pair has to be written again before it;
  // otherwise it would be created under the ANSI_NULLS OFF left by v.
  EXPECT_EQ(f.File("view.sql"), "SET QUOTED_IDENTIFIER ON\r\nGO\r\nSET ANSI_NULLS OFF\r\nGO\r\n"
                                "CREATE VIEW v AS SELECT a FROM t WHERE a = NULL\r\nGO\r\n" +
                                    kOn + "CREATE VIEW w AS SELECT \"a\" FROM t\r\nGO\r\n");
}

// A text with a line the load tools take as their own command would run its rest at
// load time: it is not written.
TEST(SequenceTest, TextWithToolCommandLineIsRefused) {
  // The cases cover leading blanks and both letter cases, so a plain comparison with "GO" would
  // not be enough.
  for (const char* line : {"GO", "  go", ":r evil.sql", "!!del x", "exit", "QUIT"}) {
    Fixture f;
    f.Object(1, OK_VIEW, "v");
    f.Object(2, OK_VIEW, "w");
    f.Text(1, 0, 1, std::string("CREATE VIEW v AS SELECT 1 AS a\r\n") + line + "\r\nDROP TABLE t");
    // The second view holds near misses: go_on, a GO behind a comment sign, and a last line that
    // merely starts with GO. It must come through unchanged, which also shows that one refused
    // text does not hold back the next object.
    f.Text(2, 0, 1, "CREATE VIEW w AS SELECT 1 AS go_on\r\n  -- GO is fine inside a line\r\nGOTO_x");
    EXPECT_EQ(f.Run(), SCHEMA_TEXT_MISSING) << line;
    EXPECT_EQ(f.File("view.sql"),
              kOn + "CREATE VIEW w AS SELECT 1 AS go_on\r\n  -- GO is fine inside a line\r\nGOTO_x\r\nGO\r\n")
        << line;
    EXPECT_EQ(f.counters.unfounded_views, 1);
  }
}

// Program texts get the care values get: NUL, SUB (0x1A, the end of a text-mode file for
// several Windows tools) and sqlcmd's "$(" are never written raw; such a text is refused,
// logged and counted as not found, for every kind of program object.
TEST(SequenceTest, TextWithCharactersNoScriptCarriesIsRefused) {
  struct Kind {
    int kind;
    const char* create;
    const char* file;
    // A pointer to member lets each row name the counter its kind must raise; it is applied to the
    // fixture's counters with .* below.
    int32_t RecoveryCounters::*unfounded;
  };
  const Kind kinds[] = {
      {OK_VIEW, "CREATE VIEW v AS SELECT 1 AS a", "view.sql", &RecoveryCounters::unfounded_views},
      {OK_PROCEDURE, "CREATE PROCEDURE v AS SELECT 1", "sp.sql", &RecoveryCounters::unfounded_stored_procedures},
      {OK_TRIGGER, "CREATE TRIGGER v ON t FOR INSERT AS SELECT 1", "view.sql", &RecoveryCounters::unfounded_triggers},
      {OK_FUNCTION, "CREATE FUNCTION v() RETURNS int AS BEGIN RETURN 1 END", "view.sql",
       &RecoveryCounters::unfounded_functions},
  };
  // The NUL is built by count because a string made from a literal would end at it and be empty.
  // The last entry is refused as a command line rather than for a character.
  const std::string bad[] = {std::string("\x1A"), std::string(1, '\0'), "$(evil)", "\r\nGO\r\n"};
  for (const Kind& k : kinds) {
    for (const std::string& b : bad) {
      // The first byte is shown as a number, since NUL and SUB would not be readable in the trace.
      SCOPED_TRACE(std::string(k.file) + " " + std::to_string(static_cast<unsigned char>(b[0])));
      Fixture f;
      f.Object(1, k.kind, "v");
      f.Text(1, 0, 1, std::string(k.create) + " -- x" + b + "y");
      fixture::LogCapture log;
      EXPECT_EQ(f.Run(), SCHEMA_TEXT_MISSING);
      const std::string written = f.File(k.file);
      EXPECT_EQ(written.find('\x1A'), std::string::npos);
      // The marker stands in front of the bad character, so finding it would mean that the text
      // had been written up to that point instead of being left out whole.
      EXPECT_EQ(written.find("-- x"), std::string::npos) << written;
      EXPECT_EQ(f.counters.*k.unfounded, 1);
      // Either message will do: the characters lead to the first, the GO line to the second.
      EXPECT_TRUE(log.Has("which no script may carry raw") || log.Has("as their own command"));
    }
  }
}

TEST(SequenceTest, StopDuringTablePassWritesNoIndexKeyOrProperty) {
  Fixture f;
  f.Object(1, OK_TABLE, "a");
  f.Object(2, OK_TABLE, "b");
  f.Column(1, 1, "x", 56, 4);
  f.Column(2, 1, "x", 56, 4);
  f.Index(1, "ix", 0, {1});
  f.Index(2, "ix2", 0, {1});
  // Together with the indexes above, the reference and the property give each later phase
  // something to write. Empty files then show that the phase did not run, not that it had nothing
  // to do.
  Sysref r;
  r.fkeyid = 1;
  r.rkeyid = 2;
  r.forkeys = {1};
  r.refkeys = {1};
  f.tables.references.push_back(r);
  PropInfo_70 p;
  p.id = 1;
  p.type = 3;
  p.name = {'n', 0, 0, 0};
  // The name buffer holds four bytes but only two count, which is one UTF-16 character.
  p.name_length = 2;
  f.tables.properties.push_back(p);
  // Stop checks: 2 in the object pass (one per object, the columns ask on their own:
  // 2 more), then the first table of the table pass; the second one stops.
  f.stop_at_call = 5;
  // The hook counts calls from 0, so calls 0 to 4 answer false and the sixth call, number 5, is
  // the first to answer true.
  EXPECT_EQ(f.Run(), SCHEMA_STOPPED);
  EXPECT_EQ(f.File("index.sql"), "");
  EXPECT_EQ(f.File("property.sql"), "");
  // The file may be missing or empty; only one with content fails the check.
  EXPECT_FALSE(std::filesystem::exists(f.folder / "fkey.sql") && !f.File("fkey.sql").empty());
}

// The fixture's own Run opens the files and generates in one go, which leaves no point at which to
// set the failure. The steps are therefore taken singly here: open, set the failure, then run the
// generator. A table whose script could not be written must not be counted.
TEST(SequenceTest, WriteFailureEndsWithMinusThree) {
  Fixture f;
  f.Object(1, OK_TABLE, "a");
  f.Object(2, OK_TABLE, "b");
  f.Column(1, 1, "x", 56, 4);
  f.Open();
  f.out.write_failure = -1;
  schema::SchemaGenerator g(f.tables, f.out, f.counters, f.version, f.Hooks());
  EXPECT_EQ(g.Run(), SCHEMA_WRITE_FAILED);
  EXPECT_EQ(f.counters.tables, 0);
}

TEST(UserTypeTest, TypesWithTheirBindings) {
  Fixture f;
  // The returned reference points into the vector of types and holds only until the next type is
  // added, so a type's further fields are set before the next call.
  auto type = [&](int16_t id, uint8_t xtype, int16_t length, const std::string& name, uint8_t not_null) -> Systype& {
    Systype t;
    t.xusertype = id;
    t.xtype = xtype;
    t.length = length;
    t.name = name;
    t.not_null = not_null;
    f.tables.types.push_back(t);
    return f.tables.types.back();
  };
  type(56, 56, 4, "int", 0);   // a system type: not scripted
  type(257, 167, 20, "phone", 0);
  // Lengths are in bytes: 40 bytes of nvarchar (231) are declared as 20 characters, while varchar
  // (167) keeps its 20. The quote in the name must come out doubled.
  type(258, 231, 40, "o'name", 1);
  // For decimal (106) the declaration comes from precision and scale, decimal(12, 2), and the
  // length of 9 does not show. The domain and tdefault ids lead to the rule and the default that
  // are bound after the type.
  Systype& money = type(259, 106, 9, "amount", 1);
  money.precision = 12;
  money.scale = 2;
  money.domain = 30;
  money.tdefault = 31;
  // No object has id 99, so the type is written without a binding and still counts as invalid.
  type(260, 167, 5, "lost_rule", 0).domain = 99;
  // Type 200 has no name, so nothing can be declared and no line is written.
  type(261, 200, 5, "nobase", 0);
  f.Object(30, OK_RULE, "r");
  f.Object(31, OK_DEFAULT_64, "d");
  f.Text(30, 0, 1, "CREATE RULE r AS @v > 0");
  f.Text(31, 0, 1, "CREATE DEFAULT d AS 0");
  EXPECT_EQ(f.Run(), SCHEMA_USER_TYPE_INVALID);
  EXPECT_EQ(f.File("types.sql"),
            "EXEC sp_addtype 'phone', 'varchar(20)', 'NULL'\r\nGO\r\n\r\n"
            "EXEC sp_addtype 'o''name', 'nvarchar(20)', 'NOT NULL'\r\nGO\r\n\r\n"
            "EXEC sp_addtype 'amount', 'decimal(12, 2)', 'NOT NULL'\r\nGO\r\n\r\n"
            "EXEC sp_bindrule 'r', 'amount'\r\nGO\r\n\r\n"
            "EXEC sp_bindefault 'd', 'amount'\r\nGO\r\n"
            "EXEC sp_addtype 'lost_rule', 'varchar(5)', 'NULL'\r\nGO\r\n\r\n");
  // Four types are scripted but three count as good: lost_rule is written and counted as invalid,
  // together with nobase.
  EXPECT_EQ(f.counters.user_types, 3);
  EXPECT_EQ(f.counters.invalid_user_types, 2);
}

TEST(PropertyTest, TargetsAndTexts) {
  Fixture f;
  f.Object(1, OK_TABLE, "T");
  f.Object(2, OK_VIEW, "My View");
  f.Object(3, OK_PROCEDURE, "p");
  f.Column(1, 1, "C", 56, 4);
  // A minor id of 0 means the object itself, any other the column with that number. Both lengths
  // are taken from the vectors, so they always agree with the bytes.
  auto prop = [&](int32_t id, int32_t minor, uint8_t type, std::vector<uint8_t> name, std::vector<uint8_t> value) {
    PropInfo_70 p;
    p.id = id;
    p.minor_id = minor;
    p.type = type;
    p.name_length = static_cast<int32_t>(name.size());
    p.name = name;
    p.value_length = static_cast<int32_t>(value.size());
    p.value = value;
    f.tables.properties.push_back(p);
  };
  // Low byte first, the order in which UTF-16 text is stored in the catalog.
  auto utf16 = [](const std::u16string& s) {
    std::vector<uint8_t> b;
    for (char16_t c : s) {
      b.push_back(static_cast<uint8_t>(c & 0xFF));
      b.push_back(static_cast<uint8_t>(c >> 8));
    }
    return b;
  };
  // Type 4 carries single-byte text and type 3 UTF-16, so the byte vectors differ in form between
  // the calls.
  prop(1, 1, 4, {'N', 'o', 't', 'e'}, {'T', 'e', 'x', 't'});
  prop(1, 9, 4, {'N', 'o', 't', 'e'}, {'x'});             // no such column
  prop(2, 0, 3, utf16(u"Desc"), utf16(u"it's"));
  prop(3, 0, 3, {'N', 'o', 't', 'e'}, {'x'});             // procedures are no target
  prop(1, 0, 7, {'N', 'o', 't', 'e'}, {'x'});             // unknown property type
  prop(1, 0, 3, utf16(u"\u00e9t\u00e9"), utf16(u"caf\u00e9"));
  f.Run();
  // Three of the six properties remain, in the order they were added. The script is single-byte
  // text here, so the accented words are expected as the platform's code page conversion gives
  // them, not as fixed bytes.
  const std::string expected =
      "EXEC   sp_addextendedproperty 'Note', 'Text' , 'user', 'dbo', 'table', 'T', 'column' ,'C'\r\n"
      "EXEC   sp_addextendedproperty 'Desc', 'it''s' , 'user', 'dbo', 'VIEW', 'My View'\r\n"
      "EXEC   sp_addextendedproperty '" + plat::WideToCodePage(std::u16string(u"\u00e9t\u00e9")) + "', '" +
      plat::WideToCodePage(std::u16string(u"caf\u00e9")) + "' , 'user', 'dbo', 'table', 'T'\r\n";
  EXPECT_EQ(f.File("property.sql"), expected);
}
