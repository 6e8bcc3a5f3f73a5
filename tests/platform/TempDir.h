// A fresh folder under the temporary folder, removed with its contents afterwards.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Platform.h"

namespace platform_test {

// Makes a uniquely named folder on construction and deletes the whole tree on destruction. Copying
// is disabled because two owners would both remove the same folder.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = plat::TempFolder() + "/tlx_platform_XXXXXX";
    // mkdtemp overwrites the X characters in tmpl itself, so path_ takes the name only after
    // success and otherwise stays empty.
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~TempDir() { Remove(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& content) const {
    std::string p = File(name);
    std::ofstream(p, std::ios::binary) << content;
    return p;
  }
  static std::string Read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  static void Remove(const std::string& p) {
    // Without the empty test, a failed construction would go on to build child paths from the
    // root, as "/" + n.
    if (p.empty() || plat::DeleteFileAt(p)) return;  // files and links go at once
    for (const std::string& n : plat::ListFolder(p)) Remove(p + "/" + n);
    plat::RemoveFolder(p);
  }
  std::string path_;
};

}  // namespace platform_test
