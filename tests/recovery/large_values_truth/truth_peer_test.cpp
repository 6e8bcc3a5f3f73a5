// The reading of the install scripts that the whole-run tests hold the output against,
// checked on its own: for the 2008 copies, the large values an independent parser read
// in the files equal the values read from the scripts, row by row.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/testkit/PeerDump.h"
#include "tests/testkit/ScriptValues.h"
#include "tests/testkit/TruthRows.h"

namespace {

struct PeerCase {
  const char* file;
  const char* script;
  const char* table;
  const char* key;
  // Names are matched exactly against both the script's values and the dump's columns, so they are
  // written in lower case.
  std::vector<const char*> columns;
  size_t rows;   // rows of the table the script inserts
};

std::string Corpus(const std::string& kind, const std::string& name) {
  return std::string(TLX_CORPUS_DIR) + "/" + kind + "/" + name;
}

// The dump's field in comparable form: bytes as lowercase hex, strings raw.
std::string PeerValue(const std::string& type, const std::string& field) {
  // Tested before the type, so that a null image does not turn into bytes and a null number is not
  // parsed.
  if (field == "\\N") return "NULL";
  // Drops a length: varbinary(50) becomes varbinary. Without a bracket, find gives npos and substr
  // keeps the whole name.
  const std::string base = type.substr(0, type.find('('));
  if (base == "image" || base == "varbinary" || base == "binary") return "x:" + field;
  if (base == "int" || base == "smallint" || base == "tinyint" || base == "bigint")
    return scriptvalues::NumberKey(field);
  // Dates and money would also end up here as strings, while script literals of those types read
  // as d: and n:. A case that compares such a column needs a branch of its own first.
  return "s:" + field;
}

const std::map<std::string, std::vector<truthrows::TruthInsert>>& Truth(const std::string& script) {
  // Parsed once per script in a process. Map nodes do not move, so references handed out stay
  // valid when another script is added.
  static std::map<std::string, std::map<std::string, std::vector<truthrows::TruthInsert>>> cache;
  auto it = cache.find(script);
  if (it == cache.end()) it = cache.emplace(script, truthrows::ReadTruthInserts(Corpus("truth", script))).first;
  return it->second;
}

const std::vector<peerdump::PeerTable>& Peer(const std::string& file) {
  static std::map<std::string, std::vector<peerdump::PeerTable>> cache;
  auto it = cache.find(file);
  if (it == cache.end())
    it = cache.emplace(file, peerdump::ReadPeer(std::string(TLX_CORPUS_DIR) + "/peer", file)).first;
  return it->second;
}

class TruthAgainstPeer : public testing::TestWithParam<PeerCase> {};

// Both sides are brought to the same comparable form, joined on the key column and compared value
// by value from the script's side; the row counts cover what such a one-way walk would miss.
TEST_P(TruthAgainstPeer, LargeValuesAgree) {
  const PeerCase& c = GetParam();
  const auto& truth = Truth(c.script);
  auto tr = truth.find(c.table);
  ASSERT_NE(tr, truth.end()) << "table not in the install script";
  EXPECT_EQ(tr->second.size(), c.rows);

  const std::vector<peerdump::PeerTable>& peer = Peer(c.file);
  const peerdump::PeerTable* pt = nullptr;
  for (const auto& t : peer)
    if (t.name == c.table) pt = &t;
  ASSERT_NE(pt, nullptr) << "table not in the peer dump";
  // Gives the column's index, or the number of columns when it is absent, so each result has to be
  // checked against that size before it is used as an index.
  auto position = [&](const std::string& column) {
    for (size_t k = 0; k < pt->columns.size(); ++k)
      if (pt->columns[k] == column) return k;
    return pt->columns.size();
  };
  const size_t key_at = position(c.key);
  ASSERT_LT(key_at, pt->columns.size());
  // Points into the rows of Peer's static cache, which outlives the test.
  std::map<std::string, const std::vector<std::string>*> by_key;
  for (const auto& r : pt->rows) {
    // Guarantees that an index below the column count is also valid in each row.
    ASSERT_EQ(r.size(), pt->columns.size());
    by_key[PeerValue(pt->types[key_at], r[key_at])] = &r;
  }
  // A repeated key overwrites the earlier entry, so nine dump rows with one key twice leave eight
  // entries and fail here, as does a row the script does not have.
  EXPECT_EQ(by_key.size(), tr->second.size());

  size_t compared = 0;
  for (const auto& ins : tr->second) {
    const std::string key = ins.values.at(c.key);
    SCOPED_TRACE(key);
    auto p = by_key.find(key);
    if (p == by_key.end()) {
      ADD_FAILURE() << "row not in the peer dump";
      continue;
    }
    for (const char* column : c.columns) {
      const size_t at = position(column);
      ASSERT_LT(at, pt->columns.size()) << column;
      auto v = ins.values.find(column);
      // A column the script's row lacks is a failure, not a NULL.
      ASSERT_NE(v, ins.values.end()) << column;
      EXPECT_EQ(v->second, PeerValue(pt->types[at], (*p->second)[at])) << column;
      ++compared;
    }
  }
  // Shows that nothing was skipped: eight categories with two columns make 16 comparisons, nine
  // employees 18.
  EXPECT_EQ(compared, tr->second.size() * c.columns.size());
}

const char* const kNorthwindScript = "itsligo__sampledbs__Northwind_Script.sql";
const char* const kPubsScript = "itsligo__sampledbs__instpubs.sql";

INSTANTIATE_TEST_SUITE_P(
    Corpus, TruthAgainstPeer,
    testing::Values(
        PeerCase{"itsligo__sampledbs__northwnd.mdf", kNorthwindScript, "categories", "categoryid",
                 {"description", "picture"}, 8},
        PeerCase{"itsligo__sampledbs__northwnd.mdf", kNorthwindScript, "employees", "employeeid", {"photo", "notes"}, 9},
        PeerCase{"mikebrind__SessionShoppingCart__App_Data_NORTHWND.MDF", kNorthwindScript, "categories",
                 "categoryid", {"description", "picture"}, 8},
        PeerCase{"mikebrind__SessionShoppingCart__App_Data_NORTHWND.MDF", kNorthwindScript, "employees",
                 "employeeid", {"photo", "notes"}, 9},
        PeerCase{"itsligo__sampledbs__pubs.mdf", kPubsScript, "pub_info", "pub_id", {"logo", "pr_info"}, 8}),
    [](const testing::TestParamInfo<PeerCase>& info) {
      // The index keeps names unique, since categories and employees are each listed for two
      // files.
      return std::string(info.param.table) + "_" + std::to_string(info.index);
    });

}  // namespace
