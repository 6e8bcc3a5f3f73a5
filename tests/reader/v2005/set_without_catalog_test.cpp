// A set of 2005+ files read with the catalog left aside: the tables are made once, from
// the data pages of every file, and each row is read from the file that holds it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format/VersionDetect.h"
#include "reader/MDFParser2008.h"
#include "tests/reader/v2005/corpus_catalog.h"
#include "tests/testkit/LogCapture.h"
#include "tools/pagebuilder/PageBuilder.h"

namespace {

constexpr size_t kPage = 8192;

fixture::Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return fixture::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t U32(const fixture::Bytes& b, size_t at) {
  return b[at] | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t U16(const fixture::Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// One file of the set opened for the reader (descriptor closed with it).
struct OpenFile {
  explicit OpenFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY)) {
    if (fd >= 0) size = ::lseek(fd, 0, SEEK_END);
  }
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  int64_t size = 0;
};

// Every row of every table of `t` as "table|value bytes in hex|...".
std::vector<std::string> Rows(MDFParser_2005& reader, const SystemTables& t) {
  static const char* const kHex = "0123456789abcdef";
  std::vector<std::string> out;
  std::vector<uint8_t> page(kPage);
  for (const Sysobject& o : t.objects) {
    if (o.kind != OK_TABLE) continue;
    std::vector<const Syscolumn*> cols;
    for (const auto& c : t.columns)
      if (c.id == o.id) cols.push_back(&c);
    std::vector<RecInfo> rows;
    reader.GetTableRows(o.id, rows);
    for (const RecInfo& r : rows) {
      if (reader.ReadPageByNumber(r.page, page.data()) != PageRead::kRead) continue;
      std::string line = o.name + "|";
      for (const Syscolumn* c : cols) {
        const uint8_t* v = nullptr;
        uint32_t n = 0;
        if (reader.GetFDataPtr(*c, page.data(), page.data() + r.offset, static_cast<uint32_t>(r.length), v, n) != 0) {
          line += "<error>|";
          continue;
        }
        for (uint32_t k = 0; k < n; ++k) {
          line += kHex[v[k] >> 4];
          line += kHex[v[k] & 15];
        }
        line += "|";
      }
      out.push_back(line);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::unique_ptr<MDFParser_2005> NoFieldsReader(const OpenFile& f, int& version) {
  uint8_t header[8] = {};
  int32_t plus = 0;
  DetectPlusSize(f.fd, header, plus);
  version = VersionFromDatabaseVersion(ReadBootDatabaseVersion(f.fd, f.size, plus).value);
  std::unique_ptr<MDFParser_2005> reader;
  if (version == SV_2005) reader = std::make_unique<MDFParser_2005>();
  else if (version == SV_2008) reader = std::make_unique<MDFParser_2008>();
  else return reader;
  reader->plus_size = static_cast<uint16_t>(plus);
  reader->NoFields = true;
  reader->current_file_number = 1;
  reader->Init(f.fd, f.size, version);
  return reader;
}

}  // namespace

class SetWithoutCatalogTest : public testing::TestWithParam<const char*> {};

TEST_P(SetWithoutCatalogTest, TableWhosePagesLieInAFurtherFileComesBackOnce) {
  const char* const file = GetParam();
  const fixture::Bytes original = ReadAll(corpus2005::CorpusFile(file));
  ASSERT_GT(original.size(), 16 * kPage);

  // The rows the whole file gives with its catalog left aside.
  std::vector<std::string> whole;
  size_t whole_tables = 0;
  {
    fixture::TempFile copy(original);
    OpenFile f(copy.path());
    int version = 0;
    auto reader = NoFieldsReader(f, version);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->Prepare(nullptr, 0, 8), 0);
    SystemTables t;
    reader->AllocSystemTables(t);
    whole = Rows(*reader, t);
    whole_tables = t.objects.size();
  }
  ASSERT_FALSE(whole.empty());

  // The allocation unit with the most data pages moves to file 3 of the set (same page
  // numbers, the headers naming file 3), the next one in part, so that its rows lie in
  // both files; a stale copy of a page of another unit, naming file 4, lies there too
  // and must stay out.
  std::map<uint64_t, std::vector<size_t>> units;
  for (size_t p = 0; (p + 1) * kPage <= original.size(); ++p) {
    const size_t base = p * kPage;
    const uint16_t index = U16(original, base + 6);
    if (original[base + 1] == 1 && (index == 256 || (index == 0 && U32(original, base + 24) > 100)) &&
        U16(original, base + 22) > 0)
      units[(uint64_t{index} << 32) | U32(original, base + 24)].push_back(p);
  }
  ASSERT_GE(units.size(), 3u);
  std::vector<const std::vector<size_t>*> by_size;
  for (const auto& [key, pages] : units) by_size.push_back(&pages);
  std::stable_sort(by_size.begin(), by_size.end(), [](auto* a, auto* b) { return a->size() > b->size(); });
  std::vector<size_t> moved = *by_size[0];
  for (size_t k = 0; k < by_size[1]->size(); k += 2) moved.push_back((*by_size[1])[k]);
  const size_t stale_from = by_size[2]->front();

  fixture::Bytes primary = original;
  fixture::Bytes secondary(original.size(), 0);
  for (size_t p : moved) {
    std::copy_n(original.begin() + static_cast<std::ptrdiff_t>(p * kPage), kPage,
                secondary.begin() + static_cast<std::ptrdiff_t>(p * kPage));
    secondary[p * kPage + 36] = 3;
    secondary[p * kPage + 37] = 0;
    std::fill_n(primary.begin() + static_cast<std::ptrdiff_t>(p * kPage), kPage, 0);
  }
  // The stale copy in a page no moved page uses.
  size_t stale_at = 0;
  for (size_t p = 16; p * kPage < secondary.size() && stale_at == 0; ++p)
    if (secondary[p * kPage + 1] == 0 && std::find(moved.begin(), moved.end(), p) == moved.end())
      stale_at = p;
  ASSERT_NE(stale_at, 0u);
  std::copy_n(original.begin() + static_cast<std::ptrdiff_t>(stale_from * kPage), kPage,
              secondary.begin() + static_cast<std::ptrdiff_t>(stale_at * kPage));
  secondary[stale_at * kPage + 36] = 4;
  fixture::TempFile first(primary), second(secondary);

  fixture::LogCapture log;
  OpenFile f1(first.path());
  int version = 0;
  auto reader = NoFieldsReader(f1, version);
  ASSERT_TRUE(reader);
  reader->file_paths = {{3, second.path()}};
  ASSERT_EQ(reader->Prepare(nullptr, 0, 8), 0);
  SystemTables t;
  reader->AllocSystemTables(t);
  // Every table is there before any row is read: the schema is written from this.
  EXPECT_EQ(t.objects.size(), whole_tables);
  std::vector<std::string> rows = Rows(*reader, t);
  EXPECT_TRUE(log.Has("Data pages of file 3 read for the guessed tables: " + std::to_string(moved.size()) +
                      " (1 naming another place"));
  const size_t in_primary = rows.size();

  // The further file, read as the run reads it: the same tables, the rows of the moved pages.
  OpenFile f2(second.path());
  reader->current_file_number = 3;
  reader->Init(f2.fd, f2.size, version);
  ASSERT_EQ(reader->Prepare(nullptr, 0, 2), 0);
  SystemTables t2;
  reader->AllocSystemTables(t2);
  ASSERT_EQ(t2.objects.size(), t.objects.size());
  for (size_t k = 0; k < t.objects.size(); ++k) {
    EXPECT_EQ(t2.objects[k].id, t.objects[k].id);
    EXPECT_EQ(t2.objects[k].name, t.objects[k].name);
  }
  EXPECT_EQ(t2.columns.size(), t.columns.size());
  const std::vector<std::string> further = Rows(*reader, t2);
  EXPECT_FALSE(further.empty());
  rows.insert(rows.end(), further.begin(), further.end());
  std::sort(rows.begin(), rows.end());
  // Every row once: none lost with its pages' move, none read twice, none from the
  // stale copy.
  std::vector<std::string> lost, extra;
  std::set_difference(whole.begin(), whole.end(), rows.begin(), rows.end(), std::back_inserter(lost));
  std::set_difference(rows.begin(), rows.end(), whole.begin(), whole.end(), std::back_inserter(extra));
  EXPECT_EQ(rows.size(), whole.size());
  EXPECT_TRUE(lost.empty()) << lost.size() << " rows lost, the first: " << lost.front().substr(0, 200);
  EXPECT_TRUE(extra.empty()) << extra.size() << " rows read twice or from the stale copy, the first: "
                             << extra.front().substr(0, 200);
  std::printf("[ figures  ] %s as a set: %zu rows from the primary file, %zu from file 3 (%zu pages moved)\n", file,
              in_primary, further.size(), moved.size());
}

// A 2008 file (every table on one page) and a 2005 file upgraded from 2000 (tables of
// several pages).
INSTANTIATE_TEST_SUITE_P(Corpus, SetWithoutCatalogTest,
                         testing::Values("itsligo__sampledbs__pubs.mdf", "edwardyi__rentHouse__App_Data_NORTHWND.MDF"),
                         [](const testing::TestParamInfo<const char*>& info) { return "file" + std::to_string(info.index); });
