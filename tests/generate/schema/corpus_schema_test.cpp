// The schema scripts written for the real Northwind and pubs files of the corpus define
// the objects of the scripts that created those databases, and every statement of every
// script is complete.
#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include "generate/SchemaScripts.h"
#include "tests/output/output_fixture.h"
#include "tests/testkit/CatalogCompare.h"
#include "tests/testkit/ScriptChecker.h"
#include "tests/testkit/TruthScript.h"

namespace {

using truth::Lower;

// TLX_CORPUS_DIR comes from the build as a macro, and rel is joined to it with a slash, so it must
// be relative. Scripts are passed with their folder in kNorthwind and kPubs, while database files
// get their "files/" prefix in Generate.
std::string Corpus(const std::string& rel) { return std::string(TLX_CORPUS_DIR) + "/" + rel; }

const char* kNorthwind = "truth/itsligo__sampledbs__Northwind_Script.sql";
const char* kPubs = "truth/itsligo__sampledbs__instpubs.sql";

// One database file, the script that created its database, and the server version the opened
// catalog must report. Generate caches by file alone, so two cases naming the same file would
// share the result made with the first one's script.
struct Case {
  const char* file;
  const char* script;
  int version;
};

const Case kCases[] = {
    {"ahaoouba__sqldata__Data__northwnd.mdf", kNorthwind, SV_2000},
    {"edwardyi__rentHouse__App_Data_NORTHWND.MDF", kNorthwind, SV_2005},
    {"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__SamplesForChapter11And12_Samples_WebCh12.ZIP__"
     "Chapter12_WebCh12_App_Data_northwnd.mdf",
     kNorthwind, SV_2005},
    {"Apress__beg-sql-server-2005-express-db-apps-w-VB-express__WinCh13_Chapter13_WinChap13_WinChap13_pubs.mdf", kPubs,
     SV_2005},
    {"itsligo__sampledbs__northwnd.mdf", kNorthwind, SV_2008},
    {"mikebrind__SessionShoppingCart__App_Data_NORTHWND.MDF", kNorthwind, SV_2008},
    {"itsligo__sampledbs__pubs.mdf", kPubs, SV_2008},
};

// The files read back after a run; these names are the keys of Generated::text. All of them go
// through the statement checker, but only types, schema, index and fkey are parsed into
// definitions.
const char* const kScripts[] = {"types.sql", "defaults.sql", "schema.sql", "view.sql",
                                "sp.sql",    "index.sql",    "fkey.sql",   "property.sql"};

// The batch's CREATE VIEW / PROCEDURE / PROC / TRIGGER / FUNCTION name (lower case, no
// schema), or "". rest: the text after the name (tools that script a database rewrite
// the header, never the body).
std::string ModuleName(const std::string& batch, std::string* kind = nullptr, std::string* rest = nullptr) {
  // Skips blanks and comments in any mixture before the first word, since a module's batch often
  // starts with a comment block. At the end of the batch both compares fail and the loop stops.
  size_t i = 0;
  const size_t n = batch.size();
  for (;;) {
    while (i < n && std::isspace(static_cast<unsigned char>(batch[i]))) ++i;
    if (batch.compare(i, 2, "--") == 0) {
      while (i < n && batch[i] != '\n') ++i;
    } else if (batch.compare(i, 2, "/*") == 0) {
      // A block comment that is never closed takes the rest of the batch, so no CREATE is found
      // and the result is "".
      const size_t e = batch.find("*/", i + 2);
      i = e == std::string::npos ? n : e + 2;
    } else {
      break;
    }
  }
  // Reads the next identifier and leaves i just behind it. A bracketed or quoted name is returned
  // without its delimiters and may contain blanks: [Order Details] gives Order Details. On any
  // other character that cannot be part of a name it returns "" and does not move past it.
  auto word = [&]() {
    while (i < n && std::isspace(static_cast<unsigned char>(batch[i]))) ++i;
    std::string w;
    if (i < n && (batch[i] == '[' || batch[i] == '"')) {
      const char close = batch[i] == '[' ? ']' : '"';
      ++i;
      while (i < n && batch[i] != close) w += batch[i++];
      ++i;
      return w;
    }
    while (i < n && (std::isalnum(static_cast<unsigned char>(batch[i])) || batch[i] == '_' || batch[i] == '@' ||
                     batch[i] == '#'))
      w += batch[i++];
    return w;
  };
  if (Lower(word()) != "create") return "";
  const std::string k = Lower(word());
  if (k != "view" && k != "procedure" && k != "proc" && k != "trigger" && k != "function") return "";
  // Both spellings are reported as "procedure", so the sets of kinds given to Modules need only
  // that one.
  if (kind) *kind = k == "proc" ? "procedure" : k;
  std::string name = word();
  // Each dot replaces the name with the part after it, so only the last part remains: [dbo].[Sales
  // by Year] ends as Sales by Year, and a script with the schema matches one without it.
  while (i < n && batch[i] == '.') {
    ++i;
    name = word();
  }
  if (rest) *rest = batch.substr(i);
  return Lower(name);
}

// Declared ahead because Modules uses it before its definition.
std::string Normalize(const std::string& s);

// Every CREATE VIEW / PROCEDURE batch of a script by name: the text after the name.
std::map<std::string, std::string> Modules(const std::string& text, const std::set<std::string>& kinds) {
  // Keys are lower case, so the two sides match whatever case their headers use. When a script
  // creates a name twice, the later batch replaces the earlier one.
  std::map<std::string, std::string> out;
  for (const std::string& b : scriptcheck::SplitBatches(text)) {
    std::string kind, rest;
    const std::string name = ModuleName(b, &kind, &rest);
    if (!name.empty() && kinds.count(kind)) out[name] = Normalize(rest);
  }
  return out;
}

// Drops every carriage return, so CRLF and LF scripts compare equal, then trims the ends. Line
// breaks, blanks and letter case inside the text still count.
std::string Normalize(const std::string& s) {
  std::string o;
  for (char c : s)
    if (c != '\r') o += c;
  return scriptcheck::Trim(o);
}

// Takes a copy, so the parsed definitions keep their spelling. The order is kept: comparing two
// results still compares column order.
std::vector<std::string> LowerAll(std::vector<std::string> v) {
  for (auto& x : v) x = Lower(x);
  return v;
}

// The scripts of one corpus file, generated once for all tests of the file.
struct Generated {
  // Set as the last step of Generate; any early return leaves it false, and SetUp then fails the
  // test.
  bool ok = false;
  int version = 0;
  truth::Script truth, ours;
  std::string truth_text;
  RecoveryCounters counters;
  int result = 0;
  // Tests read this with operator[], which yields an empty string for a name that is not in
  // kScripts, so a mistyped name looks like an empty script.
  std::map<std::string, std::string> text;
};

// Runs the whole path for one case: parse the creating script, open the database's catalog,
// generate the scripts into a scratch folder, then read and parse them back. The slot is filled
// before the work starts, so a failed attempt is cached too and is not repeated for the file's
// other tests.
std::shared_ptr<Generated> Generate(const Case& c) {
  static std::map<std::string, std::shared_ptr<Generated>> cache;
  auto& slot = cache[c.file];
  if (slot) return slot;
  slot = std::make_shared<Generated>();
  Generated& g = *slot;
  if (!truth::LoadScript(Corpus(c.script), g.truth)) return slot;
  g.truth_text = scriptcheck::ReadScriptText(Corpus(c.script));
  fixture::OpenedCatalog cat;
  if (!fixture::OpenCatalog(Corpus(std::string("files/") + c.file), cat)) return slot;
  g.version = cat.version;
  outtest::ScratchFolder folder;
  ScriptOutput out;
  out.BeginRun(folder.path(), false);
  if (out.OpenSQL(folder.path(), 0) != 0) return slot;
  schema::Hooks h;
  // The hooks hold a plain pointer to the reader that cat owns, so cat must stay alive until
  // generator.Run() has returned.
  MDFParser* reader = cat.reader.get();
  h.type_name = [reader](int id) { return reader->TypeName(id); };
  h.read_page = [reader](uint32_t page, uint8_t* buffer) { return reader->ReadPageByNumber(page, buffer); };
  schema::SchemaGenerator generator(cat.tables, out, g.counters, cat.version, h);
  g.result = generator.Run();
  // The output must be closed before the scripts are read back, or text still buffered could be
  // missing from them.
  out.CloseSQL(0);
  out.CloseAll();
  for (const char* f : kScripts) g.text[f] = scriptcheck::ReadScriptText(folder / f);
  // Joined in loading order, with the types ahead of the tables whose columns name them.
  g.ours = truth::ParseScript(g.text["types.sql"] + g.text["schema.sql"] + g.text["index.sql"] + g.text["fkey.sql"]);
  g.ok = true;
  return slot;
}

class CorpusSchemaTest : public ::testing::TestWithParam<Case> {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use g_ without
  // checking ok again. The version check makes sure the case exercises the catalog format it is
  // listed for.
  void SetUp() override {
    g_ = Generate(GetParam());
    ASSERT_TRUE(g_->ok) << GetParam().file;
    ASSERT_EQ(g_->version, GetParam().version);
  }
  std::shared_ptr<Generated> g_;
};

TEST_P(CorpusSchemaTest, EveryStatementOfEveryScriptIsComplete) {
  for (const char* f : kScripts) {
    scriptcheck::Options o;
    // property.sql is the one script not required to end its statements with GO.
    o.require_go = std::string(f) != "property.sql";
    const auto problems = scriptcheck::CheckScript(g_->text[f], o);
    EXPECT_TRUE(problems.empty()) << f << ":\n" << (problems.empty() ? "" : problems.front());
  }
  // Every case must produce tables and foreign keys; the other scripts are not required to have
  // content.
  EXPECT_FALSE(g_->text["schema.sql"].empty());
  EXPECT_FALSE(g_->text["fkey.sql"].empty());
}

TEST_P(CorpusSchemaTest, TablesAndColumnsAsTheScriptDefinesThem) {
  EXPECT_EQ(g_->counters.invalid_tables, 0);
  // The loop follows the creating script, so tables that exist only in the database file are not
  // reported.
  for (const truth::Table& t : g_->truth.tables) {
    const truth::Table* o = g_->ours.FindTable(t.name);
    ASSERT_NE(o, nullptr) << t.name;
    // Fatal because the loop below indexes both column lists with the same i.
    ASSERT_EQ(o->columns.size(), t.columns.size()) << t.name;
    for (size_t i = 0; i < t.columns.size(); ++i) {
      const truth::Column& a = t.columns[i];
      const truth::Column& b = o->columns[i];
      const std::string where = t.name + "." + a.name;
      EXPECT_EQ(Lower(b.name), Lower(a.name)) << where;
      EXPECT_EQ(b.computed, a.computed) << where;
      // For a computed column only the name, the position and the computed flag are compared.
      if (a.computed) continue;
      EXPECT_EQ(b.base_type, a.base_type) << where;
      EXPECT_EQ(b.length, a.length) << where;
      if (a.base_type == "decimal" || a.base_type == "numeric") {
        EXPECT_EQ(b.precision, a.precision) << where;
        EXPECT_EQ(b.scale, a.scale) << where;
      }
      EXPECT_EQ(b.not_null, a.not_null) << where;
      EXPECT_EQ(b.identity, a.identity) << where;
      EXPECT_EQ(b.ident_seed, a.ident_seed) << where;
      EXPECT_EQ(b.ident_increment, a.ident_increment) << where;
    }
    // Compared as lower-case sets: neither order nor repetition within a table matters.
    std::set<std::string> truth_defaults, our_defaults;
    for (const auto& d : t.defaults) truth_defaults.insert(Lower(d));
    for (const auto& d : o->defaults) our_defaults.insert(Lower(d));
    EXPECT_EQ(our_defaults, truth_defaults) << t.name;
  }
}

// A column declared with a user type is scripted with that type, and types.sql defines
// the type as the script did (pubs: id, tid and empid on seven columns, in every version).
TEST_P(CorpusSchemaTest, ColumnsOfUserTypesCarryTheirTypeNames) {
  size_t user_columns = 0;
  for (const truth::Table& t : g_->truth.tables) {
    const truth::Table* o = g_->ours.FindTable(t.name);
    ASSERT_NE(o, nullptr) << t.name;
    for (const truth::Column& a : t.columns) {
      // Columns of built-in types are left to the previous test; only types the creating script
      // defines itself are counted here.
      if (!g_->truth.user_types.count(a.type)) continue;
      ++user_columns;
      const truth::Column* b = o->FindColumn(a.name);
      ASSERT_NE(b, nullptr) << t.name << "." << a.name;
      EXPECT_EQ(b->type, a.type) << t.name << "." << a.name;
    }
  }
  for (const auto& [name, type] : g_->truth.user_types) {
    auto it = g_->ours.user_types.find(name);
    ASSERT_NE(it, g_->ours.user_types.end()) << name;
    EXPECT_EQ(it->second.base_type, type.base_type) << name;
    EXPECT_EQ(it->second.length, type.length) << name;
    EXPECT_EQ(it->second.not_null, type.not_null) << name;
  }
  // The fixed count keeps the test from passing merely because no user type was recognised: 7 for
  // pubs, 0 for Northwind.
  EXPECT_EQ(user_columns, std::string(GetParam().script) == kPubs ? 7u : 0u);
  // Loaded in file order: the types must come before the tables that use them.
  if (user_columns != 0) {
    EXPECT_EQ(g_->text["schema.sql"].find("sp_addtype"), std::string::npos);
  }
}

TEST_P(CorpusSchemaTest, KeysIndexesAndChecksAsTheScriptDefinesThem) {
  for (const truth::Table& t : g_->truth.tables) {
    const truth::Table* o = g_->ours.FindTable(t.name);
    ASSERT_NE(o, nullptr) << t.name;
    // Key column order is part of the definition, so the lists are compared unsorted.
    EXPECT_EQ(LowerAll(o->primary_key), LowerAll(t.primary_key)) << t.name;
    if (!t.primary_key.empty()) {
      // A key declared without a name gets one generated by the server, which the creating script
      // cannot predict.
      if (!t.primary_key_name.empty()) {
        EXPECT_EQ(o->primary_key_name, t.primary_key_name) << t.name;
      }
      // A negative value means the script did not say, and a primary key is then expected to be
      // clustered: -1 expects 1, while 0 still expects 0. The generated script must state it,
      // since its own -1 would not match.
      const int clustered = t.primary_key_clustered < 0 ? 1 : t.primary_key_clustered;
      EXPECT_EQ(o->primary_key_clustered, clustered) << t.name;
    }
    // Unique constraints are paired by position, so both scripts must list them in the same order.
    // An unstated one is expected to be nonclustered, the opposite of a primary key.
    ASSERT_EQ(o->uniques.size(), t.uniques.size()) << t.name;
    for (size_t i = 0; i < t.uniques.size(); ++i) {
      EXPECT_EQ(LowerAll(o->uniques[i].columns), LowerAll(t.uniques[i].columns)) << t.name;
      EXPECT_EQ(o->uniques[i].clustered, t.uniques[i].clustered < 0 ? 0 : t.uniques[i].clustered) << t.name;
    }
    // The count includes unnamed checks; below, only those the script names are looked up.
    EXPECT_EQ(o->checks.size(), t.checks.size()) << t.name;
    for (const std::string& name : t.checks) {
      if (!name.empty()) {
        EXPECT_NE(std::find(o->checks.begin(), o->checks.end(), name), o->checks.end()) << t.name << " " << name;
      }
    }
  }
  for (const truth::Index& ix : g_->truth.indexes) {
    const truth::Index* found = nullptr;
    for (const truth::Index& x : g_->ours.indexes)
      if (Lower(x.table) == Lower(ix.table) && Lower(x.name) == Lower(ix.name)) found = &x;
    ASSERT_NE(found, nullptr) << ix.table << "." << ix.name;
    // Key columns as a set: the catalogs of the later servers list them by column.
    auto a = LowerAll(ix.columns), b = LowerAll(found->columns);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(b, a) << ix.name;
    EXPECT_EQ(found->unique, ix.unique) << ix.name;
    // Comparing with 1 treats an unstated value and an explicit nonclustered as the same.
    EXPECT_EQ(found->clustered == 1, ix.clustered == 1) << ix.name;
  }
}

TEST_P(CorpusSchemaTest, ForeignKeysWithTheirColumnPairs) {
  EXPECT_EQ(g_->counters.invalid_foreign_keys, 0);
  // Matched by tables and columns, not by constraint name. The column lists keep their order, so
  // column i must still refer to referenced column i.
  for (const truth::ForeignKey& fk : g_->truth.foreign_keys) {
    bool found = false;
    for (const truth::ForeignKey& x : g_->ours.foreign_keys)
      found = found || (Lower(x.table) == Lower(fk.table) && Lower(x.ref_table) == Lower(fk.ref_table) &&
                        LowerAll(x.columns) == LowerAll(fk.columns) && LowerAll(x.ref_columns) == LowerAll(fk.ref_columns));
    EXPECT_TRUE(found) << fk.table << " -> " << fk.ref_table;
  }
  // Unlike tables and indexes, extra foreign keys are not tolerated.
  EXPECT_EQ(g_->ours.foreign_keys.size(), g_->truth.foreign_keys.size());
}

TEST_P(CorpusSchemaTest, ViewsAndProceduresWithTheirSourceText) {
  const auto truth_views = Modules(g_->truth_text, {"view"});
  const auto truth_procs = Modules(g_->truth_text, {"procedure"});
  const auto our_views = Modules(g_->text["view.sql"], {"view"});
  const auto our_procs = Modules(g_->text["sp.sql"], {"procedure"});
  // Without these two checks, a creating script in which no module was recognised would make the
  // loops below pass without comparing anything.
  ASSERT_FALSE(truth_views.empty());
  ASSERT_FALSE(truth_procs.empty());
  for (const auto& [name, text] : truth_views) {
    auto it = our_views.find(name);
    ASSERT_NE(it, our_views.end()) << name;
    EXPECT_EQ(Normalize(it->second), Normalize(text)) << name;
  }
  for (const auto& [name, text] : truth_procs) {
    auto it = our_procs.find(name);
    ASSERT_NE(it, our_procs.end()) << name;
    EXPECT_EQ(Normalize(it->second), Normalize(text)) << name;
  }
  // Copies that an application used hold objects of its own besides the script's.
  EXPECT_GE(our_views.size(), truth_views.size());
  EXPECT_GE(our_procs.size(), truth_procs.size());
}

// Test names must be unique and may hold only letters, digits and underscores. The index provides
// the uniqueness, since the cut to 20 characters does not: cases 4 and 6 begin with the same 20.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string s = std::to_string(info.index) + "_" + std::string(info.param.file).substr(0, 20);
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusSchemaTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
