// Column bindings, keys, indexes, check constraints, the ALTER TABLE statement and
// foreign keys, through the whole generator.
#include <gtest/gtest.h>

#include "tests/generate/schema/schema_fixture.h"
#include "tests/testkit/ScriptChecker.h"

using schematest::Fixture;

namespace {

// Everything after the CREATE TABLE statements of schema.sql.
std::string AfterCreates(const Fixture& f) {
  // Gives an empty string when there is no ALTER TABLE at all. Tests compare with "" to show that
  // no such statement was written, even if other batches follow the tables.
  const std::string s = f.Schema();
  const size_t at = s.find("ALTER TABLE");
  return at == std::string::npos ? std::string() : s.substr(at);
}

}  // namespace

TEST(KeysTest, ClusteredPrimaryKeyWithFillFactor) {
  Fixture f;
  f.Object(10, OK_TABLE, "t");
  f.Column(10, 1, "id", 56, 4, true);
  // In the 7.0 status bits 0x800 makes the index a primary key, 0x10 clustered and 0x2 unique. A
  // primary key goes into the ALTER TABLE statement, so index.sql stays empty.
  f.Index(10, "PK_t", 0x800 | 0x10 | 0x2, {1}, 90);
  EXPECT_EQ(f.Run(), 0);
  EXPECT_EQ(AfterCreates(f),
            "ALTER TABLE [t] WITH NOCHECK ADD\r\n"
            "\tCONSTRAINT [PK_t] PRIMARY KEY CLUSTERED\r\n"
            "\t(\r\n"
            "\t\t[id]\r\n"
            "\t) WITH FILLFACTOR = 90 ON [PRIMARY]\r\n"
            "GO\r\n\r\n");
  EXPECT_EQ(f.counters.primary_keys, 1);
  EXPECT_EQ(f.File("index.sql"), "");
}

TEST(KeysTest, UniqueIndexOfASeventyFile) {
  Fixture f(SV_70);
  f.Object(10, OK_TABLE, "t");
  f.Column(10, 1, "a", 56, 4, true);
  f.Index(10, "ix", 0x2, {1}, 80);
  // SQL Server gives names starting with _WA_Sys_ to the column statistics it creates by itself.
  // They are not indexes, so this entry is neither written nor counted.
  f.Index(10, "_WA_Sys_a_0102", 0, {1});
  EXPECT_EQ(f.Run(), 0);
  EXPECT_EQ(f.File("index.sql"),
            "CREATE UNIQUE INDEX [ix] ON [t]\r\n\t(\r\n\t\t[a]\r\n\t) WITH FILLFACTOR = 80 ON [PRIMARY]\r\nGO\r\n\r\n");
  EXPECT_EQ(f.counters.indexes, 1);
}

TEST(KeysTest, IndexOptionsKeyOrderDescendingAndDuplicates) {
  Fixture f(SV_2000);
  f.Object(10, OK_TABLE, "t");
  f.Column(10, 1, "a", 56, 4, true);
  f.Column(10, 2, "b", 56, 4, true);
  // The bits are clustered, IGNORE_DUP_KEY (0x1), PAD_INDEX (0x100) and STATISTICS_NORECOMPUTE
  // (0x1000000). The unique bit 0x2 is absent, yet UNIQUE is expected, since IGNORE_DUP_KEY has
  // meaning only on a unique index. The keys 2, 1, 2 come out as b, a: key order is kept, not
  // column order, and the repeated column is dropped. A fill factor of 0 writes no FILLFACTOR.
  Sysindex& ix = f.Index(10, "ix", 0x10 | 0x1 | 0x100 | 0x1000000, {2, 1, 2}, 0);
  ix.keys[1].descending = true;
  EXPECT_EQ(f.Run(), 0);
  EXPECT_EQ(f.File("index.sql"),
            "CREATE UNIQUE CLUSTERED INDEX [ix] ON [t]\r\n\t(\r\n\t\t[b],\r\n\t\t[a] DESC\r\n\t)"
            " WITH PAD_INDEX, STATISTICS_NORECOMPUTE, IGNORE_DUP_KEY ON [PRIMARY]\r\nGO\r\n\r\n");
}

TEST(KeysTest, Keys2008ByTheirOwnStatusBitsAndIndexType) {
  Fixture f(SV_2008);
  f.Object(10, OK_TABLE, "t");
  f.Column(10, 1, "a", 56, 4, true);
  f.Column(10, 2, "b", 56, 4, true);
  // The 2008 bits differ from the 7.0 ones: 0x20 is a primary key, 0x40 a unique key, 0x8 unique
  // and 0x4 IGNORE_DUP_KEY. Whether a key is clustered comes from index_type, 1 for clustered and
  // 2 for nonclustered.
  f.Index(10, "PK_t", 0x2b, {1}).index_type = 2;
  f.Index(10, "UQ_t", 0x40 | 0x10 | 0x8, {2}).index_type = 1;
  f.Index(10, "ix", 0x8 | 0x4, {2}).index_type = 2;
  EXPECT_EQ(f.Run(), 0);
  const std::string alter = AfterCreates(f);
  EXPECT_NE(alter.find("\tCONSTRAINT [PK_t] PRIMARY KEY NONCLUSTERED\r\n"), std::string::npos) << alter;
  EXPECT_NE(alter.find(",\r\n\tCONSTRAINT [UQ_t] UNIQUE CLUSTERED\r\n"), std::string::npos) << alter;
  EXPECT_EQ(f.File("index.sql"),
            "CREATE UNIQUE NONCLUSTERED INDEX [ix] ON [t]\r\n\t(\r\n\t\t[b]\r\n\t) WITH IGNORE_DUP_KEY ON [PRIMARY]\r\nGO\r\n\r\n");
  EXPECT_EQ(f.counters.primary_keys, 1);
  EXPECT_EQ(f.counters.unique_keys, 1);
}

TEST(KeysTest, MissingKeyColumnsAreCountedAndAnEmptyKeyIsNotWritten) {
  struct Case {
    int32_t status;
    int code;
    // A pointer to member, so that one loop can check a different counter for each kind of key.
    int32_t RecoveryCounters::*counter;
  };
  const Case cases[] = {{0x800, -14, &RecoveryCounters::invalid_primary_keys},
                        {0x1000, -15, &RecoveryCounters::invalid_unique_keys},
                        {0x0, -16, &RecoveryCounters::invalid_indexes}};
  for (const Case& c : cases) {
    Fixture f;
    f.Object(10, OK_TABLE, "t");
    f.Column(10, 1, "a", 56, 4, true);
    // The table has only column 1, so key column 7 is not found and the key is left without
    // columns.
    f.Index(10, "k", c.status, {7});
    // The code of a key is kept: no column binding comes after it.
    EXPECT_EQ(f.Run(), c.code);
    EXPECT_EQ(f.counters.*(c.counter), 1);
    EXPECT_EQ(AfterCreates(f), "");
    EXPECT_EQ(f.File("index.sql"), "");
  }
}

TEST(KeysTest, AlterTableItemsInOrderDefaultPrimaryKeyCheck) {
  Fixture f(SV_2005);
  f.Object(10, OK_TABLE, "t");
  f.Object(11, OK_CHECK, "CK_t", 10);
  f.Object(12, OK_DEFAULT, "DF_t_a", 10);
  // Names object 12, whose parent is this table. Such a default is written as a named constraint
  // in the ALTER TABLE statement, unlike the free-standing default object bound in the next test.
  f.Column(10, 1, "a", 56, 4, true).cdefault = 12;
  f.Index(10, "PK_t", 0x800 | 0x10, {1});
  f.Text(11, 0, 0, "([a]>(0))");
  f.Text(12, 0, 0, "((1))");
  EXPECT_EQ(f.Run(), 0);
  // The items share one statement and are parted by commas, so the last must go without one. The
  // two blanks before ON [PRIMARY] are what remains when the key has no WITH options.
  EXPECT_EQ(AfterCreates(f),
            "ALTER TABLE [t] WITH NOCHECK ADD\r\n"
            "\tCONSTRAINT [DF_t_a] DEFAULT ((1)) FOR [a],\r\n"
            "\tCONSTRAINT [PK_t] PRIMARY KEY CLUSTERED\r\n\t(\r\n\t\t[a]\r\n\t)  ON [PRIMARY],\r\n"
            "\tCONSTRAINT [CK_t] CHECK ([a]>(0))\r\n"
            "GO\r\n\r\n");
  EXPECT_EQ(f.counters.default_values, 1);
  EXPECT_EQ(f.counters.check_constraints, 1);
  EXPECT_TRUE(scriptcheck::CheckScript(f.Schema()).empty());
}

TEST(KeysTest, BindingsOfRulesAndDefaultObjects) {
  Fixture f;
  f.Object(10, OK_TABLE, "t'x");
  f.Object(20, OK_RULE, "r_pos");
  f.Object(21, OK_DEFAULT_64, "d'zero");
  Syscolumn& a = f.Column(10, 1, "a", 56, 4);
  a.domain = 20;
  a.cdefault = 21;
  f.Text(20, 0, 1, "CREATE RULE r_pos AS @v > 0");
  f.Text(21, 0, 1, "CREATE DEFAULT [d'zero] AS 0");
  EXPECT_EQ(f.Run(), 0);
  // The parts go to different scripts: the rule binding to schema.sql, the default binding to
  // types.sql and both CREATE texts to defaults.sql. In the EXEC lines the names stand inside
  // string literals, so their quotes are doubled; the CREATE texts are written just as stored.
  EXPECT_NE(f.Schema().find("EXEC sp_bindrule '[r_pos]', '[t''x].[a]'\r\nGO\r\n\r\n"), std::string::npos);
  EXPECT_EQ(f.File("types.sql"), "EXEC sp_bindefault '[d''zero]', '[t''x].[a]'\r\nGO\r\n\r\n");
  EXPECT_EQ(f.File("defaults.sql"),
            "CREATE RULE r_pos AS @v > 0\r\nGO\r\n\r\nCREATE DEFAULT [d'zero] AS 0\r\nGO\r\n\r\n");
  EXPECT_EQ(f.counters.rules, 1);
  EXPECT_EQ(f.counters.predefined_defaults, 1);
  EXPECT_EQ(AfterCreates(f), "");
}

TEST(KeysTest, MissingDefaultOfTheLastColumnLeavesItsCode) {
  Fixture f;
  f.Object(10, OK_TABLE, "t");
  f.Column(10, 1, "f", 62, 8).ident_flag = 1;   // CREATE TABLE answers -2
  f.Column(10, 2, "a", 56, 4).cdefault = 999;
  // The later answer wins: the missing default of column 2 replaces the code left by the failed
  // identity of column 1. The counters keep both faults.
  EXPECT_EQ(f.Run(), SCHEMA_COLUMN_DEFAULT_MISSING);
  EXPECT_EQ(f.counters.defaults_indeterminable_type, 1);
  EXPECT_EQ(f.counters.invalid_tables, 1);
}

TEST(ForeignKeyTest, KeyWithColumnPairs) {
  Fixture f;
  f.Object(10, OK_TABLE, "Order Details");
  f.Object(11, OK_TABLE, "Orders");
  f.Column(10, 1, "OrderID", 56, 4, true);
  f.Column(10, 2, "Line", 56, 4, true);
  f.Column(11, 1, "OrderID", 56, 4, true);
  f.Column(11, 2, "Line", 56, 4, true);
  Sysref r;
  // fkeyid is the table that holds the foreign key and rkeyid the one it refers to. Forkeys and
  // refkeys are column ids paired by position, so both lists must keep their order.
  r.fkeyid = 10;
  r.rkeyid = 11;
  r.keycnt = 2;
  r.forkeys = {1, 2};
  r.refkeys = {1, 2};
  f.tables.references.push_back(r);
  EXPECT_EQ(f.Run(), 0);
  EXPECT_EQ(f.File("fkey.sql"),
            "ALTER TABLE [Order Details] ADD\r\n\tFOREIGN KEY\r\n\t(\r\n\t\t[OrderID],\r\n\t\t[Line]\r\n"
            "\t) REFERENCES [Orders] (\r\n\t\t[OrderID],\r\n\t\t[Line]\r\n\t)\r\nGO\r\n\r\n");
  EXPECT_EQ(f.counters.foreign_keys, 1);
}

TEST(ForeignKeyTest, IncompleteKeysWriteNothingAndAreCounted) {
  struct Case {
    int32_t rkeyid;
    std::vector<int16_t> forkeys, refkeys;
  };
  // In turn: the referenced table doesn't exist, the referencing column is missing, the referenced
  // column is missing, and the two lists differ in length. One bad part drops the whole key, as a
  // shortened column list would state a different relation.
  const Case cases[] = {{77, {1}, {1}}, {11, {5}, {1}}, {11, {1}, {9}}, {11, {1, 1}, {1}}};
  for (const Case& c : cases) {
    Fixture f;
    f.Object(10, OK_TABLE, "a");
    f.Object(11, OK_TABLE, "b");
    f.Column(10, 1, "x", 56, 4);
    f.Column(11, 1, "y", 56, 4);
    Sysref r;
    r.fkeyid = 10;
    r.rkeyid = c.rkeyid;
    r.forkeys = c.forkeys;
    r.refkeys = c.refkeys;
    f.tables.references.push_back(r);
    EXPECT_EQ(f.Run(), SCHEMA_FOREIGN_KEY_INVALID);
    EXPECT_EQ(f.File("fkey.sql"), "");
    // At least one, since the count for a single key may depend on how many of its parts are bad.
    EXPECT_GE(f.counters.invalid_foreign_keys, 1);
    EXPECT_EQ(f.counters.foreign_keys, 0);
  }
}

// 2005 statuses come translated to the 7.0 bits when the reader found their additional
// index records, and as stored (2008 bits) otherwise; both must give the same keys.
TEST(KeysTest, Keys2005TranslatedOrAsStored) {
  struct Case {
    int32_t status;
    int16_t indid;
    const char* pk;       // expected text in the ALTER TABLE statement, or null
    const char* index;    // expected start of index.sql, or null
  };
  // 2066 is 0x812 in 7.0 bits. 2050 is 0x802, without the clustered bit, so the index id decides:
  // 1 is clustered, 2 is not. 0x2b and 0x4b are read as 2008 bits. So is 0x3, which gives a plain
  // nonclustered index, although in 7.0 bits it would be unique with IGNORE_DUP_KEY. A status of 2
  // is read the 7.0 way and gives UNIQUE without the word NONCLUSTERED.
  const Case cases[] = {
      {2066, 1, "\tCONSTRAINT [k] PRIMARY KEY CLUSTERED\r\n", nullptr},
      {2050, 1, "\tCONSTRAINT [k] PRIMARY KEY CLUSTERED\r\n", nullptr},
      {2050, 2, "\tCONSTRAINT [k] PRIMARY KEY NONCLUSTERED\r\n", nullptr},
      {0x2b, 1, "\tCONSTRAINT [k] PRIMARY KEY CLUSTERED\r\n", nullptr},
      {0x2b, 2, "\tCONSTRAINT [k] PRIMARY KEY NONCLUSTERED\r\n", nullptr},
      {0x4b, 3, "\tCONSTRAINT [k] UNIQUE NONCLUSTERED\r\n", nullptr},
      {0x3, 2, nullptr, "CREATE NONCLUSTERED INDEX [k] ON [t]\r\n"},
      {0xb, 1, nullptr, "CREATE UNIQUE CLUSTERED INDEX [k] ON [t]\r\n"},
      {2, 2, nullptr, "CREATE UNIQUE INDEX [k] ON [t]\r\n"},
      {0, 2, nullptr, "CREATE INDEX [k] ON [t]\r\n"},
  };
  for (const Case& c : cases) {
    Fixture f(SV_2005);
    f.Object(10, OK_TABLE, "t");
    f.Column(10, 1, "a", 56, 4, true);
    f.Index(10, "k", c.status, {1}).indid = c.indid;
    EXPECT_EQ(f.Run(), 0);
    if (c.pk) {
      EXPECT_NE(f.Schema().find(c.pk), std::string::npos) << c.status << "\n" << f.Schema();
      EXPECT_EQ(f.File("index.sql"), "") << c.status;
    } else {
      // rfind with position 0 looks only at the start of the text, so the statement must open the
      // script and not merely occur in it.
      EXPECT_EQ(f.File("index.sql").rfind(c.index, 0), 0u) << c.status << "\n" << f.File("index.sql");
    }
  }
}
