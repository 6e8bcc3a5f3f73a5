/*
 * Runs nm over the built shared library and compares its defined dynamic symbols with a fixed
 * list, so an extra export fails as surely as a missing one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

// The shared library offers exactly the eight entry points of its interface.
TEST(SharedLibrary, ExportsExactlyTheEightFunctions) {
  std::string cmd = std::string("nm -D --defined-only ") + TLX_BINARY_DIR + "/libtlxdll.so";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::vector<std::string> names;
  std::array<char, 512> line{};
  while (fgets(line.data(), line.size(), p)) {
    std::string l(line.data());
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    // In "0000000000001139 T FileRecover" the name follows the last space and the kind is the
    // letter before it.
    auto sp = l.rfind(' ');
    std::string kind = l.substr(sp - 1, 1);
    if (kind == "T" || kind == "W" || kind == "D" || kind == "B" || kind == "V" || kind == "i")
      names.push_back(l.substr(sp + 1));
  }
  ASSERT_EQ(pclose(p), 0);
  std::sort(names.begin(), names.end());
  // Kept in the byte order of std::sort: capitals first, isEnvReady last.
  std::vector<std::string> want = {"DllVersion", "FileRecover", "GetDllVersion", "IsAboveLimit",
                                   "LoadZEduv",  "SetBreakFlag", "SetLogDest",   "isEnvReady"};
  EXPECT_EQ(names, want);
}
