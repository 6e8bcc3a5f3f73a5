// The error family, the stack tracer and the assertion forms of the common layer.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "support/Logger.h"
#include "support/vx_assert.h"
#include "support/vx_error.h"
#include "support/vx_stack.h"
#include "common_test_util.h"
#include "platform/Platform.h"

using namespace cmn_test;

namespace {

// Errors report to the library's logger; capture it for one test.
class LibraryLogTest : public ::testing::Test {
 protected:
  // The capture writes into the scratch folder and is therefore declared after it. It hooks onto
  // the library's one shared logger, not onto a logger of this test, so it must end with the test.
  Scratch scratch;
  LogCapture capture{Logger::Get(), scratch / "library.log"};
  // Starts each test with a last error of zero, so no value set by an earlier test is still in
  // place.
  void SetUp() override { plat::SetLastError(0); }
};

// Builds the line expected for one active entry. "% 3d" pads the depth to three places, so depth 2
// gives "T:   2." with the two padding spaces after the usual one.
std::string EntryLine(const char* tag, int depth, const char* file, int line, const char* func,
                      unsigned long long counter) {
  char buf[512];
  std::snprintf(buf, sizeof buf, " ERROR  | [%s] T: % 3d.  %s [%d]: %s (counter=%llu) \n", tag, depth, file,
                line, func, counter);
  return buf;
}

// These two texts frame the list of entries. With no active entry they follow each other directly,
// and that is the whole trace.
const std::string kTraceStart =
    "  INFO  | [CMN] \n"
    "  INFO  | [CMN] start vx_stack_tracer::log_stack_trace \n";
const std::string kTraceEnd =
    "  INFO  | [CMN] end vx_stack_tracer::log_stack_trace \n"
    "  INFO  | [CMN] \n";

}  // namespace

TEST_F(LibraryLogTest, ErrorLogsMessageAndActiveEntriesNewestFirst) {
  // The counter runs on through the whole process, so its value depends on the tests that ran
  // earlier. Expected numbers are therefore given relative to this reading.
  const uint64_t before = vx_stack_tracer::counter();
  vx_stack_entry outer("outer", "mdfdll/outer.cpp", 10, "MDB");
  vx_stack_entry inner("inner", "bkfdll/inner.cpp", 20, "BKF");
  EXPECT_EQ(outer.depth(), 1);
  EXPECT_EQ(inner.depth(), 2);
  EXPECT_EQ(inner.sequence(), before + 2);
  // The error is only constructed, never thrown: the message and the trace are written by the
  // constructor, while both entries are still active.
  vx_crf_error e("[CMN] ReadFile failed");
  // The full text is compared, so the order counts: the message, then the inner entry at depth 2,
  // then the outer one at depth 1.
  EXPECT_EQ(capture.Text(), " ERROR  | [CMN] ReadFile failed \n" + kTraceStart +
                                EntryLine("BKF", 2, "bkfdll/inner.cpp", 20, "inner", before + 2) +
                                EntryLine("MDB", 1, "mdfdll/outer.cpp", 10, "outer", before + 1) + kTraceEnd);
}

TEST_F(LibraryLogTest, EmptyMessageLogsOnlyTheTrace) {
  // Braces are needed here. Written as e(std::string()), the line would declare a function and
  // construct no error.
  vx_invalid_arg e{std::string()};
  EXPECT_EQ(capture.Text(), kTraceStart + kTraceEnd);
}

TEST_F(LibraryLogTest, CopyingAndThrowingLogNothingMore) {
  vx_retcode original("first", -7);
  // Creating the original has already logged its message; the mark leaves that out, so only
  // copying, throwing and catching are observed.
  capture.Mark();
  vx_retcode copy(original);
  try {
    // Throwing a named object copies it once more into the exception, so this covers a second copy
    // besides the one above.
    throw copy;
  } catch (const vx_error& caught) {
    EXPECT_STREQ(caught.what(), "first");
  }
  EXPECT_EQ(capture.Text(), "");
  EXPECT_EQ(copy.code(), -7);
}

TEST_F(LibraryLogTest, EveryTypeCarriesItsCodeAndIsCaughtAsItsBases) {
  // All types are caught as vx_retcode, so one handler can read the code of each. A type not
  // derived from it would pass the handler by and fail the test.
  struct Case {
    std::function<void()> thrower;
    int32_t code;
    bool internal;
  } cases[] = {
      {[] { throw vx_internal_error("m"); }, -2, true},
      {[] { throw vx_invalid_arg("m"); }, -2, true},
      {[] { throw vx_invalid_call("m"); }, -2, true},
      {[] { throw vx_accessrec_error("m"); }, -25, false},
      {[] { throw vx_crf_error("m"); }, -4, false},
      {[] { throw vx_cnusrcnc_error("m"); }, -1000, false},
      {[] { throw vx_no_zeduv_error("m"); }, -1, false},
      {[] { throw vx_retcode("m", 17); }, 17, false},
  };
  for (const Case& c : cases) {
    try {
      c.thrower();
      ADD_FAILURE() << "nothing thrown";
    } catch (const vx_retcode& e) {
      EXPECT_EQ(e.code(), c.code);
      // A dynamic_cast on a pointer gives null for an unrelated type instead of throwing, so it
      // can answer yes or no for both kinds of case.
      EXPECT_EQ(dynamic_cast<const vx_internal_error*>(&e) != nullptr, c.internal);
      EXPECT_NE(dynamic_cast<const std::exception*>(&e), nullptr);
      EXPECT_STREQ(e.what(), "m");
    }
  }
}

TEST(StackTracer, EntriesComeAndGoInOrder) {
  const uint64_t before = vx_stack_tracer::counter();
  EXPECT_EQ(vx_stack_tracer::active(), 0);
  {
    // A null name and an empty one, as in the next entry, are both replaced by the same
    // placeholder, so the trace always has a text to print.
    vx_stack_entry a(nullptr, "f.cpp", 1, "T");
    EXPECT_STREQ(a.function(), "<unk_func>");
    vx_stack_entry b("", "f.cpp", 2, "T");
    EXPECT_STREQ(b.function(), "<unk_func>");
    EXPECT_EQ(vx_stack_tracer::newest(), &b);
    EXPECT_EQ(vx_stack_tracer::active(), 2);
  }
  // Leaving the block destroyed b and then a, so the list is empty again.
  EXPECT_EQ(vx_stack_tracer::active(), 0);
  EXPECT_EQ(vx_stack_tracer::newest(), nullptr);
  {
    VX_TRACE("CMN");
    EXPECT_STREQ(vx_stack_tracer::newest()->function(), "TestBody");
    // Entries a and b took before + 1 and before + 2. The counter does not go back when entries
    // end, so this one gets before + 3, although its depth is 1 again.
    EXPECT_EQ(vx_stack_tracer::newest()->sequence(), before + 3);
    EXPECT_EQ(vx_stack_tracer::newest()->depth(), 1);
  }
}

TEST(StackTracer, AnEntryOutlivingANewerOneIsUnlinked) {
  // The entries are held on the heap because local objects always end in reverse order, and this
  // test needs one to end out of turn.
  auto a = std::make_unique<vx_stack_entry>("a", "f", 1, "T");
  auto b = std::make_unique<vx_stack_entry>("b", "f", 2, "T");
  auto c = std::make_unique<vx_stack_entry>("c", "f", 3, "T");
  // Taking out the middle entry must join its neighbours: c stays the newest, and its link to the
  // older entry now leads to a.
  b.reset();
  ASSERT_EQ(vx_stack_tracer::newest(), c.get());
  EXPECT_EQ(vx_stack_tracer::newest()->older(), a.get());
  EXPECT_EQ(vx_stack_tracer::active(), 2);
  c.reset();
  EXPECT_EQ(vx_stack_tracer::newest(), a.get());
  a.reset();
  EXPECT_EQ(vx_stack_tracer::newest(), nullptr);
}

TEST_F(LibraryLogTest, AssertionForms) {
  // This form only logs and returns; the three checks below also throw.
  vx::log_assert_exp("offset<get_header().stream_length", "bkfdll/src/mtf_stream_reader", 42);
  EXPECT_EQ(capture.Text(),
            "ASSERT  | [CMN] A.F. Exp [offset<get_header().stream_length] File [bkfdll/src/mtf_stream_reader] "
            "Line  [42] \n");

  struct Case {
    std::function<void()> check;
    // Holds only a part of the expected text where the rest varies: the text of 11 characters
    // exceeds the limit of 10, but its address differs from run to run.
    std::string line;
  } cases[] = {
      {[] { vx::check_string(nullptr, 10, "m.cpp", 7); },
       "ASSERT  | [CMN] A.F. String invalid [str = 0x0 ] File [m.cpp] Line [7] \n"},
      {[] { vx::check_string("0123456789A", 10, "m.cpp", 8); }, "String invalid"},
      {[] { vx::check_readable(nullptr, 22, "m.cpp", 9); },
       "ASSERT  | [CMN] A.F. Memory not readable [ pointer = 0x0, size = 22 ] File [m.cpp] Line [9] \n"},
      {[] { vx::check_writable(nullptr, 4, "m.cpp", 10); },
       "ASSERT  | [CMN] A.F. Memory not writable [ pointer = 0x0, size = 4 ] File [m.cpp] Line [10] \n"},
  };
  for (const Case& c : cases) {
    capture.Mark();
    // Reset again for every case, because the call before may have left a last error behind.
    plat::SetLastError(0);
    EXPECT_THROW(c.check(), vx_invalid_arg);
    std::string text = capture.Text();
    EXPECT_EQ(text.find("ASSERT  | [CMN] A.F. "), 0u) << text;
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
  }

  char buf[4];
  capture.Mark();
  vx::check_string("fine", 10, "m.cpp", 1);
  vx::check_readable(buf, sizeof buf, "m.cpp", 2);
  vx::check_writable(buf, sizeof buf, "m.cpp", 3);
  // A null pointer with size 0 passes, as there is no byte that would have to be writable.
  vx::check_writable(nullptr, 0, "m.cpp", 4);
  EXPECT_EQ(capture.Text(), "");
}

TEST_F(LibraryLogTest, AssertOrThrowMacro) {
  // With both at 5 the condition 5 < 5 fails. The macro logs the expression as it is written in
  // the source, and the expected text stops before the line number, which moves with every edit.
  int offset = 5, length = 5;
  EXPECT_THROW(VX_ASSERT_OR_THROW(offset < length, "m.cpp", vx_invalid_arg(std::string())), vx_invalid_arg);
  EXPECT_EQ(capture.Text().find("ASSERT  | [CMN] A.F. Exp [offset < length] File [m.cpp] Line  ["), 0u);
  capture.Mark();
  length = 6;
  // Now 5 < 6 holds. Even an error with an empty message logs a trace when constructed, so the
  // empty capture shows that the macro does not create the error unless the condition fails.
  VX_ASSERT_OR_THROW(offset < length, "m.cpp", vx_invalid_arg(std::string()));
  EXPECT_EQ(capture.Text(), "");
}
