// Validation of the raw catalog rows and the shared catalog built from them.
#include <gtest/gtest.h>

#include "reader/MDFParser70.h"
#include "tests/testkit/LogCapture.h"
#include "tools/pagebuilder/PageBuilder.h"

using fixture::Bytes;
using fixture::CatalogPage;
using fixture::LogCapture;
using fixture::Record;
using fixture::Rows70;

namespace {

// Fixture that takes hand-made rows through the reader in the order the tests depend on: append
// pages, Validate, then AllocSystemTables on the reader. The row builder and the reader share one
// version setting, and the appended rows stay in the reader's lists, so each case builds a fresh
// Catalog.
struct Catalog {
  MDFParser_70 reader;
  Rows70 rows;
  // Rows and reader must agree on the version because the layouts differ. A syscolumns page has a
  // minimum length of 46 on 2000 and 38 on 7.0, so mixed settings would make the reader pass the
  // page over.
  explicit Catalog(bool is2000 = true) {
    reader.version = is2000 ? SV_2000 : SV_70;
    rows.is2000 = is2000;
  }
  // The code is checked against a lower bound instead of kOk. The outcome for single rows is
  // asserted later, through the valid flags or the AssemblyResult.
  void Objects(const std::vector<Record>& r) { EXPECT_GE(LoggedCode(reader.AppendSysobjList(CatalogPage(42, r).data(), 1)), -4); }
  // Takes the minimum length from the row builder because it changes with the version, while the
  // sysobjects and sysindexes pages here keep 42 and 82.
  void Columns(const std::vector<Record>& r) {
    EXPECT_GE(LoggedCode(reader.AppendFieldsList(CatalogPage(rows.ColumnsMinLen(), r).data(), 2)), -5);
  }
  void Indexes(const std::vector<Record>& r) { EXPECT_GE(LoggedCode(reader.AppendIndexList(CatalogPage(82, r).data(), 3)), -4); }
  // The defaults give a valid int column: type 56, length 4, at byte offset 4. A test overrides
  // just the value it is about. A negative xoffset stands for a variable-length column, so callers
  // with type 167 pass -1.
  Record Col(int32_t table, int16_t colid, const std::string& name, int16_t length = 4, int16_t xoffset = 4,
             uint8_t xtype = 56, uint8_t typestat = 1, int32_t collation = 0) const {
    return rows.Syscolumn(table, xtype, typestat, xtype, length, 10, 0, colid, xoffset, 0, collation, name);
  }
  // Runs the three row checks before ParseIndexes, which matches index keys against columns. The
  // return value is that of ParseIndexes alone. Refused rows do not show in it; they come out of
  // AllocSystemTables, which has to be called afterwards.
  AssemblyResult Validate() {
    reader.ValidateSyscolTables();
    reader.ValidateSystemTables();
    reader.ValidateSysidxTables();
    return reader.ParseIndexes();
  }
};

}  // namespace

TEST(CatalogAssemblyTest, DuplicateObjectRowsKeepTheLast) {
  LogCapture log;
  Catalog c;
  // Two rows with the same object id, told apart by name, so the surviving name shows which copy
  // won.
  c.Objects({c.rows.Sysobject(1001, "U ", 0, 0, "Old"), c.rows.Sysobject(1001, "U ", 0, 0, "New")});
  c.Columns({c.Col(1001, 1, "A")});
  c.Validate();
  SystemTables t;
  // A refusal is a report and not a stop: the tables are filled all the same, which the checks on
  // t.objects below rely on.
  EXPECT_EQ(c.reader.AllocSystemTables(t), AssemblyResult::kObjectsRefused);
  EXPECT_EQ(log.Count("    table is not valid (dupe)"), 1);
  ASSERT_EQ(t.objects.size(), 1u);
  EXPECT_EQ(t.objects[0].name, "New");
}

// A refused row names its own table in the result, whichever tables refused before it
// (the last table that refused a row is the answer: objects, then columns, then indexes).
TEST(CatalogAssemblyTest, EachTableNamesItsRefusal) {
  const struct {
    const char* what;
    bool object_twice, column_twice, index_twice;
    AssemblyResult result;
    // A log line that must appear, or null to skip the check. The mixed cases look for the line of
    // a table that is not the one in the result: "objects and columns" returns kColumnsRefused and
    // still must have logged the refused object.
    const char* line;
  } cases[] = {
      {"sound", false, false, false, AssemblyResult::kOk, nullptr},
      {"object row twice", true, false, false, AssemblyResult::kObjectsRefused, "    invalid table [T]"},
      {"column row twice", false, true, false, AssemblyResult::kColumnsRefused, "    invalid field [A]"},
      {"index row twice", false, false, true, AssemblyResult::kIndexesRefused, "    invalid index [IX]"},
      {"objects and columns", true, true, false, AssemblyResult::kColumnsRefused, "    invalid table [T]"},
      {"all three", true, true, true, AssemblyResult::kIndexesRefused, "    invalid field [A]"},
  };
  for (const auto& k : cases) {
    LogCapture log;
    Catalog c;
    std::vector<Record> objects{c.rows.Sysobject(1001, "U ", 0, 0, "T")};
    // Pushing an element of the same vector is fine here: push_back has to work even when the
    // vector reallocates while copying its own front element.
    if (k.object_twice) objects.push_back(objects.front());
    std::vector<Record> columns{c.Col(1001, 1, "A")};
    if (k.column_twice) columns.push_back(columns.front());
    // The key repeats type 56, typestat 1, length 4 and id 1 of column A, so it agrees with its
    // column and a doubled row is the one thing that can go wrong.
    std::vector<Record> indexes{c.rows.Sysindex(1001, 0, 2, {{56, 1, 4, 1}}, "IX")};
    if (k.index_twice) indexes.push_back(indexes.front());
    c.Objects(objects);
    c.Columns(columns);
    c.Indexes(indexes);
    // Stays kOk even with doubled rows, since Validate returns the key matching result. The
    // doubled rows surface two lines further down.
    EXPECT_EQ(c.Validate(), AssemblyResult::kOk) << k.what;
    SystemTables t;
    EXPECT_EQ(c.reader.AllocSystemTables(t), k.result) << k.what;
    if (k.line != nullptr) {
      EXPECT_TRUE(log.Has(k.line)) << k.what;
    }
    // The surviving copy of each row is in the catalog all the same.
    EXPECT_EQ(t.objects.size(), 1u) << k.what;
    EXPECT_EQ(t.columns.size(), 1u) << k.what;
    EXPECT_EQ(t.indexes.size(), 1u) << k.what;
  }
}

// The kind follows from type code, status and name together. A negative status sets system_flag,
// yet does not settle the kind: "Orders" with -1 is still a table, "sysfiles1" with -1 is none. A
// procedure with status 0 is OK_PROCEDURE and with -5 OK_NONE. Status 64 turns OK_DEFAULT into
// OK_DEFAULT_64.
TEST(CatalogAssemblyTest, ObjectKinds) {
  struct Case {
    const char* xtype;
    int32_t status;
    const char* name;
    int kind;
    uint8_t system;
  } cases[] = {
      {"U ", -1, "sysfiles1", OK_NONE, 1},   {"U ", -1, "Orders", OK_TABLE, 1},
      {"U ", 0, "Plain", OK_TABLE, 0},       {"S ", -1, "sysobjects", OK_NONE, 1},
      {"V ", 0, "v", OK_VIEW, 0},            {"P ", 0, "p", OK_PROCEDURE, 0},
      {"D ", 64, "d64", OK_DEFAULT_64, 0},   {"D ", 0, "d", OK_DEFAULT, 0},
      {"R ", 0, "r", OK_RULE, 0},            {"TR", 0, "tr", OK_TRIGGER, 0},
      {"PK", 0, "pk", OK_PRIMARY_KEY, 0},    {"UQ", 0, "uq", OK_UNIQUE_KEY, 0},
      {"C ", 0, "ck", OK_CHECK, 0},          {"F ", 0, "fk", OK_FOREIGN_KEY, 0},
      {"FN", 0, "fn", OK_FUNCTION, 0},       {"TF", 0, "tf", OK_FUNCTION, 0},
      {"IF", 0, "if", OK_NONE, 0},           {"P ", -5, "sp_x", OK_NONE, 1},
  };
  int32_t id = 2000;
  for (const Case& k : cases) {
    Catalog c;
    // The id is raised here and read again for the column in the next statement, so object and
    // column share it. The first case gets 2001.
    c.Objects({c.rows.Sysobject(++id, k.xtype, k.status, 0, k.name)});
    c.Columns({c.Col(id, 1, "A")});
    c.Validate();
    SystemTables t;
    c.reader.AllocSystemTables(t);
    ASSERT_EQ(t.objects.size(), 1u) << k.name;
    EXPECT_EQ(t.objects[0].kind, k.kind) << k.name;
    EXPECT_EQ(t.objects[0].system_flag, k.system) << k.name;
    // Each object has one column row, but a column range is made for the objects of kind OK_TABLE
    // alone; a view with a column row gets none.
    EXPECT_EQ(t.table_columns.size(), k.kind == OK_TABLE ? 1u : 0u) << k.name;
  }
}

// Walks the limits from both sides. Length 8016 passes while 0 and 8017 fail; xoffset -8016 passes
// while -8017 and 8017 fail. Each refused case differs from "plain" in one value, so a failure
// points at one rule.
TEST(CatalogAssemblyTest, ColumnValidity) {
  struct Case {
    const char* what;
    int16_t length, xoffset;
    uint8_t xtype, typestat;
    int16_t colid;
    std::string name;
    bool valid;
  } cases[] = {
      {"plain", 4, 4, 56, 1, 1, "A", true},
      {"length 8017", 8017, 4, 56, 1, 1, "A", false},
      {"length 8016", 8016, -1, 167, 0, 1, "A", true},
      {"length 0", 0, 4, 56, 1, 1, "A", false},
      {"xoffset -8016", 4, -8016, 56, 1, 1, "A", true},
      {"xoffset -8017", 4, -8017, 56, 1, 1, "A", false},
      {"xoffset 8017", 4, 8017, 56, 1, 1, "A", false},
      {"typestat 8", 4, 4, 56, 8, 1, "A", false},
      {"colid 0", 4, 4, 56, 1, 0, "A", false},
      {"no name", 4, 4, 56, 1, 1, "", false},
      {"unknown type 200", 4, 4, 200, 1, 1, "A", false},
      {"sql_variant 98", 16, -1, 98, 0, 1, "A", true},
      {"bigint 127", 8, 4, 127, 0, 1, "A", true},
  };
  for (const Case& k : cases) {
    Catalog c;
    c.Columns({c.Col(1001, k.colid, k.name, k.length, k.xoffset, k.xtype, k.typestat)});
    c.reader.ValidateSyscolTables();
    // An invalid row stays in fields_list with its flag cleared. Appending does not filter by
    // these rules; that is left to the validation step.
    ASSERT_EQ(c.reader.fields_list.size(), 1u) << k.what;
    EXPECT_EQ(c.reader.fields_list[0].valid != 0, k.valid) << k.what;
  }
}

// After the three appends the rows stand as a1, old a2, b1, a2, a3. The catalog has to drop the
// older a2 and close the gap that b1 makes between the columns of table 1001.
TEST(CatalogAssemblyTest, DuplicateColumnsKeepTheLastAndTablesKeepTheirColumnsTogether) {
  Catalog c;
  c.Objects({c.rows.Sysobject(1001, "U ", 0, 0, "A"), c.rows.Sysobject(1002, "U ", 0, 0, "B")});
  // The columns of A lie on two pages with B's page between them.
  c.Columns({c.Col(1001, 1, "a1"), c.Col(1001, 2, "old a2")});
  c.Columns({c.Col(1002, 1, "b1")});
  c.Columns({c.Col(1001, 2, "a2"), c.Col(1001, 3, "a3")});
  c.Validate();
  SystemTables t;
  EXPECT_EQ(c.reader.AllocSystemTables(t), AssemblyResult::kColumnsRefused);  // the older a2 is reported invalid
  ASSERT_EQ(t.table_columns.size(), 2u);
  std::vector<std::string> a;
  // A table's columns are a range, first and count, in one shared array. This works only while
  // they lie next to each other; if b1 stayed in the middle, the range would take in a column of
  // table 1002.
  for (int i = 0; i < t.table_columns[0].count; ++i) a.push_back(t.columns[t.table_columns[0].first + i].name);
  EXPECT_EQ(a, (std::vector<std::string>{"a1", "a2", "a3"}));
  EXPECT_EQ(t.table_columns[1].count, 1);
  EXPECT_EQ(t.columns[t.table_columns[1].first].name, "b1");
}

TEST(CatalogAssemblyTest, KeysMatchTheirColumns) {
  LogCapture log;
  Catalog c;
  c.Objects({c.rows.Sysobject(1001, "U ", 0, 0, "T")});
  c.Columns({c.Col(1001, 1, "Id"), c.Col(1001, 2, "Code", 10, 8, 175, 1)});
  // The third entry has the same type, typestat and length as Id, but the low 12 bits of 0x1000
  // are 0, so it names no column. It must neither mark a column nor make the match fail.
  c.Indexes({c.rows.Sysindex(1001, 0x800, 1, {{56, 1, 4, 1}, {175, 1, 10, 2}, {56, 1, 4, 0x1000}}, "PK_T")});
  EXPECT_EQ(c.Validate(), AssemblyResult::kOk);  // the key entry with column id 0x1000 is passed over
  SystemTables t;
  c.reader.AllocSystemTables(t);
  ASSERT_EQ(t.columns.size(), 2u);
  EXPECT_EQ(t.columns[0].primary_key, 1);
  EXPECT_EQ(t.columns[1].primary_key, 1);

  Catalog d;
  d.Objects({d.rows.Sysobject(1001, "U ", 0, 0, "T")});
  d.Columns({d.Col(1001, 1, "Id")});
  // Type, typestat and column id agree with Id; the key length is 8 against the column's 4. That
  // alone leaves the key without a column, hence the quantity of 0 in the log.
  d.Indexes({d.rows.Sysindex(1001, 0x800, 1, {{56, 1, 8, 1}}, "PK_T")});  // length differs
  EXPECT_EQ(d.Validate(), AssemblyResult::kKeyWithoutColumn);
  EXPECT_TRUE(log.Has("    invalid key (fields quantity = 0)"));
}

// The stored key entries become column ids: an entry with column id 0 or with either
// low flag bit names no column, the column id is its low 12 bits, and bit 2 of the flags
// is a descending key on 2000 only.
TEST(CatalogAssemblyTest, KeyEntriesBecomeColumnIds) {
  // Seven entries, three of them kept: ids 1, 2 and 3. The last kept one comes from 0x2003, as
  // 0x2003 & 0x0FFF = 3. The expected descending flag of id 2 applies to 2000; the 7.0 pass
  // expects it false.
  const struct {
    int16_t colid;
    uint16_t flags;
    bool kept;
    int32_t want_colid;
    bool want_descending_2000;
  } entries[] = {{1, 0, true, 1, false}, {2, 4, true, 2, true},  {3, 1, false, 0, false},
                 {4, 2, false, 0, false}, {0, 0, false, 0, false}, {0x2003, 0, true, 3, false},
                 {0x1000, 0, false, 0, false}};
  for (bool is2000 : {false, true}) {
    SCOPED_TRACE(is2000 ? "2000" : "7.0");
    Catalog c(is2000);
    c.Objects({c.rows.Sysobject(1001, "U ", 0, 0, "T")});
    c.Columns({c.Col(1001, 1, "A")});
    std::vector<Rows70::Key> keys;
    for (const auto& e : entries) keys.push_back({56, 1, 4, e.colid});
    c.Indexes({c.rows.Sysindex(1001, 0, 2, keys, "IX")});
    ASSERT_EQ(c.reader.index_list.size(), 1u);
    ASSERT_EQ(c.reader.index_list[0].keys.size(), std::size(entries));
    for (size_t j = 0; j < std::size(entries); ++j) {
      // The key rows are built without flags, so the word is patched into the entries already
      // read, at bytes 22 and 23, low byte first. This must happen before Validate and
      // AllocSystemTables, which work from these raw bytes.
      c.reader.index_list[0].keys[j].raw[22] = static_cast<uint8_t>(entries[j].flags & 0xFF);
      c.reader.index_list[0].keys[j].raw[23] = static_cast<uint8_t>(entries[j].flags >> 8);
    }
    // The result is not checked: the table has column 1 alone, while kept entries name ids 2 and 3
    // too. The ids are expected in the index regardless.
    c.Validate();
    SystemTables t;
    c.reader.AllocSystemTables(t);
    ASSERT_EQ(t.indexes.size(), 1u);
    // keycnt keeps the stored number of entries, 7, and so differs from the 3 keys that remain.
    // Code that loops over keys must go by the size of the vector.
    EXPECT_EQ(t.indexes[0].keycnt, static_cast<int16_t>(std::size(entries)));
    std::vector<IndexKey> want;
    for (const auto& e : entries)
      if (e.kept) want.push_back({e.want_colid, is2000 && e.want_descending_2000});
    EXPECT_EQ(t.indexes[0].keys, want);
  }
}

// syscolumns.xoffset: a byte offset, -(k + 1) for variable column k, 0 for no place.
TEST(CatalogAssemblyTest, ColumnPlacesFromTheStoredOffsets) {
  // For a negative offset the variable column is -xoffset - 1, so -3 gives column 2 and -8016
  // gives column 8015. The cases include both ends of the accepted range.
  const struct {
    int16_t xoffset;
    ColumnPlace want;
  } cases[] = {{4, ColumnPlace::Fixed(4)},       {8016, ColumnPlace::Fixed(8016)}, {-1, ColumnPlace::Variable(0)},
               {-3, ColumnPlace::Variable(2)},   {-8016, ColumnPlace::Variable(8015)}, {0, ColumnPlace::NotStored()}};
  for (const auto& k : cases) {
    Catalog c;
    c.Objects({c.rows.Sysobject(1001, "U ", 0, 0, "T")});
    c.Columns({c.Col(1001, 1, "A", 4, k.xoffset)});
    c.Validate();
    SystemTables t;
    c.reader.AllocSystemTables(t);
    ASSERT_EQ(t.columns.size(), 1u) << k.xoffset;
    EXPECT_TRUE(t.columns[0].place == k.want) << k.xoffset;
    // Converts back, so the place loses nothing: each stored value, 0 included, must return
    // unchanged.
    EXPECT_EQ(XoffsetOf70(t.columns[0].place), k.xoffset);
  }
}

// 7.0 and 2000 number the bits of a row's null bitmap by column id, also where the ids
// have gaps (a dropped column keeps its bit).
TEST(CatalogAssemblyTest, NullBitIsTheColumnId) {
  for (const bool is2000 : {false, true}) {
    Catalog c(is2000);
    c.Objects({c.rows.Sysobject(1001, "U ", 0, 0, "T")});
    // Ids 1, 3 and 7 leave gaps. Numbering the bits by position in the list would give a different
    // bit for C and G than the expected 3 and 7.
    c.Columns({c.Col(1001, 1, "A", 4, 4), c.Col(1001, 3, "C", 4, 8), c.Col(1001, 7, "G", 4, 12)});
    c.Validate();
    SystemTables t;
    c.reader.AllocSystemTables(t);
    ASSERT_EQ(t.columns.size(), 3u) << is2000;
    for (const Syscolumn& col : t.columns) EXPECT_EQ(col.null_bit, col.colid) << col.name << " " << is2000;
  }
}

TEST(CatalogAssemblyTest, IndexValidity) {
  Catalog c;
  Record odd = c.rows.Sysindex(1001, 0, 2, {}, "Odd");
  // The fixed bytes are held without the 4-byte record header, so index 72 here is offset 76 in
  // the row.
  fixture::PutU16(odd.fixed, 72, 1);  // row offset 76 must be 0
  // All three rows share table and indid. The last one wins the duplicate check and then fails its
  // own, so none is left: a refused last row does not bring an earlier one back.
  c.Indexes({c.rows.Sysindex(1001, 0, 2, {}, "Old"), c.rows.Sysindex(1001, 0, 2, {}, "New"), odd});
  c.reader.ValidateSysidxTables();
  ASSERT_EQ(c.reader.index_list.size(), 3u);
  EXPECT_FALSE(c.reader.index_list[0].valid);
  EXPECT_FALSE(c.reader.index_list[1].valid);  // the odd row is the last with indid 2
  EXPECT_FALSE(c.reader.index_list[2].valid);
  Catalog d;
  d.Indexes({d.rows.Sysindex(1001, 0, 2, {}, "Old"), d.rows.Sysindex(1001, 0, 2, {}, "New")});
  d.reader.ValidateSysidxTables();
  EXPECT_FALSE(d.reader.index_list[0].valid);
  EXPECT_TRUE(d.reader.index_list[1].valid);
}

TEST(CatalogAssemblyTest, CollationCodePages) {
  struct Case {
    int32_t collation;
    int code_page;
    bool unknown_line;
  } cases[] = {{0x09, 1252, false}, {0x3400d008, 1252, false}, {0x0000d024, 936, false}, {0x02, 0, true},
               {0x0000d019, 874, false}, {0, 0, false}};
  for (const Case& k : cases) {
    // One capture for each case, because the checks below also demand that a line is absent; a
    // line from an earlier collation would spoil them.
    LogCapture log;
    Catalog c;
    // No object row is added, and the column still reaches t.columns: building the columns does
    // not depend on a matching object.
    c.Columns({c.Col(1001, 1, "A", 10, -1, 167, 0, k.collation)});
    c.Validate();
    SystemTables t;
    c.reader.AllocSystemTables(t);
    ASSERT_EQ(t.columns.size(), 1u);
    EXPECT_EQ(t.columns[0].code_page, k.code_page) << std::hex << k.collation;
    EXPECT_EQ(t.columns[0].collationid, k.collation);
    EXPECT_EQ(log.Has("Field name: A unknown collation: 0x"), k.unknown_line) << std::hex << k.collation;
    // The "Set" line goes with any nonzero collation, also with the unknown 0x02, which logs both
    // lines and gets code page 0. Collation 0 logs neither.
    EXPECT_EQ(log.Has("Field name: A Set collation: 0x"), k.collation != 0) << std::hex << k.collation;
  }
  Catalog seven(false);
  // The builder is given collation 0x09, but 7.0 rows carry none, so id and code page must both be
  // 0.
  seven.Columns({seven.Col(1001, 1, "A", 10, -1, 167, 0, 0x09)});
  seven.Validate();
  SystemTables t;
  seven.reader.AllocSystemTables(t);
  ASSERT_EQ(t.columns.size(), 1u);
  EXPECT_EQ(t.columns[0].collationid, 0);
  EXPECT_EQ(t.columns[0].code_page, 0);
}

TEST(CatalogAssemblyTest, TypeNames) {
  Catalog c;
  EXPECT_EQ(c.reader.TypeName(56), "int");
  EXPECT_EQ(c.reader.TypeName(231), "nvarchar");
  // A type can be known and have no name: 127 gives an empty string here and is accepted by
  // IsKnownType. Test for a known type with IsKnownType, not by an empty name.
  EXPECT_EQ(c.reader.TypeName(127), "");
  EXPECT_TRUE(c.reader.IsKnownType(127));
  EXPECT_TRUE(c.reader.IsKnownType(98));
  EXPECT_FALSE(c.reader.IsKnownType(40));
  EXPECT_EQ(CollationCodePage(0x2f, SV_2000), 950);
}

TEST(CatalogAssemblyTest, FilesOfTheDatabase) {
  Catalog c;
  FilesInfo_70 data, log, second;
  data.fileid = 1;
  data.filename = "C:\\Program Files\\MSSQL\\Data\\sales.mdf";
  log.fileid = 2;
  // Status bit 0x40 keeps this entry out of t.files, so two of the three files remain.
  log.status = 0x40;
  log.filename = "C:\\Data\\sales_log.ldf";
  second.fileid = 3;
  second.filename = "D:\\sales2.ndf";
  c.reader.files_list = {data, log, second};
  // The remap compares the full stored path and has to come before AllocSystemTables, which cuts
  // the name after the last backslash: the moved file appears as "sales2b.ndf".
  c.reader.RemapFileNames({{"D:\\sales2.ndf", "E:\\moved\\sales2b.ndf"}});
  SystemTables t;
  c.reader.AllocSystemTables(t);
  ASSERT_EQ(t.files.size(), 2u);
  EXPECT_EQ(t.files[0].fileid, 1);
  EXPECT_EQ(t.files[0].name, "sales.mdf");
  EXPECT_EQ(t.files[1].name, "sales2b.ndf");
}
