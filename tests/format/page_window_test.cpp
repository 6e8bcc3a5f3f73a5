// The read-ahead window over pages asked mostly in file order: it must hand back exactly
// the file's bytes, read a run in one go, and fall back to the page alone when the run
// cannot be read.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/PageStream.h"
#include "platform/Platform.h"
#include "tools/pagebuilder/PageBuilder.h"

namespace {

constexpr uint32_t kPage = 8192;

// Page n of the test files: every byte tells its page and its place.
fixture::Bytes Pages(uint32_t count, uint8_t salt = 0) {
  fixture::Bytes b(static_cast<size_t>(count) * kPage);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>((i / kPage) * 31 + i * 7 + salt);
  return b;
}

struct OpenFile {
  fixture::TempFile file;
  int fd;
  explicit OpenFile(const fixture::Bytes& bytes)
      : file(bytes), fd(plat::OpenFile(file.path(), plat::kOpenRead | plat::kOpenWrite)) {}
  ~OpenFile() {
    if (fd >= 0) plat::CloseFile(fd);
  }
  void Overwrite(uint32_t page, uint8_t salt) {
    const fixture::Bytes b = Pages(page + 1, salt);
    ASSERT_TRUE(plat::WriteFullAt(fd, b.data() + static_cast<size_t>(page) * kPage, kPage, int64_t{page} * kPage));
  }
};

// The page as a direct read of the file gives it.
fixture::Bytes Direct(int fd, uint32_t page) {
  fixture::Bytes b(kPage);
  EXPECT_TRUE(ReadExactAt(fd, int64_t{page} * kPage, b.data(), kPage));
  return b;
}

fixture::Bytes Windowed(PageWindow& w, int fd, uint32_t page, uint32_t ahead) {
  fixture::Bytes b(kPage, 0xEE);
  EXPECT_TRUE(w.Read(fd, int64_t{page} * kPage, ahead, b.data())) << page;
  return b;
}

}  // namespace

TEST(PageWindowTest, PagesAskedInAnyOrderAreTheFilesBytes) {
  OpenFile f(Pages(300));
  ASSERT_GE(f.fd, 0);
  // (page, pages the caller expects from it): runs, jumps back, pages inside and just
  // past a window, runs longer than the window.
  const std::vector<std::pair<uint32_t, uint32_t>> asks = {
      {0, 1}, {1, 5}, {2, 1}, {5, 1}, {6, 3}, {3, 1}, {8, 1}, {9, 200}, {136, 1}, {137, 1},
      {299, 1}, {100, 10}, {109, 1}, {110, 1}, {50, 128}, {177, 1}, {178, 1}};
  PageWindow w;
  for (const auto& [page, ahead] : asks) EXPECT_EQ(Windowed(w, f.fd, page, ahead), Direct(f.fd, page)) << page;
}

TEST(PageWindowTest, ARunIsReadOnceAndServedFromMemory) {
  OpenFile f(Pages(40));
  ASSERT_GE(f.fd, 0);
  PageWindow w(kPage, 8 * kPage);
  const fixture::Bytes before3 = Direct(f.fd, 3), before9 = Direct(f.fd, 9);
  Windowed(w, f.fd, 1, 100);   // pages 1 to 8: the window's size
  f.Overwrite(3, 0x55);
  f.Overwrite(9, 0x55);
  // Page 3 was read with the run; page 9 lies past the window and is read anew.
  EXPECT_EQ(Windowed(w, f.fd, 3, 1), before3);
  EXPECT_NE(Windowed(w, f.fd, 9, 1), before9);
  EXPECT_EQ(Windowed(w, f.fd, 9, 1), Direct(f.fd, 9));
  // Page 9 alone started no window: page 3 is read again, and so is everything after Reset.
  EXPECT_EQ(Windowed(w, f.fd, 3, 1), Direct(f.fd, 3));
  Windowed(w, f.fd, 20, 4);
  f.Overwrite(21, 0x66);
  w.Reset();
  EXPECT_EQ(Windowed(w, f.fd, 21, 1), Direct(f.fd, 21));
}

TEST(PageWindowTest, AnotherFileIsNotServedFromTheWindow) {
  OpenFile a(Pages(16, 1)), b(Pages(16, 2));
  ASSERT_GE(a.fd, 0);
  ASSERT_GE(b.fd, 0);
  PageWindow w;
  Windowed(w, a.fd, 0, 16);
  EXPECT_EQ(Windowed(w, b.fd, 4, 1), Direct(b.fd, 4));
  EXPECT_NE(Direct(a.fd, 4), Direct(b.fd, 4));
}

TEST(PageWindowTest, ARunThatCannotBeReadFallsBackToThePageAlone) {
  // The caller was told of more pages than the file holds now (cut since): the pages that
  // are still there are read, the one that is not fails on its own.
  fixture::Bytes bytes = Pages(6);
  bytes.resize(4 * kPage + 100);
  OpenFile f(bytes);
  ASSERT_GE(f.fd, 0);
  PageWindow w;
  for (uint32_t page = 0; page < 4; ++page) EXPECT_EQ(Windowed(w, f.fd, page, 6 - page), Direct(f.fd, page)) << page;
  fixture::Bytes out(kPage);
  EXPECT_FALSE(w.Read(f.fd, 4 * kPage, 2, out.data()));
  EXPECT_FALSE(w.Read(f.fd, 5 * kPage, 1, out.data()));
  EXPECT_FALSE(w.Read(f.fd, -kPage, 1, out.data()));
  // A page that does read after a failure is still the file's.
  EXPECT_EQ(Windowed(w, f.fd, 2, 2), Direct(f.fd, 2));
}
