// The host's private settings file, read and written like the Windows profile calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "TempDir.h"

namespace {

using platform_test::TempDir;

// The suffix test ignores case and looks just at the end of the path. HOST.EXE becomes HOST.ini,
// keeping the spelling of the stem, while tool.exe.bak gains a second suffix. In "/opt/exe" the
// last three letters have no dot before them, so they are not a suffix and .ini is appended.
TEST(SettingsPath, ExeSuffixIsReplacedOtherwiseIniIsAppended) {
  const struct {
    const char* host;
    const char* settings;
  } cases[] = {
      {"C:\\Program Files\\Talmerix\\host.exe", "C:\\Program Files\\Talmerix\\host.ini"},
      {"/opt/talmerix/HOST.EXE", "/opt/talmerix/HOST.ini"},
      {"/opt/talmerix/mdfrecover", "/opt/talmerix/mdfrecover.ini"},
      {"/opt/talmerix/tool.exe.bak", "/opt/talmerix/tool.exe.bak.ini"},
      {"/opt/exe", "/opt/exe.ini"},
      {"", ".ini"},
  };
  // The host path is streamed into the failure text because the loop reports one source line for
  // every row.
  for (const auto& c : cases) EXPECT_EQ(plat::SettingsPathFor(c.host), c.settings) << c.host;
  // The running host gets its settings path by the same rule as the table above, whatever the test
  // program is called.
  EXPECT_EQ(plat::HostSettingsPath(), plat::SettingsPathFor(plat::HostProgramPath()));
}

TEST(ProfileString, ReadsLikeGetPrivateProfileString) {
  TempDir dir;
  // One text holds the near misses side by side. [Other] comes first with its own MaxLines, so a
  // search that ignored sections would return 1. The wanted section is written with blanks inside
  // its brackets and must still match "Product". A commented-out 999 and a second MaxLines of 400
  // follow the 300 that has to win.
  std::string ini = dir.Write("host.ini",
                              "; top comment\r\n"
                              "Orphan=before any section\r\n"
                              "[Other]\r\n"
                              "MaxLines=1\r\n"
                              "[ product ]\r\n"
                              "  MaxLines =  300  \r\n"
                              "NotUnicode=1\r\n"
                              "Quoted=\"  a b  \"\r\n"
                              "Single='x'\r\n"
                              "HalfQuoted=\"abc\r\n"
                              "LoneQuote=\"\r\n"
                              "Inline=5 ; not a comment\r\n"
                              ";MaxLines=999\r\n"
                              "NoEquals\r\n"
                              "Empty=\r\n"
                              "MaxLines=400\r\n"
                              "[Product]\r\n"
                              "Later=1\r\n");
  // The default "dflt" occurs nowhere in the file, so a fallback cannot be mistaken for a stored
  // value. This separates "Empty", which is found and yields an empty text, from "NoEquals", which
  // counts as not found.
  const struct {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Product", "MaxLines", "300"},               // first key, value trimmed
      {"PRODUCT", "maxlines", "300"},
      {"Product", "NotUnicode", "1"},
      {"Product", "Quoted", "  a b  "},             // quotes removed, inside kept
      {"Product", "Single", "x"},
      {"Product", "HalfQuoted", "\"abc"},
      {"Product", "LoneQuote", "\""},
      {"Product", "Inline", "5 ; not a comment"},
      {"Product", "NoEquals", "dflt"},              // no value: the default
      {"Product", "Empty", ""},
      {"Product", "Later", "dflt"},                 // only the first section of a name
      {"Product", "Orphan", "dflt"},
      {"Other", "MaxLines", "1"},
      {"Missing", "MaxLines", "dflt"},
      {"Product", "Missing", "dflt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plat::ReadProfileString(ini, c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
  // The default loses its trailing blanks, as on Windows.
  EXPECT_EQ(plat::ReadProfileString(ini, "Product", "Missing", "INI Reading Error  "), "INI Reading Error");
  // A file that does not exist is no error for the caller: the default comes back as it does for a
  // missing key.
  EXPECT_EQ(plat::ReadProfileString(dir.File("absent.ini"), "Product", "MaxLines", "2000"), "2000");
}

// Two 4-byte integers and 12 bytes make 20 bytes without padding, so every byte has a defined
// value. The hex text, the byte sum and the memcmp below rely on that; a member that brought in
// padding would make them unpredictable.
struct Sample {
  int32_t kind;
  int32_t parent;
  uint8_t tail[12];
};

TEST(ProfileStruct, WriterAndReaderAgreeAndKeepTheWindowsForm) {
  TempDir dir;
  std::string ini = dir.File("t.ini");
  Sample s{};
  s.kind = 1;
  // Four different bytes make the order visible: in little-endian memory they lie as 04 03 02 01,
  // and the expected text shows them in that order.
  s.parent = 0x01020304;
  for (int i = 0; i < 12; ++i) s.tail[i] = static_cast<uint8_t>(0xF0 + i);
  ASSERT_TRUE(plat::WriteProfileStruct(ini, "table_0", "type", &s, sizeof s));
  // Upper-case hex of every byte, then the byte sum modulo 256.
  unsigned sum = 0;
  // The sum runs over the bytes as they lie in memory, as the writer sees them: 1 for kind, 10 for
  // parent and 2946 for the tail give 2957, which modulo 256 is 141, so the text ends in 8D.
  const auto* b = reinterpret_cast<const uint8_t*>(&s);
  for (size_t i = 0; i < sizeof s; ++i) sum += b[i];
  // Two hex digits and the terminating zero.
  char tail[3];
  std::snprintf(tail, sizeof tail, "%02X", sum & 0xFF);
  // The two expected literals are joined in the middle of a byte: the 0 that ends the first and
  // the 1 that starts the second are the last byte of parent.
  EXPECT_EQ(plat::ReadProfileString(ini, "table_0", "type", ""),
            "010000000403020" "1F0F1F2F3F4F5F6F7F8F9FAFB" + std::string(tail));
  Sample back{};
  ASSERT_TRUE(plat::ReadProfileStruct(ini, "table_0", "type", &back, sizeof back));
  EXPECT_EQ(std::memcmp(&back, &s, sizeof s), 0);
}

TEST(ProfileStruct, RejectsWrongSizeChecksumOrDigits) {
  TempDir dir;
  // The checksum of "good" is 0A + 0B + 0C = 33 = 21 hex. "short" (0A + 0B = 15 hex) and "long"
  // (2E hex) carry correct sums for their own bytes, so their length alone makes them fail.
  // "badsum" is off by one and "digits" has a G among its hex digits.
  std::string ini = dir.Write("t.ini",
                              "[f]\n"
                              "good=0A0B0C21\n"
                              "lower=0a0b0c21\n"
                              "badsum=0A0B0C22\n"
                              "short=0A0B15\n"
                              "long=0A0B0C0D2E\n"
                              "digits=0A0G0C21\n"
                              "quoted=\"0A0B0C21\"\n"
                              "zero=00\n");
  uint8_t buf[3] = {0xEE, 0xEE, 0xEE};
  EXPECT_TRUE(plat::ReadProfileStruct(ini, "f", "good", buf, 3));
  EXPECT_EQ(buf[0], 0x0A);
  EXPECT_EQ(buf[2], 0x0C);
  EXPECT_TRUE(plat::ReadProfileStruct(ini, "F", "LOWER", buf, 3));
  // "quoted" has the same digits as "good". ReadProfileString would strip those quotes, but the
  // struct reader refuses the value.
  for (const char* bad : {"badsum", "short", "long", "digits", "quoted", "missing"}) {
    // A fresh buffer for each name, so that a write made for one bad value cannot be hidden by, or
    // blamed on, another.
    uint8_t keep[3] = {1, 2, 3};
    EXPECT_FALSE(plat::ReadProfileStruct(ini, "f", bad, keep, 3)) << bad;
    EXPECT_EQ(keep[0], 1) << bad;                  // untouched on failure
  }
  // With no data bytes the value is just the checksum of nothing, 00, and that is accepted.
  EXPECT_TRUE(plat::ReadProfileStruct(ini, "f", "zero", buf, 0));
  EXPECT_FALSE(plat::ReadProfileStruct(ini, "f", "good", nullptr, 3));
}

TEST(ProfileWrite, UpdatesInPlaceAddsKeysAndSections) {
  TempDir dir;
  // The file uses bare line feeds, and the lines added below must follow that instead of the CR LF
  // given to a new file.
  std::string ini = dir.Write("w.ini",
                              "; keep me\n"
                              "[Product]\n"
                              "MAXLINES = 10\n"
                              "Other=x\n"
                              "\n"
                              "[Total]\n"
                              "tab_count=1\n");
  ASSERT_TRUE(plat::WriteProfileString(ini, "product", "MaxLines", "20"));
  ASSERT_TRUE(plat::WriteProfileString(ini, "Product", "NoFields", "1"));
  ASSERT_TRUE(plat::WriteProfileString(ini, "field_0", "name", "id"));
  // The whole text is compared, so a change to untouched lines would show as well. The existing
  // key keeps its spelling MAXLINES but loses the blanks around its equals sign. NoFields goes
  // after the last key of its section, before the blank line, and the new section is set off by a
  // blank line at the end.
  EXPECT_EQ(TempDir::Read(ini),
            "; keep me\n"
            "[Product]\n"
            "MAXLINES=20\n"
            "Other=x\n"
            "NoFields=1\n"
            "\n"
            "[Total]\n"
            "tab_count=1\n"
            "\n"
            "[field_0]\n"
            "name=id\n");
  EXPECT_EQ(plat::ReadProfileString(ini, "Product", "MaxLines", ""), "20");
  EXPECT_EQ(plat::ReadProfileString(ini, "Product", "NoFields", ""), "1");
}

TEST(ProfileWrite, NewFileUsesWindowsLineEndsAndTextsCannotInjectLines) {
  TempDir dir;
  std::string ini = dir.File("new.ini");
  ASSERT_TRUE(plat::WriteProfileString(ini, "Product", "RecDel", "/tpl/x"));
  EXPECT_EQ(TempDir::Read(ini), "[Product]\r\nRecDel=/tpl/x\r\n");
  // Written as it stands, this value would end its line and open a section of its own, so the
  // write is refused as a whole.
  EXPECT_FALSE(plat::WriteProfileString(ini, "Product", "RecDel", "a\r\n[Evil]"));
  // A bracket in the section name or an equals sign in the key would make the line read back under
  // another name; an empty key could not be found again.
  EXPECT_FALSE(plat::WriteProfileString(ini, "Pro]duct", "k", "v"));
  EXPECT_FALSE(plat::WriteProfileString(ini, "Product", "k=1", "v"));
  EXPECT_FALSE(plat::WriteProfileString(ini, "Product", "", "v"));
  // The writer creates a missing file but not the folders leading to it.
  EXPECT_FALSE(plat::WriteProfileString(dir.File("no/such/folder.ini"), "a", "b", "c"));
  // One last look at the file covers the refused writes above: none of them may leave a partial
  // line behind.
  EXPECT_EQ(TempDir::Read(ini), "[Product]\r\nRecDel=/tpl/x\r\n");
}

}  // namespace

namespace {

TEST(ProfileString, ManyReadsOfOneTemplateStayFastAndSeeChanges) {
  TempDir dir;
  std::string content = "[Total]\r\ntab_count=1\r\ncol_count=3000\r\n";
  // With 3000 sections and two reads from each, the loop below makes 6000 calls that name the file
  // afresh. The later a section stands, the more text a plain scan has to pass on each call.
  for (int i = 0; i < 3000; ++i)
    content += "[field_" + std::to_string(i) + "]\r\nname=col" + std::to_string(i) + "\r\nxtype=56\r\n";
  std::string ini = dir.Write("ini.ini", content);
  for (int i = 0; i < 3000; ++i) {
    std::string s = "field_" + std::to_string(i);
    ASSERT_EQ(plat::ReadProfileString(ini, s, "name", "none"), "col" + std::to_string(i));
    ASSERT_EQ(plat::ReadProfileString(ini, s, "xtype", "-10"), "56");
  }
  // The same path gets new contents right after the reads. Results kept under the path alone would
  // still give tab_count 1 and find field_0.
  dir.Write("ini.ini", "[Total]\r\ntab_count=2\r\n");
  EXPECT_EQ(plat::ReadProfileString(ini, "Total", "tab_count", "0"), "2");
  EXPECT_EQ(plat::ReadProfileString(ini, "field_0", "name", "none"), "none");
  // Deleting the file must also take effect at once, so the read falls back to the default "0" and
  // not to the 2 read before.
  plat::DeleteFileAt(ini);
  EXPECT_EQ(plat::ReadProfileString(ini, "Total", "tab_count", "0"), "0");
}

}  // namespace
