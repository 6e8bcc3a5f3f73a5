// The bundled demo database recovered from end to end: its tables in the schema, its
// rows in the data scripts, the deleted row in its own file and the damaged row in
// corrupted.sql.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "tests/testkit/ScriptChecker.h"
#include "api/tlxdll.h"
#include "tools/demodb/DemoDatabase.h"

namespace fs = std::filesystem;

namespace {

void TLX_CALL NoText(const char*, int) {}
void TLX_CALL NoProgress(const char*, int, int) {}

std::string Utf8(const char16_t* s) {
  std::string out;
  for (; *s; ++s) {
    const char16_t c = *s;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Windows-1252 bytes of the demo's varchar texts (Latin-1 range only) in UTF-8.
std::string Latin1ToUtf8(const char* s) {
  std::string out;
  for (; *s; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A text as a quoted T-SQL literal (quotes doubled).
std::string Quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class DemoDatabaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/tlx_demo_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = new fs::path(tmpl);
    // No user settings and no companion library: the run uses the defaults.
    ::setenv("TLX_REGISTRY_FILE", (*dir_ / "none.reg").c_str(), 1);
    ::setenv("TLX_COMPANION_DIR", (*dir_ / "no-companion").c_str(), 1);
    const std::string file = (*dir_ / "Demo.mdf").string();
    ASSERT_TRUE(demodb::WriteDemoDatabase(file));
    fs::create_directories(*dir_ / "out");
    result_ = FileRecover(file.c_str(), (*dir_ / "out").c_str(), nullptr, NoText, NoProgress, 0, nullptr);
    for (const auto& e : fs::directory_iterator(*dir_ / "out")) folder_ = new fs::path(e.path());
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    if (dir_) fs::remove_all(*dir_, ec);
    delete dir_;
    delete folder_;
    dir_ = folder_ = nullptr;
  }
  static std::string Script(const std::string& name) {
    return folder_ ? scriptcheck::ReadScriptText((*folder_ / name).string()) : std::string();
  }

  static fs::path* dir_;
  static fs::path* folder_;
  static int result_;
};

fs::path* DemoDatabaseTest::dir_ = nullptr;
fs::path* DemoDatabaseTest::folder_ = nullptr;
int DemoDatabaseTest::result_ = -1;

}  // namespace

TEST_F(DemoDatabaseTest, RecoversIntoOneFolder) {
  EXPECT_EQ(result_, 0);
  ASSERT_NE(folder_, nullptr);
  EXPECT_EQ(folder_->filename().string().rfind("Recovered Demo.mdf ", 0), 0u) << *folder_;
  for (const char* name : {"schema.sql", "data0001.sql", "corrupted.sql", "Customers_deleted.sql"})
    EXPECT_TRUE(fs::is_regular_file(*folder_ / name)) << name;
  for (const char* name : {"schema.sql", "data0001.sql", "corrupted.sql", "Customers_deleted.sql"}) {
    // The data script closes with its summary comment after the last batch.
    scriptcheck::Options options;
    options.require_go = false;
    // Rows kept for review end their value list at the damaged value.
    options.value_counts = std::string(name) != "corrupted.sql";
    const auto problems = scriptcheck::CheckScript(Script(name), options);
    EXPECT_TRUE(problems.empty()) << name << ": " << (problems.empty() ? "" : problems[0]);
  }
}

TEST_F(DemoDatabaseTest, SchemaHasBothTablesWithTheirKeys) {
  const std::string schema = Script("schema.sql");
  for (const char* line : {"CREATE TABLE [Customers]", "[CustomerId] [int] IDENTITY (1, 1) NOT NULL",
                           "[Name] [nvarchar](40) NOT NULL", "[City] [varchar](30) NULL", "[Balance] [money] NULL",
                           "CREATE TABLE [Products]", "[Price] [decimal](10, 2) NULL", "[InStock] [bit] NULL",
                           "[Code] [uniqueidentifier] NULL", "[Picture] [varbinary](16) NULL",
                           "CONSTRAINT [PK_Customers] PRIMARY KEY", "CONSTRAINT [PK_Products] PRIMARY KEY"})
    EXPECT_NE(schema.find(line), std::string::npos) << line;
}

TEST_F(DemoDatabaseTest, EveryLiveRowIsInTheDataScript) {
  const std::string data = Script("data0001.sql");
  EXPECT_EQ(Count(data, "INSERT [Customers] ("), demodb::DemoCustomers().size());
  EXPECT_EQ(Count(data, "INSERT [Products] ("), demodb::DemoProducts().size());
  for (const auto& c : demodb::DemoCustomers()) {
    EXPECT_NE(data.find("N" + Quoted(Utf8(c.name))), std::string::npos) << Utf8(c.name);
    if (c.city) {
      EXPECT_NE(data.find(Quoted(Latin1ToUtf8(c.city))), std::string::npos) << c.city;
    }
  }
  for (const auto& p : demodb::DemoProducts())
    EXPECT_NE(data.find(Quoted(p.name)), std::string::npos) << p.name;
  // The identity values are written as they are stored.
  EXPECT_NE(data.find("SET IDENTITY_INSERT [Customers] ON"), std::string::npos);
  // The rows that are not live stay out of the data.
  EXPECT_EQ(data.find(Utf8(demodb::DemoDeletedCustomer().name)), std::string::npos);
  EXPECT_EQ(data.find(Utf8(demodb::DemoDamagedCustomer().name)), std::string::npos);
}

TEST_F(DemoDatabaseTest, StoredValuesOfEachTypeAreWrittenExactly) {
  const std::string data = Script("data0001.sql");
  // Each value as the bytes of the row hold it: datetime days and ticks, decimal sign
  // and scale, the bit, negative smallint, float, GUID byte order, NULLs in the bitmap.
  for (const char* values : {
           "VALUES (1, N'Alfreds Futterkiste', 'Berlin', '14/03/2001 09:30:00.000', ",
           "VALUES (6, N'O''Brien & Sons', NULL, '30/06/2002 12:00:00.000', ",
           "VALUES (5, N'Berglunds snabbk\xc3\xb6p', 'Lule\xc3\xa5', '28/02/2002 23:59:59.000', ",
           "VALUES (1, 'Chai', 18.00, 1, 39, 0.5, '45322310-6754-8976-98ab-bacddceffe10', 0xa1a2a3a4)",
           "VALUES (3, 'Aniseed Syrup', 10.00, 0, 0, 1.25, '47302112-6556-8b74-9aa9-b8cfdeedfc12', NULL)",
           "VALUES (11, 'Tofu', 23.25, 1, -3, 0.35, '4f38291a-6d5e-837c-92a1-b0c7d6e5f41a', 0xabacadae)",
           "VALUES (12, 'Genen Shouyu', 999999.99, 1, 32767, 12.5, '483f2e1d-6a59-847b-95a6-b7c0d1e2f31d', NULL)",
       })
    EXPECT_NE(data.find(values), std::string::npos) << values;
}

TEST_F(DemoDatabaseTest, DeletedRowHasItsOwnFile) {
  const std::string deleted = Script("Customers_deleted.sql");
  EXPECT_EQ(Count(deleted, "INSERT [Customers] ("), 1u);
  EXPECT_NE(deleted.find("N" + Quoted(Utf8(demodb::DemoDeletedCustomer().name))), std::string::npos) << deleted;
  EXPECT_NE(deleted.find("VALUES (13, "), std::string::npos) << deleted;
}

TEST_F(DemoDatabaseTest, DamagedRowIsKeptInCorrupted) {
  const std::string corrupted = Script("corrupted.sql");
  EXPECT_EQ(Count(corrupted, "INSERT [Customers] ("), 1u) << corrupted;
  EXPECT_EQ(Count(corrupted, "INSERT [Products] ("), 0u);
  // The values before the damaged column are still read.
  EXPECT_NE(corrupted.find("VALUES (14"), std::string::npos) << corrupted;
}
