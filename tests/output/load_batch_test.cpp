// The load batch files: their exact lines, the bulk-copy choice and hostile table names.
#include "output/LoadBatch.h"

#include <sys/stat.h>

#include <filesystem>

#include "output/ScriptOutput.h"
#include "output_fixture.h"

using namespace outtest;

namespace {

// The tail of the batch file: Goto Exit keeps a normal run from falling into the usage text, and
// the file ends right after the label, without a line break.
const char kUsageCommit[] =
    "\r\nGoto Exit\r\n\r\n:Usage\r\necho Usage\r\n"
    "echo   commit.bat serv_name db_name user_name password\r\n\r\n:Exit";
const char kUsageTrust[] =
    "\r\nGoto Exit\r\n\r\n:Usage\r\necho Usage\r\necho   commit_trust.bat serv_name db_name\r\n\r\n:Exit";

Sysobject Table(int32_t id, const std::string& name) {
  Sysobject o;
  o.id = id;
  o.kind = OK_TABLE;
  o.name = name;
  return o;
}

// Only the table id and the type are filled in, which is all the bulk-copy choice needs here.
Syscolumn Column(int32_t table_id, uint8_t xtype) {
  Syscolumn c;
  c.id = table_id;
  c.xtype = xtype;
  return c;
}

class LoadBatchTest : public ::testing::Test {
 protected:
  LoadBatchInput Input(int version, int dest_cnt, bool not_unicode = false) {
    LoadBatchInput in;
    in.folder = dir.path();
    in.version = version;
    in.dest_cnt = dest_cnt;
    in.not_unicode = not_unicode;
    // The input holds a pointer to the fixture's catalog, so the catalog has to stay alive while
    // the input is used. A test with a catalog of its own replaces the pointer.
    in.catalog = &catalog;
    return in;
  }
  // The stream is a temporary and closes at the end of the statement, so the file is on disk when
  // the call returns.
  void Touch(const std::string& name) { std::ofstream(dir / name) << "x"; }
  ScratchFolder dir;
  SystemTables catalog;
};

// The texts are compared byte for byte, down to the blank before each line end and the two blanks
// before -P in the data lines of commit.bat. Neither column is of a binary type, so no bcp line is
// expected, and the empty reference and property lists leave out those two scripts as well.
TEST_F(LoadBatchTest, ThreeDataFilesOf2005Database) {
  catalog.objects = {Table(5, "Orders")};
  catalog.columns = {Column(5, 56), Column(5, 167)};
  ASSERT_EQ(GenerateBat(Input(SV_2005, 3), "secret"), 0);

  const std::string commit = ReadBytes(dir / "commit.bat");
  EXPECT_EQ(commit,
            "@echo off\r\n\r\n"
            "if x\"%1\" == x\"\" Goto Usage\r\nif x\"%2\" == x\"\" Goto Usage\r\n"
            "if x\"%3\" == x\"\" Goto Usage\r\nif x\"%4\" == x\"\" Goto Usage\r\n\r\n"
            "sqlcmd -S %1 -d %2 -U %3 -P %4 -i defaults.sql \r\n"
            "sqlcmd -S %1 -d %2 -U %3 -P %4 -i Types.sql \r\n"
            "sqlcmd -S %1 -d %2 -U %3 -P %4 -i schema.sql \r\n"
            "sqlcmd -S %1 -d %2 -U %3 -P %4 -i index.sql \r\n"
            "sqlcmd -S %1 -d %2 -U %3 -P %4 -i sp.sql \r\n"
            "\r\n"
            "sqlcmd -S %1 -d %2 -U %3  -P %4 -i data0001.sql \r\necho data0001.sql \r\n"
            "sqlcmd -S %1 -d %2 -U %3  -P %4 -i data0002.sql \r\necho data0002.sql \r\n"
            "sqlcmd -S %1 -d %2 -U %3  -P %4 -i data0003.sql \r\necho data0003.sql \r\n" +
                std::string(kUsageCommit));

  EXPECT_EQ(ReadBytes(dir / "commit_trust.bat"),
            "@echo off\r\n\r\n"
            "if x\"%1\" == x\"\" Goto Usage\r\nif x\"%2\" == x\"\" Goto Usage\r\n\r\n"
            "osql -S %1 -d %2 -E -i defaults.sql \r\n"
            "osql -S %1 -d %2 -E -i Types.sql \r\n"
            "osql -S %1 -d %2 -E -i schema.sql \r\n"
            "osql -S %1 -d %2 -E -i index.sql \r\n"
            "osql -S %1 -d %2 -E -i sp.sql \r\n"
            "\r\n"
            "osql -S %1 -d %2 -E -i data0001.sql \r\necho data0001.sql \r\n"
            "osql -S %1 -d %2 -E -i data0002.sql \r\necho data0002.sql \r\n"
            "osql -S %1 -d %2 -E -i data0003.sql \r\necho data0003.sql \r\n" +
                std::string(kUsageTrust));

  // Unlike the batch files, the list is UTF-16 with a mark and ends its lines with a bare line
  // feed. It also names property.sql, view.sql and fkey.sql, which the batch files above do not
  // run.
  EXPECT_EQ(ReadBytes(dir / "scripts.txt"),
            kMark + Utf16("S:defaults.sql\nS:Types.sql\nS:schema.sql\nS:index.sql\nS:sp.sql\n"
                          "S:property.sql\nD:data0001.sql\nD:data0002.sql\nD:data0003.sql\n"
                          "S:view.sql\nS:fkey.sql\n"));
}

// Of the four versions only 2005 gets sqlcmd, and 2008 is back to osql. The trusted variant uses
// osql throughout.
TEST_F(LoadBatchTest, ClientProgramByVersion) {
  const std::pair<int, const char*> cases[] = {
      {SV_70, "osql"}, {SV_2000, "osql"}, {SV_2005, "sqlcmd"}, {SV_2008, "osql"}};
  for (const auto& [version, program] : cases) {
    LoadBatchTexts t = BuildLoadBatchTexts(Input(version, 1));
    EXPECT_NE(t.commit.find(std::string("\r\n") + program + " -S %1 -d %2 -U %3 -P %4 -i schema.sql"),
              std::string::npos)
        << version;
    // Five schema scripts and one data file make six calls.
    EXPECT_EQ(CountOf(t.commit_trust, "osql -S %1 -d %2 -E -i "), 6u) << version;
  }
}

// A table needs both a binary column and a .bcp file on disk. Pics (34) and Docs (173) have both,
// NoFile (165) lacks the file, and Plain (56) has a file but no binary column, so two lines
// remain.
TEST_F(LoadBatchTest, BulkCopyLinesOnlyForBinaryTablesWithBcpFile) {
  catalog.objects = {Table(1, "Pics"), Table(2, "NoFile"), Table(3, "Plain"), Table(4, "Docs")};
  catalog.objects.push_back(catalog.objects[0]);
  catalog.objects.back().kind = OK_VIEW;  // a view of the same name is no table
  catalog.objects.back().id = 9;
  // The view with id 9 gets a binary column too, so that only its kind keeps it from adding a
  // second line for Pics.
  catalog.columns = {Column(1, 34), Column(2, 165), Column(3, 56), Column(4, 173), Column(9, 34)};
  for (const char* f : {"Pics.bcp", "Plain.bcp", "Docs.bcp"}) Touch(f);

  LoadBatchTexts t = BuildLoadBatchTexts(Input(SV_2000, 1));
  EXPECT_EQ(CountOf(t.commit, "bcp \""), 2u);
  EXPECT_NE(t.commit.find("\r\nbcp \"%2..[Pics]\" in \".\\Pics.bcp\" -w -c -C 850 -S %1 -U %3 -P %4 \r\n"
                          "bcp \"%2..[Docs]\" in \".\\Docs.bcp\" -w -c -C 850 -S %1 -U %3 -P %4 \r\n"),
            std::string::npos);
  EXPECT_NE(t.commit_trust.find("\r\nbcp \"%2..[Pics]\" in \".\\Pics.bcp\" -w -c -C 850 -S %1 -T \r\n"
                                "bcp \"%2..[Docs]\" in \".\\Docs.bcp\" -w -c -C 850 -S %1 -T \r\n"),
            std::string::npos);
  // After the data lines, before the usage part.
  EXPECT_LT(t.commit.find("echo data0001.sql"), t.commit.find("bcp \""));
  // In the list the bulk-copy files follow the data scripts and come before view.sql.
  EXPECT_NE(Utf16(t.scripts).find(Utf16("D:data0001.sql\nD:Pics.bcp\nD:Docs.bcp\nS:view.sql\n")),
            std::string::npos);
}

TEST_F(LoadBatchTest, BulkCopySwitchesFollowTheFileEncoding) {
  catalog.objects = {Table(1, "Pics")};
  catalog.columns = {Column(1, 34)};
  Touch("Pics.bcp");
  struct Case {
    int version;
    bool not_unicode;
    const char* switches;
  };
  // A UTF-16 .bcp file needs -w for every version.
  const Case cases[] = {{SV_2000, false, " -w -c -C 850 "}, {SV_2000, true, ".bcp\" -c -C 850 "},
                        {SV_70, false, " -w -c -C 850 "},   {SV_2005, true, ".bcp\" -c -C 850 "},
                        {SV_2005, false, " -w -c -C 850 "}, {SV_2008, true, ".bcp\" -c -C 850 "}};
  for (const Case& c : cases) {
    LoadBatchTexts t = BuildLoadBatchTexts(Input(c.version, 1, c.not_unicode));
    EXPECT_EQ(CountOf(t.commit, c.switches), 1u) << c.version << " " << c.not_unicode;
    EXPECT_EQ(CountOf(t.commit_trust, c.switches), 1u) << c.version << " " << c.not_unicode;
  }
}

// Inside double quotes the interpreter takes blanks, separators, redirections and carets
// literally and "%%" is one percent sign; a quote, "!" (delayed expansion), a control
// character or a byte outside ASCII (the console reads the file in another code page)
// cannot stand there: such a table gets no line (its rows are written as statements).
TEST_F(LoadBatchTest, TableNamesStandInsideQuotesOrGetNoBcpLine) {
  const std::pair<std::string, bool> cases[] = {
      {"Pics", true},     {"a_b-c$#@1", true}, {"\xD0\xE0\xE1", false}, {"a&b", true},
      {"a|b", true},      {"a^b", true},       {"a<b", true},           {"a>b", true},
      {"a%PATH%b", true}, {"a\"b", false},     {"Order Details", true}, {"a!b", false},
      {"a(b)", true},     {"a\r\nb", false},   {"", false},             {"-Sevil", true},
      {"COM1.txt", true}, {"a]b", true}};
  for (const auto& [name, safe] : cases) EXPECT_EQ(BatchSafeTableName(name), safe) << name;

  int32_t id = 1;
  size_t safe_count = 0;
  for (const auto& [name, safe] : cases) {
    // The empty name is checked through the function above only; it gets no table and no file.
    if (name.empty()) continue;
    catalog.objects.push_back(Table(id, name));
    catalog.columns.push_back(Column(id, 165));
    // The file is created under the name the output itself would give it, so a missing bcp line
    // comes from the table name and not from a missing file.
    Touch(ScriptOutput::BcpName(0, name));
    safe_count += safe ? 1 : 0;
    ++id;
  }
  ASSERT_EQ(GenerateBat(Input(SV_2000, 1), nullptr), 0);
  const std::string bats = ReadBytes(dir / "commit.bat") + ReadBytes(dir / "commit_trust.bat");
  // Each accepted name gives one line in each of the two batch files: 13 of the 18 names are
  // accepted, which makes 26 lines.
  EXPECT_EQ(CountOf(bats, "bcp \""), 2 * safe_count);
  // The percent signs are doubled in the table name and in the file name alike; otherwise the
  // interpreter would put the value of PATH there.
  EXPECT_NE(bats.find("bcp \"%2..[a%%PATH%%b]\" in \".\\a%%PATH%%b.bcp\" "), std::string::npos);
  EXPECT_NE(bats.find("bcp \"%2..[Order Details]\" in \".\\Order Details.bcp\" "), std::string::npos);
  EXPECT_NE(bats.find("bcp \"%2..[-Sevil]\" in \".\\-Sevil.bcp\" "), std::string::npos);
  // COM1 is a device name on Windows even with an extension, so the expected file name is asked
  // from BcpName instead of being spelled out.
  EXPECT_NE(bats.find("bcp \"%2..[COM1.txt]\" in \".\\" + ScriptOutput::BcpName(0, "COM1.txt") + "\" "),
            std::string::npos);
  // The closing bracket is doubled inside the bracketed table name but stays single in the file
  // name, where it has no special meaning.
  EXPECT_NE(bats.find("bcp \"%2..[a]]b]\" in \".\\a]b.bcp\" "), std::string::npos);
  for (const char* unsafe : {"a\"b", "a!b", "a\r\nb", "\xD0"}) {
    EXPECT_EQ(bats.find(unsafe), std::string::npos) << unsafe;
  }
  // Every bulk-copy file is still listed for other loaders, each on its own line.
  const std::string list = ReadBytes(dir / "scripts.txt");
  // The 18 names less the empty one: the list also holds the files of tables that got no bcp line.
  EXPECT_EQ(CountOf(list, Utf16(".bcp\n")), 17u);
  // Six scripts up to property.sql, one data file, the 17 bulk-copy files, then view.sql and
  // fkey.sql. A name that broke its line would raise this count.
  EXPECT_EQ(CountOf(list, Utf16("\n")), 6u + 1u + 17u + 2u);
}

TEST_F(LoadBatchTest, ForeignKeysAndPropertiesOnlyWhenTheCatalogHasThem) {
  // The two low bits of the variant stand for references and properties, so 0 to 3 run through the
  // four combinations. One blank entry is enough, since only the presence of entries matters.
  for (int variant = 0; variant < 4; ++variant) {
    SystemTables cat;
    if (variant & 1) cat.references.resize(1);
    if (variant & 2) cat.properties.resize(1);
    LoadBatchInput in = Input(SV_2000, 2);
    in.catalog = &cat;
    LoadBatchTexts t = BuildLoadBatchTexts(in);
    const std::string fk = "osql -S %1 -d %2 -U %3  -P %4 -i fkey.sql\r\n";
    const std::string pr = "osql -S %1 -d %2 -U %3  -P %4 -i property.sql\r\n";
    EXPECT_EQ(CountOf(t.commit, fk), (variant & 1) ? 1u : 0u);
    EXPECT_EQ(CountOf(t.commit, pr), (variant & 2) ? 1u : 0u);
    EXPECT_EQ(CountOf(t.commit_trust, "osql -S %1 -d %2 -E -i fkey.sql\r\n"), (variant & 1) ? 1u : 0u);
    EXPECT_EQ(CountOf(t.commit_trust, "osql -S %1 -d %2 -E -i property.sql\r\n"),
              (variant & 2) ? 1u : 0u);
    // The order can be compared only when both lines exist; a missing one would give npos instead
    // of a position.
    if (variant == 3) {
      EXPECT_LT(t.commit.find(fk), t.commit.find(pr));
    }
    const std::string list = Utf16(t.scripts);
    // The list names both scripts in each variant, even where the batch files leave them out.
    EXPECT_EQ(CountOf(list, Utf16("S:fkey.sql\n")), 1u);
    EXPECT_EQ(CountOf(list, Utf16("S:property.sql\n")), 1u);
    EXPECT_EQ(t.commit.find("view.sql"), std::string::npos);
    EXPECT_EQ(t.commit_trust.find("view.sql"), std::string::npos);
    EXPECT_EQ(CountOf(list, Utf16("S:view.sql\n")), 1u);
  }
}

TEST_F(LoadBatchTest, PasswordIsNeverWritten) {
  ASSERT_EQ(GenerateBat(Input(SV_2008, 2), "Pa55w0rd!"), 0);
  for (const char* f : {"commit.bat", "commit_trust.bat"})
    EXPECT_EQ(ReadBytes(dir / f).find("Pa55w0rd"), std::string::npos) << f;
  // The list is UTF-16, so the password must be searched for in that form; a single-byte search
  // would find nothing even if it were there.
  EXPECT_EQ(ReadBytes(dir / "scripts.txt").find(Utf16("Pa55w0rd")), std::string::npos);
}

// Here the folder and the number of data files come from the run's output object instead of a
// hand-made input. The first Rotate opens data0001.sql, which receives the row, and the second
// opens data0002.sql, which receives nothing. The batch must name the first and not the second.
TEST_F(LoadBatchTest, FromTheRunOutputItsLastCountedDataFile) {
  ScriptOutput out;
  out.BeginRun(dir.path(), false);
  ASSERT_EQ(out.OpenSQL(dir.path(), 0), 0);
  ASSERT_EQ(out.Rotate(), 0);
  out.WriteSQL("row\r\n", ScriptOutput::MAIN);
  ASSERT_EQ(out.Rotate(), 0);
  out.CloseSQL(out.dest_cnt);  // data0002.sql stayed empty: not counted
  ASSERT_EQ(out.dest_cnt, 1);
  ASSERT_EQ(GenerateBat(out, catalog, SV_2000, ""), 0);
  const std::string commit = ReadBytes(dir / "commit.bat");
  EXPECT_NE(commit.find("data0001.sql"), std::string::npos);
  EXPECT_EQ(commit.find("data0002.sql"), std::string::npos);
  EXPECT_EQ(ReadBytes(dir / "scripts.txt").find(Utf16("data0002")), std::string::npos);
}

TEST_F(LoadBatchTest, FailuresAreReportedAndLaterFilesStayUnwritten) {
  // A directory under the file's name makes opening it for writing fail, which is the -1 case.
  // commit_trust.bat comes after it and must not be created.
  std::filesystem::create_directory(dir / "commit.bat");
  EXPECT_EQ(GenerateBat(Input(SV_2000, 1), nullptr), -1);
  EXPECT_FALSE(std::filesystem::exists(dir / "commit_trust.bat"));

  // On Linux /dev/full can be opened but refuses each write as if the disk were full, which gives
  // the -2 case: opened, but not written. Where the device does not exist, this part is skipped.
  if (access("/dev/full", W_OK) == 0) {
    ScratchFolder full;
    std::filesystem::create_symlink("/dev/full", full / "commit.bat");
    LoadBatchInput in = Input(SV_2000, 1);
    in.folder = full.path();
    EXPECT_EQ(GenerateBat(in, nullptr), -2);
    EXPECT_EQ(ReadBytes(full / "commit_trust.bat"), "");
    EXPECT_EQ(ReadBytes(full / "scripts.txt"), "");
  }
}

}  // namespace
