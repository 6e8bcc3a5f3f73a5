// Paths, files, time, machine facts and modules of the POSIX platform layer.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Platform.h"
#include "TempDir.h"

namespace {

using platform_test::TempDir;

// Folder, name and extension put together give the path back unchanged. Just the last dot of the
// last component counts: "sales.backup.bak" splits before ".bak", and the dot in the folder "in.d"
// is ignored.
TEST(Paths, SplitKeepsFolderSeparatorAndExtensionDot) {
  const struct {
    const char* path;
    const char* folder;
    const char* name;
    const char* ext;
  } cases[] = {
      {"C:\\db\\sales.mdf", "C:\\db\\", "sales", ".mdf"},
      {"/data/in/sales.backup.bak", "/data/in/", "sales.backup", ".bak"},
      {"/data/in.d/noext", "/data/in.d/", "noext", ""},
      {"plain.ndf", "", "plain", ".ndf"},
      {"/data/", "/data/", "", ""},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    std::string folder, name, ext;
    plat::SplitPath(c.path, folder, name, ext);
    EXPECT_EQ(folder, c.folder) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
    EXPECT_EQ(ext, c.ext) << c.path;
  }
  // A separator is added just where the folder lacks one. A closing backslash counts as one, and
  // an empty folder adds nothing, so a relative name does not turn into a path from the root.
  EXPECT_EQ(plat::JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(plat::JoinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(plat::JoinPath("C:\\a\\", "b"), "C:\\a\\b");
  EXPECT_EQ(plat::JoinPath("", "b"), "b");
  EXPECT_EQ(plat::PathSep(), '/');
  EXPECT_TRUE(plat::IsPathSep('\\'));
}

TEST(Files, CreateStatCopyListAndDelete) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::string sub = dir.File("out");
  EXPECT_TRUE(plat::CreateFolder(sub));
  EXPECT_FALSE(plat::CreateFolder(sub));           // already there: not created now
  EXPECT_TRUE(plat::FolderExists(sub));
  // The length is 1 MiB + 5000 + 3 = 1053579 bytes, no round block size, and the text ends in its
  // own letters. A copy that lost or repeated its last partial block would differ from the source.
  std::string src = dir.Write("a.sql", std::string((1 << 20) + 5000, 'q') + "end");
  plat::FileStat st;
  ASSERT_TRUE(plat::StatPath(src, st));
  EXPECT_TRUE(st.is_file);
  EXPECT_FALSE(st.is_folder);
  EXPECT_EQ(st.size, (1 << 20) + 5003);
  EXPECT_GT(st.modified, 0);
  EXPECT_EQ(plat::FileSize(src), st.size);

  std::string dst = sub + "/b.sql";
  ASSERT_TRUE(plat::CopyFileAt(src, dst, false));
  EXPECT_EQ(TempDir::Read(dst), TempDir::Read(src));
  // The target gets short contents of its own, so that the refused copy and the allowed one can be
  // told apart.
  dir.Write("out/b.sql", "old");
  EXPECT_FALSE(plat::CopyFileAt(src, dst, false));
  EXPECT_EQ(TempDir::Read(dst), "old");
  EXPECT_TRUE(plat::CopyFileAt(src, dst, true));
  EXPECT_EQ(plat::FileSize(dst), st.size);
  EXPECT_FALSE(plat::CopyFileAt(dir.File("missing"), dst, true));
  EXPECT_FALSE(plat::CopyFileAt(dst, dst, true));  // onto itself: refused, contents kept
  EXPECT_EQ(plat::FileSize(dst), st.size);
  EXPECT_FALSE(plat::CopyFileAt(sub, dir.File("c"), true));  // a folder is no file

  EXPECT_EQ(plat::ListFolder(sub), std::vector<std::string>{"b.sql"});
  // The order matters: the folder still holds b.sql here, and the same call succeeds once that
  // file is deleted.
  EXPECT_FALSE(plat::RemoveFolder(sub));           // not empty
  EXPECT_TRUE(plat::DeleteFileAt(dst));
  EXPECT_FALSE(plat::FileExists(dst));
  EXPECT_TRUE(plat::RemoveFolder(sub));
  EXPECT_FALSE(plat::StatPath(sub, st));
  // A missing path gives -1, which keeps it apart from an empty file of size 0.
  EXPECT_EQ(plat::FileSize(sub), -1);
}

// A database image holds only the extents the backup carried: the stretches between them,
// never written, take no disk space, and read as zeros.
TEST(Files, SparseFileKeepsItsHoles) {
  TempDir dir;
  const std::string path = dir.File("image.mdf");
  // Exclusive creation fails if the file is already there, so the image starts without blocks left
  // from earlier contents.
  const int fd = plat::OpenFile(path, plat::kOpenRead | plat::kOpenWrite | plat::kOpenCreate | plat::kOpenExclusive, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(plat::MakeSparse(fd));
  const std::string page(8192, 'p');
  // 256 MiB. The operand is widened first, so the shift and the offsets made from it are 64-bit.
  const int64_t far = int64_t{256} << 20;
  ASSERT_TRUE(plat::WriteFullAt(fd, page.data(), page.size(), 0));
  ASSERT_TRUE(plat::WriteFullAt(fd, page.data(), page.size(), far));
  // The second page ends at far + 8192; the resize adds one more page length that is never
  // written, so the file also ends in a hole.
  ASSERT_TRUE(plat::ResizeFile(fd, far + 2 * 8192));
  // The first byte starts as 1, so a read that left the buffer alone would not pass for a hole of
  // zeros.
  char gap[4096] = {1};
  // Halfway, at 128 MiB, lies well between the two written pages.
  EXPECT_EQ(plat::ReadFullAt(fd, gap, sizeof gap, far / 2), static_cast<int64_t>(sizeof gap));
  EXPECT_EQ(std::string(gap, sizeof gap), std::string(sizeof gap, '\0'));
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, far + 2 * 8192);
  // st_blocks counts units of 512 bytes. Just 16 KiB were written, and the limit of 16 MiB leaves
  // the file system ample room for its own block sizes while staying far below 256 MiB.
  EXPECT_LT(static_cast<int64_t>(st.st_blocks) * 512, int64_t{16} << 20);  // far less than its length
  EXPECT_TRUE(plat::CloseFile(fd));
  EXPECT_FALSE(plat::MakeSparse(-1));
}

// The write-behind hint after every block of a file written front to back leaves every
// byte in place (pages dropped from the cache are read back from the disk), and odd
// arguments are passed over.
TEST(Files, WriteBehindKeepsEveryByte) {
  TempDir dir;
  const std::string path = dir.File("data0001.sql");
  const int fd = plat::OpenFile(path, plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate, 0600);
  ASSERT_GE(fd, 0);
  constexpr uint64_t kBlock = 1u << 20;
  std::string expected;
  for (int b = 0; b < 20; ++b) {
    std::string block(kBlock, static_cast<char>('a' + b));
    // Each block has its own letter and its mark at its own place (0, 7, 14 and so on up to 133),
    // so blocks that were swapped, repeated or shifted show up in the comparison.
    block[static_cast<size_t>(b) * 7] = '#';
    ASSERT_TRUE(plat::WriteAll(fd, block.data(), block.size()));
    expected += block;
    // The second argument is the end of the block just written, not its start, so the block has to
    // be added to expected first. For the third block the call passes 3 MiB and 1 MiB.
    plat::WriteBehind(fd, expected.size(), block.size());
  }
  // End 10 and length 20 would put the start at -10, which unsigned arithmetic would turn into a
  // huge offset.
  plat::WriteBehind(fd, 10, 20);            // a block ending before it starts
  plat::WriteBehind(fd, expected.size(), 0);
  plat::WriteBehind(-1, kBlock, kBlock);
  EXPECT_TRUE(plat::CloseFile(fd));
  std::ifstream in(path, std::ios::binary);
  const std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(read.size(), expected.size());
  // Compared as a plain condition because EXPECT_EQ would print both 20 MiB texts on a failure.
  EXPECT_TRUE(read == expected);
}

TEST(Time, LocalAndUtcAgreeWithTheClock) {
  int64_t before = plat::UnixNow();
  plat::TimeParts utc = plat::UtcNow();
  plat::TimeParts local = plat::LocalNow();
  int64_t after = plat::UnixNow();
  for (const plat::TimeParts& t : {utc, local}) {
    EXPECT_GE(t.year, 2020);
    EXPECT_TRUE(t.month >= 1 && t.month <= 12);
    EXPECT_TRUE(t.day >= 1 && t.day <= 31);
    EXPECT_TRUE(t.weekday >= 0 && t.weekday <= 6);
    EXPECT_TRUE(t.millisecond >= 0 && t.millisecond <= 999);
  }
  // 13 December 2010 09:05:07 UTC was a Monday.
  bool had_tz = plat::HasEnv("TZ");
  // The zone is process-wide state. It is set to UTC so that the local time of a fixed moment is
  // known on any machine, and put back afterwards.
  std::string saved_tz = plat::GetEnv("TZ");
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // The value is 14956 whole days and 32707 seconds, and 32707 = 9 * 3600 + 5 * 60 + 7. Weekdays
  // count from Sunday as 0, so Monday is 1.
  plat::TimeParts t = plat::LocalTimeOf(1292231107);
  EXPECT_EQ(t.year, 2010);
  EXPECT_EQ(t.month, 12);
  EXPECT_EQ(t.day, 13);
  EXPECT_EQ(t.hour, 9);
  EXPECT_EQ(t.minute, 5);
  EXPECT_EQ(t.second, 7);
  EXPECT_EQ(t.weekday, 1);
  if (had_tz) ::setenv("TZ", saved_tz.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
  // Both readings enclose the calls above, and the clock is expected not to have gone back between
  // them.
  EXPECT_LE(before, after);
}

TEST(Machine, TempFolderComputerUserAndVersion) {
  std::string saved = plat::GetEnv("TMPDIR");
  bool had = plat::HasEnv("TMPDIR");
  ::setenv("TMPDIR", "/var/tmp/", 1);
  // The closing separator is taken off; without the variable the folder is /tmp.
  EXPECT_EQ(plat::TempFolder(), "/var/tmp");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(plat::TempFolder(), "/tmp");
  // If the variable was not set before, it is simply left unset.
  if (had) ::setenv("TMPDIR", saved.c_str(), 1);
  EXPECT_FALSE(plat::ComputerName().empty());
  EXPECT_FALSE(plat::UserName().empty());
  EXPECT_FALSE(plat::OsVersion().empty());
  EXPECT_FALSE(plat::CurrentFolder().empty());
  EXPECT_EQ(plat::PlatformId(), 2);
  EXPECT_GT(plat::ProcessId(), 0);
  EXPECT_FALSE(plat::ThousandsSeparator().empty());
}

TEST(Machine, SystemErrorTexts) {
  EXPECT_FALSE(plat::SystemErrorText(ENOENT).empty());
  // An unknown number gives an empty text, not a stock phrase, so callers can tell that there is
  // no message.
  EXPECT_TRUE(plat::SystemErrorText(987654).empty());
  plat::SetLastError(EACCES);
  EXPECT_EQ(plat::LastError(), EACCES);
  // Cleared so that the code set here is not taken for a real failure later on.
  plat::SetLastError(0);
}

TEST(Modules, OwnPathHostPathAndLoadingTheLibrary) {
  std::string own = plat::OwnModulePath();
  EXPECT_TRUE(plat::FileExists(own)) << own;
  EXPECT_TRUE(plat::FileExists(plat::HostProgramPath()));
  // The test program holds the platform code itself.
  EXPECT_EQ(own, plat::HostProgramPath());

  // The C library, by its full path.
  Dl_info info{};
  // dladdr returns 0 on failure, unlike many calls where 0 is success. It gives the file that
  // holds iconv_open, so the test needs no fixed library path.
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::iconv_open), &info), 0);
  std::string lib = info.dli_fname;
  // A path with a separator makes the loader open that very file instead of searching its library
  // folders.
  ASSERT_TRUE(plat::IsPathSep(lib[0])) << lib;
  void* m = plat::LoadModule(lib);
  ASSERT_NE(m, nullptr) << lib;
  // The library is already in the process, so loading it again gives the same image and therefore
  // the same address.
  EXPECT_EQ(plat::ModuleSymbol(m, "iconv_open"), reinterpret_cast<void*>(&::iconv_open));
  EXPECT_EQ(plat::ModuleSymbol(m, "NoSuchExport"), nullptr);
  plat::FreeModule(m);
  EXPECT_EQ(plat::LoadModule(std::string(TLX_BINARY_DIR) + "/no-such-library.so"), nullptr);
  // A null module is accepted by both calls, so a caller whose load failed can still look up
  // symbols and clean up without a check.
  EXPECT_EQ(plat::ModuleSymbol(nullptr, "iconv_open"), nullptr);
  plat::FreeModule(nullptr);
  EXPECT_EQ(plat::CompanionLibraryName(), "libzeduv.so");
  plat::PumpMessages();
}

}  // namespace
