// The registry export file that stands in for the current user's hive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "TempDir.h"

namespace {

using platform_test::TempDir;

// The key is given without a hive name; the files below spell it out under HKEY_CURRENT_USER.
const char kKey[] = "Software\\Quorvale\\Talmerix";

// Points the hive at a file of the given text for the life of the object.
class Hive {
 public:
  // The file is written before the variable names it, so a key opened after construction finds the
  // full text.
  explicit Hive(const std::string& content) {
    path_ = dir_.Write("registry.reg", content);
    ::setenv("TLX_REGISTRY_FILE", path_.c_str(), 1);
  }
  // The destructor body runs before the members are destroyed, so the variable is gone before dir_
  // is. The environment belongs to the whole process: two live objects would share one variable,
  // which is why the tests that need several files give each its own block.
  ~Hive() { ::unsetenv("TLX_REGISTRY_FILE"); }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
};

// Takes a std::string so that zero bytes inside the data survive. Callers pass an explicit length,
// such as 8 for "default" and its terminator, because a bare literal would stop at the first zero.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// type is the named kind and type_code the number stored with the value. Both are checked because
// kinds without a name of their own share RegType::Other, where the code alone tells them apart.
struct Expected {
  const char* name;
  plat::RegType type;
  uint32_t type_code;
  std::vector<uint8_t> data;
};

TEST(Registry, ReadsEveryValueForm) {
  // Two layers of escaping meet here. After the C++ layer the file holds C:\\tpl\\\"x\".dat, which
  // the reader turns into C:\tpl\"x".dat. In "Plain" the backslash stands before an ordinary
  // letter, is no escape and stays.
  Hive hive(
      "Windows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; settings of the recovery library\r\n"
      "[HKEY_CURRENT_USER\\Software\\Quorvale\\Talmerix]\r\n"
      "\"RecDel\"=\"C:\\\\tpl\\\\\\\"x\\\".dat\"\r\n"
      "@=\"default\"\r\n"
      "\"MaxLines\"=dword:000001f4\r\n"
      "\"Short\"=dword:1F\r\n"
      "\"NotUnicode\"=hex:01\r\n"
      "\"Blob\"=hex:01,02,\\\r\n"
      "  0a,FF\r\n"
      "\"Empty\"=hex:\r\n"
      "\"Expand\"=hex(2):25,00,54,00,00,00\r\n"
      "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
      "\"Big\"=hex(b):01,00,00,00,00,00,00,00\r\n"
      "\"Odd\"=hex(4):05\r\n"
      "\"Link\"=hex(6):41,42\r\n"
      "\"Text\" = \"spaced\"   ; comment after a value\r\n"
      "\"Plain\"=\"a\\b\"\r\n");
  plat::RegistryKey key;
  ASSERT_TRUE(key.Open(kKey));
  // String data includes its terminating zero, so the 14 characters of RecDel make 15 bytes. A
  // dword is stored low byte first: 000001f4 becomes F4 01 00 00. "Odd" declares type 4 with a
  // single byte, and the data is neither padded nor refused. "Blob" joins its two lines into four
  // bytes.
  const Expected expected[] = {
      {"RecDel", plat::RegType::String, 1, Bytes(std::string("C:\\tpl\\\"x\".dat\0", 15))},
      {"", plat::RegType::String, 1, Bytes(std::string("default\0", 8))},
      {"MaxLines", plat::RegType::Dword, 4, {0xF4, 0x01, 0x00, 0x00}},
      {"Short", plat::RegType::Dword, 4, {0x1F, 0, 0, 0}},
      {"NotUnicode", plat::RegType::Binary, 3, {0x01}},
      {"Blob", plat::RegType::Binary, 3, {0x01, 0x02, 0x0A, 0xFF}},
      {"Empty", plat::RegType::Binary, 3, {}},
      // Typed hex data is kept byte for byte, whatever encoding it holds.
      {"Expand", plat::RegType::ExpandString, 2, {0x25, 0, 0x54, 0, 0, 0}},
      {"Multi", plat::RegType::MultiString, 7, {0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}},
      {"Big", plat::RegType::Qword, 11, {1, 0, 0, 0, 0, 0, 0, 0}},
      {"Odd", plat::RegType::Dword, 4, {0x05}},
      {"Link", plat::RegType::Other, 6, {0x41, 0x42}},
      {"Text", plat::RegType::String, 1, Bytes(std::string("spaced\0", 7))},
      {"Plain", plat::RegType::String, 1, Bytes(std::string("a\\b\0", 4))},
  };
  for (const Expected& e : expected) {
    // Names the value in the messages of all the checks in this pass.
    SCOPED_TRACE(e.name);
    plat::RegValue v;
    ASSERT_TRUE(key.Query(e.name, v));
    EXPECT_EQ(v.type, e.type);
    EXPECT_EQ(v.type_code, e.type_code);
    EXPECT_EQ(v.data, e.data);
  }
  plat::RegValue v;
  // The key is still open here, so this failure is about the name. After Close the same call fails
  // for MaxLines, which was found a moment ago.
  EXPECT_FALSE(key.Query("Missing", v));
  key.Close();
  EXPECT_FALSE(key.IsOpen());
  EXPECT_FALSE(key.Query("MaxLines", v));
}

TEST(Registry, NamesCompareWithoutCase) {
  // The short REGEDIT4 header, bare line feeds and a trailing backslash in the section name are
  // accepted here too, besides the mixed case of both key and value.
  Hive hive(
      "REGEDIT4\n"
      "[hkey_current_user\\SOFTWARE\\quorvale\\TALMERIX\\]\n"
      "\"maxlines\"=dword:00000010\n");
  plat::RegistryKey key;
  ASSERT_TRUE(key.Open(kKey));
  plat::RegValue v;
  ASSERT_TRUE(key.Query("MaxLines", v));
  EXPECT_EQ(v.data, (std::vector<uint8_t>{0x10, 0, 0, 0}));
}

TEST(Registry, KeyPresentWithoutValuesAndAbsentKeyDiffer) {
  {
    // A section header alone is enough for the key to exist; Open and Query report the two facts
    // separately.
    Hive hive("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Quorvale\\Talmerix]\n");
    plat::RegistryKey key;
    EXPECT_TRUE(key.Open(kKey));
    plat::RegValue v;
    EXPECT_FALSE(key.Query("MaxLines", v));
  }
  {
    // Three near misses: a longer name that starts the same, the same path in another hive, and
    // the parent key. A parent section does not bring its children into being.
    Hive hive(
        "Windows Registry Editor Version 5.00\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvale\\Talmerixx]\n\"MaxLines\"=dword:1\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Quorvale\\Talmerix]\n\"MaxLines\"=dword:1\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvale]\n");
    plat::RegistryKey key;
    EXPECT_FALSE(key.Open(kKey));
    EXPECT_FALSE(key.IsOpen());
  }
  {
    Hive hive("");
    plat::RegistryKey key;
    EXPECT_FALSE(key.Open(kKey));
  }
  {
    // The object is there for its cleanup: the variable is pointed at a missing file next to the
    // real one, and the destructor unsets it as usual.
    Hive hive("x");
    ::setenv("TLX_REGISTRY_FILE", (hive.path() + ".missing").c_str(), 1);
    plat::RegistryKey key;
    EXPECT_FALSE(key.Open(kKey));
  }
}

TEST(Registry, SubkeySectionImpliesItsParentsAsTheRegistryEditorCreatesThem) {
  // The short hive name HKCU stands for HKEY_CURRENT_USER. Value A belongs to the Templates
  // subkey, so the implied parent opens but does not have it.
  Hive hive("REGEDIT4\n[HKCU\\Software\\Quorvale\\Talmerix\\Templates]\n\"A\"=\"1\"\n");
  plat::RegistryKey key;
  ASSERT_TRUE(key.Open(kKey));
  plat::RegValue v;
  EXPECT_FALSE(key.Query("A", v));
}

TEST(Registry, LaterDefinitionsAndDeletionsApply) {
  // The second section of the same name adds to the first and does not replace it: NoFields
  // survives. MAXLINES changes both the data and the type of the earlier dword, and a bare minus
  // sign removes Gone.
  Hive hive(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\Software\\Quorvale\\Talmerix]\n"
      "\"MaxLines\"=dword:00000001\n\"NoFields\"=\"1\"\n\"Gone\"=\"x\"\n"
      "[HKEY_CURRENT_USER\\Software\\Quorvale\\Talmerix]\n"
      "\"MAXLINES\"=\"300\"\n\"Gone\"=-\n");
  plat::RegistryKey key;
  ASSERT_TRUE(key.Open(kKey));
  plat::RegValue v;
  ASSERT_TRUE(key.Query("MaxLines", v));
  EXPECT_EQ(v.type, plat::RegType::String);
  EXPECT_EQ(v.data, Bytes(std::string("300\0", 4)));
  EXPECT_TRUE(key.Query("NoFields", v));
  EXPECT_FALSE(key.Query("Gone", v));
}

TEST(Registry, DeletedKeyIsAbsent) {
  // The minus sign before the hive name deletes a key. It names the parent, and the key below it
  // goes as well; the order matters, since the deletion comes after the section that creates the
  // key.
  Hive hive(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\Software\\Quorvale\\Talmerix]\n\"A\"=\"1\"\n"
      "[-HKEY_CURRENT_USER\\Software\\Quorvale]\n");
  plat::RegistryKey key;
  EXPECT_FALSE(key.Open(kKey));
}

TEST(Registry, MalformedLinesAreSkippedAndTheRestIsRead) {
  // Each bad line breaks a rule of its own, for example nine digits in a dword or three in one hex
  // item. "Cont" is bad but ends in a continuation backslash, so the next line is still taken as
  // part of it and "Swallowed" does not become a value. "Good" comes after them to show that
  // reading goes on.
  Hive hive(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_CURRENT_USER\\Software\\Quorvale\\Talmerix]\n"
      "\"Unclosed=\"1\"\n"
      "\"NoEquals\" \"1\"\n"
      "\"BadDword\"=dword:123456789\n"
      "\"BadDigits\"=dword:12g4\n"
      "\"BadHex\"=hex:1,zz\n"
      "\"LongItem\"=hex:123\n"
      "\"BadType\"=hex(q):01\n"
      "\"OpenType\"=hex(2:01\n"
      "\"NoData\"=\n"
      "\"Garbage\"=\"x\" y\n"
      "\"Unknown\"=qword:1\n"
      "\"Cont\"=hex:zz,\\\n"
      "\"Swallowed\"=\"continuation of a bad value\"\n"
      "random text\n"
      "\"Good\"=dword:00000002\n"
      // Values after a header that cannot be read belong to no key.
      "[HKEY_CURRENT_USER\\Software\\Quorvale\\Talmerix\n"
      "\"AfterBroken\"=\"1\"\n");
  plat::RegistryKey key;
  ASSERT_TRUE(key.Open(kKey));
  plat::RegValue v;
  for (const char* bad : {"Unclosed", "NoEquals", "BadDword", "BadDigits", "BadHex", "LongItem", "BadType",
                          "OpenType", "NoData", "Garbage", "Unknown", "Cont", "Swallowed"})
    EXPECT_FALSE(key.Query(bad, v)) << bad;
  // The last header lacks its closing bracket. Its values must not fall to the key opened before
  // it, or AfterBroken would turn up here.
  EXPECT_FALSE(key.Query("AfterBroken", v));
  ASSERT_TRUE(key.Query("Good", v));
  EXPECT_EQ(v.data, (std::vector<uint8_t>{2, 0, 0, 0}));
}

TEST(Registry, Utf16ExportOfTheRegistryEditorIsRead) {
  std::u16string text =
      u"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_CURRENT_USER\\Software\\Quorvale\\Talmerix]\r\n"
      u"\"RecDel\"=\"/tpl/\u00E9t\u00E9/x\"\r\n";
  std::string bytes;
  // Writes each unit low byte first whatever the byte order of the machine, so the mark U+FEFF
  // becomes FF FE at the start of the file.
  for (char16_t u : text) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  Hive hive(bytes);
  plat::RegistryKey key;
  ASSERT_TRUE(key.Open(kKey));
  plat::RegValue v;
  ASSERT_TRUE(key.Query("recdel", v));
  // Text comes out as UTF-8: each U+00E9 takes the two bytes C3 A9, which gives 12 bytes and the
  // terminating zero.
  EXPECT_EQ(v.data, Bytes(std::string("/tpl/\xC3\xA9t\xC3\xA9/x\0", 13)));
}

TEST(Registry, FileIsReadAgainAtEveryOpen) {
  Hive hive("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorvale\\Talmerix]\n\"MaxLines\"=dword:1\n");
  plat::RegistryKey key;
  ASSERT_TRUE(key.Open(kKey));
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the next Open reads the file.
  std::ofstream(hive.path(), std::ios::binary) << "REGEDIT4\n";
  // Open is called on a key that is already open. It must look at the file again and fail, not
  // keep the earlier result.
  EXPECT_FALSE(key.Open(kKey));
}

TEST(Registry, DefaultLocationFollowsTheUsersConfigurationFolder) {
  ::unsetenv("TLX_REGISTRY_FILE");
  std::string saved_xdg = plat::GetEnv("XDG_CONFIG_HOME");
  // GetEnv alone cannot tell an unset variable from an empty one, so its presence is noted
  // separately for the restore at the end.
  bool had_xdg = plat::HasEnv("XDG_CONFIG_HOME");
  std::string saved_home = plat::GetEnv("HOME");
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(plat::RegistryFilePath(), "/cfg/talmerix/registry.reg");
  ::setenv("XDG_CONFIG_HOME", "relative", 1);
  ::setenv("HOME", "/home/someone", 1);
  // A relative XDG_CONFIG_HOME is passed over as if it were unset, and the path is built from
  // HOME.
  EXPECT_EQ(plat::RegistryFilePath(), "/home/someone/.config/talmerix/registry.reg");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(plat::RegistryFilePath(), "/home/someone/.config/talmerix/registry.reg");
  ::setenv("TLX_REGISTRY_FILE", "/run/x.reg", 1);
  // The variable that the other tests use wins over both folders and is taken as the complete
  // path.
  EXPECT_EQ(plat::RegistryFilePath(), "/run/x.reg");
  ::unsetenv("TLX_REGISTRY_FILE");
  ::setenv("HOME", saved_home.c_str(), 1);
  // Without an earlier value nothing is left to do, since the variable was unset above.
  if (had_xdg) ::setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1);
}

}  // namespace
