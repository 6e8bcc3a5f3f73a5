// Whether the database server runs, judged from a process table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Platform.h"
#include "TempDir.h"

namespace {

using platform_test::TempDir;
using namespace std::string_literals;

// A fake process table: one folder per process with the files the check reads.
class FakeProc {
 public:
  FakeProc() { ::setenv("TLX_PROC_ROOT", dir_.path().c_str(), 1); }
  ~FakeProc() { ::unsetenv("TLX_PROC_ROOT"); }
  // Lays out one process the way Linux does: comm ends in a line feed, cmdline separates its
  // arguments with zero bytes, and stat has the state letter after the name in parentheses. The
  // folder must exist before the files are written into it. An empty comm leaves that file out, so
  // the check has to manage without it.
  void Add(const std::string& pid, const std::string& comm, const std::string& cmdline, char state = 'S') {
    std::string p = dir_.File(pid);
    plat::CreateFolder(p);
    if (!comm.empty()) dir_.Write(pid + "/comm", comm + "\n");
    dir_.Write(pid + "/cmdline", cmdline);
    dir_.Write(pid + "/stat", pid + " (" + comm + ") " + state + " 1 1 1");
  }
  TempDir& dir() { return dir_; }

 private:
  TempDir dir_;
};

// The process table was readable, so the manager step succeeds and the failure belongs to the
// service step. A table that cannot be read fails one step earlier.
void ExpectNotRunning(const plat::ServiceQuery& q) {
  EXPECT_TRUE(q.manager_opened);
  EXPECT_FALSE(q.service_opened);
  EXPECT_FALSE(q.status_queried);
  EXPECT_FALSE(q.running);
  EXPECT_EQ(q.error, 1060);
}

void ExpectRunning(const plat::ServiceQuery& q) {
  EXPECT_TRUE(q.manager_opened);
  EXPECT_TRUE(q.service_opened);
  EXPECT_TRUE(q.status_queried);
  EXPECT_TRUE(q.running);
  EXPECT_EQ(q.error, 0);
}

TEST(ServiceCheck, NoServerProcessMeansTheServiceCannotBeOpened) {
  FakeProc proc;
  proc.Add("1", "init", "/sbin/init\0"s);
  // The name merely begins like the server's, so a prefix match would be wrong.
  proc.Add("42", "sqlservr-tool", "/usr/bin/sqlservr-tool\0"s);
  proc.Add("43", "bash", "bash\0sqlservr\0"s);  // a later argument does not count
  proc.dir().Write("self", "not a process");
  // A plain file with the server's name in the root of the table is not a process folder and must
  // not count.
  proc.dir().Write("sqlservr", "");
  ExpectNotRunning(plat::QueryDatabaseService());
}

TEST(ServiceCheck, ServerFoundByCommandNameOrFirstArgument) {
  {
    // Each block destroys its table before the next is built, so one server process cannot answer
    // for another.
    FakeProc proc;
    proc.Add("7", "init", "/sbin/init\0"s);
    proc.Add("1234", "sqlservr", "/opt/mssql/bin/sqlservr\0"s);
    ExpectRunning(plat::QueryDatabaseService());
  }
  {
    FakeProc proc;  // command name changed by the process; its program name still tells
    proc.Add("99", "worker", "/opt/mssql/bin/sqlservr\0-x\0"s);
    ExpectRunning(plat::QueryDatabaseService());
  }
  {
    FakeProc proc;  // the Windows server under a compatibility layer
    // There is no comm file here. The name comes from the first argument after its last backslash,
    // with case and the .EXE suffix ignored.
    proc.Add("100", "", "C:\\Program Files\\MSSQL\\Binn\\SQLSERVR.EXE\0"s);
    ExpectRunning(plat::QueryDatabaseService());
  }
}

TEST(ServiceCheck, AZombieServerIsNotRunning) {
  FakeProc proc;
  // The command name matches, so the state letter Z is what rules the process out.
  proc.Add("5", "sqlservr", ""s, 'Z');
  ExpectNotRunning(plat::QueryDatabaseService());
}

TEST(ServiceCheck, UnreadableProcessTableIsAnErrorOfTheManagerStep) {
  ::setenv("TLX_PROC_ROOT", "/nonexistent/proc", 1);
  plat::ServiceQuery q = plat::QueryDatabaseService();
  ::unsetenv("TLX_PROC_ROOT");
  EXPECT_FALSE(q.manager_opened);
  EXPECT_FALSE(q.running);
  EXPECT_NE(q.error, 0);
}

TEST(ServiceCheck, RealProcessTableAnswersWithoutError) {
  ::unsetenv("TLX_PROC_ROOT");
  plat::ServiceQuery q = plat::QueryDatabaseService();
  EXPECT_TRUE(q.manager_opened);
  // A machine may or may not run the server, so the test fixes just the link between the two
  // fields: running goes with error 0, and not running with some other number.
  EXPECT_EQ(q.running, q.error == 0);
}

}  // namespace
