// Damaged copies of a real backup, made here from the corpus file: each still yields every
// page that survives the damage, each at its own place, and the rows on those pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "backup/tlx_backup_recovery.h"
#include "tests/backup/BackupFixtures.h"
#include "tests/testkit/RecoveredOutput.h"

using backupfix::Bytes;
using lvtruth::KeptRecovery;
using lvtruth::RecoveredOutput;

namespace {

constexpr size_t kPage = 8192;
const char* const kNorthwind = "2692667768__fifth__Northwind.bak";
// Cut at 60%, the Northwind backups keep no page of their user tables' rows; the pubs
// backup keeps some.
const char* const kPubs = "UGR95__Base-de-datos__pubs.bak";

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

size_t Find(const Bytes& b, const char* tag, size_t from = 0) {
  for (size_t i = from; i + 4 <= b.size(); i += 512)
    if (std::memcmp(b.data() + i, tag, 4) == 0) return i;
  return SIZE_MAX;
}

// A damaged copy and where each byte of the original went (SIZE_MAX: lost).
struct Damage {
  const char* name;
  const char* source;
  size_t min_rows;   // rows that survive, at least
  std::function<Bytes(const Bytes&)> make;
  std::function<size_t(const Bytes&, size_t)> where;
};

Bytes Junk(size_t n) {
  Bytes j(n);
  uint32_t x = 12345;
  for (uint8_t& c : j) c = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
  return j;
}

const size_t kGarbledSlot = 20;

std::vector<Damage> Damages() {
  return {
      {"TruncatedAt60Percent", kPubs, 20, [](const Bytes& b) { return Bytes(b.begin(), b.begin() + b.size() * 6 / 10); },
       [](const Bytes& b, size_t off) { return off < b.size() * 6 / 10 ? off : SIZE_MAX; }},
      {"DataBlockAndNext64KiBZeroed", kNorthwind, 3000,
       [](const Bytes& b) {
         Bytes d = b;
         const size_t msda = Find(b, "MSDA");
         std::fill(d.begin() + msda, d.begin() + msda + 60 + 65536, 0);
         return d;
       },
       [](const Bytes& b, size_t off) {
         const size_t msda = Find(b, "MSDA");
         return off >= msda && off < msda + 60 + 65536 ? SIZE_MAX : off;
       }},
      {"JunkBeforeDataBlock", kNorthwind, 3000,
       [](const Bytes& b) {
         const size_t msda = Find(b, "MSDA");
         Bytes d(b.begin(), b.begin() + msda);
         const Bytes j = Junk(1000);
         d.insert(d.end(), j.begin(), j.end());
         d.insert(d.end(), b.begin() + msda, b.end());
         return d;
       },
       [](const Bytes& b, size_t off) { return off < Find(b, "MSDA") ? off : off + 1000; }},
      {"First10KiBCut", kNorthwind, 3000, [](const Bytes& b) { return Bytes(b.begin() + 10240, b.end()); },
       [](const Bytes&, size_t off) { return off >= 10240 ? off - 10240 : SIZE_MAX; }},
      {"OnePageHeaderGarbled", kNorthwind, 3000,
       [](const Bytes& b) {
         Bytes d = b;
         const size_t page = backupfix::DataStreams(b).at(0).first_page + kGarbledSlot * kPage;
         const Bytes j = Junk(96);
         for (size_t i = 0; i < 96; ++i) d[page + i] ^= j[i] | 1;
         return d;
       },
       [](const Bytes&, size_t off) { return off; }},
  };
}

// The pages that survive the damage at the place they must have: a page whose header
// (as the damaged copy holds it) names its own place in its extent at that place, any
// other page that is not all zero at the place its extent implies, when a sound page of
// its extent survives.
std::map<uint32_t, Bytes> Surviving(const Bytes& original, const Bytes& damaged, const Damage& d) {
  std::map<uint32_t, Bytes> out;
  for (const backupfix::DataStream& s : backupfix::DataStreams(original)) {
    for (uint64_t g = 0; g < s.pages; g += 8) {
      const uint64_t n = std::min<uint64_t>(8, s.pages - g);
      int64_t extent = -1;
      std::vector<std::pair<uint64_t, const uint8_t*>> alive;   // slot, damaged bytes
      for (uint64_t k = 0; k < n; ++k) {
        const size_t off = s.first_page + (g + k) * kPage;
        const size_t first = d.where(original, off), last = d.where(original, off + kPage - 1);
        if (first == SIZE_MAX || last != first + kPage - 1 || last >= damaged.size()) continue;
        const uint8_t* p = damaged.data() + first;
        alive.push_back({k, p});
        if (p[0] == 1 && U32(p + 32) % 8 == k && U16(p + 36) == 1) extent = U32(p + 32) / 8;
      }
      if (extent < 0) continue;
      for (const auto& [k, p] : alive) {
        const bool own = p[0] == 1 && U32(p + 32) % 8 == k && U16(p + 36) == 1;
        if (!own && std::all_of(p, p + kPage, [](uint8_t c) { return c == 0; })) continue;
        out[own ? U32(p + 32) : static_cast<uint32_t>(extent * 8 + k)] = Bytes(p, p + kPage);
      }
    }
  }
  return out;
}

using Rows = std::map<std::string, std::multiset<std::string>>;
void AddRows(const std::string& folder, Rows& rows) {
  RecoveredOutput out;
  lvtruth::ReadOutputFolder(folder, out);
  for (const auto& [table, list] : out.rows)
    for (const auto& r : list) {
      std::string line;
      for (const auto& [column, value] : r.values) line += column + "=" + value + "\x1f";
      rows[table].insert(line);
    }
}
size_t Count(const Rows& rows) {
  size_t n = 0;
  for (const auto& [t, r] : rows) n += r.size();
  return n;
}

class DamagedBackup : public ::testing::TestWithParam<size_t> {};

}  // namespace

TEST_P(DamagedBackup, EverySurvivingPageAtItsOwnPlaceAndItsRows) {
  const Damage d = Damages()[GetParam()];
  const Bytes original = backupfix::ReadFile(backupfix::Corpus(d.source));
  ASSERT_FALSE(original.empty());
  const Bytes damaged = d.make(original);
  const std::string path = backupfix::ScratchPath(std::string(d.name) + ".bak");
  backupfix::WriteFile(path, damaged);
  struct Removed {
    std::string p;
    ~Removed() { std::remove(p.c_str()); }
  } removed{path};   // also when an assertion ends the test early
  const std::map<uint32_t, Bytes> want = Surviving(original, damaged, d);
  ASSERT_GT(want.size(), 100u);

  // The image the reader builds holds exactly the surviving pages, each at its place.
  {
    tlx_backup_recovery reader(path);
    ASSERT_GT(reader.search_dblk(true, nullptr).blocks, 0);
    FileMap map;
    ASSERT_TRUE(reader.first(map));
    ASSERT_EQ(map.size(), 1u);
    const std::map<uint32_t, Bytes> have = backupfix::ImagePages(map.begin()->second);
    size_t misplaced = 0, missing = 0;
    for (const auto& [page, bytes] : want) {
      auto it = have.find(page);
      if (it == have.end()) ++missing;
      else if (it->second != bytes) ++misplaced;
    }
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(misplaced, 0u);
    EXPECT_EQ(have.size(), want.size());
    std::remove(map.begin()->second.c_str());
    FileMap again;
    EXPECT_FALSE(reader.next(again));   // one database, never a second one
  }

  // A whole recovery of the damaged copy gives the rows of the image of the surviving
  // pages, in one database folder and never through a forced version.
  Rows got, expected;
  {
    KeptRecovery run(path);
    for (const std::string& sub : run.subfolders) EXPECT_EQ(sub.rfind("SQL_", 0), std::string::npos) << sub;
    ASSERT_EQ(run.databases.size(), 1u);
    EXPECT_EQ(run.result, 0);
    AddRows(run.databases[0], got);
  }
  const std::string image = backupfix::ScratchPath(std::string(d.name) + ".mdf");
  {
    std::map<backupfix::PageKey, backupfix::ExpectedPage> pages;
    for (const auto& [page, bytes] : want) pages[{1, page}] = backupfix::ExpectedPage{0, bytes};
    backupfix::WriteImage(image, pages, 1);
    KeptRecovery run(image);
    AddRows(run.folder, expected);
    for (const std::string& sub : run.subfolders) AddRows(run.folder + "/" + sub, expected);
  }
  std::remove(image.c_str());
  std::remove(path.c_str());
  EXPECT_GE(Count(got), d.min_rows);
  EXPECT_EQ(Count(got), Count(expected));
  EXPECT_TRUE(got == expected);
}

INSTANTIATE_TEST_SUITE_P(Copies, DamagedBackup, ::testing::Range<size_t>(0, 5),
                         [](const ::testing::TestParamInfo<size_t>& i) { return std::string(Damages()[i.param].name); });
