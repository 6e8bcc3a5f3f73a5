// Small text helpers shared by the readers of settings files inside the platform layer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plat::text {

// Reads a text file of at most max_bytes (a longer file is read up to that limit). A UTF-16LE
// file (byte-order mark FF FE) is converted to UTF-8; a UTF-8 mark is dropped; other files are
// taken byte for byte. False when the file cannot be opened.
bool ReadTextFile(const std::string& path, size_t max_bytes, std::string& out);

// Identity of a file's current contents (device, file number, size, modification time), for
// caches; empty when the file cannot be examined.
std::string FileVersionTag(const std::string& path);

// Splits at CR LF, LF or a lone CR; the pieces point into the text.
std::vector<std::string_view> SplitLines(std::string_view text);

std::string_view Trim(std::string_view s);         // blanks and tabs at both ends
std::string_view TrimRight(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);  // ASCII letters fold
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
int HexDigit(char c);                              // -1 when not a hexadecimal digit

}  // namespace plat::text
