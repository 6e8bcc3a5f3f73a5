// xml columns from a stored 2005 row to every output: rows composed in the row layout
// (a fixed int, an in-row xml value in the variable part), located by the 2005 locator,
// rendered by the value renderer, written by the data generator into the data script,
// corrupted.sql, an SQLite database and CSV files.
#include <cstdio>
#include <filesystem>

#include "data_fixture.h"
#include "export/CsvSink.h"
#include "export/SqliteSink.h"
#include "rows/FieldValue2005.h"
#include "tests/testkit/LogCapture.h"
#include "tools/pagebuilder/PageBuilder.h"
#include "tsql/XmlText.h"

namespace datatest {
namespace {

using fixture::Bytes;

Bytes U16Bytes(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) {
    b.push_back(static_cast<uint8_t>(c & 0xFF));
    b.push_back(static_cast<uint8_t>(c >> 8));
  }
  return b;
}

// <doc kind="k">text</doc> as binary XML: header, names "doc" and "kind", their
// qualified names, the element, its attribute, its text.
Bytes DocXml(const std::u16string& kind, const std::u16string& text) {
  Bytes b = {0xDF, 0xFF, 0x01, 0xB0, 0x04};
  auto units = [&](const std::u16string& s) {
    b.push_back(static_cast<uint8_t>(s.size()));  // short texts: one count byte
    const Bytes u = U16Bytes(s);
    b.insert(b.end(), u.begin(), u.end());
  };
  b.push_back(0xF0);
  units(u"doc");
  b.push_back(0xF0);
  units(u"kind");
  b.insert(b.end(), {0xEF, 0, 0, 1, 0xEF, 0, 0, 2, 0xF8, 1, 0xF6, 2, 0x11});
  units(kind);
  b.push_back(0xF5);
  b.push_back(0x11);
  units(text);
  b.push_back(0xF7);
  return b;
}

// One page of table t's rows in the 2005 layout; values located by the 2005 locator.
class XmlRowsReader : public FakeReader {
 public:
  fixture::PageBuilder page{0x0101};
  struct Placed {
    uint16_t offset, length;
  };
  std::vector<Placed> placed;

  // A row of id, xml and, when given, a third (variable) column's bytes.
  void AddRow(int32_t id, const Bytes* xml, const Bytes* third = nullptr) {
    fixture::Record r;
    r.status = 0x30;
    fixture::AddU32(r.fixed, static_cast<uint32_t>(id));
    r.columns = third ? 3 : 2;
    r.null_bitmap = {static_cast<uint8_t>(xml ? 0 : 2)};
    r.vars = {xml ? *xml : Bytes{}};
    if (third) r.vars.push_back(*third);
    const Bytes rec = r.Build();
    placed.push_back({page.Add(rec), static_cast<uint16_t>(rec.size())});
    pages.at(0).rows.emplace_back();  // the listing's slot count
  }
  PageRead ReadPageByNumber(uint32_t n, uint8_t* buf) override {
    if (n != 100) return PageRead::kUnreadable;
    std::memcpy(buf, page.data(), 8192);
    return PageRead::kRead;
  }
  int AllocTableLines(uint32_t line, const uint8_t*, std::vector<RecInfo>& rows) override {
    rows.clear();
    for (const Placed& p : placed) {
      RecInfo ri;
      ri.page = 100;
      ri.line = line;
      ri.offset = p.offset;
      ri.length = p.length;
      rows.push_back(ri);
    }
    return 0;
  }
  int GetFDataPtr(const Syscolumn& column, const uint8_t* pg, const uint8_t* row, uint32_t row_length,
                  const uint8_t*& value, uint32_t& value_length) override {
    return LocateField2005(column, pg, row, row_length, value, value_length, nullptr);
  }
};

std::string Shell(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (p) ::pclose(p);
  return out;
}

class XmlValuesTest : public DataRun {
 protected:
  void SetUp() override {
    DataRun::SetUp();
    delete run_.reader;
    rows_ = new XmlRowsReader;
    run_.reader = reader_ = rows_;
    run_.version = SV_2005;
    AddTable(run_.tables, 5, "t");
    Syscolumn& id = AddColumn(run_.tables, 5, "id", 1, vtext::XT_INT, Fix(4));
    id.length = 4;
    id.typestat = 1;  // NOT NULL
    Syscolumn& x = AddColumn(run_.tables, 5, "x", 2, vtext::XT_XML, Var(0));
    x.length = -1;
    for (Syscolumn& c : run_.tables.columns) {
      c.null_bit = c.colid;
      c.table_column_count = 2;
      c.place_from_rowset = true;
    }
    FakePage p;
    p.object_id = 5;
    reader_->pages.push_back(p);
  }

  // The generator with the real value renderer and both exports.
  int GenerateWithExports() {
    run_.out.BeginRun(folder_, false);
    EXPECT_EQ(run_.out.OpenSQL(folder_, 0), 0);
    exportdb::SinkSet sinks;
    std::string problem;
    const bool sqlite = exportdb::SqliteAvailable();
    if (sqlite) {
      exportdb::RunInfo info;
      info.source_file = "fixture";
      info.server_version = "MS SQL 2005";
      sinks.Add(exportdb::OpenSqliteSink(File("out.db"), info, problem));
    }
    sinks.Add(exportdb::OpenCsvSink(File("csv"), problem));
    GeneratorContext context = run_.Generators();
    context.sink = &sinks;
    const int r = GenerateData_70(context, 0, 100);
    run_.out.CloseSQL(run_.out.dest_cnt);
    run_.out.CloseRunFiles();
    EXPECT_TRUE(sinks.Finish(true));
    return r;
  }

  XmlRowsReader* rows_ = nullptr;
};

TEST_F(XmlValuesTest, ValuesReachTheScriptsTheDatabaseAndTheCsvFiles) {
  std::filesystem::create_directories(File("csv"));
  const Bytes plain = DocXml(u"a&b", u"it's <1>");
  const Bytes accented = DocXml(u"e", u"caf\u00e9");
  Bytes broken = DocXml(u"k", u"v");
  broken.back() = 0xF8;  // where the end was: an element of a qualified name never defined
  broken.push_back(9);
  rows_->AddRow(1, &plain);
  rows_->AddRow(2, nullptr);
  rows_->AddRow(3, &accented);
  rows_->AddRow(4, &broken);
  fixture::LogCapture log;
  // The run ends with the warning that a row had a value that could not be rendered.
  ASSERT_EQ(GenerateWithExports(), DATA_ROW_REJECTED);

  // Scripts: N'...' literals the server converts to xml; NULL stays NULL.
  const std::string data = Script("data0001.sql");
  EXPECT_NE(data.find("VALUES (1, N'<doc kind=\"a&amp;b\">it''s &lt;1&gt;</doc>')"), std::string::npos) << data;
  EXPECT_NE(data.find("VALUES (2, NULL)"), std::string::npos) << data;
  // A Unicode script carries the accented text itself.
  EXPECT_NE(data.find("VALUES (3, N'<doc kind=\"e\">caf\xE9</doc>')"), std::string::npos) << data;
  EXPECT_EQ(data.find("VALUES (4,"), std::string::npos) << data;
  // The value that cannot be decoded: its row is a damaged one, with the reason logged.
  const std::string corrupted = Script("corrupted.sql");
  EXPECT_NE(corrupted.find("VALUES (4,"), std::string::npos) << corrupted;
  EXPECT_TRUE(log.Has("xml value not readable: a reference to a qualified name never defined")) << log.Text();
  EXPECT_EQ(run_.counters.invalid_fields_data, 1);

  // CSV: the XML text as UTF-8, quoted by RFC 4180 rules.
  const std::string csv = ReadBytes(File("csv/t.csv"));
  EXPECT_EQ(csv,
            "id,x\r\n"
            "1,\"<doc kind=\"\"a&amp;b\"\">it's &lt;1&gt;</doc>\"\r\n"
            "2,\r\n"
            "3,\"<doc kind=\"\"e\"\">caf\xC3\xA9</doc>\"\r\n")
      << csv;
  const std::string damaged_csv = ReadBytes(File("csv/t__damaged.csv"));
  EXPECT_NE(damaged_csv.find("4,"), std::string::npos) << damaged_csv;
  EXPECT_NE(damaged_csv.find("xml value not readable"), std::string::npos) << damaged_csv;

  if (!exportdb::SqliteAvailable()) GTEST_SKIP() << "built without SQLite";
  const std::string db = File("out.db");
  EXPECT_EQ(Shell("sqlite3 -batch -noheader '" + db + "' \"SELECT id, typeof(x), x FROM t ORDER BY id\""),
            "1|text|<doc kind=\"a&amp;b\">it's &lt;1&gt;</doc>\n"
            "2|null|\n"
            "3|text|<doc kind=\"e\">caf\xC3\xA9</doc>\n");
  const std::string damaged = Shell("sqlite3 -batch -noheader '" + db + "' \"SELECT * FROM t__damaged\"");
  EXPECT_EQ(damaged.rfind("4||", 0), 0u) << damaged;
  EXPECT_NE(damaged.find("xml value not readable: a reference to a qualified name never defined"),
            std::string::npos)
      << damaged;
}

// A big binary value makes the row a bulk-copy row: the xml field holds the XML text
// itself, which bcp converts to xml as it does for nvarchar(max) text.
TEST_F(XmlValuesTest, BulkCopyRowCarriesTheXmlText) {
  Syscolumn& p = AddColumn(run_.tables, 5, "p", 3, vtext::XT_VARBINARY, Var(1));
  p.length = -1;
  for (Syscolumn& c : run_.tables.columns) {
    c.null_bit = c.colid;
    c.table_column_count = 3;
    c.place_from_rowset = true;
  }
  const Bytes xml = DocXml(u"a&b", u"it's <1>");
  const Bytes picture(3000, 0xAB);
  rows_->AddRow(1, &xml, &picture);
  run_.out.BeginRun(folder_, false);
  ASSERT_EQ(run_.out.OpenSQL(folder_, 0), 0);
  GeneratorContext context = run_.Generators();
  EXPECT_EQ(GenerateData_70(context, 0, 100), DATA_OK);
  run_.out.CloseSQL(run_.out.dest_cnt);
  run_.out.CloseRunFiles();
  std::string hex;
  for (size_t i = 0; i < picture.size(); ++i) hex += "ab";
  EXPECT_EQ(Script("t.bcp"), "1\t<doc kind=\"a&amp;b\">it's &lt;1&gt;</doc>\t" + hex + "\r\n");
  EXPECT_EQ(CountOf(Script("data0001.sql"), "INSERT"), 0u);
}

}  // namespace
}  // namespace datatest
