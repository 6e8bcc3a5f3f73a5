// Real 2008-and-later files without an install script: the values of every row equal
// what an independent parser reads in them (compared by type: numbers as numbers,
// dates as dates, strings and bytes exactly).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/testkit/CorpusRows.h"

namespace {

using corpus_rows::Database;
using corpus_rows::Row;

std::string Show(const Row& r) {
  std::string s;
  for (const std::string& v : r) s += (s.empty() ? "" : " | ") + v;
  return s;
}

// Values of max-type columns that lie outside the row (not readable before large-object
// reading): damaged, never their pointer bytes.
long LargeOutside(const corpus_rows::TableRows& got) {
  long n = 0;
  for (size_t i = 0; i < got.columns.size(); ++i) {
    if (got.lengths[i] != -1 || !got.placed[i]) continue;
    for (const Row& r : got.rows)
      if (r[i].rfind("?:damaged -4", 0) == 0) ++n;
  }
  return n;
}

class PeerValues : public testing::TestWithParam<const char*> {};

TEST_P(PeerValues, RowsEqualTheIndependentReading) {
  const std::string file = GetParam();
  const std::vector<corpus_rows::PeerTable> peer = corpus_rows::ReadPeer(file);
  ASSERT_FALSE(peer.empty()) << "peer dump not read";
  Database db;
  ASSERT_TRUE(db.Open(corpus_rows::CorpusPath("files", file)));
  size_t compared_values = 0;
  for (const corpus_rows::PeerTable& pt : peer) {
    SCOPED_TRACE(pt.name);
    long damaged = -1;
    const corpus_rows::TableRows got = db.Read(pt.name, &damaged);
    if (pt.rows.empty() && got.columns.empty()) continue;
    ASSERT_FALSE(got.columns.empty()) << "table not in the catalog";
    // A column the catalog could not place in the row is reported damaged in every row
    // that stores it, never read from a made-up place; it is left out of the comparison.
    // So are the max types, whose values outside the row come with large-object reading.
    long unplaced = 0;
    for (size_t i = 0; i < got.columns.size(); ++i) {
      if (got.placed[i]) continue;
      for (const Row& r : got.rows) {
        EXPECT_TRUE(r[i] == "NULL" || r[i].rfind("?:damaged -2", 0) == 0) << got.columns[i] << " " << r[i];
        if (r[i] != "NULL") ++unplaced;
      }
    }
    EXPECT_EQ(damaged, unplaced + LargeOutside(got));
    // The columns both sides show in a form that can be compared.
    std::vector<size_t> ours, theirs;
    for (size_t i = 0; i < got.columns.size(); ++i) {
      if (!got.placed[i] || got.lengths[i] == -1) continue;
      auto it = std::find(pt.columns.begin(), pt.columns.end(), got.columns[i]);
      if (it == pt.columns.end()) continue;
      if (corpus_rows::PeerComparable(got.xtypes[i], 0, "0").empty()) continue;
      ours.push_back(i);
      theirs.push_back(static_cast<size_t>(it - pt.columns.begin()));
    }
    std::vector<Row> have, want;
    for (const Row& r : got.rows) {
      Row x;
      for (size_t i : ours) x.push_back(r[i]);
      have.push_back(std::move(x));
    }
    for (const auto& r : pt.rows) {
      Row x;
      for (size_t k = 0; k < theirs.size(); ++k)
        x.push_back(theirs[k] < r.size() ? corpus_rows::PeerComparable(got.xtypes[ours[k]], 0, r[theirs[k]]) : "?");
      want.push_back(std::move(x));
    }
    compared_values += want.size() * ours.size();
    std::sort(have.begin(), have.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(have.size(), want.size());
    std::vector<Row> missing, extra;
    std::set_difference(want.begin(), want.end(), have.begin(), have.end(), std::back_inserter(missing));
    std::set_difference(have.begin(), have.end(), want.begin(), want.end(), std::back_inserter(extra));
    for (size_t i = 0; i < std::min<size_t>(3, missing.size()); ++i) ADD_FAILURE() << "peer " << Show(missing[i]);
    for (size_t i = 0; i < std::min<size_t>(3, extra.size()); ++i) ADD_FAILURE() << "read " << Show(extra[i]);
  }
  EXPECT_GT(compared_values, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, PeerValues,
    testing::Values("Admin-573__HotelSystem__App_Data_Database.mdf", "Dirie__From-Database__Shafici.mdf",
                    "inat97__CSDLNC__QLSinhVien.mdf", "itsligo__sampledbs__Bookshop.mdf",
                    "itsligo__sampledbs__pubs.mdf",
                    "johndavedecano__tanghalangpasigenyo__App_Data_YnaresDatabase.mdf",
                    "mnmpradeep__Flea-Market__App_Data_Classifieds.mdf",
                    "soosinyi92__webshopinholland__64d74e0__App_Data_ASPNETDB.MDF",
                    "soosinyi92__webshopinholland__App_Data_ASPNETDB.MDF"),
    [](const testing::TestParamInfo<const char*>& info) { return "file" + std::to_string(info.index); });

}  // namespace
