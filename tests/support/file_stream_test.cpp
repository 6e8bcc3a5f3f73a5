// The reference-counted file stream: opening, errors, positioned reads, reference counts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "support/Logger.h"
#include "support/vx_error.h"
#include "support/vx_streams_impl.h"
#include "common_test_util.h"
#include "platform/Platform.h"

using namespace cmn_test;

namespace {

const std::string kCorpusFile =
    std::string(TLX_CORPUS_DIR) + "/files/microsoft__sql-server-samples__samples_extensibility_TutorialDB.bak";

// The streams log through the library's shared logger, so the capture redirects that one into the
// scratch folder. The folder is declared first because the capture's file lies in it.
class FileStreamTest : public ::testing::Test {
 protected:
  Scratch scratch;
  LogCapture capture{Logger::Get(), scratch / "library.log"};
};

// Gives the expected bytes by a route that does not touch the stream under test. The result
// shrinks to what was really read, so a short read shows up as a different vector size.
std::vector<char> ReadBytes(const std::string& path, uint64_t at, size_t n) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(at));
  std::vector<char> out(n);
  in.read(out.data(), static_cast<std::streamsize>(n));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

}  // namespace

TEST_F(FileStreamTest, ReadsTheCorpusFileAtAnyPosition) {
  const int64_t size = SizeOf(kCorpusFile);
  // A missing corpus file gives -1 here. The test must stop then, since size - 100 below would
  // wrap to a huge unsigned position.
  ASSERT_GT(size, 0) << kCorpusFile;
  vx_ref<vx_file_stream> s(new vx_file_stream(kCorpusFile.c_str(), vx_file_stream::open_read, true));
  EXPECT_NE(capture.Text().find("  INFO  | [CMN] " + kCorpusFile + " opened \n"), std::string::npos);
  EXPECT_EQ(s->size(), static_cast<uint64_t>(size));
  EXPECT_EQ(s->tell(), 0u);
  EXPECT_EQ(s->preferred_block_size(), 0x40000u);

  // The positions cover the start, both sides of the 8192 boundary, an odd offset past 65536 and
  // the last 100 bytes. The last entry has to stay last: it leaves the position at the end of the
  // file, which the at_end check after the loop relies on.
  const uint64_t positions[] = {0, 1, 8191, 8192, 65537, static_cast<uint64_t>(size) - 100};
  for (uint64_t at : positions) {
    std::vector<char> got(100);
    EXPECT_EQ(s->read_at(got.data(), 100, at), 100u) << at;
    EXPECT_EQ(got, ReadBytes(kCorpusFile, at, 100)) << at;
    EXPECT_EQ(s->tell(), at + 100);
  }
  EXPECT_TRUE(s->at_end());

  // read continues from the current position.
  s->seek(10);
  EXPECT_FALSE(s->at_end());
  // Two reads of 5 bytes from position 10 must give bytes 10 to 14 and then 15 to 19, which shows
  // that read moves the position by what it delivered.
  std::vector<char> a(5), b(5);
  EXPECT_EQ(s->read(a.data(), 5), 5u);
  EXPECT_EQ(s->read(b.data(), 5), 5u);
  EXPECT_EQ(a, ReadBytes(kCorpusFile, 10, 5));
  EXPECT_EQ(b, ReadBytes(kCorpusFile, 15, 5));
}

TEST_F(FileStreamTest, ReadsAtTheEndAreShortAndPastTheEndEmpty) {
  const std::string path = scratch / "ten.bin";
  WriteFile(path, "0123456789");
  vx_ref<vx_file_stream> s(new vx_file_stream(path.c_str(), vx_file_stream::open_read, false));
  char buf[16] = {};
  // Ten bytes read from offset 7 leave three, so a request for 16 returns 3 and the position stops
  // at 10.
  EXPECT_EQ(s->read_at(buf, 16, 7), 3u);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(s->tell(), 10u);
  EXPECT_TRUE(s->at_end());

  // A position past the end is no error: nothing is read, yet the position stays at 5000 and
  // at_end holds there too.
  EXPECT_EQ(s->read_at(buf, 16, 5000), 0u);
  EXPECT_EQ(s->tell(), 5000u);
  EXPECT_TRUE(s->at_end());

  // A null buffer is accepted as long as the count is zero, and the position still moves to 2.
  EXPECT_EQ(s->read_at(nullptr, 0, 2), 0u);
  EXPECT_EQ(s->tell(), 2u);

  EXPECT_THROW(s->read_at(nullptr, 4, 0), vx_invalid_arg);
  EXPECT_NE(capture.Text().find("[CMN] A.F. Memory not writable [ pointer = 0x0, size = 4 ]"), std::string::npos);

  capture.Mark();
  try {
    // One more than the largest int64_t, 2^63, cannot be expressed as a signed file offset, so the
    // positioning itself fails instead of giving an empty read as offset 5000 did.
    s->read_at(buf, 4, static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1);
    ADD_FAILURE() << "nothing thrown";
  } catch (const vx_crf_error& e) {
    EXPECT_STREQ(e.what(), "[CMN] SetFilePointer failed");
    EXPECT_EQ(e.code(), -4);
  }
  EXPECT_NE(capture.Text().find("[CMN] A.F. Exp [(ret!=INVALID_SET_FILE_POINTER || GetLastError()==NO_ERROR)]"),
            std::string::npos);
}

TEST_F(FileStreamTest, OpeningFailures) {
  const std::string missing = scratch / "missing.mdf";
  const std::string folder = scratch.path();
  const std::string existing = scratch / "exists.bin";
  WriteFile(existing, "x");
  // The third case names an existing file together with open_create: creation refuses a file that
  // is already there instead of emptying it. All four cases must end in the same code and message
  // form.
  struct Case {
    std::string path;
    unsigned flags;
  } cases[] = {{missing, vx_file_stream::open_read},
               {folder, vx_file_stream::open_read},
               {existing, vx_file_stream::open_read | vx_file_stream::open_write | vx_file_stream::open_create},
               {"", vx_file_stream::open_read}};
  for (const Case& c : cases) {
    capture.Mark();
    try {
      vx_ref<vx_file_stream> s(new vx_file_stream(c.path.c_str(), c.flags, true));
      ADD_FAILURE() << "opened " << c.path;
    } catch (const vx_crf_error& e) {
      EXPECT_EQ(e.code(), -4);
      EXPECT_EQ(std::string(e.what()), "[CMN] CreateFile(\"" + c.path + "\",...) failed");
    }
    std::string text = capture.Text();
    EXPECT_NE(text.find("ASSERT  | [CMN] A.F. Exp [m_file_handle.IsValid()] File ["), std::string::npos) << text;
    EXPECT_NE(text.find(" ERROR  | [CMN] CreateFile(\"" + c.path + "\",...) failed \n"), std::string::npos);
    // The success line must be missing, so that the log does not report both a failure and an
    // opened file for one attempt.
    EXPECT_EQ(text.find(" opened"), std::string::npos);
  }
}

TEST_F(FileStreamTest, AccessDeniedIsItsOwnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
  const std::string path = scratch / "locked.bin";
  WriteFile(path, "x");
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  try {
    vx_ref<vx_file_stream> s(new vx_file_stream(path.c_str(), vx_file_stream::open_read, true));
    ADD_FAILURE() << "opened";
  } catch (const vx_accessrec_error& e) {
    EXPECT_EQ(e.code(), -25);
  }
  EXPECT_NE(capture.Text().find("[CMN] A.F. Exp [GetLastError()!=ERROR_ACCESS_DENIED]"), std::string::npos);
}

TEST_F(FileStreamTest, CreateAndDeleteOnClose) {
  const std::string path = scratch / "new.bin";
  {
    // The holder lives in its own block, so the only reference is dropped at the closing brace and
    // the deletion can be checked right after it.
    vx_ref<vx_file_stream> s(new vx_file_stream(
        path.c_str(), vx_file_stream::open_read | vx_file_stream::open_write | vx_file_stream::open_create |
                          vx_file_stream::open_delete_on_close,
        true));
    EXPECT_NE(capture.Text().find("  INFO  | [CMN] " + path + " created \n"), std::string::npos);
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(s->size(), 0u);
    EXPECT_TRUE(s->at_end());
  }
  EXPECT_FALSE(Exists(path));
}

TEST(FileStreamRefs, CountsAndTheLastReleaseCloses) {
  Scratch scratch;
  const std::string path = scratch / "r.bin";
  WriteFile(path, "abc");
  auto* s = new vx_file_stream(vx_string(path), vx_file_stream::open_read | vx_file_stream::open_delete_on_close,
                               false);
  // add_ref returns the count before the increment, 0 and then 1, while release returns the count
  // left after the decrement, here 2 - 1 = 1. A new stream therefore starts with no references.
  EXPECT_EQ(s->add_ref(), 0);
  EXPECT_EQ(s->add_ref(), 1);
  EXPECT_EQ(s->release(), 1);
  EXPECT_TRUE(Exists(path));
  {
    vx_ref<vx_file_stream> holder(s);
    vx_ref<vx_file_stream> second = holder;
    // The plain reference still held and the two holders make 3; when the block ends, both holders
    // give theirs back and 1 remains.
    EXPECT_EQ(s->ref_count(), 3);
  }
  EXPECT_EQ(s->ref_count(), 1);
  EXPECT_EQ(s->release(), 0);  // destroyed: the file is closed and, as asked, deleted
  EXPECT_FALSE(Exists(path));
}

TEST(FileStreamRefs, WideAndNarrowPathsOpenTheSameFile) {
  Scratch scratch;
  const std::string path = scratch / "w.bin";
  WriteFile(path, "wide");
  // Widening char by char is enough because the scratch path is plain ASCII.
  std::u16string wide(path.begin(), path.end());
  vx_ref<vx_file_stream> s(new vx_file_stream(vx_string(wide), vx_file_stream::open_read, false));
  EXPECT_EQ(s->path(), path);
  EXPECT_EQ(s->size(), 4u);
}
