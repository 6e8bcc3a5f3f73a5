// Whole runs of the command-line host over hostile sources: each ends with the result that
// says what happened, in bounded time, with a bounded log, and leaves no empty output or
// temporary folder behind for a source it could not read.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ApiTestUtil.h"
#include "platform/Platform.h"

using apitest::Outcome;
using apitest::ReadFile;
using apitest::RunHost;
using apitest::ScratchDir;
using apitest::WriteFile;

namespace {

std::string Corpus(const std::string& name) { return std::string(TLX_CORPUS_DIR) + "/files/" + name; }

const char kNorthwind2000[] = "ahaoouba__sqldata__Data__northwnd.mdf";
const char kFile2016[] = "4114205__databites__App_Data_Database.mdf";
const char kPubs2008[] = "itsligo__sampledbs__pubs.mdf";

// The file with the catalog page of object `object_id` that holds the most rows written
// `copies` more times at its end (the same page over and over, as damage leaves it).
std::string WithRepeatedCatalogPage(const std::string& bytes, int32_t object_id, int copies) {
  const size_t kPage = 8192;
  size_t best = std::string::npos;
  uint16_t best_slots = 0;
  for (size_t at = 0; at + kPage <= bytes.size(); at += kPage) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
    int32_t id;
    std::memcpy(&id, p + 24, 4);
    const uint16_t slots = static_cast<uint16_t>(p[22] | (p[23] << 8));
    if (p[1] == 1 && id == object_id && slots > best_slots) {
      best = at;
      best_slots = slots;
    }
  }
  if (best == std::string::npos) return std::string();
  std::string out = bytes;
  out.reserve(bytes.size() + kPage * static_cast<size_t>(copies));
  for (int i = 0; i < copies; ++i) out.append(bytes, best, kPage);
  return out;
}

// Every file below the folder with its bytes, by path relative to the folder.
void Collect(const std::string& folder, const std::string& prefix, std::map<std::string, std::string>& out) {
  for (const std::string& name : plat::ListFolder(folder)) {
    const std::string path = folder + "/" + name;
    if (apitest::IsDir(path)) Collect(path, prefix + name + "/", out);
    else out[prefix + name] = ReadFile(path);
  }
}

// The one output folder of a run into `target` (empty when there is none).
std::string OutputFolder(const std::string& target) {
  const std::vector<std::string> names = plat::ListFolder(target);
  return names.size() == 1 ? target + "/" + names[0] : std::string();
}

struct HostileCase {
  const char* name;
  // Makes the source in the scratch folder; returns its path, or "" to skip the case.
  std::function<std::string(const ScratchDir&)> make;
  int status;
  const char* line;        // a piece of the one line on standard error ("" for none)
  bool output_folder;      // whether a "Recovered ..." folder may be made
};

std::string FromCorpus(const ScratchDir& dir, const char* name, size_t keep, const char* as) {
  const std::string bytes = ReadFile(Corpus(name));
  if (bytes.empty()) return std::string();
  WriteFile(dir / as, bytes.substr(0, std::min(keep, bytes.size())));
  return dir / as;
}

const HostileCase kCases[] = {
    {"ZeroByteFile", [](const ScratchDir& d) { WriteFile(d / "zero.mdf", ""); return d / "zero.mdf"; }, 3,
     "neither a database", true},
    {"OneByteFile", [](const ScratchDir& d) { WriteFile(d / "one.mdf", "\x01"); return d / "one.mdf"; }, 3,
     "neither a database", true},
    {"TruncatedBeforeTheCatalog",
     [](const ScratchDir& d) { return FromCorpus(d, kNorthwind2000, 100000, "cut.mdf"); }, 3, "neither a database",
     true},
    {"TruncatedInsideAPage",
     [](const ScratchDir& d) { return FromCorpus(d, kNorthwind2000, 8192 * 122 + 1000, "cut.mdf"); }, 0, "", true},
    {"HtmlPageNamedMdf",
     [](const ScratchDir& d) { return FromCorpus(d, "Jalen-Wanda__Nexified_Backend__App_Data_Database1.mdf",
                                                 SIZE_MAX, "page.mdf"); },
     3, "neither a database", true},
    {"Directory", [](const ScratchDir& d) { ::mkdir((d / "folder.mdf").c_str(), 0777); return d / "folder.mdf"; }, 4,
     "not a regular file", false},
    {"PipeWithoutWriter",
     [](const ScratchDir& d) { return ::mkfifo((d / "pipe.mdf").c_str(), 0600) == 0 ? d / "pipe.mdf" : std::string(); },
     4, "not a regular file", false},
    {"Device", [](const ScratchDir&) { return std::string("/dev/null"); }, 4, "not a regular file", false},
    {"MissingFile", [](const ScratchDir& d) { return d / "missing.mdf"; }, 4, "cannot open or read", false},
};

class HostileRun : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileRun, EndsWithTheResultThatSaysWhatHappened) {
  const HostileCase& c = GetParam();
  ScratchDir dir;
  const std::string source = c.make(dir);
  if (source.empty()) GTEST_SKIP() << "source not available (corpus file missing?)";
  ::mkdir((dir / "target").c_str(), 0777);
  const auto start = std::chrono::steady_clock::now();
  // A run that blocks is ended by the time limit and fails the status check.
  Outcome o = RunHost(dir, "'" + source + "' target", "timeout 300");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(o.status, c.status) << o.err;
  EXPECT_LT(seconds, 120.0);
  if (*c.line == 0) {
    EXPECT_EQ(o.err, "");
  } else {
    EXPECT_NE(o.err.find(c.line), std::string::npos) << o.err;
  }
  if (!c.output_folder) {
    EXPECT_TRUE(plat::ListFolder(dir / "target").empty()) << "an output folder was made";
  }
  if (c.status == 0) {
    const std::string out = OutputFolder(dir / "target");
    EXPECT_GT(ReadFile(out + "/data0001.sql").size(), 1000u);
  }
  // No temporary folder is left behind, empty or not.
  EXPECT_TRUE(plat::ListFolder(dir / "tmp").empty());
}

INSTANTIATE_TEST_SUITE_P(Sources, HostileRun, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A catalog page written a thousand times more: the run takes about as long and logs about
// as much as the sound file's, and writes the same scripts.
struct RepeatedCase {
  const char* file;
  int32_t object_id;   // the catalog table whose page repeats
};

class RepeatedCatalogPage : public ::testing::TestWithParam<RepeatedCase> {};

TEST_P(RepeatedCatalogPage, CostsNoMoreThanTheSoundFile) {
  const RepeatedCase& c = GetParam();
  const std::string bytes = ReadFile(Corpus(c.file));
  if (bytes.empty()) GTEST_SKIP() << "corpus file missing: " << c.file;
  const std::string repeated = WithRepeatedCatalogPage(bytes, c.object_id, 1000);
  ASSERT_FALSE(repeated.empty()) << "no page of object " << c.object_id;
  ScratchDir dir;
  WriteFile(dir / "sound.mdf", bytes);
  WriteFile(dir / "repeated.mdf", repeated);
  ::mkdir((dir / "a").c_str(), 0777);
  ::mkdir((dir / "b").c_str(), 0777);

  Outcome sound = RunHost(dir, "--log sound.log sound.mdf a");
  const auto start = std::chrono::steady_clock::now();
  Outcome o = RunHost(dir, "--log repeated.log repeated.mdf b", "timeout 300");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(sound.status, 0) << sound.err;
  EXPECT_EQ(o.status, 0) << o.err;
  // Before, one such file took minutes and a log of gigabytes; the bound leaves room for
  // a loaded machine and the sanitizers.
  EXPECT_LT(seconds, 60.0);
  const size_t sound_log = ReadFile(dir / "sound.log").size();
  const std::string log = ReadFile(dir / "repeated.log");
  EXPECT_LT(log.size(), sound_log + 16384) << "log of " << log.size() << " bytes";
  EXPECT_NE(log.find("repeated 1000 more times"), std::string::npos);

  std::map<std::string, std::string> a, b;
  Collect(OutputFolder(dir / "a"), "", a);
  Collect(OutputFolder(dir / "b"), "", b);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a.size(), b.size());
  for (const auto& [name, text] : a) EXPECT_TRUE(b.count(name) && b[name] == text) << name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, RepeatedCatalogPage,
                         ::testing::Values(RepeatedCase{kFile2016, 34}, RepeatedCase{kFile2016, 41},
                                           RepeatedCase{kNorthwind2000, 1}, RepeatedCase{kNorthwind2000, 3}),
                         [](const auto& info) {
                           return std::string(info.param.file == std::string(kFile2016) ? "v2016_" : "v2000_") +
                                  "object" + std::to_string(info.param.object_id);
                         });

// UTF-16LE text of an ASCII string, as the scripts and nvarchar columns hold it.
std::string Utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// All data scripts of an output folder, and corrupted.sql, as UTF-16 bytes.
std::string DataScripts(const std::string& folder) {
  std::string all;
  for (const std::string& name : plat::ListFolder(folder))
    if (name.compare(0, 4, "data") == 0) all += ReadFile(folder + "/" + name);
  return all;
}

size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

// A page that fails its own check keeps its rows, but they go to corrupted.sql under a
// comment naming the page and the check, and the totals count the page.
struct PageCheckCase {
  const char* name;
  const char* file;
  bool torn;               // flip the sector bits (torn write) instead of a value byte
  const char* check;       // the check named in the comment
  const char* company;     // the company name the row then holds
};

class FailedPageCheck : public ::testing::TestWithParam<PageCheckCase> {};

TEST_P(FailedPageCheck, RowsOfThePageGoToCorruptedNotToTheDataScripts) {
  const PageCheckCase& c = GetParam();
  std::string bytes = ReadFile(Corpus(c.file));
  if (bytes.empty()) GTEST_SKIP() << "corpus file missing: " << c.file;
  // The name in the Customers row, on the page that also holds its contact's name (the
  // orders repeat the name as their ship name), the page the free-space map marks
  // allocated: a stale copy of the page in an extent the database freed is not read.
  auto live = [&bytes](size_t p) { return 8192 + 100 + p < bytes.size() && (bytes[8192 + 100 + p] & 0x40) != 0; };
  size_t at = bytes.find(Utf16("Alfreds Futterkiste"));
  while (at != std::string::npos &&
         (bytes.substr(at / 8192 * 8192, 8192).find(Utf16("Maria Anders")) == std::string::npos || !live(at / 8192)))
    at = bytes.find(Utf16("Alfreds Futterkiste"), at + 1);
  ASSERT_NE(at, std::string::npos);
  const size_t page = at / 8192;
  if (c.torn) {
    bytes[page * 8192 + 512 * 9 + 511] ^= 3;   // sector 9 from another write
  } else {
    bytes[at + 2] = 'X';                       // "AXfreds"
  }
  ScratchDir dir;
  WriteFile(dir / "changed.mdf", bytes);
  ::mkdir((dir / "target").c_str(), 0777);
  Outcome o = RunHost(dir, "--log run.log changed.mdf target");
  EXPECT_EQ(o.status, 0) << o.err;
  const std::string out = OutputFolder(dir / "target");
  const std::string data = DataScripts(out);
  const std::string corrupted = ReadFile(out + "/corrupted.sql");
  const std::string row = Utf16(std::string("VALUES (N'ALFKI', N'") + c.company + "'");
  EXPECT_EQ(Count(data, Utf16("VALUES (N'ALFKI'")), 0u);
  EXPECT_EQ(Count(corrupted, row), 1u);
  const std::string note = "-- Page " + std::to_string(page) + " failed its " + c.check + " check";
  EXPECT_EQ(Count(corrupted, Utf16(note)), 1u);
  EXPECT_LT(corrupted.find(Utf16(note)), corrupted.find(row));
  // Every customer is still there, once.
  EXPECT_EQ(Count(data, Utf16("INSERT [Customers]")) + Count(corrupted, Utf16("INSERT [Customers]")), 91u);
  EXPECT_GT(Count(corrupted, Utf16("INSERT [Customers]")), 1u);  // the page's other rows too
  EXPECT_EQ(Count(data, Utf16("Pages failing their checksum or torn-page check : 1")), 1u);
  EXPECT_NE(ReadFile(dir / "run.log").find("Page " + std::to_string(page) + " fails its " + c.check + " check"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, FailedPageCheck,
    ::testing::Values(PageCheckCase{"Checksum2008", "itsligo__sampledbs__northwnd.mdf", false, "checksum",
                                    "AXfreds Futterkiste"},
                      PageCheckCase{"TornBits2000", kNorthwind2000, true, "torn-page", "Alfreds Futterkiste"}),
    [](const auto& info) { return std::string(info.param.name); });

// A full disk at every stage of a run: the output folder on a small file system of
// several sizes. Success only when every file was written whole (then the scripts equal
// those of a run with room); otherwise the code of what was lost.
TEST(HostileRunFullDisk, EveryStageOfAFullDiskIsReportedAsSuch) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system; disk-full cases skipped";
  const std::string source = Corpus(kPubs2008);
  if (ReadFile(source).empty()) GTEST_SKIP() << "corpus file missing: " << kPubs2008;
  ScratchDir dir;
  ::mkdir((dir / "room").c_str(), 0777);
  Outcome roomy = RunHost(dir, "'" + source + "' room");
  ASSERT_EQ(roomy.status, 0) << roomy.err;
  std::map<std::string, std::string> whole;
  Collect(OutputFolder(dir / "room"), "", whole);
  size_t total = 0;
  for (const auto& [name, text] : whole) total += text.size();

  const std::string mnt = dir / "small";
  ::mkdir(mnt.c_str(), 0777);
  int runs = 0;
  for (size_t kib : {8, 16, 32, 64, 128, 200, 256, 300, 320, 2048}) {
    const std::string options = "size=" + std::to_string(kib) + "k";
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno) << "); disk-full cases skipped";
    }
    ++runs;
    Outcome o = RunHost(dir, "'" + source + "' small");
    std::map<std::string, std::string> got;
    Collect(OutputFolder(mnt), "", got);
    ::umount(mnt.c_str());
    SCOPED_TRACE(std::to_string(kib) + " KiB, output " + std::to_string(total) + " bytes");
    if (o.status == 0) {
      EXPECT_EQ(got.size(), whole.size());
      for (const auto& [name, text] : whole) EXPECT_TRUE(got.count(name) && got[name] == text) << name;
    } else {
      EXPECT_TRUE(o.status == 5 || o.status == 20 || o.status == 21) << o.status << " " << o.err;
      EXPECT_NE(o.err.find("mdfrecover: "), std::string::npos);
    }
    if (kib * 1024 < total) {
      EXPECT_NE(o.status, 0) << "success reported without room for the scripts";
    }
    if (kib == 2048) {
      EXPECT_EQ(o.status, 0) << o.err;
    }
  }
  EXPECT_EQ(runs, 10);
}

}  // namespace
