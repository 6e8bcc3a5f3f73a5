// Real database files: every row the reader lists for a table with listable columns
// ends in exactly one place (a data file, corrupted.sql, a deleted-rows file or a
// bulk-copy file), and every statement in the scripts is complete.
#include <map>

#include "data_fixture.h"
#include "platform/Platform.h"
#include "tests/testkit/CatalogCompare.h"

namespace datatest {
namespace {

std::string Corpus(const std::string& name) { return std::string(TLX_CORPUS_DIR) + "/files/" + name; }

// Rows of the user tables with listable columns, as the generator will see them.
uint64_t ListedRows(MDFParser& reader, const SystemTables& tables, int version) {
  // BuildColumnLists can lower table_column_count in the tables it is given. Working on a copy
  // keeps the caller's catalog unchanged, so the generator does not start from counts that were
  // already reduced.
  SystemTables copy = tables;
  // Column indexes grouped by table id, in catalog order. A table without columns gets an empty
  // group when it is looked up below.
  std::map<int32_t, std::vector<uint32_t>> cols;
  for (uint32_t k = 0; k < copy.columns.size(); ++k) cols[copy.columns[k].id].push_back(k);
  std::map<int32_t, bool> listable;
  for (const Sysobject& o : copy.objects)
    if (o.kind == OK_TABLE && o.id != 0)
      listable[o.id] = !datascripts::BuildColumnLists(copy, cols[o.id], version).names.empty();
  std::vector<uint8_t> page(8192);
  std::vector<RecInfo> rows;
  uint64_t n = 0;
  LinesData line;
  // Walks the reader's lines, each tying one page to one object. Lines of objects that are not
  // user tables, or have no listable column, are skipped before their page is read.
  for (size_t i = 0; reader.GetLine(i, line); ++i) {
    auto it = listable.find(line.object_id);
    if (it == listable.end() || !it->second) continue;
    // A page that cannot be read adds nothing to the expected count.
    if (reader.ReadPageByNumber(static_cast<uint32_t>(line.page), page.data()) != PageRead::kRead) continue;
    reader.AllocTableLines(static_cast<uint32_t>(i), page.data(), rows);
    for (const RecInfo& r : rows) {
      // An oversized length ends the count for the whole page, while a bad offset or a negative
      // length on the next line skips just that row. If the second of five rows claims 9000 bytes,
      // only the first can count.
      if (r.length > 8192) break;
      if (r.offset >= 0 && r.offset < 8192 && r.length >= 0) ++n;
    }
  }
  return n;
}

class CorpusRoutingTest : public DataRun, public ::testing::WithParamInterface<const char*> {};

// Counts the rows independently through the reader, runs the generator on the same catalog, then
// compares that count with what the written files hold.
TEST_P(CorpusRoutingTest, EveryListedRowEndsInExactlyOnePlace) {
  fixture::OpenedCatalog cat;
  ASSERT_TRUE(fixture::OpenCatalog(Corpus(GetParam()), cat));
  ASSERT_NE(cat.reader, nullptr);
  // Must come before the reader is released to run_ below, because cat.reader is null from then
  // on.
  const uint64_t expected = ListedRows(*cat.reader, cat.tables, cat.version);
  // With nothing expected, the comparison of totals would hold even for an empty output.
  ASSERT_GT(expected, 0u);

  // run_ owns its reader through a raw pointer: the old one is deleted first, then release() hands
  // over the new one so that cat does not delete it as well.
  delete run_.reader;
  run_.reader = cat.reader.release();
  reader_ = nullptr;
  run_.tables = cat.tables;
  run_.version = cat.version;
  run_.MaxLines = 700;  // several data files
  const int r = Generate();
  // A page problem or a rejected row is an acceptable outcome for a real file; the totals below
  // must hold all the same.
  EXPECT_TRUE(r == DATA_OK || r == DATA_PAGE_PROBLEM || r == DATA_ROW_REJECTED) << r;

  uint64_t statements = 0, bcp_rows = 0;
  for (const std::string& name : plat::ListFolder(folder_)) {
    const std::string text = ReadScript(File(name));
    const bool sql = name.size() > 4 && name.substr(name.size() - 4) == ".sql";
    const bool bcp = name.size() > 4 && name.substr(name.size() - 4) == ".bcp";
    if (sql) {
      // Counts INSERT only at the start of a line, plus one if the file opens with it, since no
      // line break precedes that one. A file that opens with a statement and has two more gives 2
      // + 1 = 3.
      const size_t inserts = CountOf(text, "\r\nINSERT [") + (text.rfind("INSERT [", 0) == 0 ? 1 : 0);
      statements += inserts;
      // Each statement is closed: its value list and its batch end follow it.
      EXPECT_EQ(CountOf(text, ")\r\n\tVALUES ("), inserts) << name;
      EXPECT_EQ(CountOf(text, ")\r\nGO\r\n"), inserts) << name;
    }
    // Each bulk-copy row ends in one CRLF, so line ends count rows.
    if (bcp) bcp_rows += CountOf(text, "\r\n");
  }
  // A lost row makes the left side too small, and a row written twice makes it too large.
  EXPECT_EQ(statements + bcp_rows, expected);
  // The run's own counter covers statements and leaves bulk-copy rows out.
  EXPECT_EQ(static_cast<uint64_t>(run_.counters.lines), statements);
  EXPECT_GE(run_.out.dest_cnt, 1);
}

INSTANTIATE_TEST_SUITE_P(Northwind, CorpusRoutingTest,
                         ::testing::Values("ahaoouba__sqldata__Data__northwnd.mdf",
                                           "edwardyi__rentHouse__App_Data_NORTHWND.MDF",
                                           "itsligo__sampledbs__northwnd.mdf"));

}  // namespace
}  // namespace datatest

// ---- Real values --------------------------------------------------------------------

#include "rows/FieldValue2005.h"
#include "rows/FieldValue70.h"
#include "generate/FieldValueText.h"

namespace datatest {
namespace {

// A real reader whose values are located and rendered by the shared value code.
class RenderingReader : public MDFParser {
 public:
  // Borrows the inner reader, which must outlive every call made through this wrapper. The version
  // is kept apart to choose the field locator.
  RenderingReader(MDFParser& inner, int version) : inner_(inner), version_(version) {}
  void Init(int fd, int64_t size, int version) override { inner_.Init(fd, size, version); }
  // Deliberately not forwarded: the inner reader keeps what it loaded when the catalog was opened.
  void Clear() override {}
  int Prepare(ProgressCallback p, int u, int s) override { return inner_.Prepare(p, u, s); }
  AssemblyResult AllocSystemTables(SystemTables& t) override { return inner_.AllocSystemTables(t); }
  int GetTableRows(int32_t id, std::vector<RecInfo>& rows) override { return inner_.GetTableRows(id, rows); }
  int AllocTableLines(uint32_t line, const uint8_t* page, std::vector<RecInfo>& rows) override {
    return inner_.AllocTableLines(line, page, rows);
  }
  bool IsKnownType(int t) override { return inner_.IsKnownType(t); }
  std::string TypeName(int t) override { return inner_.TypeName(t); }
  void RemapFileNames(const std::map<std::string, std::string>& r) override { inner_.RemapFileNames(r); }
  size_t LineCount() const override { return inner_.LineCount(); }
  bool GetLine(size_t i, LinesData& out) const override { return inner_.GetLine(i, out); }
  PageRead ReadPageByNumber(uint32_t n, uint8_t* buf) override { return inner_.ReadPageByNumber(n, buf); }
  int GetFDataPtr(const Syscolumn& c, const uint8_t* page, const uint8_t* row, uint32_t len,
                  const uint8_t*& value, uint32_t& length) override {
    // The one call answered here instead of by the inner reader. Files of 2005 and later share one
    // row locator, earlier ones use the other, and the locator's result is returned unchanged.
    return version_ >= SV_2005 ? LocateField2005(c, page, row, len, value, length)
                               : LocateField70(c, page, row, len, value, length);
  }

 private:
  MDFParser& inner_;
  int version_;
};

class CorpusValuesTest : public DataRun, public ::testing::WithParamInterface<const char*> {};

// Shippers holds no large values: its three rows come out whole in the data files.
TEST_P(CorpusValuesTest, ShippersRowsAreWrittenWhole) {
  // Unlike the routing test, cat keeps its reader here, so it has to stay in scope until
  // Generate() has returned.
  fixture::OpenedCatalog cat;
  ASSERT_TRUE(fixture::OpenCatalog(Corpus(GetParam()), cat));
  delete run_.reader;
  run_.reader = new RenderingReader(*cat.reader, cat.version);
  reader_ = nullptr;
  run_.tables = cat.tables;
  run_.version = cat.version;
  Generate();
  std::string data;  // every data file, in order
  // Data files are numbered from 1 with four digits, as in data0001.sql. Joining them all makes it
  // irrelevant which file a row landed in.
  for (int k = 1; k <= run_.out.dest_cnt; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "data%04d.sql", k);
    data += Script(name);
  }
  const std::string names = "INSERT [Shippers] ([ShipperID], [CompanyName], [Phone])\r\n\tVALUES (";
  const char* const rows[][3] = {{"1", "Speedy Express", "(503) 555-9831"},
                                 {"2", "United Package", "(503) 555-3199"},
                                 {"3", "Federal Shipping", "(503) 555-9931"}};
  // Exactly three, so a missing row and a repeated one both fail.
  EXPECT_EQ(CountOf(data, names), 3u);
  for (const auto& r : rows) {
    SCOPED_TRACE(r[1]);
    // Finds the row by its key, whatever the order of rows. The comma after the key keeps 1 from
    // matching a key such as 10.
    const size_t at = data.find(names + r[0] + ", ");
    ASSERT_NE(at, std::string::npos);
    // Cuts the text at the statement's own GO, so that values of a later row cannot satisfy the
    // checks below.
    const std::string statement = data.substr(at, data.find("\r\nGO\r\n", at) - at);
    // The search starts at the opening quote, so it matches with or without an N prefix. The phone
    // check ends in a closing parenthesis, which proves it is the last value.
    EXPECT_NE(statement.find(std::string("'") + r[1] + "', "), std::string::npos) << statement;
    EXPECT_NE(statement.find(std::string("'") + r[2] + "')"), std::string::npos) << statement;
  }
  EXPECT_EQ(CountOf(Script("corrupted.sql"), "INSERT [Shippers]"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Northwind, CorpusValuesTest,
                         ::testing::Values("ahaoouba__sqldata__Data__northwnd.mdf",
                                           "edwardyi__rentHouse__App_Data_NORTHWND.MDF",
                                           "itsligo__sampledbs__northwnd.mdf"));

}  // namespace
}  // namespace datatest
