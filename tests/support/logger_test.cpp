// The trace log: line format, time stamps, threshold, ASSERT decoration, value forms,
// binary dumps, moves between files and shutdown.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "support/Logger.h"
#include "support/TempStorage.h"
#include "common_test_util.h"
#include "platform/Platform.h"

using namespace cmn_test;

namespace {

// Each test gets its own logger with its temporary files in the scratch folder. The members depend
// on each other in this order: the logger needs the folder, the capture needs both. The capture
// also uses up the time stamp, so expected lines have none until a test moves the fake clock.
class LoggerTest : public ::testing::Test {
 protected:
  Scratch scratch;
  Logger log{scratch.path(), 4};
  LogCapture capture{log, scratch / "log.txt"};
};

// Builds the expected stamp in local time, as hours, minutes and seconds with two digits each, so
// the tests hold in any time zone.
std::string LocalStamp(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm parts {};
  localtime_r(&tt, &parts);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", parts.tm_hour, parts.tm_min, parts.tm_sec);
  return buf;
}

}  // namespace

TEST_F(LoggerTest, LineHasLevelStampBarMessageAndBlank) {
  plat::SetLastError(0);
  log.info("hello");
  log.debug("dbg");
  log.error("bad");
  // ASSERT lines append the last system error when there is one, so it is cleared directly before
  // the call to keep the expected text plain.
  plat::SetLastError(0);
  log.assert_(false, "failed");
  EXPECT_EQ(capture.Text(),
            "  INFO  | hello \n"
            " DEBUG  | dbg \n"
            " ERROR  | bad \n"
            "ASSERT  | failed \n");
}

TEST_F(LoggerTest, StampAppearsAtMostEveryTwoSeconds) {
  // The step of 50 seconds puts the first tick well beyond the stamp taken by the capture, so it
  // must be stamped again.
  const int64_t t0 = g_fake_now + 50;
  // The interval counts from the last stamp, not from the last line: t0 + 2 is stamped, t0 + 3 is
  // only one second later and is not, t0 + 10 is. The step back to t0 + 5 is stamped as well,
  // since otherwise a clock set back would stop the stamps until it caught up.
  struct Step {
    int64_t now;
    bool stamped;
  } steps[] = {{t0, true}, {t0, false}, {t0 + 1, false}, {t0 + 2, true}, {t0 + 3, false},
               {t0 + 10, true}, {t0 + 5, true} /* clock went back */};
  for (const Step& s : steps) {
    capture.Mark();
    g_fake_now = s.now;
    log.info("tick");
    std::string want = s.stamped ? "  INFO " + LocalStamp(s.now) + " | tick \n" : "  INFO  | tick \n";
    EXPECT_EQ(capture.Text(), want) << "at " << s.now - t0;
  }
}

TEST_F(LoggerTest, ThresholdDropsLowerRanks) {
  // The loop relies on the level constants being consecutive, rising from LOG_ALL to LOG_ASSERT.
  for (int threshold = LOG_ALL; threshold <= LOG_ASSERT; ++threshold) {
    log.SetThreshold(threshold);
    capture.Mark();
    plat::SetLastError(0);
    log.debug("d");
    log.debugf("df%d", 1);
    log.info("i");
    log.infof("if%d", 2);
    log.error("e");
    log.errorf("ef%d", 3);
    log.assert_(false, "a");
    log.assertf(false, "af%d", 4);
    std::string want;
    if (threshold <= LOG_DEBUG) want += " DEBUG  | d \n DEBUG  | df1 \n";
    if (threshold <= LOG_INFO) want += "  INFO  | i \n  INFO  | if2 \n";
    if (threshold <= LOG_ERROR) want += " ERROR  | e \n ERROR  | ef3 \n";
    // This part has no condition because ASSERT is the highest rank and passes every threshold in
    // the loop.
    want += "ASSERT  | a \nASSERT  | af4 \n";
    EXPECT_EQ(capture.Text(), want) << "threshold " << threshold;
  }
}

TEST_F(LoggerTest, AssertLinesOnlyWhenConditionFails) {
  plat::SetLastError(0);
  // A condition that holds writes nothing in any of the four call forms: plain, with text, with a
  // number and formatted.
  log.assert_(true, "never");
  log.assert_(true, "never", "v");
  log.assert_(true, "never", 1L);
  log.assertf(true, "never %d", 1);
  EXPECT_EQ(capture.Text(), "");
  log.assert_(false, "value", "v");
  log.assert_(false, "number", 7L);
  EXPECT_EQ(capture.Text(), "ASSERT  | value [v] \nASSERT  | number [7] \n");
}

TEST_F(LoggerTest, AssertLineCarriesTheLastSystemError) {
  plat::SetLastError(5);
  // The message ends in a blank and the number form adds another before the bracket, which
  // explains the two blanks in the expected "Line  [12]".
  log.assert_(false, "A.F. Exp [!\"x\"] File [m] Line ", 12L);
  std::string text = plat::SystemErrorText(5);
  // The system's text may end in a line break, which would split the log line, so the expected
  // text is cut at the first one.
  text = text.substr(0, text.find_first_of("\r\n"));
  EXPECT_EQ(capture.Text(), "ASSERT  | A.F. Exp [!\"x\"] File [m] Line  [12] {0x00000005| " + text + "}\n");
  // The caller's error survives the logging call.
  EXPECT_EQ(plat::LastError(), 5);

  // Other levels are never decorated.
  capture.Mark();
  plat::SetLastError(5);
  log.error("plain");
  EXPECT_EQ(capture.Text(), " ERROR  | plain \n");

  // No decoration without an error.
  capture.Mark();
  plat::SetLastError(0);
  log.assert_(false, "clean");
  EXPECT_EQ(capture.Text(), "ASSERT  | clean \n");
}

TEST(LibraryLogger, AssertMacroWritesTheAfForm) {
  Scratch scratch;
  LogCapture capture(Logger::Get(), scratch / "library.log");
  plat::SetLastError(0);
  // The macro must stay on the very next line, because the number it logs is compared with this
  // one plus one.
  int line = __LINE__ + 1;
  TLX_ASSERT_FAILED("p!=NULL", "mdfdll\\Finder70");
  EXPECT_EQ(capture.Text(), "ASSERT  | A.F. Exp [!\"p!=NULL\"] File [mdfdll\\Finder70] Line  [" +
                                std::to_string(line) + "] \n");
}

TEST_F(LoggerTest, ValueAndNumberForms) {
  log.info("Opened", "a.mdf");
  // A null value is written as [null], but a null message suppresses the whole line, with or
  // without a value. The expected text therefore has four lines for six calls.
  log.debug("Missing", static_cast<const char*>(nullptr));
  log.error("Pages", 42L);
  log.info("Negative", -7L);
  log.info(static_cast<const char*>(nullptr));  // unreadable message: no line
  log.info(static_cast<const char*>(nullptr), "x");
  EXPECT_EQ(capture.Text(),
            "  INFO  | Opened [a.mdf] \n"
            " DEBUG  | Missing [null] \n"
            " ERROR  | Pages [42] \n"
            "  INFO  | Negative [-7] \n");
}

// The limit applies to the formatted message alone: of 20000 characters 16383 remain, and the
// level prefix, the closing blank and the line break are still written in full.
TEST_F(LoggerTest, FormattedLineIsCutAt16383Characters) {
  std::string big(20000, 'x');
  log.infof("%s", big.c_str());
  EXPECT_EQ(capture.Text(), "  INFO  | " + std::string(16383, 'x') + " \n");
}

TEST_F(LoggerTest, PointerChecks) {
  char buf[4] = {};
  // The checks run while the table is being filled, and a braced list is evaluated from left to
  // right, so the log lines arrive in table order. A result of 1 means the check failed. A null
  // pointer with size 0 passes, as there is nothing to read.
  struct Case {
    int result;
    const char* line;
  } cases[] = {
      {log.check_string("ok", "str", 1), nullptr},
      {log.check_string(nullptr, "str", 2), " ERROR  | str [2] \n"},
      {log.check_readable(buf, 4, "rd", 3), nullptr},
      {log.check_readable(nullptr, 4, "rd", 4), " ERROR  | rd [4] \n"},
      {log.check_readable(nullptr, 0, "rd", 5), nullptr},
      {log.check_writable(buf, 4, "wr", 6), nullptr},
      {log.check_writable(nullptr, 1, "wr", 7), " ERROR  | wr [7] \n"},
  };
  std::string want;
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, c.line ? 1 : 0);
    if (c.line) want += c.line;
  }
  EXPECT_EQ(capture.Text(), want);
}

// The whole word has to match, whatever its case: "errors" is refused although it begins with a
// known word. Empty, null and unknown words give -1, which is not a level.
TEST(LoggerLevelWord, SettingWordsInAnyCase) {
  struct Case {
    const char* word;
    int rank;
  } cases[] = {{"assert", LOG_ASSERT}, {"Error", LOG_ERROR}, {"INFO", LOG_INFO}, {"debug", LOG_DEBUG},
               {"All", LOG_ALL},       {"", -1},            {"warn", -1},      {"errors", -1},
               {nullptr, -1}};
  for (const Case& c : cases) EXPECT_EQ(Logger::LevelFromWord(c.word), c.rank) << (c.word ? c.word : "null");
}

TEST_F(LoggerTest, MissingCompanionLeavesTheThreshold) {
  // INFO differs from the DEBUG a new logger starts with, so a failed read that reset the
  // threshold to its default would be noticed.
  log.SetThreshold(LOG_INFO);
  log.ReadLevelSetting(scratch / "libzeduv.so");
  log.ReadLevelSetting("");
  EXPECT_EQ(log.Threshold(), LOG_INFO);
  Logger other(scratch.path(), 4, scratch / "no_such_companion.so");
  EXPECT_EQ(other.Threshold(), LOG_DEBUG);
}

TEST(LoggerLevelSetting, ReadThroughTheCompanionLibrary) {
  const std::string companion = std::string(TLX_BINARY_DIR) + "/tests/companion/libzeduv.so";
  if (!Exists(companion)) GTEST_SKIP() << "test companion library not built: " << companion;
  // An unknown word such as "verbose" and an empty answer both leave the default, DEBUG.
  struct Case {
    const char* setting;  // null: the companion answers the empty default
    int threshold;
  } cases[] = {{"Error", LOG_ERROR}, {"assert", LOG_ASSERT}, {"ALL", LOG_ALL}, {"verbose", LOG_DEBUG},
               {nullptr, LOG_DEBUG}};
  for (const Case& c : cases) {
    if (c.setting)
      ::setenv("ZEDUV_TEST_LOGLEVEL", c.setting, 1);
    else
      ::unsetenv("ZEDUV_TEST_LOGLEVEL");
    Scratch scratch;
    // The constructor itself asks the companion, so the environment variable has to be set before
    // this line.
    Logger log(scratch.path(), 4, companion);
    EXPECT_EQ(log.Threshold(), c.threshold) << (c.setting ? c.setting : "unset");
    // One setting is enough to show that the threshold read this way really filters lines; the
    // other cases end here.
    if (c.threshold != LOG_ERROR) continue;
    LogCapture capture(log, scratch / "log.txt");
    plat::SetLastError(0);
    log.debug("d");
    log.info("i");
    log.error("e");
    log.assert_(false, "a");
    EXPECT_EQ(capture.Text(), " ERROR  | e \nASSERT  | a \n");
  }
  ::unsetenv("ZEDUV_TEST_LOGLEVEL");
}

// ---- binary dump ----------------------------------------------------------------------

namespace {
// Builds one expected row of a byte dump: the offset, then a text area of 127 characters with the
// hex pairs from column 0 and the characters from column 50. Sixteen bytes take 16 * 3 = 48
// columns, so a full row does not reach the characters.
std::string Row(const std::string& offset, const std::string& hex, const std::string& chars) {
  std::string text(127, ' ');
  text.replace(0, hex.size(), hex);
  text.replace(50, chars.size(), chars);
  return "  " + offset + " " + text + "\n";
}
}  // namespace

TEST_F(LoggerTest, DumpOfTwentyBytesWritesTwoRows) {
  unsigned char data[20];
  // The first 16 bytes are the letters from A on, the last four 0x1B to 0x1E. Byte 15 is then
  // replaced by 0xFF, so both rows contain values that have to appear as a dot in the character
  // column.
  for (int i = 0; i < 20; ++i) data[i] = static_cast<unsigned char>(i < 16 ? 'A' + i : 0x1B + i - 16);
  data[15] = 0xFF;
  log.dump(LOG_INFO, data, sizeof data, 1, false);
  std::string want = "  INFO  | binary data starts...\n";
  want += Row("00000000", "41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F FF ", "ABCDEFGHIJKLMNO.");
  want += Row("00000010", "1B 1C 1D 1E ", "....");
  want += "  INFO  | binary data ends.\n\n";
  EXPECT_EQ(capture.Text(), want);
}

TEST_F(LoggerTest, DumpOfWordsStartsARowEveryFourValues) {
  // The count is in values, not bytes. Four values of 4 bytes fill a row, so the fifth starts at
  // offset 16, written 00000010. In this form each row begins with a line break, and there is no
  // character column.
  const uint32_t words[5] = {0x11223344, 0xDEADBEEF, 0, 1, 0xA0B0C0D0};
  log.dump(LOG_ERROR, words, 5, 4, false);
  EXPECT_EQ(capture.Text(),
            " ERROR  | binary data starts...\n"
            "\n  00000000:\t11223344  DEADBEEF  00000000  00000001  "
            "\n  00000010:\tA0B0C0D0  \n"
            " ERROR  | binary data ends.\n\n");
}

TEST_F(LoggerTest, DumpWithAddressesAddsThePointer) {
  const unsigned char data[3] = {1, 2, 3};
  log.dump(LOG_INFO, data, 3, 1, true);
  char offset[32];
  // With addresses on, the first column is the pointer plus the offset, which for the first row is
  // the pointer itself. Eight digits are the minimum; a longer address takes more.
  std::snprintf(offset, sizeof offset, "%08llX",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(data)));
  EXPECT_NE(capture.Text().find("  " + std::string(offset) + " 01 02 03 "), std::string::npos);
}

TEST_F(LoggerTest, DumpOfUnreadableBlockOrOtherUnitOrHiddenLevel) {
  // A null block still gets its start and end lines, with a notice in place of the rows.
  log.dump(LOG_INFO, nullptr, 8, 1, false);
  EXPECT_EQ(capture.Text(),
            "  INFO  | binary data starts...\n"
            "The binary data here seems to be an invalid memory block\n"
            "There is no way to show it, the pointer was 0x00000000\n"
            "  INFO  | binary data ends.\n\n");
  capture.Mark();
  const unsigned char data[4] = {};
  // Three dumps that must leave no trace, not even the start line: a unit of 2 bytes, a level
  // below the threshold and a number that is no level.
  log.dump(LOG_INFO, data, 4, 2, false);
  log.SetThreshold(LOG_ERROR);
  log.dump(LOG_INFO, data, 4, 1, false);
  log.dump(99, data, 4, 1, false);
  EXPECT_EQ(capture.Text(), "");
}

// ---- moving the log -------------------------------------------------------------------

TEST(LoggerMove, FirstMoveCopiesStartUpLinesSecondWritesABanner) {
  Scratch scratch;
  Logger log(scratch.path(), 4);
  // A new logger already writes to a start-up file in its temporary storage, and the first move
  // has to carry those lines over.
  const std::string startup = log.FileName();
  ASSERT_FALSE(startup.empty());
  log.info("early line");
  const std::string early = ReadFile(startup);
  EXPECT_EQ(Count(early, "LOGGER MACHINE INFO"), 1u);

  const std::string first = scratch / "first.log";
  log.MoveTo(first.c_str());
  EXPECT_EQ(log.FileName(), first);
  log.info("after first move");
  log.Flush();
  std::string text = ReadFile(first);
  EXPECT_EQ(text.substr(0, early.size()), early);  // the start-up lines, no new banner
  EXPECT_EQ(Count(text, "LOGGER MACHINE INFO"), 1u);
  EXPECT_NE(text.find("after first move"), std::string::npos);

  const std::string second = scratch / "second.log";
  log.MoveTo(second.c_str());
  // The banner is in the file as soon as the move returns, so no flush is needed here. The early
  // line must be absent: the start-up lines are handed over once only.
  std::string text2 = ReadFile(second);
  EXPECT_EQ(Count(text2, "LOGGER MACHINE INFO"), 1u);
  EXPECT_EQ(text2.find("early line"), std::string::npos);
  const char* banner_texts[] = {"====================================================",
                                "============== LOGGER MACHINE INFO =================",
                                "__DATE__ [", "__TIME__ [", "Today is [", "GetComputerName ["};
  for (const char* t : banner_texts) EXPECT_NE(text2.find(t), std::string::npos) << t;
  // The first file is closed and keeps only its own lines.
  EXPECT_EQ(ReadFile(first), text);
}

TEST(LoggerMove, UnopenableFileSilencesUntilTheNextMove) {
  Scratch scratch;
  Logger log(scratch.path(), 4);
  log.info("early line");
  log.MoveTo((scratch / "no_such_folder/x.log").c_str());
  // Without an open file even the highest level counts as not written, so callers can skip
  // preparing a line.
  EXPECT_FALSE(log.IsWritten(LOG_ASSERT));
  log.error("lost line");
  log.MoveTo("");
  log.error("lost too");
  const std::string good = scratch / "good.log";
  log.MoveTo(good.c_str());
  log.info("found line");
  log.Flush();
  std::string text = ReadFile(good);
  // The start-up lines were still owed to the first file that opened.
  EXPECT_NE(text.find("early line"), std::string::npos);
  EXPECT_NE(text.find("found line"), std::string::npos);
  // Lines logged while no file was open are dropped, not kept for the next file, unlike the
  // start-up lines.
  EXPECT_EQ(text.find("lost"), std::string::npos);
}

TEST(LoggerMove, MovingIntoTheStartUpFileItselfEnds) {
  Scratch scratch;
  Logger log(scratch.path(), 4);
  const std::string startup = log.FileName();
  int64_t before = SizeOf(startup);
  log.MoveTo(startup.c_str());
  // The start-up file is source and target at once, so its content is appended to itself and the
  // size doubles. The copy must stop at the size the file had at the beginning; reading on to the
  // end would keep finding what it had just written.
  EXPECT_EQ(SizeOf(startup), 2 * before);
}

TEST(LoggerShutdown, RemovesTheTemporaryFilesAndGoesSilent) {
  Scratch scratch;
  Logger log(scratch.path(), 4);
  const std::string startup = log.FileName();
  const char* name = log.Temp().NewTempName();
  ASSERT_NE(name, nullptr);
  const std::string extra = name;  // the storage's own text ends with the clean-up
  WriteFile(extra, "x");
  log.Shutdown();
  EXPECT_FALSE(Exists(startup));
  EXPECT_FALSE(Exists(extra));
  EXPECT_FALSE(Exists(scratch / "tmp_sql/tmp_0"));
  EXPECT_FALSE(Exists(scratch / "tmp_sql"));  // no empty folder is left behind
  log.info("after shutdown");
  log.MoveTo((scratch / "late.log").c_str());
  // Shutdown is final: a later move does not even create its file, and the storage gives out no
  // more names.
  EXPECT_FALSE(Exists(scratch / "late.log"));
  EXPECT_EQ(log.Temp().NewTempName(), nullptr);
}

TEST(LoggerStartUp, WithoutTemporaryStorageTheLogIsSilentUntilMoved) {
  Scratch scratch;
  // A file where the product folder should be: the storage cannot be set up.
  WriteFile(scratch / "tmp_sql", "in the way");
  Logger log(scratch.path(), 4);
  EXPECT_FALSE(log.Temp().Ready());
  EXPECT_EQ(log.Temp().NewTempName(), nullptr);
  EXPECT_FALSE(log.IsWritten(LOG_ASSERT));
  const std::string file = scratch / "later.log";
  log.MoveTo(file.c_str());
  log.info("now written");
  log.Flush();
  std::string text = ReadFile(file);
  // There was no start-up file to copy from, so the first move has to write the banner itself.
  EXPECT_EQ(Count(text, "LOGGER MACHINE INFO"), 1u);
  EXPECT_NE(text.find("now written"), std::string::npos);
}

TEST(LibraryLogger, IsRunningFromLoad) {
  Logger& log = Logger::Get();
  EXPECT_EQ(&log, &Logger::Get());
  // Set up before any test ran: its storage is ready and the start-up log took a name.
  ASSERT_TRUE(log.Temp().Ready());
  const std::string& product = log.Temp().ProductFolder();
  // The last 8 characters are compared because "/tmp_sql" is 8 characters long; the folder above
  // it depends on the environment.
  EXPECT_EQ(product.substr(product.size() - 8), "/tmp_sql");
  EXPECT_GE(log.Temp().Count(), 1u);
  EXPECT_FALSE(log.FileName().empty());
}

// ---- buffering -----------------------------------------------------------------------

// Lines are held in the logger's buffer; an ERROR or ASSERT line, a line with a time stamp
// and an explicit flush hand everything held to the file, in order and byte for byte.
TEST_F(LoggerTest, HeldLinesReachTheFileOnErrorStampOrFlush) {
  const unsigned char bytes[4] = {1, 2, 3, 4};
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas capture nothing; the fake clock is
    // reached as a global.
    void (*step)(Logger&, const unsigned char*);
    bool flushes;
  } cases[] = {
      {"debug", [](Logger& l, const unsigned char*) { l.debug("d"); }, false},
      {"info", [](Logger& l, const unsigned char*) { l.info("i", 1L); }, false},
      {"formatted info", [](Logger& l, const unsigned char*) { l.infof("f%d", 2); }, false},
      {"dump at info", [](Logger& l, const unsigned char* b) { l.dump(LOG_INFO, b, 4, 1, false); }, false},
      {"error", [](Logger& l, const unsigned char*) { l.error("e"); }, true},
      {"formatted error", [](Logger& l, const unsigned char*) { l.errorf("e%d", 3); }, true},
      {"assert", [](Logger& l, const unsigned char*) { l.assert_(false, "a"); }, true},
      {"dump at error", [](Logger& l, const unsigned char* b) { l.dump(LOG_ERROR, b, 4, 1, false); }, true},
      {"stamped info", [](Logger& l, const unsigned char*) {
         // Two seconds are the stamp interval, so the next line is due for a stamp, and the stamp
         // is what forces an INFO line out.
         g_fake_now += 2;
         l.info("later");
       }, true},
      {"flush", [](Logger& l, const unsigned char*) { l.Flush(); }, true},
  };
  plat::SetLastError(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This line must still be in the buffer when the step runs. A step that flushes has to bring
    // it out as well, not just its own line.
    log.info("held before");
    // Growth is measured on the file itself, because capture.Text() would flush and hide the
    // difference.
    const int64_t before = SizeOf(capture.file());
    c.step(log, bytes);
    const int64_t after = SizeOf(capture.file());
    EXPECT_EQ(after > before, c.flushes);
    if (c.flushes) {
      EXPECT_NE(ReadFile(capture.file(), static_cast<size_t>(before)).find("held before"), std::string::npos);
    }
    // Mark flushes what a step left behind, so the next case starts with an empty buffer.
    capture.Mark();
  }
}

TEST(LoggerBuffer, MoveAndShutdownWriteOutHeldLines) {
  Scratch scratch;
  Logger log(scratch.path(), 4);
  const std::string first = scratch / "first.log", second = scratch / "second.log";
  log.MoveTo(first.c_str());
  log.info("held in first");
  log.MoveTo(second.c_str());
  // The file is read directly without a flush, so only the move can have written the held line;
  // the same goes for Shutdown below.
  EXPECT_NE(ReadFile(first).find("  INFO  | held in first \n"), std::string::npos);
  log.debug("held in second");
  log.Shutdown();
  EXPECT_NE(ReadFile(second).find(" DEBUG  | held in second \n"), std::string::npos);
}

TEST(LoggerBuffer, ManyLinesArriveCompleteAndInOrder) {
  Scratch scratch;
  Logger log(scratch.path(), 4);
  LogCapture capture(log, scratch / "many.log");
  std::string want;
  // Each line has 19 fixed characters plus its number, about 469000 bytes in all, so a lost,
  // doubled or reordered piece at a buffer boundary would break the comparison.
  for (int i = 0; i < 20000; ++i) {
    log.debug("line", static_cast<long>(i));
    want += " DEBUG  | line [" + std::to_string(i) + "] \n";
  }
  EXPECT_EQ(capture.Text(), want);
}
