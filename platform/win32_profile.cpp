// Private settings files through the profile calls of the system.
#include <windows.h>
#undef FreeModule  // a macro of the old 16-bit interface
#undef WriteProfileString  // the system names its own call so

#include <vector>

#include "platform/Platform.h"

namespace plat {

namespace {

// Reads and writes texts and binary blocks in private settings files through the system's profile
// calls. Reading a text grows its buffer until the value fits, while both writers refuse names
// with line breaks, which would split an entry over several lines of the file.
bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

std::string ReadProfileString(const std::string& file, const std::string& section, const std::string& key,
                              const std::string& def) {
  std::vector<char> buf(4096);
  for (;;) {
    const DWORD n = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), def.c_str(), buf.data(),
                                               static_cast<DWORD>(buf.size()), file.c_str());
    // A cut value returns the buffer size less one. With 4096 bytes, 4093 characters are accepted,
    // while 4094 or more retry with 16384. At 16 MiB the result is returned as it is.
    if (n + 2 < buf.size() || buf.size() >= (1u << 24)) return std::string(buf.data(), n);
    buf.resize(buf.size() * 4);                    // the value was cut at the buffer's end
  }
}

bool ReadProfileStruct(const std::string& file, const std::string& section, const std::string& key, void* buffer,
                       size_t size) {
  if (size > 0xFFFF) return false;
  return ::GetPrivateProfileStructA(section.c_str(), key.c_str(), buffer, static_cast<UINT>(size), file.c_str()) != 0;
}

bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value) {
  // The value is stored as plain text on one line, so it is checked like the names.
  if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) return false;
  return ::WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != 0;
}

bool WriteProfileStruct(const std::string& file, const std::string& section, const std::string& key,
                        const void* buffer, size_t size) {
  // The block itself needs no line-break check, since the system stores it as hexadecimal digits.
  if (size > 0xFFFF || HasLineBreak(section) || HasLineBreak(key)) return false;
  return ::WritePrivateProfileStructA(section.c_str(), key.c_str(), const_cast<void*>(buffer),
                                      static_cast<UINT>(size), file.c_str()) != 0;
}

}  // namespace plat
