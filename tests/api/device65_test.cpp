// SQL Server 6.5 device files holding pages of more than one database: each database
// comes back in its own folder with only its own tables; a device of one database, or
// one whose stretches cannot be told apart, is recovered as one.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ApiTestUtil.h"
#include "api/tlxdll.h"
#include "format/Device65.h"
#include "platform/Platform.h"
#include "tests/testkit/ScriptChecker.h"
#include "tools/pagebuilder/PageBuilder.h"
#include "tools/pagebuilder/PageBuilder65.h"

using apitest::CountLines;
using apitest::EnvScope;
using apitest::ReadFile;
using apitest::ScratchDir;
using apitest::WriteFile;
using fixture65::Bytes;
using fixture65::Page;

namespace {

// FileRecover takes its callbacks as plain functions; these two discard what they get, so the
// tests below judge a run by its result, its folders and its log.
void TLX_CALL NoText(const char*, int) {}
void TLX_CALL NoProgress(const char*, int, int) {}

// The pages of one small database (stored numbers 1..4): table `name` with one int
// column and one row holding `value`.
std::vector<Page> Database(int32_t table, const std::string& name, int32_t value) {
  // The catalog comes first: a sysobjects page naming the table, then a syscolumns page tied to it
  // by the same table id. Without these two pages a stretch cannot be split off, which the test
  // with the stray stretch uses.
  Page objects(1, fixture65::kSysobjectsId, fixture65::kSysobjectsMin);
  objects.Add(fixture65::Sysobject(table, "U ", name));
  Page columns(2, fixture65::kSyscolumnsId, fixture65::kSyscolumnsMin);
  fixture65::ColumnSpec c;
  c.table_id = table;
  c.colid = 1;
  c.type = 56;
  c.usertype = 7;
  c.length = 4;
  // Offset 2 and length 4 must agree with the row built below: the value fills bytes 2 to 5, which
  // gives the fixed part of 6 bytes that is also passed to the data page.
  c.offset = 2;
  c.name = "Value";
  columns.Add(fixture65::Syscolumn(c));
  Page data(3, table, 6);
  fixture65::Row row;
  row.fixed.assign(6, 0);
  fixture65::Put32(row.fixed, 2, static_cast<uint32_t>(value));
  data.Add(row.Build());
  // The fourth page has stored number 0 and object 0. Each database therefore takes four pages of
  // the file while its used numbers run from 1 to 3.
  Page unused(0, 0, 0);
  return {objects, columns, data, unused};
}

// Joins the page lists in the order given, so that order decides which database becomes #0, #1 and
// so on. The stored numbers start again at 1 with each list.
Bytes Device(const std::vector<std::vector<Page>>& databases) {
  std::vector<Page> all;
  for (const auto& db : databases) all.insert(all.end(), db.begin(), db.end());
  Bytes file = fixture65::File(all);
  // The pages of the second and later databases keep the stored numbers of their own
  // database; the file mark stays on page 0.
  return file;
}

class Device65Test : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(dir / "user.reg", "Windows Registry Editor Version 5.00\r\n");
    // An empty registry file and a companion folder that does not exist keep the settings of the
    // machine out of the run. The scopes live in a member so that they last for the whole test.
    env.push_back(std::make_unique<EnvScope>("TLX_REGISTRY_FILE", dir / "user.reg"));
    env.push_back(std::make_unique<EnvScope>("TLX_COMPANION_DIR", dir / "no-companion"));
    ::mkdir((dir / "target").c_str(), 0777);
  }
  // Returns the first entry in the target whose name begins with "Recovered " and the file name,
  // since more text follows that prefix. The result is empty if no such folder was made. The path
  // of the log stays in the member for the test to read.
  std::string Recover(const Bytes& file, const std::string& name, int& result) {
    WriteFile(dir / name, std::string(file.begin(), file.end()));
    log = dir / (name + ".log");
    result = FileRecover((dir / name).c_str(), (dir / "target").c_str(), "", NoText, NoProgress, 0, log.c_str());
    for (const auto& e : plat::ListFolder(dir / "target"))
      if (e.rfind("Recovered " + name, 0) == 0) return dir / ("target/" + e);
    return std::string();
  }
  ScratchDir dir;
  std::vector<std::unique_ptr<EnvScope>> env;
  std::string log;
};

}  // namespace

TEST_F(Device65Test, EachDatabaseOfTheDeviceGetsItsOwnFolder) {
  int r = -1;
  const std::string out =
      Recover(Device({Database(1001, "Alpha", 11), Database(2002, "Beta", 22), Database(3003, "Gamma", 33)}),
              "pubs.dat", r);
  EXPECT_EQ(r, 0);
  ASSERT_FALSE(out.empty());
  const char* tables[] = {"Alpha", "Beta", "Gamma"};
  const char* values[] = {"VALUES (11)", "VALUES (22)", "VALUES (33)"};
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const std::string folder = out + "/Device database #" + std::to_string(k);
    const std::string schema = scriptcheck::ReadScriptText(folder + "/schema.sql");
    const std::string data = scriptcheck::ReadScriptText(folder + "/data0001.sql");
    for (int j = 0; j < 3; ++j) {
      // Presence is compared with ownership, so a foreign table fails the test just as a lost one
      // does: for k = 1 only Beta and VALUES (22) may be found.
      const bool own = j == k;
      EXPECT_EQ(schema.find(std::string("CREATE TABLE [") + tables[j] + "]") != std::string::npos, own) << j;
      EXPECT_EQ(data.find(values[j]) != std::string::npos, own) << j;
    }
  }
  EXPECT_EQ(CountLines(ReadFile(log), "Databases in the device file: [3]"), 1);
  // Nothing is written beside the database folders.
  EXPECT_EQ(plat::ListFolder(out).size(), 3u);
}

TEST_F(Device65Test, DeviceOfOneDatabaseIsRecoveredAsUsual) {
  int r = -1;
  // With a single database the scripts stand directly in the output folder, without a numbered
  // subfolder.
  const std::string out = Recover(Device({Database(1001, "Alpha", 11)}), "one.dat", r);
  EXPECT_EQ(r, 0);
  EXPECT_NE(scriptcheck::ReadScriptText(out + "/data0001.sql").find("VALUES (11)"), std::string::npos);
  EXPECT_FALSE(apitest::IsDir(out + "/Device database #0"));
}

TEST_F(Device65Test, StretchesWithoutACatalogOfTheirOwnStayWithTheOneBefore) {
  std::vector<Page> stray = Database(2002, "Beta", 22);
  // What remains is the data page with stored number 3 and the blank page, so nothing in the
  // second stretch names table 2002.
  stray.erase(stray.begin(), stray.begin() + 2);   // its catalog pages are lost
  int r = -1;
  const std::string out = Recover(Device({Database(1001, "Alpha", 11), stray}), "mixed.dat", r);
  EXPECT_EQ(r, 0);
  EXPECT_FALSE(apitest::IsDir(out + "/Device database #0"));
  EXPECT_EQ(CountLines(ReadFile(log), "cannot be told apart; recovered as one database"), 1);
  EXPECT_NE(scriptcheck::ReadScriptText(out + "/data0001.sql").find("VALUES (11)"), std::string::npos);
}

TEST(DevicePlan65, StretchesFollowTheStoredNumbers) {
  const Bytes file = Device({Database(1001, "Alpha", 11), Database(2002, "Beta", 22)});
  fixture::TempFile f(file);
  const int fd = ::open(f.path().c_str(), O_RDONLY);
  DevicePlan65 plan;
  ASSERT_TRUE(PlanDevice65(fd, static_cast<int64_t>(file.size()), 0, plan));
  ::close(fd);
  ASSERT_EQ(plan.databases.size(), 2u);
  EXPECT_FALSE(plan.mixed_but_unseparated);
  ASSERT_EQ(plan.databases[0].stretches.size(), 1u);
  // Page 0 lies before the first database, so Alpha's pages 1 to 3 have the same position and
  // stored number.
  EXPECT_EQ(plan.databases[0].stretches[0].first, 1u);
  EXPECT_EQ(plan.databases[0].stretches[0].last, 3u);
  ASSERT_EQ(plan.databases[1].stretches.size(), 1u);
  // Alpha takes file pages 1 to 4, the blank one included, so Beta begins at page 5 while its
  // stored numbers are again 1 to 3.
  EXPECT_EQ(plan.databases[1].stretches[0].first, 5u);
  EXPECT_EQ(plan.databases[1].stretches[0].first_stored, 1u);
  EXPECT_EQ(plan.databases[1].stretches[0].last_stored, 3u);
}
