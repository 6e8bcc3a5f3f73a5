// Every large value (text, ntext, image) of Northwind as SQL Server 2000 wrote it, read
// through the 7.0/2000 reader and compared with the script that filled the database.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "generate/FieldValueText.h"
#include "rows/FieldValue70.h"
#include "reader/MDFParser70.h"
#include "format/PageFormat.h"
#include "model/SystemTables.h"
#include "tests/testkit/CorpusRows.h"

namespace {

// Walks the rows of a database file, locates each large value through the reader, and checks it.
// The first test renders the keys and large columns of three tables and compares them with the
// values parsed from a script. The second visits every user table and checks only that each value
// can be located. In both, GetTableRows supplies record positions, ReadPageByNumber loads the page
// holding a record, and GetFDataPtr finds the value. The reader's big_flag describes the latest
// lookup, so it must be read before the next one.
const char* const kNorthwind2000 = "ahaoouba__sqldata__Data__northwnd.mdf";
const char* const kTruth = "itsligo__sampledbs__Northwind_Script.sql";

// The key and column names must be lower case, because they are looked up in maps whose column
// names are lower case.
struct LargeCase {
  const char* table;
  const char* key;
  std::vector<const char*> columns;
  size_t rows;
};

class Northwind2000 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = new corpus_rows::Database();
    // A failed assertion returns here with truth_ still null; TearDownTestSuite can then still
    // run, since deleting null does nothing.
    ASSERT_TRUE(db_->Open(corpus_rows::CorpusPath("files", kNorthwind2000)));
    truth_ = new std::map<std::string, std::vector<corpus_rows::TruthInsert>>(
        corpus_rows::ReadTruthInserts(corpus_rows::CorpusPath("truth", kTruth)));
  }
  static void TearDownTestSuite() {
    delete db_;
    delete truth_;
    db_ = nullptr;
    truth_ = nullptr;
  }
  static corpus_rows::Database* db_;
  static std::map<std::string, std::vector<corpus_rows::TruthInsert>>* truth_;
};
corpus_rows::Database* Northwind2000::db_ = nullptr;
std::map<std::string, std::vector<corpus_rows::TruthInsert>>* Northwind2000::truth_ = nullptr;

std::string Lower(std::string s) {
  // Bytes above 0x7F are negative where char is signed, and std::tolower is undefined for those,
  // hence the cast to unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(Northwind2000, EveryLargeValueEqualsTheScript) {
  const LargeCase cases[] = {
      {"Categories", "categoryid", {"picture", "description"}, 8},
      {"Employees", "employeeid", {"photo", "notes"}, 9},
      {"Suppliers", "supplierid", {"homepage"}, 29},
  };
  ASSERT_EQ(db_->version, SV_2000);
  for (const LargeCase& c : cases) {
    SCOPED_TRACE(c.table);
    const Sysobject* table = db_->FindTable(c.table);
    ASSERT_NE(table, nullptr);
    const auto expected_rows = truth_->find(Lower(c.table));
    ASSERT_NE(expected_rows, truth_->end());
    std::map<std::string, const corpus_rows::TruthInsert*> by_key;
    for (const auto& t : expected_rows->second) by_key[t.values.at(c.key)] = &t;
    // Rows sharing a key collapse into one map entry, so this count catches duplicate keys as well
    // as missing rows.
    ASSERT_EQ(by_key.size(), c.rows);

    std::map<std::string, const Syscolumn*> columns;
    for (const Syscolumn* col : db_->Columns(table->id)) columns[Lower(col->name)] = col;
    ASSERT_TRUE(columns.count(c.key));
    std::vector<RecInfo> rows;
    db_->reader->GetTableRows(table->id, rows);
    std::vector<uint8_t> page(kPageSize);
    std::string text;
    std::u16string wide;
    size_t compared = 0, large = 0;
    for (const RecInfo& ri : rows) {
      if (ri.Del_flag) continue;
      ASSERT_EQ(db_->reader->ReadPageByNumber(ri.page, page.data()), PageRead::kRead);
      const uint8_t* row = page.data() + ri.offset;
      // Going through uint16_t prevents sign extension: a length held as -1 becomes 65535, not
      // 4294967295.
      const uint32_t len = static_cast<uint16_t>(ri.length);
      const Syscolumn* key = columns.at(c.key);
      ASSERT_EQ(RenderFieldText(*db_->reader, db_->version, *key, page.data(), row, len, text, wide), 0);
      // The row's key is put into the same comparable form as the values, so it can be matched
      // with the script's key text.
      const std::string key_value = corpus_rows::Comparable(key->xtype, key->code_page, text, wide);
      const auto want = by_key.find(key_value);
      ASSERT_NE(want, by_key.end()) << key_value;
      for (const char* name : c.columns) {
        SCOPED_TRACE(std::string(name) + " of " + key_value);
        ASSERT_TRUE(columns.count(name));
        const Syscolumn* col = columns.at(name);
        const uint8_t* v = nullptr;
        uint32_t n = 0;
        const int located = db_->reader->GetFDataPtr(*col, page.data(), row, len, v, n);
        EXPECT_EQ(located, 0);
        // Read directly after GetFDataPtr, before the rendering below is handed the same reader.
        if (static_cast<MDFParser_70*>(db_->reader.get())->big_flag) ++large;
        ASSERT_EQ(RenderFieldText(*db_->reader, db_->version, *col, page.data(), row, len, text, wide), 0);
        const std::string have = corpus_rows::Comparable(col->xtype, col->code_page, text, wide);
        const std::string& expect = want->second->values.at(name);
        EXPECT_EQ(have.size(), expect.size());
        // A plain EXPECT_EQ would print both values in full on failure; this form shows only the
        // first 200 characters of each.
        EXPECT_TRUE(have == expect) << have.substr(0, 200) << "\n" << expect.substr(0, 200);
        // Pictures and photos span several text pages (about 10 and 20 KB).
        if (col->xtype == 34) {
          // Two hexadecimal digits stand for one byte, so 20000 characters mean 10000 bytes.
          EXPECT_GT(expect.size(), 2u * 10000u);
        }
      }
      ++compared;
    }
    // Without this count, a table that returned no rows would pass with nothing compared.
    EXPECT_EQ(compared, c.rows);
    // Pictures and photos are several pages long: they come from the large-value buffer.
    if (std::string(c.table) != "Suppliers") {
      // Categories makes 16 lookups, two columns for each of 8 rows; the pictures alone should
      // supply the 8 needed here.
      EXPECT_GE(large, c.rows);
    }
  }
}

}  // namespace

namespace {

// Every text, ntext and image value of every user table of the sound 2000 file is read
// whole: no value of a sound file is damaged.
TEST(Corpus2000, EveryLargeValueOfASoundFileIsRead) {
  // (The other 2000 files of the corpus hold large values only in system tables, or in
  // tables without rows.)
  struct File {
    const char* name;
    bool multi_page;   // some value spans several text records
  };
  const File files[] = {
      {"ahaoouba__sqldata__Data__northwnd.mdf", true},
  };
  for (const File& file : files) {
    const char* name = file.name;
    SCOPED_TRACE(name);
    corpus_rows::Database db;
    ASSERT_TRUE(db.Open(corpus_rows::CorpusPath("files", name)));
    ASSERT_EQ(db.version, SV_2000);
    size_t values = 0, assembled = 0;
    std::vector<uint8_t> page(kPageSize);
    for (const Sysobject& t : db.tables.objects) {
      if (t.kind != OK_TABLE) continue;
      std::vector<const Syscolumn*> large;
      for (const Syscolumn* c : db.Columns(t.id))
        if (IsLargeObjectType(c->xtype)) large.push_back(c);
      // Skips the row scan for tables that have nothing to check.
      if (large.empty()) continue;
      std::vector<RecInfo> rows;
      db.reader->GetTableRows(t.id, rows);
      for (const RecInfo& ri : rows) {
        if (ri.Del_flag) continue;
        ASSERT_EQ(db.reader->ReadPageByNumber(ri.page, page.data()), PageRead::kRead);
        for (const Syscolumn* c : large) {
          const uint8_t* v = nullptr;
          uint32_t n = 0;
          const int r = db.reader->GetFDataPtr(*c, page.data(), page.data() + ri.offset,
                                               static_cast<uint16_t>(ri.length), v, n);
          // A non-fatal check, so one run names every column that fails.
          EXPECT_EQ(r, 0) << t.name << "." << c->name;
          // The pointer starts as null for each column, so a lookup that yields no data is not
          // counted.
          if (v != nullptr) ++values;
          if (static_cast<MDFParser_70*>(db.reader.get())->big_flag) ++assembled;
        }
      }
    }
    EXPECT_GT(values, 0u);
    // Checks both directions: a file marked false must have no assembled value at all.
    EXPECT_EQ(assembled > 0, file.multi_page);
  }
}

}  // namespace
