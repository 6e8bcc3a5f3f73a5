// The run's script files: headers, encoding, rotation, per-table files and write failures.
#include "output/ScriptOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "output_fixture.h"
#include "platform/Platform.h"

using namespace outtest;

namespace {

const std::string kHeader =
    "SET DATEFORMAT dmy\r\nGO\r\n\r\nSET ANSI_WARNINGS OFF\r\nGO\r\n\r\n";
const std::string kDataHeader = "BEGIN TRANSACTION --Script start\r\n\r\n" + kHeader;
const std::string kFooter = "\r\nCOMMIT TRANSACTION --Script stop\r\n";

// Narrow text of one code page in the output's encoding.
ScriptText Text(const ScriptOutput& out, const std::string& text, int32_t cp = 0) {
  ScriptText t;
  out.BeginText(t);
  t.Add(text, cp);
  return t;
}

class ScriptOutputTest : public ::testing::Test {
 protected:
  void Start(bool not_unicode) {
    out.BeginRun(dir.path(), not_unicode);
    ASSERT_EQ(out.OpenSQL(dir.path(), 0), 0);
  }
  // Bytes of an ASCII text as the run's encoding writes them.
  std::string Enc(const std::string& ascii) const {
    return out.NotUnicode() ? ascii : Utf16(ascii);
  }
  ScratchFolder dir;
  ScriptOutput out;
};

TEST_F(ScriptOutputTest, SchemaAndSideFilesStartWithMarkAndHeaderPerEncoding) {
  for (bool not_unicode : {false, true}) {
    SCOPED_TRACE(not_unicode ? "NotUnicode" : "UTF-16");
    Start(not_unicode);
    out.CloseSQL(0);
    std::string mark = not_unicode ? "" : kMark;
    EXPECT_EQ(ReadBytes(dir / "schema.sql"), mark + Enc(kHeader));
    for (const char* side : {"types.sql", "defaults.sql", "view.sql", "property.sql", "sp.sql",
                             "index.sql"})
      EXPECT_EQ(ReadBytes(dir / side), mark) << side;
    EXPECT_FALSE(std::filesystem::exists(dir / "fkey.sql"));
    EXPECT_EQ(out.dest_cnt, 0);
    EXPECT_FALSE(out.written_since_open);
    out.CloseAll();
  }
}

TEST_F(ScriptOutputTest, FolderWithoutSeparatorIsCreatedAndGetsOne) {
  std::string sub = dir / "Recovered x";
  out.BeginRun(sub, false);
  ASSERT_EQ(out.OpenSQL(sub, 0), 0);
  EXPECT_EQ(out.Folder(), sub + "/");
  EXPECT_TRUE(std::filesystem::exists(sub + "/schema.sql"));
}

TEST_F(ScriptOutputTest, MainFileThatCannotBeCreatedAnswersMinusOne) {
  std::filesystem::create_directory(dir / "schema.sql");  // a folder in its place
  out.BeginRun(dir.path(), false);
  EXPECT_EQ(out.OpenSQL(dir.path(), 0), -1);
  EXPECT_FALSE(out.IsOpen(ScriptOutput::S_MAIN));
  out.WriteSQL("x", ScriptOutput::MAIN);  // harmless
}

TEST_F(ScriptOutputTest, DataFileThatCannotBeCreatedIsAWriteFailure) {
  std::filesystem::create_directory(dir / "data0001.sql");
  Start(false);
  EXPECT_EQ(out.Rotate(), -1);
  EXPECT_EQ(out.write_failure, -1);  // rows for it would otherwise vanish unnoticed
  EXPECT_FALSE(out.IsOpen(ScriptOutput::S_MAIN));
}

TEST_F(ScriptOutputTest, WritersReachTheirFilesAndSideFilesCloseAtFirstRotation) {
  Start(false);
  out.WriteSQL("CREATE TABLE\r\n", ScriptOutput::MAIN);
  out.WriteSQL("t\r\n", ScriptOutput::TYPES);
  out.WriteSQL("d\r\n", ScriptOutput::DEFAULTS);
  out.WriteSQL("v\r\n", ScriptOutput::VIEW);
  out.WriteSQL("never", 7);
  out.WritePropertySQL("p\r\n");
  out.WriteSpSQL("s\r\n");
  out.WriteIndexSQL("i\r\n");
  out.WriteFkeySQL("lost: fkey.sql is not open\r\n");
  ASSERT_TRUE(out.OpenFkey());
  out.WriteFkeySQL("f\r\n");
  out.CloseFkey();

  ASSERT_EQ(out.Rotate(), 0);
  EXPECT_EQ(out.dest_cnt, 1);
  out.WriteSQL("late\r\n", ScriptOutput::TYPES);  // closed now: nothing
  out.WriteIndexSQL("late\r\n");
  out.WriteSQL("INSERT\r\n", ScriptOutput::MAIN);
  out.CloseSQL(out.dest_cnt);

  EXPECT_EQ(ReadBytes(dir / "schema.sql"),
            kMark + Utf16(kHeader + "CREATE TABLE\r\n" + "GO\r\n\r\n"));
  const std::pair<const char*, const char*> sides[] = {
      {"types.sql", "t\r\n"}, {"defaults.sql", "d\r\n"}, {"view.sql", "v\r\n"},
      {"property.sql", "p\r\n"}, {"sp.sql", "s\r\n"}, {"index.sql", "i\r\n"},
      {"fkey.sql", "f\r\n"}};
  for (const auto& [name, text] : sides) EXPECT_EQ(ReadBytes(dir / name), kMark + Utf16(text)) << name;
  EXPECT_EQ(ReadBytes(dir / "data0001.sql"), kMark + Utf16(kDataHeader + "INSERT\r\n" + kFooter));
  EXPECT_EQ(out.dest_cnt, 1);
  EXPECT_EQ(out.write_failure, 0);
}

TEST_F(ScriptOutputTest, EmptyDataFileIsClosedWithFooterNotCountedAndReused) {
  Start(true);
  ASSERT_EQ(out.Rotate(), 0);
  out.WriteSQL("row 1\r\n", ScriptOutput::MAIN);
  ASSERT_EQ(out.Rotate(), 0);
  ASSERT_EQ(out.dest_cnt, 2);
  out.CloseSQL(out.dest_cnt);  // nothing but the header went in
  EXPECT_EQ(out.dest_cnt, 1);
  EXPECT_EQ(ReadBytes(dir / "data0002.sql"), kDataHeader + kFooter);

  ASSERT_EQ(out.Rotate(), 0);  // the next file takes the same number
  EXPECT_EQ(out.dest_cnt, 2);
  out.WriteSQL("row 2\r\n", ScriptOutput::MAIN);
  out.CloseSQL(out.dest_cnt);
  EXPECT_EQ(out.dest_cnt, 2);
  EXPECT_EQ(ReadBytes(dir / "data0002.sql"), kDataHeader + "row 2\r\n" + kFooter);
  EXPECT_EQ(ReadBytes(dir / "data0001.sql"), kDataHeader + "row 1\r\nGO\r\n\r\n" + kFooter);
  out.CloseSQL(out.dest_cnt);  // nothing left to close: no change
  EXPECT_EQ(out.dest_cnt, 2);
}

TEST_F(ScriptOutputTest, TextStartingWithMarkWritesOnlyTheMark) {
  for (bool not_unicode : {false, true}) {
    SCOPED_TRACE(not_unicode ? "NotUnicode" : "UTF-16");
    Start(not_unicode);
    out.WriteSQL("\xFF\xFE", ScriptOutput::MAIN);
    out.WriteSQL(std::string("\xFF\xFE" "abc", 5), ScriptOutput::MAIN);
    out.CloseSQL(0);
    std::string mark = not_unicode ? "" : kMark;
    EXPECT_EQ(ReadBytes(dir / "schema.sql"), mark + Enc(kHeader) + kMark + kMark);
    out.CloseAll();
  }
}

TEST_F(ScriptOutputTest, LinesAreConvertedWithTheirOwnCodePage) {
  plat::SetAnsiCodePage(1252);  // the machine's code page must not matter
  Start(false);
  const std::string cyrillic_1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет"
  const std::u16string cyrillic = u"Привет";
  ScriptText lines;
  out.BeginText(lines);
  lines.Add("N'" + cyrillic_1251 + "'\r\n", 1251);
  lines.AddWide(u"N'Ελλάδα'\r\n", "ignored when the UTF-16 form is present");
  lines.Add("caf\xE9\r\n", 0);  // ANSI = 1252
  out.WriteSQLText(lines);
  out.CloseSQL(0);
  EXPECT_EQ(ReadBytes(dir / "schema.sql"),
            kMark + Utf16(kHeader) + Utf16(u"N'" + cyrillic + u"'\r\n") +
                Utf16(std::u16string(u"N'Ελλάδα'\r\n")) + Utf16(std::u16string(u"café\r\n")));
  EXPECT_TRUE(out.written_since_open);
}

// A statement is encoded piece by piece as it is built: ASCII is widened at once, text
// of a code page joins the text of the same code page before it, UTF-16 pieces go as
// they are; each piece must decode with its own code page whatever came before it.
TEST(ScriptText, PiecesDecodeWithTheirOwnCodePage) {
  const unsigned saved = plat::AnsiCodePage();
  plat::SetAnsiCodePage(1252);
  struct Piece {
    const char* narrow;
    int32_t cp;
    const char16_t* wide;  // a UTF-16 piece when set (narrow: its ANSI form)
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::u16string expected;
  } cases[] = {
      {"ASCII only", {{"INSERT [t] (", 0, nullptr}, {"[a]", 1251, nullptr}, {")", 0, nullptr}},
       u"INSERT [t] ([a])"},
      {"ASCII line then its own code page",
       {{"VALUES (", 1251, nullptr}, {"'\xCF\xF0'", 1251, nullptr}, {", 1)", 0, nullptr}}, u"VALUES ('Пр', 1)"},
      {"another code page after ASCII of the ANSI one",
       {{"VALUES (", 0, nullptr}, {"'\xCF\xF0'", 1251, nullptr}, {", '\xE9'", 0, nullptr}}, u"VALUES ('Пр', 'é'"},
      {"ASCII joins the text before it, the next code page starts anew",
       {{"'\xE0'", 1251, nullptr}, {", ", 0, nullptr}, {"'\xE0'", 1253, nullptr}, {"'\xE0'", 1251, nullptr}},
       u"'а', 'ΰ''а'"},
      {"UTF-16 between narrow pieces",
       {{"(", 0, nullptr}, {"?", 0, u"N'Ελλάδα'"}, {", ", 0, nullptr}, {"'\xE9'", 1252, nullptr}, {")", 0, nullptr}},
       u"(N'Ελλάδα', 'é')"},
      {"damaged collation: the ANSI code page", {{"'\xE9'", -5, nullptr}, {"x", 0, nullptr}}, u"'é'x"},
      {"long ASCII and an empty piece", {{"0123456789abcdef0123456789", 0, nullptr}, {"", 1251, nullptr}},
       u"0123456789abcdef0123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool narrow : {false, true}) {
      ScriptText t;
      t.Begin(narrow);
      std::string narrow_expected;
      for (const Piece& p : c.pieces) {
        if (p.wide != nullptr) t.AddWide(std::u16string(p.wide), p.narrow);
        else t.Add(p.narrow, p.cp);
        narrow_expected += p.narrow;
      }
      EXPECT_EQ(t.Bytes(), narrow ? narrow_expected : Utf16(c.expected)) << (narrow ? "narrow" : "UTF-16");
      // The buffer serves the next text from empty.
      t.Begin(narrow);
      EXPECT_TRUE(t.Empty());
      EXPECT_EQ(t.Bytes(), "");
    }
  }
  plat::SetAnsiCodePage(saved);
}

// Hex of a binary field written straight into the text: the same bytes as its digits
// added as narrow text, wherever in the line it comes.
TEST(ScriptText, HexIsTheTextOfItsDigits) {
  const uint8_t bytes[] = {0x00, 0x0F, 0xA5, 0xFF, 0x7E};
  struct Case {
    const char* before;
    int32_t before_cp;
    bool upper;
    int32_t cp;
  } cases[] = {
      {"", 0, false, 0},         {"", 0, true, 1252},      {"x\t", 0, true, 0},
      {"\xE9\t", 1251, false, 1251}, {"\xE9\t", 1251, true, 0}, {"", 0, false, 437},
      {"", 0, true, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + (c.upper ? " upper " : " lower ") + std::to_string(c.cp));
    const std::string digits = c.upper ? "000FA5FF7E" : "000fa5ff7e";
    for (bool narrow : {false, true}) {
      ScriptText hex, text;
      hex.Begin(narrow);
      text.Begin(narrow);
      hex.Add(c.before, c.before_cp);
      text.Add(c.before, c.before_cp);
      hex.AddHex(bytes, sizeof bytes, c.upper, c.cp);
      text.Add(digits, c.cp);
      hex.Add("\r\n", 0);
      text.Add("\r\n", 0);
      EXPECT_EQ(hex.Bytes(), text.Bytes()) << (narrow ? "narrow" : "UTF-16");
    }
  }
}

TEST_F(ScriptOutputTest, NotUnicodeWritesNarrowBytesAsTheyAre) {
  Start(true);
  ScriptText lines;
  out.BeginText(lines);
  lines.Add("\xCF\xF0\xE8\r\n", 1251);
  lines.AddWide(u"wide\r\n", "narrow\r\n");
  out.WriteSQLText(lines);
  out.CloseSQL(0);
  EXPECT_EQ(ReadBytes(dir / "schema.sql"), kHeader + "\xCF\xF0\xE8\r\n" + "narrow\r\n");
}

TEST_F(ScriptOutputTest, CorruptedFileGetsHeadOnceAndStaysOpen) {
  Start(false);
  const std::string head =
      "-- This file contains records with field(s) lost or damaged due to data\r\n"
      "-- corruption. Automatically inserting these records into the recovered\r\n"
      "-- database might lead to loss of data integrity. You can review and\r\n"
      "-- manually add these records to the recovered database.\r\n";
  ScriptText a = Text(out, "INSERT 1\r\n");
  ScriptText b = Text(out, "INSERT \xE0\r\n", 1251);  // Cyrillic a
  out.outerr(a);
  out.outerr(b);
  EXPECT_TRUE(out.IsOpen(ScriptOutput::S_CORRUPTED));
  out.CloseRunFiles();
  EXPECT_EQ(ReadBytes(dir / "corrupted.sql"),
            kMark + Utf16(head) + Utf16(kHeader) + Utf16("INSERT 1\r\n") +
                Utf16(std::u16string(u"INSERT а\r\n")));
  EXPECT_EQ(out.write_failure, 0);
}

// Deleted rows come one call per row: the mark and the settings of the data files (and the
// table's own start, its IDENTITY_INSERT line) open the file once, whatever the calls.
TEST_F(ScriptOutputTest, DeletedFilesStartOnceWithMarkAndSettingsBcpFilesOneMark) {
  Start(false);
  ScriptText one = Text(out, "a\r\n"), two = Text(out, "b\r\n"), none = Text(out, "");
  const std::string identity = "SET IDENTITY_INSERT [Orders] ON\r\nGO\r\n\r\n";
  out.WriteDeletedSQL(none, "Orders", identity);
  out.WriteDeletedSQL(one, "Orders", identity);
  out.WriteDeletedSQL(two, "Orders", identity);
  out.WriteDeletedSQL(none, "Orders", identity);
  out.WriteDeletedSQL(none, "Empty");
  // Another table's rows closed the file of Orders; the file of Empty stays open.
  EXPECT_EQ(ReadBytes(dir / "Orders_deleted.sql"), kMark + Utf16(kHeader + identity + "a\r\nb\r\n"));
  EXPECT_TRUE(std::filesystem::exists(dir / "Empty_deleted.sql"));
  EXPECT_EQ(ReadBytes(dir / "Empty_deleted.sql"), "");
  EXPECT_TRUE(out.IsOpen(ScriptOutput::S_DELETED));
  // Orders again, as a later file of the set brings more of its rows: appended, no
  // second start.
  out.WriteDeletedSQL(one, "Orders", identity);
  out.CloseTableFiles();
  EXPECT_EQ(ReadBytes(dir / "Orders_deleted.sql"), kMark + Utf16(kHeader + identity + "a\r\nb\r\na\r\n"));

  for (int kind : {0, 1}) {
    out.WriteBcp(kind, "Pics", one);
    out.WriteBcp(kind, "Pics", two);
    out.WriteBcp(kind, "None", none);
  }
  // The files stay open between the rows of their table.
  EXPECT_TRUE(out.IsOpen(ScriptOutput::S_BCP));
  EXPECT_TRUE(out.IsOpen(ScriptOutput::S_BCP_DELETED));
  out.CloseTableFiles();
  EXPECT_FALSE(out.IsOpen(ScriptOutput::S_BCP));
  EXPECT_FALSE(out.IsOpen(ScriptOutput::S_BCP_DELETED));
  EXPECT_FALSE(out.IsOpen(ScriptOutput::S_DELETED));
  EXPECT_EQ(ReadBytes(dir / "Pics.bcp"), kMark + Utf16("a\r\nb\r\n"));
  EXPECT_EQ(ReadBytes(dir / "Pics_deleted.bcp"), kMark + Utf16("a\r\nb\r\n"));
  EXPECT_FALSE(std::filesystem::exists(dir / "None.bcp"));
  // A file that exists already gets no second mark.
  out.WriteBcp(0, "Pics", two);
  out.WriteBcp(0, "Other", one);
  out.CloseTableFiles();
  EXPECT_EQ(ReadBytes(dir / "Pics.bcp"), kMark + Utf16("a\r\nb\r\nb\r\n"));
  EXPECT_EQ(ReadBytes(dir / "Other.bcp"), kMark + Utf16("a\r\n"));
}

TEST_F(ScriptOutputTest, DeletedAndBcpFilesWithoutMarkInNotUnicode) {
  Start(true);
  ScriptText one = Text(out, "a\r\n");
  out.WriteDeletedSQL(one, "T");
  out.WriteDeletedSQL(one, "T");
  out.WriteBcp(0, "T", one);
  out.WriteBcp(0, "T", one);
  out.CloseTableFiles();
  EXPECT_EQ(ReadBytes(dir / "T_deleted.sql"), kHeader + "a\r\na\r\n");
  EXPECT_EQ(ReadBytes(dir / "T.bcp"), "a\r\na\r\n");
}

TEST(SafeFileName, HostileTableNamesStayInsideTheFolder) {
  // Kept names stay as they are; changed ones get a tag naming the original.
  const std::pair<std::string, std::string> cases[] = {
      {"Orders", "Orders"},
      {"Order Details", "Order Details"},
      {"console", "console"},
      {"\xD0\xE0\xE1", "\xD0\xE0\xE1"},
      {"../x", "_._x~"},
      {"..", "__~"},
      {".", "_~"},
      {"a/b", "a_b~"},
      {"a\\b", "a_b~"},
      {"a_b~", "a_b~"},
      {"c:x", "c_x~"},
      {"x. ", "x__~"},
      {"tab\tname\n", "tab_name_~"},
      {"q\"<>|?*", "q______~"},
      {"", "_~"},
      {"con", "_con~"},
      {"LPT1.x", "_LPT1.x~"},
      {std::string(300, 'n'), std::string(160, 'n') + "~"},
  };
  std::set<std::string> distinct;
  for (const auto& [name, safe] : cases) {
    const std::string got = ScriptOutput::SafeFileName(name);
    distinct.insert(got);
    if (name == safe) {
      EXPECT_EQ(got, name);
    } else {
      ASSERT_EQ(got.size(), safe.size() + 8) << name;
      EXPECT_EQ(got.substr(0, safe.size()), safe) << name;
      EXPECT_EQ(got.find_first_not_of("0123456789abcdef", safe.size()), std::string::npos) << got;
    }
  }
  EXPECT_EQ(distinct.size(), std::size(cases));  // "a/b" and "a\\b" do not share a file

  ScratchFolder dir;
  std::string inner = dir / "out";
  std::filesystem::create_directory(inner);
  ScriptOutput out;
  out.BeginRun(inner, false);
  ScriptText lines = Text(out, "x\r\n");
  for (const auto& [name, safe] : cases) {
    out.WriteBcp(0, name, lines);
    out.WriteDeletedSQL(lines, name);
  }
  out.CloseTableFiles();
  size_t in_folder = 0;
  for (const auto& e : std::filesystem::directory_iterator(inner)) {
    EXPECT_TRUE(e.is_regular_file()) << e.path();
    const bool deleted = e.path().extension() == ".sql";
    EXPECT_EQ(ReadBytes(e.path().string()), kMark + Utf16((deleted ? kHeader : "") + "x\r\n")) << e.path();
    ++in_folder;
  }
  EXPECT_EQ(in_folder, 2 * std::size(cases));
  size_t beside = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++beside;
  EXPECT_EQ(beside, 1u);  // only the output folder itself
}

TEST(SafeFileName, DoubleByteCharactersStayWholeOnTheirCodePage) {
  const unsigned saved = plat::AnsiCodePage();
  plat::SetAnsiCodePage(932);
  // 0x83 0x5C is one character whose second byte is a backslash on its own; 0x83 alone at
  // the end is a broken character.
  EXPECT_EQ(ScriptOutput::SafeFileName("\x83\x5C\x83\x5D"), "\x83\x5C\x83\x5D");
  const std::string broken = ScriptOutput::SafeFileName("a\x83");
  EXPECT_EQ(broken.substr(0, 3), "a_~");
  // Cut short on a character boundary: 159 single bytes and then two-byte characters.
  const std::string cut = ScriptOutput::SafeFileName(std::string(159, 'n') + "\x83\x5C\x83\x5C");
  EXPECT_EQ(cut.substr(0, 160), std::string(159, 'n') + "~");
  plat::SetAnsiCodePage(1252);
  EXPECT_EQ(ScriptOutput::SafeFileName("\x83\x5C").substr(0, 2), "\x83_");
  plat::SetAnsiCodePage(saved);
}

// A file that accepts no bytes stands in for a full disk.
class WriteFailureTest : public ScriptOutputTest {
 protected:
  void SetUp() override {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  }
  void LinkFull(const std::string& name) {
    std::filesystem::create_symlink("/dev/full", dir / name);
  }
};

TEST_F(WriteFailureTest, ShortMainWriteSetsFailureAndSilencesUntilNextOpen) {
  LinkFull("schema.sql");
  Start(false);
  EXPECT_EQ(out.write_failure, -1);
  out.WriteSQL("x", ScriptOutput::MAIN);
  EXPECT_EQ(out.write_failure, -1);
  // The next main file clears it.
  ASSERT_EQ(out.Rotate(), 0);
  EXPECT_EQ(out.write_failure, 0);
  out.WriteSQL("row\r\n", ScriptOutput::MAIN);
  out.CloseSQL(out.dest_cnt);
  EXPECT_EQ(ReadBytes(dir / "data0001.sql"), kMark + Utf16(kDataHeader + "row\r\n" + kFooter));
}

TEST_F(WriteFailureTest, ShortSideWritesSetFailure) {
  const std::pair<const char*, void (*)(ScriptOutput&)> cases[] = {
      {"types.sql", [](ScriptOutput& o) { o.WriteSQL("t", ScriptOutput::TYPES); }},
      {"view.sql", [](ScriptOutput& o) { o.WriteSQL("v", ScriptOutput::VIEW); }},
      {"index.sql", [](ScriptOutput& o) { o.WriteIndexSQL("i"); }},
      {"sp.sql", [](ScriptOutput& o) { o.WriteSpSQL("s"); }},
  };
  for (const auto& [name, write] : cases) {
    SCOPED_TRACE(name);
    ScratchFolder own;
    std::filesystem::create_symlink("/dev/full", own / name);
    ScriptOutput o;
    o.BeginRun(own.path(), true);  // no mark, so opening writes nothing
    ASSERT_EQ(o.OpenSQL(own.path(), 0), 0);
    EXPECT_EQ(o.write_failure, 0);
    write(o);
    EXPECT_EQ(o.write_failure, -1);
  }
}

TEST_F(ScriptOutputTest, SideFileThatCannotBeCreatedFailsItsWrites) {
  std::filesystem::create_directory(dir / "index.sql");
  Start(false);
  EXPECT_EQ(out.write_failure, 0);  // not reported when opened
  out.WriteIndexSQL("CREATE INDEX\r\n");
  EXPECT_EQ(out.write_failure, -1);
}

}  // namespace

namespace {

// The Northwind creation script (UTF-16) handed over line by line as 1252 text on a
// machine whose ANSI code page is another one comes out as the original UTF-16 bytes.
TEST(ScriptOutputCorpus, NorthwindScriptRoundTripsThroughLineCodePage) {
  const std::string original =
      ReadBytes(std::string(TLX_CORPUS_DIR) + "/truth/itsligo__sampledbs__Northwind_Script.sql");
  ASSERT_GT(original.size(), 1000000u);
  ASSERT_EQ(original.substr(0, 2), kMark);
  std::u16string text;
  for (size_t i = 2; i + 1 < original.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(original[i]) |
                                  (static_cast<unsigned char>(original[i + 1]) << 8));
  std::vector<std::string> lines;
  std::string narrow_all;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(u'\n', start);
    end = end == std::u16string::npos ? text.size() : end + 1;
    lines.push_back(plat::WideToCodePage(text.substr(start, end - start), 1252));
    narrow_all += lines.back();
    start = end;
  }
  const unsigned saved = plat::AnsiCodePage();
  plat::SetAnsiCodePage(1251);
  for (bool not_unicode : {false, true}) {
    ScratchFolder dir;
    ScriptOutput out;
    out.BeginRun(dir.path(), not_unicode);
    ASSERT_EQ(out.OpenSQL(dir.path(), 0), 0);
    ScriptText script;
    out.BeginText(script);
    for (const std::string& line : lines) script.Add(line, 1252);
    out.WriteSQLText(script);
    out.CloseSQL(0);
    const std::string written = ReadBytes(dir / "schema.sql");
    if (not_unicode) {
      EXPECT_EQ(written, kHeader + narrow_all);
    } else {
      EXPECT_TRUE(written == kMark + Utf16(kHeader) + original.substr(2)) << "UTF-16 differs";
    }
  }
  plat::SetAnsiCodePage(saved);
}

}  // namespace
