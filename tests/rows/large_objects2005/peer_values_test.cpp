// Real 2008-and-later files: the large and max-type values of every table equal what an
// independent parser reads in them (images and varbinary(max) as bytes, text, ntext and
// the max string types as text).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/rows/large_objects2005/large_rows.h"

namespace {

using corpus_rows::Row;

// The peer's field in comparable form, for the types compared here ("" when not).
std::string PeerLarge(int xtype, const std::string& f) {
  if (f == "\\N") return "NULL";
  switch (xtype) {
    case 34: case 165: return "x:" + f;            // image, varbinary(max)
    case 35: case 99: case 167: case 231: return "s:" + f;   // text, ntext, varchar/nvarchar(max)
    default: return "";
  }
}

std::string Show(const Row& r) {
  std::string s;
  for (const std::string& v : r) {
    s += s.empty() ? "" : " | ";
    s += v.size() > 80 ? v.substr(0, 80) + "...(" + std::to_string(v.size()) + ")" : v;
  }
  return s;
}

class PeerLargeValues2005 : public testing::TestWithParam<const char*> {};

TEST_P(PeerLargeValues2005, EqualTheIndependentReading) {
  const std::string file = GetParam();
  const std::vector<corpus_rows::PeerTable> peer = corpus_rows::ReadPeer(file);
  ASSERT_FALSE(peer.empty()) << "peer dump not read";
  corpus_rows::Database db;
  ASSERT_TRUE(db.Open(corpus_rows::CorpusPath("files", file)));
  size_t compared = 0;
  for (const corpus_rows::PeerTable& pt : peer) {
    SCOPED_TRACE(pt.name);
    long damaged = -1;
    const corpus_rows::TableRows got = large_rows::ReadWithLarge(db, pt.name, {}, &damaged);
    // Our large columns that the peer shows in a comparable form, and where.
    std::vector<size_t> ours, theirs;
    for (size_t i = 0; i < got.columns.size(); ++i) {
      // A column the catalog could not place in the row is another matter (its rows
      // are reported damaged by the value location, never read from a made-up place).
      if (!got.placed[i]) continue;
      if (PeerLarge(got.xtypes[i], "x") != "") {
        for (size_t k = 0; k < pt.columns.size(); ++k)
          if (pt.columns[k] == got.columns[i]) {
            ours.push_back(i);
            theirs.push_back(k);
          }
      }
    }
    if (ours.empty()) continue;
    long unplaced = 0;
    for (size_t i = 0; i < got.columns.size(); ++i)
      if (!got.placed[i])
        for (const Row& r : got.rows) unplaced += r[i] != "NULL";
    EXPECT_EQ(damaged, unplaced);
    std::vector<Row> want, have;
    for (const auto& pr : pt.rows) {
      Row r;
      for (size_t j = 0; j < ours.size(); ++j)
        r.push_back(theirs[j] < pr.size() ? PeerLarge(got.xtypes[ours[j]], pr[theirs[j]]) : "?:short peer row");
      want.push_back(std::move(r));
    }
    for (const Row& gr : got.rows) {
      Row r;
      for (size_t i : ours) r.push_back(gr[i]);
      have.push_back(std::move(r));
    }
    EXPECT_EQ(have.size(), want.size());
    std::vector<Row> missing, extra;
    corpus_rows::CompareRows(want, have, missing, extra);
    for (const Row& r : missing) ADD_FAILURE() << "missing: " << Show(r);
    for (const Row& r : extra) ADD_FAILURE() << "read:    " << Show(r);
    compared += want.size() * ours.size();
  }
  RecordProperty("values", static_cast<int>(compared));
  EXPECT_GT(compared, 0u);
}

// The 2008-and-later files with rows that hold large or max-type values (the others
// have none: no such column, or only an empty sysdiagrams table, or, in Classifieds,
// a column the catalog cannot place).
const char* const kFiles[] = {
    "itsligo__sampledbs__northwnd.mdf",
    "itsligo__sampledbs__pubs.mdf",
    "mikebrind__SessionShoppingCart__App_Data_NORTHWND.MDF",
    "soosinyi92__webshopinholland__64d74e0__App_Data_ASPNETDB.MDF",
    "soosinyi92__webshopinholland__App_Data_ASPNETDB.MDF",
    "inat97__CSDLNC__QLSinhVien.mdf",
};

std::string FileName(const testing::TestParamInfo<const char*>& info) {
  std::string s = std::string(info.param).substr(0, 24) + "_" + std::to_string(info.index);
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Corpus, PeerLargeValues2005, testing::ValuesIn(kFiles), FileName);

}  // namespace
