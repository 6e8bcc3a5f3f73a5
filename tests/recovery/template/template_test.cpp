// Template catalog substitution: the id chain, the matching of gaps, and a whole run of a
// real file whose object and column rows are lost, recovered through a template made by
// `mdfrecover --make-template` from the healthy file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "api/tlxdll.h"
#include "format/PageFormat.h"
#include "platform/Platform.h"
#include "recovery/TemplateCatalog.h"
#include "tests/testkit/RecoveredOutput.h"
#include "tools/pagebuilder/PageBuilder.h"

namespace fs = std::filesystem;

namespace {

using templatecat::ChainPredecessor;
using templatecat::ChainSuccessor;
using templatecat::CreationOrder;
using templatecat::MatchGaps;

TEST(TemplateChain, SuccessorAndPredecessorWrapBelowTwoToThe31) {
  struct Case { uint32_t v, successor, predecessor; };
  const Case cases[] = {
      {100000000u, 116000057u, 83999943u},
      {10000000u, 26000057u, 2141483591u},          // 10000000 - 16000057 + 2^31
      {2147483647u, 16000056u, 2131483590u},        // the sum passes 2^31 - 1
      {2131483590u, 2147483647u, 2115483533u},      // the sum is exactly 2^31 - 1: kept
      {16000057u, 32000114u, 2147483648u},          // a difference of 0 wraps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(ChainSuccessor(c.v), c.successor);
    EXPECT_EQ(ChainPredecessor(c.v), c.predecessor);
  }
}

TEST(TemplateChain, CreationOrderNumbersTheIdsAlongTheChain) {
  struct Case {
    std::vector<int32_t> ids;
    std::vector<int32_t> sorted;
    std::vector<uint32_t> order;   // per sorted id
  };
  const int32_t wrapped = static_cast<int32_t>(ChainSuccessor(2140000000u));   // after the wrap
  const Case cases[] = {
      {{116000057, 100000000}, {100000000, 116000057}, {0, 1}},
      {{100000000, 132000114}, {100000000, 132000114}, {0, 2}},
      // The chain wraps: the small id comes after the large one.
      {{wrapped, 2140000000}, {wrapped, 2140000000}, {1, 0}},
      // An id the walk never reaches (more than 1000 steps on) comes after the others.
      {{2000000000, 132000114, 100000000}, {100000000, 132000114, 2000000000}, {0, 2, 3}},
      {{7}, {7}, {0}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> ids = c.ids;
    const std::vector<uint32_t> order = CreationOrder(ids);
    EXPECT_EQ(ids, c.sorted);
    EXPECT_EQ(order, c.order);
  }
}

TEST(TemplateChain, GapsMatchTemplateTablesToTheFileIds) {
  struct Case {
    const char* what;
    std::vector<uint32_t> file;       // step numbers in creation order
    std::vector<uint32_t> tpl;        // template step numbers in order
    std::vector<size_t> matched;      // template table of the i-th id
  };
  const Case cases[] = {
      {"same gaps from the first table on", {0, 1, 3, 7}, {0, 1, 3, 7}, {0, 1, 2, 3}},
      {"same gaps, other start", {0, 1, 3, 7}, {10, 11, 13, 17}, {0, 1, 2, 3}},
      {"a template table without pages is skipped", {0, 2, 3}, {0, 1, 2, 3}, {0, 2, 3}},
      {"the file starts at the second template table", {0, 3}, {0, 2, 5}, {1, 2}},
      {"one id, one table", {5}, {9}, {0}},
      {"no template", {0, 1}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MatchGaps(c.file, c.tpl), c.matched);
  }
}

// ini.ini as written and read: a round trip keeps every column field, and the kind of a
// table whose "type" is missing or not 256 bytes long is "nothing to recover".
TEST(TemplateFormat, WrittenTemplateReadsBackAndBadKindsRecoverNothing) {
  const std::string folder = (fs::temp_directory_path() / ("tlx_tplfmt_" + std::to_string(::getpid()))).string();
  fs::remove_all(folder);
  fs::create_directories(folder);
  EXPECT_TRUE(templatecat::ReadTemplate(folder).objects.empty());   // no ini.ini: empty

  SystemTables tables;
  for (int32_t id : {2073058421, 21575115, 5}) {   // the system table (5) stays out
    Sysobject o;
    o.id = id;
    o.kind = OK_TABLE;
    o.parent_obj = 7;
    o.name = id == 5 ? "sys" : "T" + std::to_string(id);
    tables.objects.push_back(o);
    Syscolumn c;
    c.id = id;
    c.name = "line\nbreak";
    c.xtype = 56;
    c.length = 4;
    c.colid = 1;
    c.place = ColumnPlace::Variable(2);
    c.ident_flag = 1;
    c.ident_seed[0] = 9;
    tables.columns.push_back(c);
  }
  ASSERT_TRUE(templatecat::WriteTemplateIni(folder, tables));
  const std::string ini = folder + "/ini.ini";
  // The second table's kind is damaged: a struct of another size.
  const uint8_t short_type[8] = {1, 0, 0, 0, 7, 0, 0, 0};
  ASSERT_TRUE(plat::WriteProfileStruct(ini, "table_1", "type", short_type, sizeof short_type));

  const templatecat::Template tpl = templatecat::ReadTemplate(folder);
  ASSERT_EQ(tpl.objects.size(), 2u);
  ASSERT_EQ(tpl.columns.size(), 2u);
  EXPECT_EQ(tpl.table_ids, (std::vector<int32_t>{2073058421, 21575115}));
  EXPECT_EQ(tpl.column_table, (std::vector<int32_t>{2073058421, 21575115}));
  EXPECT_EQ(tpl.objects[0].kind, OK_TABLE);
  EXPECT_EQ(tpl.objects[0].parent_obj, 7);
  EXPECT_EQ(tpl.objects[0].id, 0);
  EXPECT_EQ(tpl.objects[0].fld_qnt, 1);
  EXPECT_EQ(tpl.objects[0].name, "T2073058421");
  EXPECT_EQ(tpl.objects[1].kind, OK_NONE);
  const Syscolumn& c = tpl.columns[0];
  EXPECT_EQ(c.name, "line break");
  EXPECT_EQ(c.id, 0);
  EXPECT_EQ(c.xtype, 56);
  EXPECT_EQ(c.length, 4);
  EXPECT_TRUE(c.place == ColumnPlace::Variable(2));
  EXPECT_EQ(c.null_bit, 1);   // a template column's bit is its column id, as in syscolumns
  EXPECT_EQ(c.ident_flag, 1);
  EXPECT_EQ(c.ident_seed[0], 9);
  fs::remove_all(folder);
}

// ---- A whole run ----------------------------------------------------------------------

std::string Corpus(const std::string& name) { return std::string(TLX_CORPUS_DIR) + "/files/" + name; }

fixture::Bytes ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return fixture::Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

using TableRows = std::multiset<std::map<std::string, std::string>>;

std::map<std::string, TableRows> RowsByTable(const lvtruth::RecoveredOutput& out) {
  std::map<std::string, TableRows> rows;
  for (const auto& [table, list] : out.rows)
    for (const auto& r : list) rows[table].insert(r.values);
  return rows;
}

struct ScratchFolder {
  ScratchFolder() {
    path = (fs::temp_directory_path() / ("tlx_template_" + std::to_string(::getpid()))).string();
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ScratchFolder() { fs::remove_all(path); }
  std::string path;
};

TEST(TemplateRun, LostObjectAndColumnRowsComeBackUnderTheirRealNames) {
  const fixture::Bytes original = ReadAll(Corpus("ahaoouba__sqldata__Data__northwnd.mdf"));
  ASSERT_GT(original.size(), 16 * size_t{kPageSize});
  ScratchFolder scratch;
  const std::string tpl = scratch.path + "/template";
  fixture::TempFile healthy_copy(original);

  // The template, made by the program from the healthy file.
  const std::string make = std::string(TLX_BINARY_DIR) + "/mdfrecover --make-template '" + healthy_copy.path() +
                           "' '" + tpl + "' > /dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  for (const char* f : {"ini.ini", "schema.sql", "types.sql", "defaults.sql", "view.sql", "fkey.sql"})
    EXPECT_TRUE(fs::exists(tpl + "/" + f)) << f;

  const lvtruth::RecoveredOutput healthy = lvtruth::RecoverAndRead(healthy_copy.path());
  ASSERT_TRUE(healthy.problems.empty());
  const std::map<std::string, TableRows> healthy_rows = RowsByTable(healthy);
  ASSERT_GE(healthy_rows.size(), 11u);   // two of the 13 tables hold no row

  // Every page of sysobjects (id 1) and syscolumns (id 3) zeroed.
  fixture::Bytes file = original;
  size_t zeroed = 0;
  for (size_t p = 1; (p + 1) * size_t{kPageSize} <= file.size(); ++p) {
    const size_t base = p * kPageSize;
    const uint8_t type = file[base + 1];
    const uint32_t object = uint32_t(file[base + 24]) | (uint32_t(file[base + 25]) << 8) |
                            (uint32_t(file[base + 26]) << 16) | (uint32_t(file[base + 27]) << 24);
    if ((type == 1 || type == 2) && (object == 1 || object == 3)) {
      std::fill(file.begin() + static_cast<std::ptrdiff_t>(base),
                file.begin() + static_cast<std::ptrdiff_t>(base + kPageSize), 0);
      ++zeroed;
    }
  }
  ASSERT_GE(zeroed, 2u);
  fixture::TempFile damaged(file);

  // Without the template, the tables come back only under made-up names.
  {
    const lvtruth::RecoveredOutput plain = lvtruth::RecoverAndRead(damaged.path());
    EXPECT_EQ(plain.rows.count("orders"), 0u);
  }

  // The template configured through "RecDel" (a file inside the template folder).
  const std::string reg = scratch.path + "/registry.reg";
  {
    std::ofstream r(reg);
    r << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Quorvale\\Talmerix]\n\"RecDel\"=\"" << tpl << "/ini.ini\"\n";
  }
  const char* before = std::getenv("TLX_REGISTRY_FILE");
  const std::string saved = before ? before : "";
  ::setenv("TLX_REGISTRY_FILE", reg.c_str(), 1);
  const std::string target = scratch.path + "/out";
  fs::create_directories(target);
  const std::string log = scratch.path + "/run.log";
  const int result = FileRecover(damaged.path().c_str(), target.c_str(), "", nullptr, nullptr, 0, log.c_str());
  if (before) ::setenv("TLX_REGISTRY_FILE", saved.c_str(), 1);
  else ::unsetenv("TLX_REGISTRY_FILE");
  EXPECT_EQ(result, 0);

  lvtruth::RecoveredOutput out;
  for (const auto& e : fs::directory_iterator(target))
    if (e.is_directory()) lvtruth::ReadOutputFolder(e.path().string() + "/", out);
  const std::map<std::string, TableRows> rows = RowsByTable(out);
  for (const auto& [table, expected] : healthy_rows) {
    SCOPED_TRACE(table);
    const auto it = rows.find(table);
    ASSERT_NE(it, rows.end());
    EXPECT_TRUE(it->second == expected) << it->second.size() << " rows for " << expected.size();
  }

  // The log names the tables and the totals count them.
  const std::string text = ReadText(log);
  EXPECT_NE(text.find("table Orders defined by the template"), std::string::npos);
  // Every table with data pages (the two empty ones have none to tie them to).
  const std::string total = "Tables defined by the template = [" + std::to_string(healthy_rows.size()) + "]";
  EXPECT_NE(text.find(total), std::string::npos) << total;
}

}  // namespace
