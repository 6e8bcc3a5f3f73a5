// The bundled 6.5 demo database recovered from end to end: the schema, every live row
// in the data script with each value as composed, the deleted row in its own file, the
// damaged row in corrupted.sql, and nothing else.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "api/tlxdll.h"
#include "tests/testkit/ScriptChecker.h"
#include "tools/demodb/DemoDatabase65.h"

namespace fs = std::filesystem;

namespace {

// FileRecover gets callbacks that discard its messages and progress.
void TLX_CALL NoText(const char*, int) {}
void TLX_CALL NoProgress(const char*, int, int) {}

// The piece must not be empty, or the loop would not end. Repeat("Cy wrote much. ", 2500) joins
// 167 pieces of 15 characters, 2505 in all, and cuts the last 5.
std::string Repeat(const std::string& piece, size_t length) {
  std::string s;
  while (s.size() < length) s += piece;
  s.resize(length);
  return s;
}

// Every INSERT statement of a script as "INSERT ... VALUES (...)", in order.
std::vector<std::string> Inserts(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while ((at = text.find("INSERT [", at)) != std::string::npos) {
    // "INSERT [" also occurs inside IDENTITY_INSERT [Authors]; a statement proper starts its line.
    if (at != 0 && text[at - 1] != '\n') {   // SET IDENTITY_INSERT
      ++at;
      continue;
    }
    // The GO line closes the statement. Without one the rest of the text is taken, and the search
    // ends.
    const size_t end = text.find("\r\nGO\r\n", at);
    std::string s = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // The script puts VALUES on a line of its own, indented by a tab. Those three characters
    // become one space, so the result can be compared with the one-line prefixes below.
    const size_t nl = s.find("\r\n\tVALUES ");
    if (nl != std::string::npos) s.replace(nl, 3, " ");
    out.push_back(s);
    at = end == std::string::npos ? text.size() : end;
  }
  return out;
}

const char* const kAuthors = "INSERT [Authors] ([AuthorId], [Name], [Born], [Rating], [Bio]) VALUES ";
const char* const kBooks =
    "INSERT [Books] ([BookId], [AuthorId], [Price], [Discount], [Weight], [Ratio], [Published], [InPrint], "
    "[Code], [Isbn], [Amount], [Pages], [Stamp], [Title], [Summary], [Cover], [Picture], [Stock], [Note]) VALUES ";
const char* const kReviews = "INSERT [Reviews] ([ReviewId], [BookId], [Written], [Stars], [Comment]) VALUES ";

// The recovery runs once for the whole suite, and the tests only read its output, so their order
// does not matter.
class Demo65Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/tlx_demo65_XXXXXX";
    // mkdtemp writes the final name over the X characters, which is why tmpl is an array and not a
    // pointer to a literal.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = new fs::path(tmpl);
    ::setenv("TLX_REGISTRY_FILE", (*dir_ / "none.reg").c_str(), 1);
    ::setenv("TLX_COMPANION_DIR", (*dir_ / "no-companion").c_str(), 1);
    const std::string file = (*dir_ / "Demo65.dat").string();
    ASSERT_TRUE(demodb65::WriteDemoDatabase65(file));
    fs::create_directories(*dir_ / "out");
    // The result is stored rather than checked here, so that a failed recovery shows up as a
    // failed test.
    result_ = FileRecover(file.c_str(), (*dir_ / "out").c_str(), nullptr, NoText, NoProgress, 0, nullptr);
    // The output folder's name is not assumed; the entry found under "out" is taken.
    for (const auto& e : fs::directory_iterator(*dir_ / "out")) folder_ = new fs::path(e.path());
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    // dir_ is still null when the setup stopped before creating it. The error_code form keeps a
    // failed removal from throwing.
    if (dir_) fs::remove_all(*dir_, ec);
    delete dir_;
    delete folder_;
    dir_ = folder_ = nullptr;
  }
  // Gives an empty text when no folder was found, so the comparisons fail instead of following a
  // null pointer.
  static std::string Script(const std::string& name) {
    return folder_ ? scriptcheck::ReadScriptText((*folder_ / name).string()) : std::string();
  }
  static fs::path* dir_;
  static fs::path* folder_;
  static int result_;
};

fs::path* Demo65Test::dir_ = nullptr;
fs::path* Demo65Test::folder_ = nullptr;
// Starts at -1, so a recovery that did not run cannot pass for a result of 0.
int Demo65Test::result_ = -1;

}  // namespace

TEST_F(Demo65Test, RecoversIntoOneFolderWithSoundScripts) {
  EXPECT_EQ(result_, 0);
  ASSERT_NE(folder_, nullptr);
  for (const char* name : {"schema.sql", "data0001.sql", "corrupted.sql", "Reviews_deleted.sql"}) {
    scriptcheck::Options options;
    options.require_go = false;
    // The row in corrupted.sql breaks off after three values although its statement names five
    // columns, so the counts cannot agree there.
    options.value_counts = std::string(name) != "corrupted.sql";
    const auto problems = scriptcheck::CheckScript(Script(name), options);
    // The inner test is needed because the message must not read problems[0] from an empty list.
    EXPECT_TRUE(problems.empty()) << name << ": " << (problems.empty() ? "" : problems[0]);
  }
  // Only the one table with a deleted row has a deleted-rows file.
  EXPECT_FALSE(fs::exists(*folder_ / "Authors_deleted.sql"));
  EXPECT_FALSE(fs::exists(*folder_ / "Books_deleted.sql"));
}

// Compares the scripts with the literal text, line ends and tabs included, so a change in the
// generated layout has to be made here too.
TEST_F(Demo65Test, SchemaHoldsTheComposedTablesAndConstraints) {
  const std::string schema = Script("schema.sql");
  const std::string want =
      "CREATE TABLE [Authors]\r\n(\r\n"
      "\t[AuthorId] [int] IDENTITY (100, 5) NOT NULL,\r\n"
      "\t[Name] [varchar](40) NOT NULL,\r\n"
      "\t[Born] [datetime] NULL,\r\n"
      "\t[Rating] [tinyint] NOT NULL,\r\n"
      "\t[Bio] [text] NULL\r\n)\r\nGO\r\n\r\n"
      "CREATE TABLE [Books]\r\n(\r\n"
      "\t[BookId] [smallint] NOT NULL,\r\n"
      "\t[AuthorId] [int] NOT NULL,\r\n"
      "\t[Price] [money] NOT NULL,\r\n"
      "\t[Discount] [smallmoney] NOT NULL,\r\n"
      "\t[Weight] [float] NOT NULL,\r\n"
      "\t[Ratio] [real] NOT NULL,\r\n"
      "\t[Published] [smalldatetime] NOT NULL,\r\n"
      "\t[InPrint] [bit] NOT NULL,\r\n"
      "\t[Code] [char](6) NOT NULL,\r\n"
      "\t[Isbn] [binary](4) NOT NULL,\r\n"
      "\t[Amount] [decimal](9, 2) NOT NULL,\r\n"
      "\t[Pages] [numeric](5, 0) NOT NULL,\r\n"
      "\t[Stamp] [timestamp] NOT NULL,\r\n"
      "\t[Title] [varchar](255) NOT NULL,\r\n"
      "\t[Summary] [varchar](200) NULL,\r\n"
      "\t[Cover] [varbinary](20) NULL,\r\n"
      "\t[Picture] [image] NULL,\r\n"
      "\t[Stock] [int] NULL,\r\n"
      "\t[Note] [shortname] NULL\r\n)\r\nGO\r\n\r\n"
      "CREATE TABLE [Reviews]\r\n(\r\n"
      "\t[ReviewId] [int] NOT NULL,\r\n"
      "\t[BookId] [smallint] NOT NULL,\r\n"
      "\t[Written] [datetime] NOT NULL,\r\n"
      "\t[Stars] [tinyint] NULL,\r\n"
      "\t[Comment] [varchar](100) NULL\r\n)\r\nGO\r\n\r\n"
      "ALTER TABLE [Authors] WITH NOCHECK ADD\r\n"
      "\tCONSTRAINT [DF_Authors_Rating] DEFAULT (3) FOR [Rating],\r\n"
      "\tCONSTRAINT [PK_Authors] PRIMARY KEY CLUSTERED\r\n\t(\r\n\t\t[AuthorId]\r\n\t)  ON [PRIMARY]\r\nGO\r\n\r\n"
      "ALTER TABLE [Books] WITH NOCHECK ADD\r\n"
      "\tCONSTRAINT [PK_Books] PRIMARY KEY NONCLUSTERED\r\n\t(\r\n\t\t[BookId]\r\n\t)  ON [PRIMARY]\r\nGO\r\n\r\n"
      "ALTER TABLE [Reviews] WITH NOCHECK ADD\r\n"
      "\tCONSTRAINT [CK_Reviews_Stars] CHECK (Stars <= 5)\r\nGO\r\n\r\n";
  const size_t at = schema.find("CREATE TABLE");
  ASSERT_NE(at, std::string::npos) << schema;
  // Runs from the first CREATE TABLE to the end of the script: an extra table or constraint after
  // it fails the test, while text before it is not compared.
  EXPECT_EQ(schema.substr(at), want);

  EXPECT_EQ(Script("types.sql"), "EXEC sp_addtype 'shortname', 'varchar(20)', 'NULL'\r\nGO\r\n\r\n");
  // For the view and the procedure a search is enough, so other text may stand around the
  // statement; types.sql, index.sql and fkey.sql must match completely.
  EXPECT_NE(Script("view.sql").find("CREATE VIEW BookTitles AS SELECT Title FROM Books\r\nGO"), std::string::npos);
  EXPECT_NE(Script("sp.sql").find("CREATE PROCEDURE GetBooks AS SELECT * FROM Books WHERE InPrint = 1\r\nGO"),
            std::string::npos);
  EXPECT_EQ(Script("index.sql"),
            "CREATE INDEX [IX_Books_Author] ON [Books]\r\n\t(\r\n\t\t[AuthorId]\r\n\t) WITH FILLFACTOR = 80 ON "
            "[PRIMARY]\r\nGO\r\n\r\n");
  EXPECT_EQ(Script("fkey.sql"),
            "ALTER TABLE [Books] ADD\r\n\tFOREIGN KEY\r\n\t(\r\n\t\t[AuthorId]\r\n\t) REFERENCES [Authors] (\r\n"
            "\t\t[AuthorId]\r\n\t)\r\nGO\r\n\r\n");
}

TEST_F(Demo65Test, DataScriptHoldsExactlyTheLiveRows) {
  // Dates are written day/month/year, and quotes inside values are doubled. The author keys 100,
  // 105 and 110 follow IDENTITY (100, 5). DEFAULT stands in the place of Stamp, since a timestamp
  // column accepts no explicit value.
  const std::vector<std::string> want = {
      std::string(kAuthors) + "(100, 'Ann O''Neil', '1/3/1950 10:15:30.500', 4, 'Born in Dublin; wrote ''Pages''.')",
      std::string(kAuthors) + "(105, 'Bob', NULL, 3, NULL)",
      std::string(kAuthors) + "(110, 'Cy', '31/12/1899 00:00:00.000', 5, '" + Repeat("Cy wrote much. ", 2500) + "')",
      std::string(kBooks) + "(1, 100, 12.99, 0.5, 0.75, 0.5, '14/5/1997 09:30:00', 1, 'BK-001', 0x0a0b0c0d, 12345.67, "
                            "320, DEFAULT, 'The Art of Page Layouts " + std::string(180, 'x') +
          "', 'A long summary of pages, rows and the offsets that point at them, long enough that the row crosses "
          "its first 256 bytes.', 0xdeadbeef, 0x89504e470001ff, 42, 'hardback')",
      std::string(kBooks) + "(2, 105, -25, 0, 1.5, 2.25, '31/12/1998 23:59:00', 0, 'BK-002', 0x01020304, -0.99, 0, "
                            "DEFAULT, 'Short title', NULL, NULL, NULL, NULL, NULL)",
      std::string(kBooks) + "(3, 100, 0, 0.0123, -3.125, -0.25, '29/2/1996 00:00:00', 1, 'BK-''03', 0xffffffff, 0.05, "
                            "99999, DEFAULT, 'O''Reilly''s " + std::string(180, 'y') + "', '" + std::string(120, 's') +
          "', 0x00, NULL, -7, 'pocket')",
      std::string(kReviews) + "(1, 1, '2/1/2001 03:04:05.003', 5, 'Great')",
      std::string(kReviews) + "(2, 1, '3/2/2001 04:05:06.000', NULL, NULL)",
      std::string(kReviews) + "(3, 3, '8/7/2002 09:10:11.000', 2, NULL)",
  };
  const std::string data = Script("data0001.sql");
  // Equal vectors mean the same nine rows in the same order, so the damaged review 4 or the
  // deleted review 5 turning up here would fail the test.
  EXPECT_EQ(Inserts(data), want);
  // SQL Server refuses explicit values for the identity column AuthorId unless this option is on.
  EXPECT_NE(data.find("SET IDENTITY_INSERT [Authors] ON"), std::string::npos);
}

TEST_F(Demo65Test, DeletedAndDamagedRowsHaveTheirOwnFiles) {
  // A list of exactly one row: live reviews must not show up among the deleted ones.
  EXPECT_EQ(Inserts(Script("Reviews_deleted.sql")),
            std::vector<std::string>{std::string(kReviews) + "(5, 2, '4/4/2004 04:04:04.000', 3, 'deleted one')"});
  // The damaged row keeps the values before the column whose offsets point outside it.
  EXPECT_EQ(Inserts(Script("corrupted.sql")),
            std::vector<std::string>{std::string(kReviews) + "(4, 2, '1/1/2003 00:00:00.000', )"});
}

// Copies of the demo file with bytes destroyed at random: every run ends with a result
// and nothing read outside what the file holds (the sanitizer build checks the reads).
TEST(Demo65Damaged, RandomlyDamagedCopiesRecoverWithoutFault) {
  char tmpl[] = "/tmp/tlx_demo65_damaged_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir(tmpl);
  ::setenv("TLX_REGISTRY_FILE", (dir / "none.reg").c_str(), 1);
  ::setenv("TLX_COMPANION_DIR", (dir / "no-companion").c_str(), 1);
  // Built once; each round damages its own copy, so the hits do not add up from round to round.
  const std::vector<uint8_t> clean = demodb65::BuildDemoDatabase65();
  // A fixed start value makes each run destroy the same bytes, so a failing round can be repeated.
  uint32_t x = 65;
  auto next = [&x] {
    x = x * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so they are dropped. The
    // numbers left have 24 bits.
    return x >> 8;
  };
  for (int round = 0; round < 24; ++round) {
    std::vector<uint8_t> bytes = clean;
    // Between 1 and 64 hits per copy.
    const int hits = 1 + static_cast<int>(next() % 64);
    for (int h = 0; h < hits; ++h) {
      // Half the hits land in page headers and row ends, where the structure lives.
      size_t at = next() % bytes.size();
      // Odd hits are moved to the edges of their 2048-byte page. For 5000 the page starts at 4096,
      // and the hit lands in 4096 to 4127 or in 6080 to 6143.
      if (h % 2) at = (at & ~size_t(2047)) + (next() % 2 ? next() % 32 : 2048 - 1 - next() % 64);
      bytes[at % bytes.size()] = static_cast<uint8_t>(next());
    }
    const fs::path file = dir / ("d" + std::to_string(round) + ".dat");
    {
      // The file has to be closed before FileRecover opens it, or part of the bytes could still
      // sit in the stdio buffer.
      FILE* f = std::fopen(file.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    const fs::path out = dir / ("out" + std::to_string(round));
    fs::create_directories(out);
    const int r = FileRecover(file.c_str(), out.c_str(), nullptr, NoText, NoProgress, 0, nullptr);
    // Damage may well make the recovery fail, so zero and negative results both pass. What counts
    // is that the call returns; the round number in the message tells which copy to look at.
    EXPECT_LE(r, 0) << round;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// With page 0 destroyed the file is still known as 6.5 (its sysobjects page votes) and
// recovered in full, not by the forced attempts.
TEST(Demo65Damaged, FirstPageZeroedStillRecoversEveryRow) {
  char tmpl[] = "/tmp/tlx_demo65_page0_XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const fs::path dir(tmpl);
  ::setenv("TLX_REGISTRY_FILE", (dir / "none.reg").c_str(), 1);
  ::setenv("TLX_COMPANION_DIR", (dir / "no-companion").c_str(), 1);
  std::vector<uint8_t> bytes = demodb65::BuildDemoDatabase65();
  // Clears exactly the first page of 2048 bytes and leaves all others as built.
  std::fill(bytes.begin(), bytes.begin() + 2048, 0);
  const fs::path file = dir / "zeroed.dat";
  FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  fs::create_directories(dir / "out");
  EXPECT_EQ(FileRecover(file.c_str(), (dir / "out").c_str(), nullptr, NoText, NoProgress, 0, nullptr), 0);
  fs::path folder;
  for (const auto& e : fs::directory_iterator(dir / "out")) folder = e.path();
  // The folder SQL_65 would be the mark of a forced attempt, so its absence shows that the version
  // was recognised.
  EXPECT_FALSE(fs::exists(folder / "SQL_65"));
  const std::vector<std::string> rows = Inserts(scriptcheck::ReadScriptText((folder / "data0001.sql").string()));
  // Three authors, three books and three reviews, the same live rows
  // DataScriptHoldsExactlyTheLiveRows lists. Here only their number is checked, not their values.
  EXPECT_EQ(rows.size(), 9u);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
