// The run's settings: registry key first, the host's settings file where the key gives
// nothing, fixed defaults otherwise.
#include <gtest/gtest.h>

#include "ApiTestUtil.h"
#include "support/LibraryState.h"
#include "recovery/MDFRecover.h"
#include "api/Companion.h"

using apitest::EnvScope;
using apitest::RegistryText;
using apitest::ScratchDir;
using apitest::WriteFile;

namespace {

// One row holds both what the sources contain and what must come back: has_key and values are
// turned into the registry text, ini is the settings file's text, and the last two fields are the
// expected results.
struct LineCase {
  const char* name;
  bool has_key;
  std::vector<std::string> values;
  const char* ini;  // null: no settings file
  uint32_t max_lines;
  bool no_fields;
};

// Without the key the caller's fallback of 500 stands, even when the file says MaxLines=300. Once
// the key exists, a value it lacks is looked up in the file, and if that gives nothing or zero the
// limit is 2000. Dwords are written in hex: 000003e8 is 1000 and 00000064 is 100. A NoFields held
// by the key, as text "0" or as a dword, keeps the file's 1 from counting.
const LineCase kLineCases[] = {
    {"NoKeyAtAll", false, {}, nullptr, 500, false},
    {"NoKeyIgnoresSettingsFile", false, {}, "[Product]\r\nMaxLines=300\r\nNoFields=1\r\n", 500, false},
    {"EmptyKeyNoFile", true, {}, nullptr, 2000, false},
    {"EmptyKeyFileValues", true, {}, "[Product]\r\nMaxLines=300\r\nNoFields=1\r\n", 300, true},
    {"EmptyKeyFileZero", true, {}, "[Product]\r\nMaxLines=0\r\nNoFields=0\r\n", 2000, false},
    {"EmptyKeyFileWithoutKeys", true, {}, "[Product]\r\nOther=1\r\n", 2000, false},
    {"TextValue", true, {"\"MaxLines\"=\"750\"", "\"NoFields\"=\"1\""}, nullptr, 750, true},
    {"TextZeroMeans2000", true, {"\"MaxLines\"=\"0\""}, nullptr, 2000, false},
    {"TextNotANumber", true, {"\"MaxLines\"=\"many\""}, nullptr, 2000, false},
    {"DwordValue", true, {"\"MaxLines\"=dword:000003e8"}, nullptr, 1000, false},
    {"DwordZeroMeans2000", true, {"\"MaxLines\"=dword:00000000"}, nullptr, 2000, false},
    {"NoFieldsTextZero", true, {"\"NoFields\"=\"0\""}, "[Product]\r\nNoFields=1\r\n", 2000, false},
    {"NoFieldsDwordIgnored", true, {"\"NoFields\"=dword:00000001"}, "[Product]\r\nNoFields=1\r\n", 2000, false},
    {"RegistryBeatsFile", true, {"\"MaxLines\"=dword:00000064"}, "[Product]\r\nMaxLines=300\r\n", 100, false},
};

class LineSettingsTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineSettingsTest, MaxLinesAndNoFields) {
  const LineCase& c = GetParam();
  ScratchDir dir;
  // The registry text is written even when has_key is false, so such a row tests a registry that
  // lacks the key, not a missing registry file.
  WriteFile(dir / "user.reg", RegistryText(c.has_key, c.values));
  // Declared after dir, so this object is destroyed before the folder object its path comes from.
  EnvScope reg("TLX_REGISTRY_FILE", dir / "user.reg");
  std::string ini;
  if (c.ini) {
    ini = dir / "host.ini";
    WriteFile(ini, c.ini);
  }
  // The last argument is the fallback that rows without a key expect back unchanged. The 2000 in
  // other rows differs from it, so the two defaults cannot be mistaken for each other. Nothing
  // here creates absent.ini: a null ini becomes a path with no file behind it.
  LineSettings s = ReadLineSettings(kSettingsKey, c.ini ? ini : dir / "absent.ini", LineSettings{500, false});
  EXPECT_EQ(s.max_lines, c.max_lines);
  EXPECT_EQ(s.no_fields, c.no_fields);
}

// The row's name becomes part of the test's name, so names must be unique within a table and use
// only letters, digits and underscores. The same holds for the other tables below.
INSTANTIATE_TEST_SUITE_P(Cases, LineSettingsTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FlagCase {
  const char* name;
  bool has_key;
  std::vector<std::string> values;
  const char* ini;
  bool on;
};

// A key that exists decides alone, even when it lacks the value; the file counts only when there
// is no key. The two sources also judge numbers differently: any nonzero single byte in the
// registry is on, so 7f counts, while a 2 in the file is off. A dword has four bytes and is passed
// over just as the text is.
const FlagCase kNotUnicodeCases[] = {
    {"NoSourceAtAll", false, {}, nullptr, false},
    {"OneByteOne", true, {"\"NotUnicode\"=hex:01"}, nullptr, true},
    {"OneByteZero", true, {"\"NotUnicode\"=hex:00"}, nullptr, false},
    {"OneByteOther", true, {"\"NotUnicode\"=hex:7f"}, nullptr, true},
    // Text "1" is two bytes with its terminator: longer than one byte, not read.
    {"TextIsTooLong", true, {"\"NotUnicode\"=\"1\""}, nullptr, false},
    {"DwordIsTooLong", true, {"\"NotUnicode\"=dword:00000001"}, nullptr, false},
    {"KeyWithoutValueIgnoresFile", true, {}, "[Product]\r\nNotUnicode=1\r\n", false},
    {"NoKeyFileOne", false, {}, "[Product]\r\nNotUnicode=1\r\n", true},
    {"NoKeyFileTwo", false, {}, "[Product]\r\nNotUnicode=2\r\n", false},
    {"NoKeyFileMissingKey", false, {}, "[Product]\r\nMaxLines=1\r\n", false},
};

class NotUnicodeTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(NotUnicodeTest, Setting) {
  const FlagCase& c = GetParam();
  ScratchDir dir;
  WriteFile(dir / "user.reg", RegistryText(c.has_key, c.values));
  EnvScope reg("TLX_REGISTRY_FILE", dir / "user.reg");
  // The path is formed for every row, but the file is written only when the row has text for it.
  std::string ini = dir / "host.ini";
  if (c.ini) WriteFile(ini, c.ini);
  EXPECT_EQ(ReadNotUnicodeSetting(kSettingsKey, ini), c.on);
}

INSTANTIATE_TEST_SUITE_P(Cases, NotUnicodeTest, ::testing::ValuesIn(kNotUnicodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks one setting at two stages: text is the string as read, on is the switch that follows from
// it. Both are needed because different texts, such as "0", an empty one and the error text, must
// all leave the switch off.
struct UidCase {
  const char* name;
  bool has_key;
  std::vector<std::string> values;
  const char* ini;
  const char* text;
  bool on;
};

// With neither key nor file the text is empty, whereas a file that lacks the entry gives the error
// text. In RegistryKeyWithoutValue the file holds a 1, yet the present key shuts it out, so the
// text stays empty and the switch off.
const UidCase kUidCases[] = {
    {"NoSource", false, {}, nullptr, "", false},
    {"RegistryOne", true, {"\"DisableUidCheck\"=\"1\""}, nullptr, "1", true},
    {"RegistryZero", true, {"\"DisableUidCheck\"=\"0\""}, nullptr, "0", false},
    {"RegistryKeyWithoutValue", true, {}, "[Product]\r\nDisableUidCheck=1\r\n", "", false},
    {"FileOne", false, {}, "[Product]\r\nDisableUidCheck=1\r\n", "1", true},
    {"FileWithoutKey", false, {}, "[Product]\r\nOther=1\r\n", "INI Reading Error", false},
};

class DisableUidCheckTest : public ::testing::TestWithParam<UidCase> {};

TEST_P(DisableUidCheckTest, TextAndSwitch) {
  const UidCase& c = GetParam();
  ScratchDir dir;
  WriteFile(dir / "user.reg", RegistryText(c.has_key, c.values));
  EnvScope reg("TLX_REGISTRY_FILE", dir / "user.reg");
  std::string ini = dir / "host.ini";
  if (c.ini) WriteFile(ini, c.ini);
  EXPECT_EQ(ReadDisableUidCheckText(kSettingsKey, ini), c.text);
  // Starts the switch at the opposite of the expected state. Otherwise a row expecting off would
  // pass even if the call below never touched the switch.
  tlx::SetDisableUidCheck(!c.on);
  EXPECT_EQ(ApplyDisableUidCheckSetting(ini), c.on);
  EXPECT_EQ(tlx::DisableUidCheck(), c.on);
  // The switch outlives this test body, so it is put back to off; a row that turned it on would
  // otherwise affect later tests in the same process.
  tlx::SetDisableUidCheck(false);
}

INSTANTIATE_TEST_SUITE_P(Cases, DisableUidCheckTest, ::testing::ValuesIn(kUidCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The exports: each value from the key when it holds it, else from the settings file.
struct ExportCase {
  const char* name;
  bool has_key;
  std::vector<std::string> values;
  const char* ini;
  const char* sqlite;
  const char* csv;
  bool no_scripts;
  // Needs both no_scripts and at least one chosen export, so it can be false while no_scripts is
  // true, as in NoScriptsAlone.
  bool exports_only;
};

// The lookup goes value by value: in KeyWithoutValuesFromFile the key exists but holds only
// MaxLines, so CsvFolder still comes from the file. NotUnicode above behaves differently, as there
// a present key shuts the file out. NoScripts also counts as on when stored as a dword, which
// NoFields does not.
const ExportCase kExportCases[] = {
    {"NothingChosen", false, {}, nullptr, "", "", false, false},
    {"KeyValues", true, {"\"SqliteFile\"=\"/x/a.db\"", "\"CsvFolder\"=\"/x/csv\"", "\"NoScripts\"=\"1\""}, nullptr,
     "/x/a.db", "/x/csv", true, true},
    {"NoKeyFromSettingsFile", false, {}, "[Product]\r\nSqliteFile=/f/b.db\r\nNoScripts=1\r\n", "/f/b.db", "", true,
     true},
    {"KeyWithoutValuesFromFile", true, {"\"MaxLines\"=\"10\""}, "[Product]\r\nCsvFolder=/f/c\r\n", "", "/f/c", false,
     false},
    {"KeyBeatsFile", true, {"\"SqliteFile\"=\"/k.db\""}, "[Product]\r\nSqliteFile=/f.db\r\n", "/k.db", "", false, false},
    {"NoScriptsDword", true, {"\"SqliteFile\"=\"/k.db\"", "\"NoScripts\"=dword:00000001"}, nullptr, "/k.db", "", true,
     true},
    // Without an export there is nothing to write instead of the scripts.
    {"NoScriptsAlone", true, {"\"NoScripts\"=\"1\""}, nullptr, "", "", true, false},
};

class ExportSettingsTest : public ::testing::TestWithParam<ExportCase> {};

TEST_P(ExportSettingsTest, SqliteFileCsvFolderNoScripts) {
  const ExportCase& c = GetParam();
  ScratchDir dir;
  WriteFile(dir / "user.reg", RegistryText(c.has_key, c.values));
  EnvScope reg("TLX_REGISTRY_FILE", dir / "user.reg");
  std::string ini = dir / "absent.ini";
  if (c.ini) {
    ini = dir / "host.ini";
    WriteFile(ini, c.ini);
  }
  const ExportSettings s = ReadExportSettings(kSettingsKey, ini);
  EXPECT_EQ(s.sqlite_file, c.sqlite);
  EXPECT_EQ(s.csv_folder, c.csv);
  EXPECT_EQ(s.no_scripts, c.no_scripts);
  EXPECT_EQ(s.ExportsOnly(), c.exports_only);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportSettingsTest, ::testing::ValuesIn(kExportCases),
                         [](const ::testing::TestParamInfo<ExportCase>& i) { return std::string(i.param.name); });

// The template folder ("RecDel"): from the key when it opens, else from the settings file;
// "Invalid" is not set; a key without the value is told apart (it is logged).
struct TemplateCase {
  const char* name;
  bool has_key;
  std::vector<std::string> values;
  const char* ini;
  const char* expected;
  bool key_without_value;
};

// A present key shuts the file out even when it lacks RecDel: KeyWithoutValue expects an empty
// result although the file names a path. InvalidInKey gives the same empty result but leaves the
// flag false, because the value was there.
const TemplateCase kTemplateCases[] = {
    {"FromKey", true, {"\"RecDel\"=\"/t/ini.ini\""}, "[Product]\r\nRecDel=/f/ini.ini\r\n", "/t/ini.ini", false},
    {"KeyWithoutValue", true, {}, "[Product]\r\nRecDel=/f/ini.ini\r\n", "", true},
    {"FromFileWithoutKey", false, {}, "[Product]\r\nRecDel=/f/ini.ini\r\n", "/f/ini.ini", false},
    {"InvalidInFile", false, {}, "[Product]\r\nRecDel=Invalid\r\n", "", false},
    {"InvalidInKey", true, {"\"RecDel\"=\"Invalid\""}, nullptr, "", false},
    {"NothingAnywhere", false, {}, nullptr, "", false},
};

class TemplateSettingTest : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(TemplateSettingTest, RecDelFromKeyOrSettingsFile) {
  const TemplateCase& c = GetParam();
  ScratchDir dir;
  WriteFile(dir / "user.reg", RegistryText(c.has_key, c.values));
  EnvScope reg("TLX_REGISTRY_FILE", dir / "user.reg");
  std::string ini = dir / "absent.ini";
  if (c.ini) {
    ini = dir / "host.ini";
    WriteFile(ini, c.ini);
  }
  // Filled in by the call, so it is compared in a statement of its own afterwards. Starting at
  // false lets the KeyWithoutValue row show that the call really sets it.
  bool without = false;
  EXPECT_EQ(ReadTemplateSetting(kSettingsKey, ini, without), c.expected);
  EXPECT_EQ(without, c.key_without_value);
}

INSTANTIATE_TEST_SUITE_P(Cases, TemplateSettingTest, ::testing::ValuesIn(kTemplateCases),
                         [](const ::testing::TestParamInfo<TemplateCase>& i) { return std::string(i.param.name); });

}  // namespace
