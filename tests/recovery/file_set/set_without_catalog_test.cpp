// A whole run with the catalog left aside over a set of 2005+ files: the tables are made
// from the data pages of every file, and the rows of pages that lie only in a further
// file (found beside the primary file by the name its file list gives) come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "format/PageFormat.h"
#include "tests/testkit/RecoveredOutput.h"
#include "tests/testkit/ScopedSettings.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kPage = 8192;
using Bytes = std::vector<uint8_t>;

// A page written with a checksum gets the one of its changed bytes, as the server would
// have written it.
void Reseal(uint8_t* page) {
  if ((PageHeader(page).flag_bits() & 0x0200) == 0) return;
  const uint32_t sum = PageChecksum(page);
  for (int k = 0; k < 4; ++k) page[60 + k] = static_cast<uint8_t>(sum >> (8 * k));
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Every row of the output as "table|column=value|...", sorted.
std::vector<std::string> Rows(const lvtruth::RecoveredOutput& out) {
  std::vector<std::string> rows;
  for (const auto& [table, list] : out.rows)
    for (const lvtruth::OutputRow& r : list) {
      std::string line = table;
      for (const auto& [column, value] : r.values) line += "|" + column + "=" + value;
      rows.push_back(line);
    }
  std::sort(rows.begin(), rows.end());
  return rows;
}

lvtruth::RecoveredOutput RecoverWithoutCatalog(const fs::path& file) {
  fixture::ScopedSettings settings("\"NoFields\"=\"1\"");
  return lvtruth::RecoverAndRead(file.string());
}

// A folder of its own under the temporary folder, removed with the object.
struct Folder {
  explicit Folder(const std::string& name)
      : path(fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

}  // namespace

class SetWithoutCatalogRun : public testing::TestWithParam<const char*> {};

TEST_P(SetWithoutCatalogRun, RowsOfTheFurtherFileComeBack) {
  const Bytes original = ReadAll(std::string(TLX_CORPUS_DIR) + "/files/" + GetParam());
  ASSERT_GT(original.size(), 16 * kPage);
  Folder whole_folder("tlx_set_whole"), set_folder("tlx_set_parts");

  // The rows of the whole file, one file alone.
  WriteAll(whole_folder.path / "db.mdf", original);
  const lvtruth::RecoveredOutput whole = RecoverWithoutCatalog(whole_folder.path / "db.mdf");
  ASSERT_EQ(whole.result, 0);
  const std::vector<std::string> whole_rows = Rows(whole);
  ASSERT_FALSE(whole_rows.empty());

  // The set: the log file's entry of the file list becomes a data file, "db_2.ndf", and
  // the pages of the allocation unit with the most data pages move there (same page
  // numbers, their headers naming file 2).
  Bytes primary = original;
  bool listed = false;
  for (size_t p = 0; (p + 1) * kPage <= primary.size() && !listed; ++p) {
    const PageHeader h(primary.data() + p * kPage);
    if (h.type() != 1 || h.min_len() != 786 || (h.flag_byte() & 0x02) == 0) continue;
    for (uint16_t s = 0; s < h.slot_count(); ++s) {
      const size_t off = U16(primary, p * kPage + kPage - 2 * (s + 1u));
      if (off < 96 || off + 786 > kPage) continue;
      const size_t r = p * kPage + off;
      if (U16(primary, r + 8) != 2) continue;
      primary[r + 4] &= static_cast<uint8_t>(~0x40);   // no longer the log
      const std::string name = "D:\\data\\db_2.ndf";
      for (size_t k = 0; k < 260; ++k) {
        const char ch = k < name.size() ? name[k] : ' ';
        primary[r + 266 + 2 * k] = static_cast<uint8_t>(ch);
        primary[r + 266 + 2 * k + 1] = 0;
      }
      listed = true;
    }
    if (listed) Reseal(primary.data() + p * kPage);
  }
  ASSERT_TRUE(listed) << "no entry of file 2 in the file list";
  std::map<uint64_t, std::vector<size_t>> units;
  for (size_t p = 1; (p + 1) * kPage <= original.size(); ++p) {
    const PageHeader h(original.data() + p * kPage);
    const uint16_t index = h.index_id();
    if (h.type() == 1 && (index == 256 || (index == 0 && h.object_id() > 100)) && h.slot_count() > 0)
      units[(uint64_t{index} << 32) | static_cast<uint32_t>(h.object_id())].push_back(p);
  }
  ASSERT_FALSE(units.empty());
  const std::vector<size_t>* moved = &units.begin()->second;
  for (const auto& [key, pages] : units)
    if (pages.size() > moved->size()) moved = &pages;
  Bytes secondary(original.size(), 0);
  // Its header page names file 2 as well.
  std::copy_n(original.begin(), kPage, secondary.begin());
  secondary[36] = 2;
  secondary[37] = 0;
  Reseal(secondary.data());
  for (size_t p : *moved) {
    std::copy_n(original.begin() + static_cast<std::ptrdiff_t>(p * kPage), kPage,
                secondary.begin() + static_cast<std::ptrdiff_t>(p * kPage));
    uint8_t* page = secondary.data() + p * kPage;
    page[36] = 2;
    page[37] = 0;
    Reseal(page);
    std::fill_n(primary.begin() + static_cast<std::ptrdiff_t>(p * kPage), kPage, 0);
  }
  WriteAll(set_folder.path / "db.mdf", primary);

  // Without the further file beside it, its rows are missing.
  const std::vector<std::string> alone = Rows(RecoverWithoutCatalog(set_folder.path / "db.mdf"));
  ASSERT_LT(alone.size(), whole_rows.size());

  WriteAll(set_folder.path / "db_2.ndf", secondary);
  const lvtruth::RecoveredOutput set = RecoverWithoutCatalog(set_folder.path / "db.mdf");
  EXPECT_EQ(set.result, 0);
  const std::vector<std::string> rows = Rows(set);
  std::vector<std::string> lost, extra;
  std::set_difference(whole_rows.begin(), whole_rows.end(), rows.begin(), rows.end(), std::back_inserter(lost));
  std::set_difference(rows.begin(), rows.end(), whole_rows.begin(), whole_rows.end(), std::back_inserter(extra));
  EXPECT_EQ(rows.size(), whole_rows.size());
  EXPECT_TRUE(lost.empty()) << lost.size() << " rows lost, the first: " << lost.front().substr(0, 200);
  EXPECT_TRUE(extra.empty()) << extra.size() << " rows read twice or made up, the first: " << extra.front().substr(0, 200);
  std::printf("[ figures  ] %s as a set: %zu rows, %zu of them from %zu pages of db_2.ndf\n", GetParam(), rows.size(),
              whole_rows.size() - alone.size(), moved->size());
}

// 2005 (upgraded from 2000, tables of several pages) and 2008.
INSTANTIATE_TEST_SUITE_P(Corpus, SetWithoutCatalogRun,
                         testing::Values("edwardyi__rentHouse__App_Data_NORTHWND.MDF", "itsligo__sampledbs__pubs.mdf"),
                         [](const testing::TestParamInfo<const char*>& info) { return "file" + std::to_string(info.index); });
