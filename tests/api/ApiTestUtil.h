// Small helpers of the interface tests: a scratch folder per test, files, registry
// files and the log.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace apitest {

// A fresh folder for the running test, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string base = std::string(TLX_BINARY_DIR) + "/tests/scratch_api";
    ::mkdir(base.c_str(), 0777);
    std::string leaf = std::string(info->test_suite_name()) + "." + info->name() + "." + std::to_string(::getpid());
    for (char& c : leaf)
      if (c == '/' || c == '\\') c = '_';
    path_ = base + "/" + leaf;
    std::string cmd = "rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    ::mkdir(path_.c_str(), 0777);
  }
  ~ScratchDir() {
    if (!::testing::Test::HasFailure()) {
      std::string cmd = "rm -rf '" + path_ + "'";
      (void)!std::system(cmd.c_str());
    }
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline bool IsDir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
inline bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Number of lines of the text that contain the piece.
inline int CountLines(const std::string& text, const std::string& piece) {
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line))
    if (line.find(piece) != std::string::npos) ++n;
  return n;
}

// What a run of the command-line host left: its exit status and both output streams.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the host with a private registry file, temporary folder and no companion.
inline Outcome RunHost(const ScratchDir& dir, const std::string& args, const std::string& env = "") {
  WriteFile(dir / "user.reg", "Windows Registry Editor Version 5.00\r\n");
  ::mkdir((dir / "tmp").c_str(), 0777);
  std::string cmd = "cd '" + dir.path() + "' && TLX_REGISTRY_FILE='" + (dir / "user.reg") + "' TMPDIR='" +
                    (dir / "tmp") + "' BRELLOWAYTMP='" + (dir / "tmp") + "' TLX_COMPANION_DIR='" +
                    (dir / "none") + "' " + env + " '" + TLX_BINARY_DIR + "/mdfrecover' " + args + " >'" + (dir / "out.txt") +
                    "' 2>'" + (dir / "err.txt") + "'";
  int rc = std::system(cmd.c_str());
  Outcome o;
  o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  o.out = ReadFile(dir / "out.txt");
  o.err = ReadFile(dir / "err.txt");
  return o;
}

// Sets an environment variable for the scope of the object.
class EnvScope {
 public:
  EnvScope(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~EnvScope() {
    if (had_)
      ::setenv(name_.c_str(), old_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// A registry file holding the product key with the given value lines (e.g.
// "\"MaxLines\"=dword:000003e8"); with has_key false the file holds another key only.
inline std::string RegistryText(bool has_key, const std::vector<std::string>& values) {
  std::string t = "Windows Registry Editor Version 5.00\r\n\r\n";
  t += "[HKEY_CURRENT_USER\\Software\\Other\\Product]\r\n\"MaxLines\"=dword:00000007\r\n\r\n";
  if (has_key) {
    t += "[HKEY_CURRENT_USER\\Software\\Quorvale\\Talmerix]\r\n";
    for (const auto& v : values) t += v + "\r\n";
  }
  return t;
}

}  // namespace apitest
