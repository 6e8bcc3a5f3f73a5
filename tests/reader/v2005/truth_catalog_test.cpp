// The Northwind and pubs databases of the corpus as SQL Server 2005 and 2008 wrote them,
// read by the 2005/2008 readers and compared with the install scripts that created
// them: tables, columns, keys, foreign keys and the number of rows of every table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "tests/reader/v2005/corpus_catalog.h"
#include "tests/testkit/TruthScript.h"

using corpus2005::Catalog;
using corpus2005::Lower;

namespace {

// Compares the catalog read from each Northwind or pubs file with the install script parsed into
// truth::Script. LoadedCatalog reads a file on first use and keeps the Catalog for the rest of the
// process, while the fixture parses the script again for every test. SetUp must succeed before a
// test body runs, as it confirms that a reader exists and is of the expected version. The tests
// mostly walk the script's tables and look each one up in the catalog, and a TruthCase lists what
// a copy holds beyond its script. Helpers bring lengths and identity bytes to the form the script
// uses.
struct TruthCase {
  const char* file;
  const char* script;
  int version;                          // reader the file goes to
  std::vector<std::string> extra_tables;    // created in the copy by its application
  std::map<std::string, long> extra_rows;   // rows its application added
};

const char* kNorthwind = "itsligo__sampledbs__Northwind_Script.sql";
const char* kPubs = "itsligo__sampledbs__instpubs.sql";

// Each copy was checked page by page where it differs from the script: the book's
// Northwind copy holds a table of its own with three rows, the book's pubs copy one
// more title (on the titles page, slot 0: a book by Rick Dobson).
const TruthCase kCases[] = {
    {"itsligo__sampledbs__northwnd.mdf", kNorthwind, SV_2008, {}, {}},
    {"mikebrind__SessionShoppingCart__App_Data_NORTHWND.MDF", kNorthwind, SV_2008, {}, {}},
    {"edwardyi__rentHouse__App_Data_NORTHWND.MDF", kNorthwind, SV_2005, {}, {}},
    {"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__SamplesForChapter11And12_Samples_WebCh12.ZIP__"
     "Chapter12_WebCh12_App_Data_northwnd.mdf",
     kNorthwind, SV_2005, {"DotNetTable"}, {}},
    {"itsligo__sampledbs__pubs.mdf", kPubs, SV_2008, {}, {}},
    {"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__WinCh13_Chapter13_WinChap13_WinChap13_pubs.mdf",
     kPubs, SV_2005, {}, {{"titles", 1}}},
};

// Keeps the text before the second "__", so "itsligo__sampledbs__pubs.mdf" gives
// "itsligo__sampledbs". With no second separator, find returns npos and the whole name is kept.
std::string ShortName(const std::string& f) { return f.substr(0, f.find("__", f.find("__") + 2)); }

// Each file is read once for all the tests of this program.
const Catalog& LoadedCatalog(const std::string& file) {
  static std::map<std::string, std::unique_ptr<Catalog>> cache;
  // The first lookup of a file inserts a null pointer, which is what triggers the load below.
  auto& c = cache[file];
  if (!c) {
    c = std::make_unique<Catalog>();
    // The result of Load is not looked at here; SetUp asserts on the reader pointer instead. The
    // entry stays in the cache either way, so a file is tried once per process.
    c->Load(corpus2005::CorpusFile(file));
  }
  return *c;
}

class TruthCatalogTest : public ::testing::TestWithParam<TruthCase> {
 protected:
  // The reference stays valid because the cache is static and never drops an entry, so it outlives
  // each fixture.
  TruthCatalogTest() : cat_(LoadedCatalog(GetParam().file)) {}
  void SetUp() override {
    ASSERT_TRUE(truth::LoadScript(corpus2005::TruthFile(GetParam().script), script_));
    ASSERT_NE(cat_.reader, nullptr) << GetParam().file;
    ASSERT_EQ(cat_.version, GetParam().version);
  }
  truth::Script script_;
  const Catalog& cat_;
};

// Character length the script declares for a column of ours (-2 for max, -1 none).
int DeclaredLength(const std::string& type, int16_t length) {
  // Two-byte characters: a stored length of 80 is declared as 40.
  if (type == "nvarchar" || type == "nchar") return length < 0 ? -2 : length / 2;
  if (type == "varchar" || type == "char" || type == "varbinary" || type == "binary") return length < 0 ? -2 : length;
  return -1;
}

// Joins the bytes from the highest down and extends the sign to 64 bits. For FF FF with bytes = 2,
// x is 0xFFFF, bit 15 is set, the upper 48 bits are filled and the result is -1. The width must be
// 1 to 8.
int64_t LittleEndian(const uint8_t* v, int bytes) {
  uint64_t x = 0;
  for (int i = bytes - 1; i >= 0; --i) x = (x << 8) | v[i];
  // Eight bytes already fill the value, and shifting a 64-bit number by 64 would be undefined,
  // hence the width test first.
  if (bytes < 8 && (x >> (8 * bytes - 1)) != 0) x |= ~0ULL << (8 * bytes);   // sign
  return static_cast<int64_t>(x);
}

// Bytes that a seed or increment takes for a given type code. A code not listed gives 0, which the
// caller turns into a failure before LittleEndian can be given a width of zero.
int IdentityWidth(uint8_t xtype) {
  switch (xtype) {
    case 48: return 1;
    case 52: return 2;
    case 56: return 4;
    case 127: return 8;
    default: return 0;
  }
}

}  // namespace

TEST_P(TruthCatalogTest, ListsExactlyTheTablesOfTheScript) {
  std::set<std::string> expected, found;
  for (const auto& t : script_.tables) expected.insert(Lower(t.name));
  for (const auto& e : GetParam().extra_tables) expected.insert(Lower(e));
  for (const Sysobject* o : cat_.UserTables()) found.insert(Lower(o->name));
  EXPECT_EQ(found, expected);
  // The other tests loop over the script's tables, so a script parsed short would make them check
  // less. Fixed counts guard against that.
  EXPECT_EQ(script_.tables.size(), std::string(GetParam().script) == kNorthwind ? 13u : 11u);
}

TEST_P(TruthCatalogTest, ColumnsMatchTheScriptInOrderTypeAndNullability) {
  for (const auto& t : script_.tables) {
    SCOPED_TRACE(t.name);
    const Sysobject* o = cat_.FindTable(t.name);
    ASSERT_NE(o, nullptr);
    const auto cols = cat_.Columns(o->id);
    ASSERT_EQ(cols.size(), t.columns.size());
    EXPECT_EQ(o->fld_qnt, static_cast<int32_t>(t.columns.size()));
    for (size_t i = 0; i < cols.size(); ++i) {
      const Syscolumn& c = *cols[i];
      const truth::Column& tc = t.columns[i];
      SCOPED_TRACE(tc.name);
      // Column ids must run from 1 without gaps, in script order.
      EXPECT_EQ(c.colid, static_cast<int16_t>(i + 1));
      EXPECT_EQ(Lower(c.name), Lower(tc.name));
      const std::string type = cat_.TypeName(c);
      EXPECT_EQ(type, Lower(tc.base_type));
      EXPECT_EQ(DeclaredLength(type, c.length), tc.length);
      // Precision and scale are compared just for the types whose declaration in the script
      // carries both.
      if (type == "decimal" || type == "numeric") {
        EXPECT_EQ(c.precision, tc.precision);
        EXPECT_EQ(c.scale, tc.scale);
      }
      EXPECT_EQ((c.typestat & 1) != 0, tc.not_null);
      EXPECT_EQ(c.ident_flag != 0, tc.identity);
      if (tc.identity) {
        const int w = IdentityWidth(c.xtype);
        ASSERT_GT(w, 0);
        // Seed and increment are raw bytes in the width of the column's own type: in a four-byte
        // column, 01 00 00 00 reads as 1.
        EXPECT_EQ(LittleEndian(c.ident_seed, w), tc.ident_seed);
        EXPECT_EQ(LittleEndian(c.ident_increment, w), tc.ident_increment);
      }
      // Every column of these tables has a place in the stored row.
      EXPECT_TRUE(c.place.stored());
      EXPECT_EQ(c.table_column_count, static_cast<int16_t>(t.columns.size()));
    }
  }
}

TEST_P(TruthCatalogTest, PrimaryKeysMatchTheScript) {
  int keys = 0;
  for (const auto& t : script_.tables) {
    SCOPED_TRACE(t.name);
    const Sysobject* table = cat_.FindTable(t.name);
    ASSERT_NE(table, nullptr);
    const Sysobject* pk = nullptr;
    for (const auto& o : cat_.tables.objects)
      if (o.kind == OK_PRIMARY_KEY && o.parent_obj == table->id) pk = &o;
    if (t.primary_key.empty()) {
      // A table that has no key in the script must have none in the file either.
      EXPECT_EQ(pk, nullptr);
      continue;
    }
    ASSERT_NE(pk, nullptr);
    ++keys;
    // A key the script leaves unnamed has no name to compare, so only its columns are checked.
    if (!t.primary_key_name.empty()) {
      EXPECT_EQ(Lower(pk->name), Lower(t.primary_key_name));
    }
    // The index behind the key is looked up by the key's own name within the table.
    const Sysindex* ix = cat_.FindIndex(table->id, pk->name);
    ASSERT_NE(ix, nullptr);
    EXPECT_EQ(ix->keycnt, static_cast<int16_t>(t.primary_key.size()));
    std::vector<std::string> want, got;
    for (const auto& k : t.primary_key) want.push_back(Lower(k));
    for (const auto& k : cat_.IndexKeys(*ix)) got.push_back(Lower(k));
    // These are vectors, not sets, because the order of the columns in a key matters.
    EXPECT_EQ(got, want);
  }
  // Fails a run in which no key was compared at all, which would otherwise pass silently.
  EXPECT_GT(keys, 0);
}

TEST_P(TruthCatalogTest, ForeignKeysMatchTheScript) {
  // (table, columns, referenced table, referenced columns) as text.
  auto describe = [](const std::string& t, const std::vector<std::string>& c, const std::string& rt,
                     const std::vector<std::string>& rc) {
    // Each column is followed by a comma, so Orders(CustomerID) referring to Customers(CustomerID)
    // becomes "orders(customerid,)->customers(customerid,)".
    std::string s = Lower(t) + "(";
    for (const auto& x : c) s += Lower(x) + ",";
    s += ")->" + Lower(rt) + "(";
    for (const auto& x : rc) s += Lower(x) + ",";
    return s + ")";
  };
  // Multisets ignore the order of the keys but still notice one that is listed twice.
  std::multiset<std::string> want, got;
  for (const auto& fk : script_.foreign_keys) want.insert(describe(fk.table, fk.columns, fk.ref_table, fk.ref_columns));
  for (const auto& r : cat_.tables.references) {
    const Sysobject* ft = cat_.FindObject(r.fkeyid);
    const Sysobject* rt = cat_.FindObject(r.rkeyid);
    ASSERT_NE(ft, nullptr);
    ASSERT_NE(rt, nullptr);
    ASSERT_EQ(r.keycnt, static_cast<int16_t>(r.forkeys.size()));
    ASSERT_EQ(r.forkeys.size(), r.refkeys.size());
    std::vector<std::string> fc, rc;
    // A column number that finds no column becomes "?", so the comparison fails with readable text
    // and no null pointer is followed.
    for (int16_t k : r.forkeys) fc.push_back(cat_.Column(r.fkeyid, k) ? cat_.Column(r.fkeyid, k)->name : "?");
    for (int16_t k : r.refkeys) rc.push_back(cat_.Column(r.rkeyid, k) ? cat_.Column(r.rkeyid, k)->name : "?");
    got.insert(describe(ft->name, fc, rt->name, rc));
  }
  EXPECT_FALSE(want.empty());
  EXPECT_EQ(got, want);
}

TEST_P(TruthCatalogTest, EveryTableHasTheRowsTheScriptInserts) {
  for (const auto& t : script_.tables) {
    SCOPED_TRACE(t.name);
    const Sysobject* o = cat_.FindTable(t.name);
    ASSERT_NE(o, nullptr);
    long expected = t.insert_rows;
    // The lookup is case-sensitive, so the names in extra_rows must be spelled as in the script.
    // For the pubs copy with one more title, "titles" is expected to have insert_rows + 1 rows.
    auto extra = GetParam().extra_rows.find(t.name);
    if (extra != GetParam().extra_rows.end()) expected += extra->second;
    EXPECT_EQ(cat_.LiveRows(o->id), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, TruthCatalogTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TruthCase>& i) {
                           // ShortName alone repeats, as both Apress files share their first two
                           // parts; the index in front tells them apart.
                           std::string n = std::to_string(i.index) + "_" + ShortName(i.param.file);
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });
