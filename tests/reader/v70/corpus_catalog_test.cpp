// The catalogs of the real SQL Server 2000 files of the corpus, compared with the
// scripts that created them and with what the corpus manifest records about them.
#include <cstdio>
#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include "reader/CatalogDump.h"
#include "tests/testkit/CatalogCompare.h"
#include "tests/testkit/TruthScript.h"

using fixture::OpenCatalog;
using fixture::OpenedCatalog;

namespace {

// Reads the catalogs of real database files and holds them against the creation scripts, the
// recorded table lists and figures written into the tests. The truth::Script tests check the
// parsed scripts on their own, since the Northwind comparison can be no better than the script it
// is given. Most catalog tests call OpenCatalog, which fills one OpenedCatalog with status codes,
// object lists and the reader, and then question that object. The last test checks the text that
// PrintCatalog writes instead.
std::string Corpus(const std::string& rel) { return std::string(TLX_CORPUS_DIR) + "/" + rel; }

// Each entry starts with a line break, so the list stands below the failure text; an empty list
// gives an empty string.
std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += "\n  " + x;
  return s;
}

// Keeps only objects of kind OK_TABLE. Being a set, it compares without regard to catalog order,
// but two tables of the same name count once.
std::set<std::string> UserTables(const OpenedCatalog& cat) {
  std::set<std::string> names;
  for (const auto& o : cat.tables.objects)
    if (o.kind == OK_TABLE) names.insert(o.name);
  return names;
}

}  // namespace

TEST(TruthScriptTest, NorthwindScriptHoldsItsThirteenTables) {
  truth::Script s;
  ASSERT_TRUE(truth::LoadScript(Corpus("truth/itsligo__sampledbs__Northwind_Script.sql"), s));
  EXPECT_EQ(s.tables.size(), 13u);
  const truth::Table* orders = s.FindTable("Orders");
  ASSERT_NE(orders, nullptr);
  ASSERT_EQ(orders->columns.size(), 14u);
  EXPECT_EQ(orders->columns[0].name, "OrderID");
  EXPECT_TRUE(orders->columns[0].identity);
  EXPECT_EQ(orders->columns[0].ident_seed, 1);
  // Index 8 is the ninth column. The length of an nvarchar is held in characters, 40, not as the
  // 80 bytes they take.
  EXPECT_EQ(orders->columns[8].base_type, "nvarchar");
  EXPECT_EQ(orders->columns[8].length, 40);
  EXPECT_FALSE(orders->columns[8].not_null);
  EXPECT_EQ(orders->primary_key, std::vector<std::string>{"OrderID"});
  EXPECT_EQ(orders->insert_rows, 830);
  EXPECT_EQ(s.FindTable("Order Details")->insert_rows, 2155);
  EXPECT_EQ(s.foreign_keys.size(), 13u);
}

TEST(TruthScriptTest, PubsScriptResolvesUserTypesAndInlineKeys) {
  truth::Script s;
  ASSERT_TRUE(truth::LoadScript(Corpus("truth/itsligo__sampledbs__instpubs.sql"), s));
  EXPECT_EQ(s.tables.size(), 11u);
  const truth::Table* authors = s.FindTable("authors");
  ASSERT_NE(authors, nullptr);
  // type keeps the name used in the script, while base_type and length give what that user type
  // stands for: id becomes varchar(11).
  EXPECT_EQ(authors->columns[0].type, "id");
  EXPECT_EQ(authors->columns[0].base_type, "varchar");
  EXPECT_EQ(authors->columns[0].length, 11);
  EXPECT_TRUE(authors->columns[0].not_null);
  EXPECT_EQ(authors->primary_key_name, "UPKCL_auidind");
  EXPECT_EQ(authors->insert_rows, 23);
  const truth::Table* jobs = s.FindTable("jobs");
  ASSERT_NE(jobs, nullptr);
  EXPECT_TRUE(jobs->columns[0].identity);
  // An IDENTITY column cannot hold NULL in SQL Server, so it must count as not null whatever the
  // script spells out.
  EXPECT_TRUE(jobs->columns[0].not_null);
  const truth::Table* discounts = s.FindTable("discounts");
  EXPECT_EQ(discounts->columns[4].base_type, "decimal");
  EXPECT_EQ(discounts->columns[4].precision, 4);
  EXPECT_EQ(discounts->columns[4].scale, 2);
  const truth::Table* sales = s.FindTable("sales");
  // This compares vectors, so the order of the three key columns counts as well as their names.
  EXPECT_EQ(sales->primary_key, (std::vector<std::string>{"stor_id", "ord_num", "title_id"}));
}

TEST(Corpus2000Test, NorthwindCatalogMatchesItsScript) {
  truth::Script s;
  ASSERT_TRUE(truth::LoadScript(Corpus("truth/itsligo__sampledbs__Northwind_Script.sql"), s));
  OpenedCatalog cat;
  ASSERT_TRUE(OpenCatalog(Corpus("files/ahaoouba__sqldata__Data__northwnd.mdf"), cat));
  EXPECT_EQ(cat.version, SV_2000);
  EXPECT_EQ(cat.prepare, 0);
  EXPECT_EQ(cat.alloc, AssemblyResult::kOk);
  const auto diffs = fixture::CompareWithTruth(cat, s);
  EXPECT_TRUE(diffs.empty()) << Join(diffs);
  // Counted from the catalog side, so a table that the script does not have fails here whichever
  // way round the comparison looks.
  EXPECT_EQ(UserTables(cat).size(), 13u);
}

TEST(Corpus2000Test, ApplicationDatabasesListTheirTables) {
  // Tables as the corpus manifest records them (the scripts beside these files do not
  // create their tables), plus dtproperties, the table the design tools of SQL Server
  // 2000 add to a database, which the manifest does not count. ReviewsDB was created
  // on 7.0: its syscolumns and systypes pages keep the 7.0 header lengths.
  struct Case {
    const char* file;
    std::set<std::string> tables;
  } cases[] = {
      {"files/Apress__asp.net-1.1-solutions-toolkit__Apress.Toolkit__Chapter11__ReviewsDB_Data.MDF", {"tabReviews", "dtproperties"}},
      {"files/noenemy__Book-ASPNET-Bible-2nd-Edition__source__dbmaster__pdashop_Data.MDF", {"product", "dtproperties"}},
      {"files/Apress__beg-visual-web-programming-in-vb-.net__Code_Download__Db.rar!Db__Friends_Data.mdf",
       {"Counter", "PlaceType", "User", "Contact", "TimeLapse", "Place", "dtproperties"}},
  };
  for (const Case& c : cases) {
    OpenedCatalog cat;
    ASSERT_TRUE(OpenCatalog(Corpus(c.file), cat)) << c.file;
    EXPECT_EQ(cat.version, SV_2000) << c.file;
    EXPECT_EQ(cat.prepare, 0) << c.file;
    EXPECT_EQ(UserTables(cat), c.tables) << c.file;
    for (const auto& o : cat.tables.objects) {
      if (o.kind != OK_TABLE) continue;
      // Needed beside the count check: a table with no columns read and a fld_qnt of 0 would pass
      // that one.
      EXPECT_FALSE(cat.Columns(o.id).empty()) << c.file << " " << o.name;
      EXPECT_EQ(static_cast<int>(cat.Columns(o.id).size()), o.fld_qnt) << o.name;
    }
  }
}

TEST(Corpus2000Test, FriendsUserTableHasTheColumnsItsFillScriptInserts) {
  // sp_Fill_User inserts 11 values per [User] row: NEWID() text first, texts, a date,
  // and a bit at the end.
  OpenedCatalog cat;
  ASSERT_TRUE(OpenCatalog(
      Corpus("files/Apress__beg-visual-web-programming-in-vb-.net__Code_Download__Db.rar!Db__Friends_Data.mdf"), cat));
  const Sysobject* user = cat.Table("User");
  ASSERT_NE(user, nullptr);
  const auto cols = cat.Columns(user->id);
  ASSERT_EQ(cols.size(), 11u);
  EXPECT_EQ(cat.reader->TypeName(cols[0]->xtype), "char");
  // A NEWID() value as text has 32 hexadecimal digits and 4 hyphens, 36 characters in all.
  EXPECT_EQ(cols[0]->length, 36);
  EXPECT_EQ(cols[0]->primary_key, 1);
  EXPECT_EQ(cat.reader->TypeName(cols[5]->xtype), "datetime");
  EXPECT_EQ(cat.reader->TypeName(cols[10]->xtype), "bit");
  EXPECT_EQ(cols[1]->code_page, 1252);
  std::vector<RecInfo> rows;
  EXPECT_EQ(cat.reader->GetTableRows(user->id, rows), 0);
  // Every returned entry is counted without a look at Del_flag, so a deleted row reported here
  // would also change the figure.
  EXPECT_EQ(rows.size(), 16u);
}

TEST(Corpus2000Test, UpgradedSevenZeroDatabaseKeepsItsColumns) {
  OpenedCatalog cat;
  ASSERT_TRUE(OpenCatalog(
      Corpus("files/Apress__asp.net-1.1-solutions-toolkit__Apress.Toolkit__Chapter11__ReviewsDB_Data.MDF"), cat));
  const Sysobject* t = cat.Table("tabReviews");
  ASSERT_NE(t, nullptr);
  const auto cols = cat.Columns(t->id);
  const char* const names[] = {"ID_REVIEW", "ID_PRODUCT", "AUTHOR", "REVIEW", "RATING", "STATUS", "ReviewDate"};
  // Has to stop the test on failure, as the lines below index cols up to 6.
  ASSERT_EQ(cols.size(), 7u);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(cols[i]->name, names[i]);
  EXPECT_EQ(cols[0]->ident_flag, 1);
  EXPECT_EQ(cols[3]->length, 8000);
  EXPECT_EQ(cols[2]->collationid, 0x3400d008);
  EXPECT_EQ(cols[2]->code_page, 1252);
  EXPECT_GT(cat.tables.types.size(), 20u);
}

TEST(Corpus2000Test, CatalogListingPrintsVersionTablesAndRows) {
  char name[] = "/tmp/tlx_catalog_XXXXXX";
  // mkstemp writes the chosen name over the X's, so name has to be a writable array; the file
  // comes back already open.
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  // The stream takes over the descriptor, so the fclose below closes both. Mode w+ lets the
  // listing be read back through the same stream, once the flush and rewind have separated writing
  // from reading.
  FILE* out = fdopen(fd, "w+");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(PrintCatalog(Corpus("files/ahaoouba__sqldata__Data__northwnd.mdf"), out), CatalogPrintResult::kPrinted);
  std::fflush(out);
  std::rewind(out);
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, n);
  std::fclose(out);
  std::remove(name);
  EXPECT_NE(text.find("version\t3\tMS SQL 2000\n"), std::string::npos);
  EXPECT_NE(text.find("database version\t539\n"), std::string::npos);
  // The 14 columns and 830 rows are the figures the script test finds for Orders. The searched
  // text ends at a tab, so the fields after it are not checked.
  EXPECT_NE(text.find("table\t21575115\tOrders\tcolumns=14\tpages=20\trows=830\t"), std::string::npos);
  EXPECT_NE(text.find("column\tOrders\t1\tOrderID\tint\tint\t4\t10\t0\tNOT NULL\tIDENTITY(1,1)\tPK\t"), std::string::npos);
  EXPECT_NE(text.find("index\tOrders\t1\tPK_Orders\t"), std::string::npos);
  EXPECT_NE(text.find("foreign key\tFK_Orders_Customers\tOrders\tCustomerID\tCustomers\tCustomerID\n"), std::string::npos);
}
