// Column lists of the INSERT statements and the bulk-copy form of values.
#include "data_fixture.h"

namespace datatest {
namespace {

using datascripts::BuildColumnLists;
using datascripts::ColumnLists;

std::vector<uint32_t> AllOf(const SystemTables& t) {
  std::vector<uint32_t> v;
  for (uint32_t k = 0; k < t.columns.size(); ++k) v.push_back(k);
  return v;
}

TEST(ColumnListsTest, ListOrderAndComputedColumnsBefore2005) {
  SystemTables t;
  AddTable(t, 5, "t");
  AddColumn(t, 5, "b", 2, vtext::XT_INT, Fix(8));
  AddColumn(t, 5, "a", 1, vtext::XT_INT, Fix(4), 0, 1);
  AddColumn(t, 5, "c", 3, vtext::XT_VARCHAR, Unplaced(), 4);  // computed
  AddColumn(t, 5, "u", 4, vtext::XT_INT, Unplaced());         // place in the row unknown
  AddColumn(t, 5, "d", 5, vtext::XT_VARCHAR, Var(0));
  ColumnLists l = BuildColumnLists(t, AllOf(t), SV_2000);
  EXPECT_EQ(l.names, "[b], [a], [d]");
  EXPECT_EQ(l.index, (std::vector<uint32_t>{0, 1, 2, 4}));
  EXPECT_TRUE(l.identity);
  EXPECT_FALSE(l.every_column);   // u has no place in the value list
}

TEST(ColumnListsTest, Ascending2005IdsSkipUnstoredAndStopAtAGap) {
  SystemTables t;
  AddTable(t, 5, "t");
  AddColumn(t, 5, "c", 3, vtext::XT_INT, Unplaced());         // unstored: takes id 3
  AddColumn(t, 5, "b", 2, vtext::XT_INT, Fix(8));
  AddColumn(t, 5, "a", 1, vtext::XT_INT, Fix(4));
  AddColumn(t, 5, "a2", 1, vtext::XT_INT, Fix(4));        // a second id 1: the first wins
  AddColumn(t, 5, "d", 4, vtext::XT_NVARCHAR, Var(0));
  AddColumn(t, 5, "f", 6, vtext::XT_INT, Fix(12));        // after the gap at 5
  ColumnLists l = BuildColumnLists(t, AllOf(t), SV_2005);
  EXPECT_EQ(l.names, "[a], [b], [d]");
  EXPECT_EQ(l.index, (std::vector<uint32_t>{2, 1, 4}));
  EXPECT_FALSE(l.identity);
  EXPECT_FALSE(l.every_column);   // c unstored, f after the gap
}

// Only a column left out of the value list makes a bulk-copy line unfit: computed
// columns keep their place before 2005 and are not stored in 2005.
TEST(ColumnListsTest, EveryColumnUnlessOneIsLeftOut) {
  for (int version : {SV_2000, SV_2005}) {
    SCOPED_TRACE(version);
    SystemTables t;
    AddTable(t, 5, "t");
    AddColumn(t, 5, "a", 1, vtext::XT_INT, Fix(4));
    AddColumn(t, 5, "c", 2, vtext::XT_VARCHAR, Unplaced(), 4);  // computed
    AddColumn(t, 5, "d", 3, vtext::XT_VARCHAR, Var(0));
    EXPECT_TRUE(BuildColumnLists(t, AllOf(t), version).every_column);
  }
}

struct CountCase {
  const char* name;
  int version;
  std::vector<std::pair<int16_t, uint8_t>> unstored;  // colid, xtype of unstored columns
  int expected;
};

// Unstored variable-length columns are counted while their ids follow on from 1 (and,
// in 2005 files, from the stored ones), and every column's table count drops by them.
TEST(ColumnListsTest, UnstoredVariableColumnsReduceTheTableColumnCount) {
  const CountCase cases[] = {
      {"first_two_unstored_70", SV_2000, {{1, vtext::XT_VARCHAR}, {2, vtext::XT_NTEXT}}, 2},
      {"fixed_type_not_counted", SV_2008, {{1, vtext::XT_INT}, {2, vtext::XT_IMAGE}}, 1},
      {"later_id_not_counted_70", SV_2000, {{4, vtext::XT_VARCHAR}}, 0},
      {"later_id_counted_2005", SV_2005, {{4, vtext::XT_VARCHAR}}, 1},
  };
  for (const CountCase& cc : cases) {
    SCOPED_TRACE(cc.name);
    SystemTables t;
    AddTable(t, 5, "t");
    std::vector<bool> is_unstored(8, false);
    for (auto& u : cc.unstored) is_unstored[u.first] = true;
    for (int16_t id = 1; id <= 5; ++id) {
      uint8_t xtype = vtext::XT_INT;
      for (auto& u : cc.unstored)
        if (u.first == id) xtype = u.second;
      Syscolumn& c = AddColumn(t, 5, "c" + std::to_string(id), id, xtype,
                               is_unstored[id] ? Unplaced() : Fix(4 * id));
      c.table_column_count = 5;
    }
    AddColumn(t, 6, "other", 1, vtext::XT_INT, Unplaced()).table_column_count = 9;
    std::vector<uint32_t> mine{0, 1, 2, 3, 4};
    ColumnLists l = BuildColumnLists(t, mine, cc.version);
    EXPECT_EQ(l.unstored_count, cc.expected);
    for (uint32_t k : mine) EXPECT_EQ(t.columns[k].table_column_count, 5 - cc.expected);
    EXPECT_EQ(t.columns[5].table_column_count, 9);
  }
}

// ---- Literals of UTF-16 values in ANSI scripts ------------------------------------

TEST(NarrowLiteralTest, LiteralDecoderRefusesWhatItDoesNotKnow) {
  const char* const bad[] = {"", "'open", "'a' +", "'a' + 'b", "CHAR(x)", "CHAR(256)",
                             "'a'b'", "CHAR(12", "'a' - 'b'", "12"};
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    std::string out;
    EXPECT_FALSE(datascripts::DecodeStringLiteral(std::string(b), out));
  }
  std::string out;
  EXPECT_TRUE(datascripts::DecodeStringLiteral(std::string("''''"), out));
  EXPECT_EQ(out, "'");
  EXPECT_TRUE(datascripts::DecodeStringLiteral(std::string("''"), out));
  EXPECT_EQ(out, "");
  std::u16string w;
  EXPECT_TRUE(datascripts::DecodeStringLiteral(std::u16string(u"NCHAR(20013)"), w));
  EXPECT_EQ(w, u"\u4e2d");
}

TEST(NarrowLiteralTest, CharactersOutsideTheAnsiCodePageAreJoinedIn) {
  EXPECT_EQ(datascripts::NarrowLiteral(u"N'abc'"), "N'abc'");
  EXPECT_EQ(datascripts::NarrowLiteral(u"N''"), "N''");
  EXPECT_EQ(datascripts::NarrowLiteral(u"N'\u4e2d'"), "NCHAR(20013)");
  EXPECT_EQ(datascripts::NarrowLiteral(u"N'a''\u4e2d\u4e2e'"), "N'a''' + NCHAR(20013) + NCHAR(20014)");
  // é is in the default ANSI code page (1252) and stays a character of the string.
  EXPECT_EQ(datascripts::NarrowLiteral(u"N'\u00e9'"), "N'\xe9'");
}

}  // namespace
}  // namespace datatest
