// The scripts of a run are the same bytes whatever number of threads it keeps busy: the
// command line with --workers 1 (everything on the calling thread) and --workers 2 (full
// blocks and file closings on a second thread) on real files, and on files of several
// megabytes built from them at run time, whose data and bulk-copy files run to many
// blocks, as the second thread sees them in large recoveries.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "format/PageFormat.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kPage = 8192;

std::string Corpus(const std::string& name) { return std::string(TLX_CORPUS_DIR) + "/files/" + name; }

std::string ReadBytes(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

uint32_t U32(const std::string& b, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
uint16_t U16(const std::string& b, size_t at) {
  uint16_t v = 0;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

// The source, then its user-table data pages over and over, each copy with its own page
// number and, on pages written with a checksum, the checksum that goes with it.
std::string Repeated(const std::string& src, size_t copies) {
  std::vector<size_t> data;
  for (size_t p = 10; p < src.size() / kPage; ++p) {
    const size_t h = p * kPage;
    const uint32_t object_id = U32(src, h + 24);
    const uint16_t index_id = U16(src, h + 6);
    const bool user = index_id == 256 || (object_id >= 100 && object_id < 0x80000000u && index_id == 0);
    if (src[h] == 1 && src[h + 1] == 1 && user) data.push_back(p);
  }
  std::string out = src.substr(0, src.size() / kPage * kPage);
  uint32_t page_no = static_cast<uint32_t>(out.size() / kPage);
  for (size_t c = 0; c < copies; ++c)
    for (size_t p : data) {
      std::string page = src.substr(p * kPage, kPage);
      std::memcpy(page.data() + 32, &page_no, 4);
      if (U16(page, 4) & 0x0200) {
        const uint32_t sum = PageChecksum(reinterpret_cast<const uint8_t*>(page.data()));
        std::memcpy(page.data() + 60, &sum, 4);
      }
      out += page;
      ++page_no;
    }
  return out;
}

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "tlx_workers_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a scratch folder";
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every file the run wrote, by its path below the run's own folder (whose name holds the
// time of the run), with its bytes.
std::map<std::string, std::string> Recover(const Scratch& scratch, const std::string& source, int workers,
                                           const std::string& options) {
  const fs::path target = scratch.path() / ("workers" + std::to_string(workers));
  fs::create_directories(target / "config");
  fs::create_directories(target / "tmp");
  fs::create_directories(target / "out");
  // No setting of the user's may differ between the runs.
  const std::string command = "env -u TLX_REGISTRY_FILE -u TLX_COMPANION_DIR -u TLX_ANSI_CODEPAGE XDG_CONFIG_HOME=" +
                              Quote((target / "config").string()) + " BRELLOWAYTMP=" +
                              Quote((target / "tmp").string()) + " " + Quote(std::string(TLX_BINARY_DIR) + "/mdfrecover") +
                              " --workers " + std::to_string(workers) + " " + options + " " + Quote(source) + " " +
                              Quote((target / "out").string()) + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status)) << command;
  std::map<std::string, std::string> files;
  files["(exit status)"] = std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  for (const auto& run_folder : fs::directory_iterator(target / "out"))
    for (const auto& e : fs::recursive_directory_iterator(run_folder.path()))
      if (e.is_regular_file()) files[fs::relative(e.path(), run_folder.path()).string()] = ReadBytes(e.path());
  return files;
}

void ExpectSameOutputs(const std::map<std::string, std::string>& one, const std::map<std::string, std::string>& two) {
  ASSERT_GT(one.size(), 3u);
  std::vector<std::string> names_one, names_two;
  for (const auto& f : one) names_one.push_back(f.first);
  for (const auto& f : two) names_two.push_back(f.first);
  ASSERT_EQ(names_one, names_two);
  for (const auto& f : one) EXPECT_TRUE(f.second == two.at(f.first)) << f.first << " differs";
}

struct WorkersCase {
  const char* file;
  size_t copies;        // 0: the file as it is
  const char* options;  // besides --workers
};

class SameOutputWithOneAndTwoWorkers : public ::testing::TestWithParam<WorkersCase> {};

TEST_P(SameOutputWithOneAndTwoWorkers, ByteForByte) {
  const WorkersCase& c = GetParam();
  const std::string src = ReadBytes(Corpus(c.file));
  ASSERT_FALSE(src.empty()) << c.file;
  Scratch scratch;
  std::string source = Corpus(c.file);
  if (c.copies != 0) {
    source = (scratch.path() / "repeated.mdf").string();
    std::ofstream(source, std::ios::binary) << Repeated(src, c.copies);
  }
  const auto one = Recover(scratch, source, 1, c.options);
  const auto two = Recover(scratch, source, 2, c.options);
  ExpectSameOutputs(one, two);
  if (c.copies != 0) {
    // Large enough that the second thread wrote full blocks of its own: one file of the
    // run is well over a block (1 MiB).
    size_t largest = 0;
    for (const auto& f : two) largest = std::max(largest, f.second.size());
    EXPECT_GT(largest, size_t{3} << 19);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, SameOutputWithOneAndTwoWorkers,
    ::testing::Values(
        // 2000, 2005 and 2008 data files as they are; Northwind holds image and ntext
        // values (bulk-copy files), pubs text values.
        WorkersCase{"ahaoouba__sqldata__Data__northwnd.mdf", 0, ""},
        WorkersCase{"edwardyi__rentHouse__App_Data_NORTHWND.MDF", 0, ""},
        WorkersCase{"itsligo__sampledbs__pubs.mdf", 0, ""},
        WorkersCase{"itsligo__sampledbs__northwnd.mdf", 0, ""},
        // A backup, through its database image.
        WorkersCase{"mikhailtarrasov__SalesReport__Northwind.bak", 0, ""},
        // Many blocks: data pages repeated, data files of many rows, repeated pages kept.
        WorkersCase{"ahaoouba__sqldata__Data__northwnd.mdf", 5, "--disable-uid-check --max-lines 100000"},
        WorkersCase{"itsligo__sampledbs__northwnd.mdf", 5, "--disable-uid-check --max-lines 100000"},
        // ANSI scripts, the rows of many copies in data files of 2000 rows.
        WorkersCase{"itsligo__sampledbs__northwnd.mdf", 6, "--disable-uid-check --not-unicode"}));

}  // namespace
