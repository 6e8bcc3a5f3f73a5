// The 2008-and-later data files of the corpus without an install script, compared with
// what an independent parser reads in them: tables, columns (order, type, length,
// nullability) and the number of rows of every table. 2008 R2, 2012 and 2016 files are
// read by the 2008 reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/reader/v2005/corpus_catalog.h"

using corpus2005::Catalog;
using corpus2005::Lower;

namespace {

// Checks the catalog reader against text dumps made by another parser, one dump per corpus file.
// LoadPeer unpacks a dump and builds a PeerTable per table, with Split cutting the tab-separated
// lines and ParseColumn turning each column description into a PeerColumn. The parameterised test
// then loads the data file itself through Catalog and compares table names, columns by position
// and row counts. A separate test runs ParseColumn on fixed texts, so a parsing mistake shows up
// apart from a reader mistake. In PeerColumn, -1 means that the dump gives no such value.
struct PeerColumn {
  std::string name;
  std::string type;        // built-in type, lower case
  int length = -1;         // characters for string and binary types, -2 for max
  int precision = -1, scale = -1;
  bool not_null = false;
};

struct PeerTable {
  std::string name;        // without schema
  std::vector<PeerColumn> columns;
  long rows = -1;
};

// The loop runs one step past the last character so that the final piece is emitted too. Empty
// pieces are kept and an empty string gives one empty piece, so callers can read parts[0] without
// a check.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || s[i] == sep) {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

// "name type, not null" with type "int", "varchar(50)", "decimal(4, 2)", "time(7)",
// "nvarchar(max)" or a user type over its base type, "id(varchar(11))".
bool ParseColumn(std::string text, PeerColumn& c) {
  const std::string nn = ", not null", n = ", null";
  if (text.size() > nn.size() && text.compare(text.size() - nn.size(), nn.size(), nn) == 0) {
    c.not_null = true;
    text.resize(text.size() - nn.size());
  } else if (text.size() > n.size() && text.compare(text.size() - n.size(), n.size(), n) == 0) {
    text.resize(text.size() - n.size());
  } else {
    return false;
  }
  size_t type_start;
  // A type may hold spaces inside its parentheses, as in "discount decimal(4, 2)", so the last
  // space is not always the one before the type. Walking back to the parenthesis that matches the
  // final one and searching left from there finds the right space.
  if (!text.empty() && text.back() == ')') {
    int depth = 0;
    size_t i = text.size();
    while (i-- > 0) {
      if (text[i] == ')') ++depth;
      if (text[i] == '(' && --depth == 0) break;
    }
    type_start = text.rfind(' ', i);
  } else {
    // Without parentheses the type is the last word, so "Unit Price money" gives the name "Unit
    // Price" and the type "money".
    type_start = text.rfind(' ');
  }
  if (type_start == std::string::npos) return false;
  c.name = text.substr(0, type_start);
  std::string type = text.substr(type_start + 1);
  // A user type names its base type in parentheses.
  const size_t p = type.find('(');
  // Two opening parentheses mark a user type. For "id(varchar(11))", p is 2 and the 11 characters
  // from position 3 are kept, which leaves "varchar(11)".
  if (p != std::string::npos && type.find('(', p + 1) != std::string::npos) type = type.substr(p + 1, type.size() - p - 2);
  const size_t q = type.find('(');
  c.type = Lower(type.substr(0, q));
  if (q != std::string::npos) {
    const std::string args = type.substr(q + 1, type.size() - q - 2);
    const auto parts = Split(args, ',');
    if (c.type == "decimal" || c.type == "numeric") {
      c.precision = std::stoi(parts[0]);
      // The second part of "4, 2" is " 2"; std::stoi skips the leading space. A lone precision
      // means scale 0.
      c.scale = parts.size() > 1 ? std::stoi(parts[1]) : 0;
    } else if (c.type == "time" || c.type == "datetime2" || c.type == "datetimeoffset") {
      // The single argument of these types is a scale, so precision stays -1 and the test does not
      // compare it.
      c.scale = std::stoi(parts[0]);
    } else if (c.type == "char" || c.type == "varchar" || c.type == "nchar" || c.type == "nvarchar" ||
               c.type == "binary" || c.type == "varbinary") {
      // Arguments of other types are dropped: "tinyint(1)" keeps length -1, which is also what
      // DeclaredLength returns for tinyint.
      c.length = args == "max" ? -2 : std::stoi(args);
    }
  }
  return true;
}

// Collects tables from the marker lines of the dump: TABLE starts one, while COLUMNS and END fill
// in the latest one. Tables already read stay in the vector even when the result is false.
bool LoadPeer(const std::string& path, std::vector<PeerTable>& tables) {
  const std::string cmd = "gzip -dc '" + path + "'";
  FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) return false;
  std::string line;
  char buf[65536];
  PeerTable* cur = nullptr;
  while (std::fgets(buf, sizeof buf, f) != nullptr) {
    line.assign(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // Lines without the "== " marker carry nothing that is compared here.
    if (line.rfind("== ", 0) != 0) continue;
    const auto parts = Split(line, '\t');
    if (parts[0] == "== TABLE" && parts.size() > 1) {
      tables.emplace_back();
      // Growing the vector may move its elements, so the pointer is taken again after each
      // emplace_back and never kept across one.
      cur = &tables.back();
      const size_t dot = parts[1].find('.');
      cur->name = dot == std::string::npos ? parts[1] : parts[1].substr(dot + 1);
    } else if (parts[0] == "== COLUMNS" && cur != nullptr) {
      for (size_t i = 1; i < parts.size(); ++i) {
        PeerColumn c;
        // A description that cannot be parsed is left out, which makes the column count differ
        // later in the test instead of stopping the load.
        if (ParseColumn(parts[i], c)) cur->columns.push_back(c);
      }
    } else if (parts[0] == "== END" && cur != nullptr && parts.size() > 2 && parts[2].rfind("rows=", 0) == 0) {
      cur->rows = std::stol(parts[2].substr(5));
    }
  }
  // popen succeeds once the shell starts, even if gzip then cannot read the file. Only the exit
  // status tells whether the dump was unpacked in full.
  return pclose(f) == 0;
}

// Brings the reader's length to the dump's units: nvarchar and nchar lengths are in bytes at two
// per character, so 100 becomes 50. A negative length stands for max and becomes -2, as in
// ParseColumn.
int DeclaredLength(const std::string& type, int16_t length) {
  if (type == "nvarchar" || type == "nchar") return length < 0 ? -2 : length / 2;
  if (type == "varchar" || type == "char" || type == "varbinary" || type == "binary") return length < 0 ? -2 : length;
  return -1;
}

struct PeerCase {
  const char* file;
  int database_version;
};

const PeerCase kPeerCases[] = {
    {"Admin-573__HotelSystem__App_Data_Database.mdf", 655},
    {"Dirie__From-Database__Shafici.mdf", 655},
    {"inat97__CSDLNC__QLSinhVien.mdf", 655},
    {"soosinyi92__webshopinholland__64d74e0__App_Data_ASPNETDB.MDF", 655},
    {"soosinyi92__webshopinholland__App_Data_ASPNETDB.MDF", 655},
    {"itsligo__sampledbs__Bookshop.mdf", 661},
    {"johndavedecano__tanghalangpasigenyo__App_Data_YnaresDatabase.mdf", 661},
    {"a1exb1__Accounts__App_Data_Database1.mdf", 706},
    {"mnmpradeep__Flea-Market__App_Data_Classifieds.mdf", 852},
};

class PeerCatalogTest : public ::testing::TestWithParam<PeerCase> {};

}  // namespace

TEST(PeerDumpTest, ReadsColumnDescriptions) {
  const struct {
    const char* text;
    const char* name;
    const char* type;
    int length, precision, scale;
    bool not_null;
  } cases[] = {
      {"au_id id(varchar(11)), not null", "au_id", "varchar", 11, -1, -1, true},
      {"discount decimal(4, 2), not null", "discount", "decimal", -1, 4, 2, true},
      {"Start time(7), null", "Start", "time", -1, -1, 7, false},
      {"Notes nvarchar(max), null", "Notes", "nvarchar", -2, -1, -1, false},
      {"job_lvl tinyint(1), null", "job_lvl", "tinyint", -1, -1, -1, false},
      {"Unit Price money, not null", "Unit Price", "money", -1, -1, -1, true},
  };
  for (const auto& c : cases) {
    // A new PeerColumn for each case matters, because ParseColumn sets only the fields it finds
    // and leaves the others at their defaults.
    PeerColumn col;
    ASSERT_TRUE(ParseColumn(c.text, col)) << c.text;
    EXPECT_EQ(col.name, c.name);
    EXPECT_EQ(col.type, c.type);
    EXPECT_EQ(col.length, c.length);
    EXPECT_EQ(col.precision, c.precision);
    EXPECT_EQ(col.scale, c.scale);
    EXPECT_EQ(col.not_null, c.not_null);
  }
}

TEST_P(PeerCatalogTest, CatalogAndRowsAgreeWithTheIndependentReading) {
  std::vector<PeerTable> peer;
  ASSERT_TRUE(LoadPeer(corpus2005::PeerFile(std::string(GetParam().file) + ".tsv.gz"), peer));
  ASSERT_FALSE(peer.empty());
  Catalog cat;
  ASSERT_TRUE(cat.Load(corpus2005::CorpusFile(GetParam().file)));
  EXPECT_EQ(cat.database_version, GetParam().database_version);
  EXPECT_EQ(cat.version, SV_2008);

  std::set<std::string> want, got;
  // Both sides are lowered and put into sets, so neither letter case nor the order of the tables
  // counts.
  for (const auto& t : peer) want.insert(Lower(t.name));
  for (const Sysobject* o : cat.UserTables()) got.insert(Lower(o->name));
  EXPECT_EQ(got, want);

  for (const auto& t : peer) {
    SCOPED_TRACE(t.name);
    const Sysobject* o = cat.FindTable(t.name);
    ASSERT_NE(o, nullptr);
    const auto cols = cat.Columns(o->id);
    // The loop below indexes both lists by position, so it must not start when their sizes differ.
    ASSERT_EQ(cols.size(), t.columns.size());
    for (size_t i = 0; i < cols.size(); ++i) {
      const Syscolumn& c = *cols[i];
      const PeerColumn& pc = t.columns[i];
      SCOPED_TRACE(pc.name);
      EXPECT_EQ(c.name, pc.name);
      const std::string type = cat.TypeName(c);
      EXPECT_EQ(type, pc.type);
      EXPECT_EQ(DeclaredLength(type, c.length), pc.length);
      if (pc.precision >= 0) {
        EXPECT_EQ(c.precision, pc.precision);
      }
      if (pc.scale >= 0) {
        EXPECT_EQ(c.scale, pc.scale);
      }
      // The lowest bit of typestat is set for a column that does not allow nulls.
      EXPECT_EQ((c.typestat & 1) != 0, pc.not_null);
    }
    EXPECT_EQ(cat.LiveRows(o->id), t.rows);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, PeerCatalogTest, ::testing::ValuesIn(kPeerCases),
                         [](const ::testing::TestParamInfo<PeerCase>& i) {
                           // The index keeps the names unique: both soosinyi92 files shorten to
                           // "soosinyi92__webshopi" and differ only by their leading 3 and 4.
                           std::string n = std::to_string(i.index) + "_" + std::string(i.param.file).substr(0, 20);
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "Admin-573" becomes "Admin_573".
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });
