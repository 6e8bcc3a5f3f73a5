// Values rendered from the bytes of real database files, compared with what is known to
// be in them: the script that filled the database, or what an independent parser read.
// Records are found by their own key bytes on data pages; the value bytes are then taken
// at their fixed offsets in the record and rendered.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

#include "ValueTestUtil.h"

using namespace vtest;
using namespace vtext;

namespace {

const std::string kCorpus = TLX_CORPUS_DIR;
constexpr size_t kPage = 8192;

Bytes ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  EXPECT_TRUE(f.good()) << path;
  Bytes b(static_cast<size_t>(std::max<std::streamoff>(0, f.tellg())));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return b;
}

// A database file with torn-page bits put back: pages written with torn-page detection
// (flag 0x0100 in the header word at offset 4) carry a marker in the low two bits of the
// last byte of sectors 1 to 15; the original bits are kept two per sector in the 32-bit
// word at header offset 60.
Bytes ReadDatabase(const std::string& name) {
  Bytes b = ReadAll(kCorpus + "/files/" + name);
  for (size_t page = 0; page + kPage <= b.size(); page += kPage) {
    if ((b[page + 5] & 0x01) == 0) continue;
    const uint32_t torn = b[page + 60] | (b[page + 61] << 8) | (b[page + 62] << 16) | (uint32_t(b[page + 63]) << 24);
    for (int sector = 1; sector < 16; ++sector) {
      uint8_t& last = b[page + 512 * sector + 511];
      last = static_cast<uint8_t>((last & ~3u) | ((torn >> (2 * sector)) & 3u));
    }
  }
  return b;
}

// Offsets of the live records on data pages that carry `anchor` at `anchor_at`.
std::vector<size_t> FindRecords(const Bytes& file, const Bytes& anchor, size_t anchor_at) {
  std::vector<size_t> found;
  const uint8_t* base = file.data();
  const uint8_t* p = base;
  const uint8_t* end = base + file.size();
  while (p < end) {
    const uint8_t* hit = std::search(p, end, anchor.begin(), anchor.end());
    if (hit == end) break;
    const size_t pos = static_cast<size_t>(hit - base);
    p = base + pos + 1;
    if (pos < anchor_at) continue;
    const size_t rec = pos - anchor_at;
    const size_t page = rec / kPage * kPage;
    if (rec < page + 96 || page + 1 >= file.size()) continue;  // inside the page header
    if (file[page + 1] != 1) continue;                             // not a data page
    if ((file[rec] & 0x0E) != 0) continue;                         // not a primary record
    found.push_back(rec);
  }
  return found;
}

// Live records on data pages whose fixed part ends at `fixed_end` (record header bytes
// 2-3), keyed by the first `key_len` bytes after the record header.
using RecordIndex = std::multimap<Bytes, size_t>;
RecordIndex RecordsByKey(const Bytes& file, uint16_t fixed_end, size_t key_len) {
  RecordIndex index;
  for (size_t rec : FindRecords(file, LE(fixed_end, 2), 2))
    if (rec + 4 + key_len <= file.size())
      index.emplace(Bytes(file.begin() + rec + 4, file.begin() + rec + 4 + key_len), rec);
  return index;
}

std::vector<size_t> Lookup(const RecordIndex& index, const Bytes& key) {
  std::vector<size_t> out;
  auto [b, e] = index.equal_range(key);
  for (auto it = b; it != e; ++it) out.push_back(it->second);
  return out;
}

std::string Render(const ValueType& t, const Bytes& file, size_t off, size_t n) {
  std::string s;
  EXPECT_EQ(AppendLiteral(s, t, file.data() + off, n), VR_SOUND);
  std::u16string w;
  EXPECT_EQ(AppendLiteral(w, t, file.data() + off, n), VR_SOUND);
  EXPECT_EQ(w, Widen(s));
  return s;
}

// "'dd/mm/yyyy hh:mm:ss.mmm'" as "yyyy-mm-dd hh:mm:ss.mmm".
std::string IsoOfDatetimeLiteral(const std::string& s) {
  if (s.size() != 25) return "bad:" + s;
  return s.substr(7, 4) + "-" + s.substr(4, 2) + "-" + s.substr(1, 2) + s.substr(11, 13);
}

// Money text with its trailing fraction zeros removed ("32.3800" -> "32.38", "18.0000" -> "18").
std::string TrimMoney(std::string s) {
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> Split(const std::string& line, const std::string& sep) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t k = line.find(sep, at);
    out.push_back(line.substr(at, k == std::string::npos ? std::string::npos : k - at));
    if (k == std::string::npos) break;
    at = k + sep.size();
  }
  return out;
}

// Rows of one table from the independent parser's dump.
std::vector<std::vector<std::string>> PeerRows(const std::string& dump, const std::string& table) {
  std::vector<std::vector<std::string>> rows;
  const std::string cmd = "gzip -dc '" + kCorpus + "/peer/" + dump + ".tsv.gz'";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return rows;
  std::string all;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
  pclose(p);
  std::istringstream in(all);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("== TABLE\t", 0) == 0) {
      inside = line.substr(9) == table;
    } else if (line.rfind("==", 0) == 0) {
      continue;
    } else if (inside) {
      rows.push_back(Split(line, "\t"));
    }
  }
  return rows;
}

// INSERT lines of one table from a UTF-16 install script, narrowed (these tables' key
// and number fields are ASCII).
std::vector<std::string> ScriptInserts(const std::string& script, const std::string& table) {
  const Bytes b = ReadAll(kCorpus + "/truth/" + script);
  std::string text;
  for (size_t i = 2; i + 1 < b.size(); i += 2) {
    const unsigned c = b[i] | (b[i + 1] << 8);
    text.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  std::vector<std::string> lines;
  const std::string head = "INSERT [dbo].[" + table + "] ";
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(head, 0) == 0) lines.push_back(line.substr(line.find("VALUES (") + 8));
  }
  return lines;
}

// "CAST(0x000089B000000000 AS DateTime)" (days, then ticks) as yyyy-mm-dd hh:mm:ss.mmm,
// with the calendar of the standard library.
std::string IsoOfScriptDatetime(const std::string& v) {
  if (v.rfind("CAST(0x", 0) != 0 || v.size() < 23) return "bad:" + v;
  const int32_t days = static_cast<int32_t>(std::stoul(v.substr(7, 8), nullptr, 16));
  const uint32_t ticks = static_cast<uint32_t>(std::stoul(v.substr(15, 8), nullptr, 16));
  using namespace std::chrono;
  const year_month_day ymd{sys_days{year{1900} / January / 1} + std::chrono::days{days}};
  const uint64_t ms = (ticks * 10ull + 1) / 3;  // exact thirds of a tick: .000, .003, .007
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u.%03u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<unsigned>(ms / 3600000), static_cast<unsigned>(ms / 60000 % 60),
                static_cast<unsigned>(ms / 1000 % 60), static_cast<unsigned>(ms % 1000));
  return buf;
}

// Fixed part of a Northwind Orders record (after the 4-byte record header): OrderID,
// CustomerID nchar(5), EmployeeID, OrderDate, RequiredDate, ShippedDate, ShipVia, Freight.
struct OrdersLayout {
  static constexpr size_t kOrderDate = 4 + 4 + 10 + 4;
  static constexpr size_t kFreight = kOrderDate + 24 + 4;
};

struct Tally {
  int compared = 0;
  int skipped = 0;
};

// Orders of a Northwind file against the independent parser's rows.
Tally CheckOrdersAgainstPeer(const std::string& file_name) {
  Tally tally;
  const Bytes file = ReadDatabase(file_name);
  const auto rows = PeerRows(file_name, "dbo.Orders");
  EXPECT_EQ(rows.size(), 830u);
  const RecordIndex index = RecordsByKey(file, 58, 14);
  for (const auto& row : rows) {
    if (row.size() < 8) {
      ADD_FAILURE() << "short peer row";
      continue;
    }
    SCOPED_TRACE(row[0]);
    std::u16string customer(row[1].begin(), row[1].end());
    const Bytes anchor = Cat({LE(std::stoul(row[0]), 4), Utf16(customer)});
    const auto recs = Lookup(index, anchor);
    if (recs.size() != 1) {
      ADD_FAILURE() << "records found: " << recs.size();
      continue;
    }
    const size_t rec = recs[0];
    for (int k = 0; k < 3; ++k) {
      const std::string& want = row[3 + k];
      const size_t off = rec + OrdersLayout::kOrderDate + 8 * k;
      if (want == "\\N") {
        ++tally.skipped;
        continue;
      }
      EXPECT_EQ(IsoOfDatetimeLiteral(Render(Type(XT_DATETIME, 8, 0, 0, FLAVOR_2005), file, off, 8)), want);
      ++tally.compared;
    }
    const size_t off = rec + OrdersLayout::kFreight;
    if (row[7] != "\\N") {
      EXPECT_EQ(Render(Type(XT_MONEY, 8, 19, 4, FLAVOR_2005), file, off, 8), TrimMoney(row[7]));
      ++tally.compared;
    }
  }
  return tally;
}

}  // namespace

TEST(CorpusValues, NorthwindOrdersDatesAndMoneyMatchTheIndependentParser) {
  for (const char* f : {"itsligo__sampledbs__northwnd.mdf", "mikebrind__SessionShoppingCart__App_Data_NORTHWND.MDF"}) {
    SCOPED_TRACE(f);
    Tally t = CheckOrdersAgainstPeer(f);
    EXPECT_GT(t.compared, 3000) << "skipped " << t.skipped;
  }
}

// Order Details of the SQL Server 2000 Northwind against the script that filled it:
// money, smallint and real values.
TEST(CorpusValues, Northwind2000OrderDetailsMatchTheInstallScript) {
  const Bytes file = ReadDatabase("ahaoouba__sqldata__Data__northwnd.mdf");
  const auto lines = ScriptInserts("itsligo__sampledbs__Northwind_Script.sql", "Order Details");
  ASSERT_EQ(lines.size(), 2155u);
  const RecordIndex index = RecordsByKey(file, 26, 8);
  int compared = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const auto v = Split(line.substr(0, line.size() - 1), ", ");  // drop the closing ")"
    ASSERT_EQ(v.size(), 5u);
    // Fixed part (26 bytes with the header): OrderID, ProductID, UnitPrice, Quantity, Discount.
    const auto recs = Lookup(index, Cat({LE(std::stoul(v[0]), 4), LE(std::stoul(v[1]), 4)}));
    ASSERT_EQ(recs.size(), 1u);
    const size_t rec = recs[0];
    EXPECT_EQ(Render(Type(XT_MONEY, 8, 19, 4), file, rec + 12, 8), TrimMoney(v[2]));
    EXPECT_EQ(Render(Type(XT_SMALLINT, 2), file, rec + 20, 2), v[3]);
    EXPECT_EQ(Render(Type(XT_REAL, 4), file, rec + 22, 4), v[4]);
    ++compared;
  }
  EXPECT_EQ(compared, 2155);
}

// Orders of the SQL Server 2000 Northwind against the script: its datetime values are
// written there as their stored days and ticks, read here with the standard calendar.
TEST(CorpusValues, Northwind2000OrdersMatchTheInstallScript) {
  const Bytes file = ReadDatabase("ahaoouba__sqldata__Data__northwnd.mdf");
  const auto lines = ScriptInserts("itsligo__sampledbs__Northwind_Script.sql", "Orders");
  ASSERT_EQ(lines.size(), 830u);
  const RecordIndex index = RecordsByKey(file, 58, 14);
  int compared = 0;
  for (const std::string& line : lines) {
    const auto v = Split(line, ", ");
    ASSERT_GE(v.size(), 8u);
    SCOPED_TRACE(v[0]);
    std::string customer = v[1].substr(2, v[1].size() - 3);  // N'VINET'
    const Bytes anchor = Cat({LE(std::stoul(v[0]), 4), Utf16(std::u16string(customer.begin(), customer.end()))});
    const auto recs = Lookup(index, anchor);
    ASSERT_EQ(recs.size(), 1u);
    for (int k = 0; k < 3; ++k) {
      const size_t off = recs[0] + OrdersLayout::kOrderDate + 8 * k;
      if (v[3 + k] == "NULL") continue;
      EXPECT_EQ(IsoOfDatetimeLiteral(Render(Type(XT_DATETIME), file, off, 8)), IsoOfScriptDatetime(v[3 + k]));
      ++compared;
    }
    const size_t off = recs[0] + OrdersLayout::kFreight;
    EXPECT_EQ(Render(Type(XT_MONEY, 8, 19, 4), file, off, 8), TrimMoney(v[7]));
    ++compared;
  }
  EXPECT_GT(compared, 3000);
}

// Products: money, smallint and a bit column (Discontinued, the table's only bit).
TEST(CorpusValues, NorthwindProductsMatchTheIndependentParser) {
  const std::string name = "itsligo__sampledbs__northwnd.mdf";
  const Bytes file = ReadDatabase(name);
  const auto rows = PeerRows(name, "dbo.Products");
  ASSERT_EQ(rows.size(), 77u);
  const RecordIndex index = RecordsByKey(file, 31, 12);
  ValueType bit = Type(XT_BIT, 1, 0, 0, FLAVOR_2005);
  bit.bitpos = 0;
  int compared = 0;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 10u);
    SCOPED_TRACE(row[0]);
    // Fixed part: ProductID, SupplierID, CategoryID, UnitPrice, UnitsInStock,
    // UnitsOnOrder, ReorderLevel, Discontinued.
    const Bytes anchor = Cat({LE(std::stoul(row[0]), 4), LE(std::stoul(row[2]), 4), LE(std::stoul(row[3]), 4)});
    const auto recs = Lookup(index, anchor);
    ASSERT_EQ(recs.size(), 1u);
    const size_t rec = recs[0];
    EXPECT_EQ(Render(Type(XT_MONEY, 8, 19, 4, FLAVOR_2005), file, rec + 16, 8), TrimMoney(row[5]));
    EXPECT_EQ(Render(Type(XT_SMALLINT, 2, 0, 0, FLAVOR_2005), file, rec + 24, 2), row[6]);
    EXPECT_EQ(Render(Type(XT_SMALLINT, 2, 0, 0, FLAVOR_2005), file, rec + 26, 2), row[7]);
    EXPECT_EQ(Render(Type(XT_SMALLINT, 2, 0, 0, FLAVOR_2005), file, rec + 28, 2), row[8]);
    EXPECT_EQ(Render(bit, file, rec + 30, 1), row[9]);
    ++compared;
  }
  EXPECT_EQ(compared, 77);
}

// uniqueidentifier values of a SQL Server 2016 file.
TEST(CorpusValues, GuidsMatchTheIndependentParser) {
  const std::string name = "mnmpradeep__Flea-Market__App_Data_Classifieds.mdf";
  const Bytes file = ReadDatabase(name);
  const auto rows = PeerRows(name, "dbo.UserActivation");
  ASSERT_FALSE(rows.empty());
  const RecordIndex index = RecordsByKey(file, 24, 4);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 2u);
    SCOPED_TRACE(row[0]);
    // Fixed part (24 bytes with the header): User_id, ActivationCode.
    const auto recs = Lookup(index, LE(std::stoul(row[0]), 4));
    ASSERT_EQ(recs.size(), 1u);
    const std::string s = Render(Type(XT_UNIQUEIDENTIFIER, 16), file, recs[0] + 8, 16);
    EXPECT_EQ(Upper(s), "'" + row[1] + "'");
  }
}

// date values of a SQL Server 2008 file: the record is found by its variable-length
// text (five varchar columns after a 3-byte fixed part holding the date).
TEST(CorpusValues, DatesMatchTheIndependentParser) {
  const std::string name = "Dirie__From-Database__Shafici.mdf";
  const Bytes file = ReadDatabase(name);
  const auto rows = PeerRows(name, "dbo.Attendence");
  ASSERT_EQ(rows.size(), 4u);
  // Dates expected and rendered for each distinct text of the row.
  std::map<std::string, std::multiset<std::string>> want, got;
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 6u);
    std::string text = row[0] + row[1] + row[2] + row[3] + row[4];
    if (text.find('\\') != std::string::npos) continue;
    want[text].insert("'" + row[5] + "'");
  }
  // header 4 + date 3 + column count 2 + null bitmap 1 + variable count 2 + 5 offsets.
  const size_t var_at = 4 + 3 + 2 + 1 + 2 + 10;
  for (const auto& [text, dates] : want) {
    if (got.count(text)) continue;
    for (size_t rec : FindRecords(file, Str(text), var_at)) {
      if (file[rec + 2] != 7 || file[rec + 3] != 0) continue;
      got[text].insert(Render(Type(XT_DATE, 3, 0, 0, FLAVOR_2005), file, rec + 4, 3));
    }
  }
  int compared = 0;
  for (const auto& [text, dates] : want) {
    SCOPED_TRACE(text);
    EXPECT_EQ(got[text], dates);
    compared += static_cast<int>(dates.size());
  }
  EXPECT_EQ(compared, 4);
}

// decimal(4,2) values of pubs (discounts).
TEST(CorpusValues, PubsDiscountDecimalsMatchTheIndependentParser) {
  const std::string name = "itsligo__sampledbs__pubs.mdf";
  const Bytes file = ReadDatabase(name);
  const auto rows = PeerRows(name, "dbo.discounts");
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 5u);
    SCOPED_TRACE(row[0]);
    // header 4 + fixed 13 (stor_id, lowqty, highqty, discount) + 2 + 1 + 2 + 1 offset.
    const auto recs = FindRecords(file, Str(row[0]), 4 + 13 + 2 + 1 + 2 + 2);
    ASSERT_EQ(recs.size(), 1u);
    ASSERT_EQ(file[recs[0] + 2], 17);
    EXPECT_EQ(Render(Type(XT_DECIMAL, 5, 4, 2, FLAVOR_2005), file, recs[0] + 12, 5), row[4]);
  }
}
