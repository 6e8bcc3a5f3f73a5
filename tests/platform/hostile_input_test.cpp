// Random bytes through every parser and converter of the platform layer: no crash, no
// endless loop, and the size rules of the conversions hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Platform.h"
#include "TempDir.h"

namespace {

using platform_test::TempDir;

// Feeds pseudo-random input to the settings readers and the code page converters. Fixed seeds make
// each test draw the same sequence on every run, so a failure can be repeated. The settings test
// puts one body in both a registry file and an ini file and ignores the values read, while the
// conversion test also checks output sizes.
struct Random {
  uint64_t state;
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The high bits of such a generator are mixed better than the low ones; the shift leaves 31 of
    // them.
    return static_cast<uint32_t>(state >> 33);
  }
};

// Bytes drawn mostly from the characters that steer the settings parsers.
std::string Noise(Random& r, size_t max_len) {
  static const char kSteer[] = "[]\"\\=,;@-:()\r\n \tHKEY_CURRENT_USER\\Software\\Quorvale\\Talmerixhexdword0123456789abcdef";
  std::string s;
  // Lengths run from 0 to max_len - 1, so max_len must not be zero.
  size_t n = r.Next() % max_len;
  for (size_t i = 0; i < n; ++i) {
    uint32_t x = r.Next();
    // The low two bits pick the source: three times in four a kSteer character, without its
    // terminating NUL, otherwise a raw byte.
    s.push_back((x & 3) != 0 ? kSteer[(x >> 2) % (sizeof kSteer - 1)] : static_cast<char>(x >> 8));
  }
  return s;
}

TEST(HostileInput, SettingsFilesOfRandomBytesAreReadWithoutHarm) {
  TempDir dir;
  Random r{12345};
  std::string reg = dir.File("r.reg");
  std::string ini = dir.File("r.ini");
  ::setenv("TLX_REGISTRY_FILE", reg.c_str(), 1);
  for (int round = 0; round < 150; ++round) {
    std::string body = Noise(r, 1500);
    if (round % 3 == 0) body = "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Quorvale\\Talmerix]\r\n" + body;
    // Runs after the header step, so in rounds such as 0 and 21 the mark still comes first.
    if (round % 7 == 0) body = "\xFF\xFE" + body;   // claims UTF-16
    dir.Write("r.reg", body);
    dir.Write("r.ini", body);
    plat::RegistryKey key;
    if (key.Open("Software\\Quorvale\\Talmerix")) {
      plat::RegValue v;
      key.Query("MaxLines", v);
      key.Query("", v);
    }
    plat::ReadProfileString(ini, "Product", "MaxLines", "2000");
    uint8_t buf[8];
    plat::ReadProfileStruct(ini, "table_0", "type", buf, sizeof buf);
  }
  ::unsetenv("TLX_REGISTRY_FILE");
}

TEST(HostileInput, RandomBytesAndUnitsConvertInEveryCodePage) {
  Random r{777};
  const unsigned pages[] = {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 65001};
  for (int round = 0; round < 40; ++round) {
    std::string bytes;
    size_t n = r.Next() % 300;
    for (size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(r.Next()));
    std::u16string units;
    for (size_t i = 0; i < n; ++i) units.push_back(static_cast<char16_t>(r.Next()));
    for (unsigned cp : pages) {
      std::u16string w = plat::CodePageToWide(bytes, cp);
      // No byte may yield more than one unit: even a four-byte UTF-8 sequence gives just a
      // surrogate pair.
      EXPECT_LE(w.size(), bytes.size()) << cp;
      EXPECT_FALSE(w.empty() && !bytes.empty()) << cp;
      std::string s = plat::WideToCodePage(units, cp);
      EXPECT_LE(s.size(), units.size() * 4) << cp;
      // Unmappable units must leave a substitute, so non-empty input never converts to nothing.
      EXPECT_FALSE(s.empty() && !units.empty()) << cp;
      plat::LooksLikeUtf16(bytes.data(), bytes.size());
    }
  }
}

}  // namespace
