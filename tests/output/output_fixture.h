// Scratch folders and file readers for the output tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace outtest {

// The folder exists as long as the object, so a fixture declares it ahead of whatever writes into
// it: members are destroyed in reverse order, and files are closed before the folder goes.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tlx_output_XXXXXX").string();
    // mkdtemp replaces the X's inside pattern itself, so pattern holds the real folder name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create scratch folder";
    path_ = pattern;
  }
  ~ScratchFolder() {
    // With an error code remove_all reports a failed removal without throwing, which a destructor
    // must not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// ASCII text as UTF-16 little-endian bytes.
inline std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

inline std::string Utf16(const std::u16string& text) {
  std::string out;
  for (char16_t u : text) {
    // Low byte first, for little-endian: U+041F becomes 1F 04. A surrogate pair is simply two
    // units.
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

inline const std::string kMark = "\xFF\xFE";

inline size_t CountOf(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  // The search resumes one byte after a match, so overlapping matches count: "aa" is found twice
  // in "aaa".
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace outtest
