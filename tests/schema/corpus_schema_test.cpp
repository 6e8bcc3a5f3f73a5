// The schema scripts written for the real Northwind and pubs files of the corpus define
// the objects of the scripts that created those databases, and every statement of every
// script is complete.
#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "mdfdll/SchemaScripts.h"
#include "tests/output/output_fixture.h"
#include "tests/support/CatalogCompare.h"
#include "tests/support/ScriptChecker.h"
#include "tests/support/TruthScript.h"

namespace {

using truth::Lower;

// TLX_CORPUS_DIR is supplied by the build as a string literal, and rel is relative to it.
std::string Corpus(const std::string& rel) { return std::string(TLX_CORPUS_DIR) + "/" + rel; }

const char* kNorthwind = "truth/itsligo__sampledbs__Northwind_Script.sql";
const char* kPubs = "truth/itsligo__sampledbs__instpubs.sql";

// file is looked up under files/ in the corpus, whereas script already carries its truth/ folder.
// version is what opening the file must report, checked in SetUp.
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

// Every name here is read back after the run and is the key of its text in text_, so a script a
// test looks at must be in this list.
const char* const kScripts[] = {"types.sql", "defaults.sql", "schema.sql", "view.sql",
                                "sp.sql",    "index.sql",    "fkey.sql",   "property.sql"};

// The batch's CREATE VIEW / PROCEDURE / PROC / TRIGGER / FUNCTION name (lower case), or "".
std::string ModuleName(const std::string& batch, std::string* kind = nullptr) {
  // Skips white space and comments of both kinds, in any mix, until the first real word. An
  // unclosed block comment moves i to n. The scan then finds no word and the batch counts as no
  // module.
  size_t i = 0;
  const size_t n = batch.size();
  for (;;) {
    while (i < n && std::isspace(static_cast<unsigned char>(batch[i]))) ++i;
    if (batch.compare(i, 2, "--") == 0) {
      while (i < n && batch[i] != '\n') ++i;
    } else if (batch.compare(i, 2, "/*") == 0) {
      const size_t e = batch.find("*/", i + 2);
      i = e == std::string::npos ? n : e + 2;
    } else {
      break;
    }
  }
  // Reads the next word and moves i past it. A bracketed or quoted name is taken up to its closing
  // mark, spaces included. A plain word may contain dots, so dbo.name comes back as one word.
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
    while (i < n && (std::isalnum(static_cast<unsigned char>(batch[i])) || batch[i] == '_' || batch[i] == '.' ||
                     batch[i] == '@' || batch[i] == '#'))
      w += batch[i++];
    return w;
  };
  // A batch that does not start with CREATE is no module. kind is left untouched on this and the
  // next early return, so callers must test the name first.
  if (Lower(word()) != "create") return "";
  const std::string k = Lower(word());
  if (k != "view" && k != "procedure" && k != "proc" && k != "trigger" && k != "function") return "";
  // Both spellings are reported as procedure, so a script that writes PROC matches one that writes
  // PROCEDURE.
  if (kind) *kind = k == "proc" ? "procedure" : k;
  std::string name = word();
  // A plain word stops at the bracket, so dbo.[Sales by Year] arrives as "dbo." and needs a second
  // read. The owner is then cut off at the last dot, leaving "sales by year".
  if (!name.empty() && name.back() == '.') name += word();   // dbo.[name]
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name = name.substr(dot + 1);
  return Lower(name);
}

// Every CREATE VIEW / PROCEDURE batch of a script by name, trimmed.
std::map<std::string, std::string> Modules(const std::string& text, const std::set<std::string>& kinds) {
  std::map<std::string, std::string> out;
  for (const std::string& b : scriptcheck::SplitBatches(text)) {
    std::string kind;
    const std::string name = ModuleName(b, &kind);
    // Batches of other kinds are dropped. If a name occurs twice, the later batch replaces the
    // earlier one.
    if (!name.empty() && kinds.count(kind)) out[name] = scriptcheck::Trim(b);
  }
  return out;
}

// Only carriage returns and the outer white space are ignored. Spacing, letter case and line
// breaks inside the module still have to match.
std::string Normalize(const std::string& s) {
  std::string o;
  for (char c : s)
    if (c != '\r') o += c;
  return scriptcheck::Trim(o);
}

std::vector<std::string> LowerAll(std::vector<std::string> v) {
  for (auto& x : v) x = Lower(x);
  return v;
}

// SetUp runs the whole path for each test and each case: load the truth script, open the database
// file, generate the scripts into a scratch folder, read them back and parse them. The tests only
// compare. A failed ASSERT in SetUp keeps the test body from running.
class CorpusSchemaTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(truth::LoadScript(Corpus(GetParam().script), truth_));
    // The raw text is kept beside the parsed form because views and procedures are compared by
    // their source.
    truth_text_ = scriptcheck::ReadScriptText(Corpus(GetParam().script));
    ASSERT_TRUE(fixture::OpenCatalog(Corpus(std::string("files/") + GetParam().file), cat_));
    ASSERT_EQ(cat_.version, GetParam().version);
    out_.BeginRun(folder_.path(), false);
    ASSERT_EQ(out_.OpenSQL(folder_.path(), 0), 0);
    schema::Hooks h;
    // The hooks hold a bare pointer to the reader that cat_ owns. Both are used only while g runs,
    // and cat_ outlives it as a member of the fixture.
    MDFParser* reader = cat_.reader.get();
    h.type_name = [reader](int id) { return reader->TypeName(id); };
    h.read_page = [reader](uint32_t page, uint8_t* buffer) { return reader->ReadPageByNumber(page, buffer); };
    schema::SchemaGenerator g(cat_.tables, out_, counters_, cat_.version, h);
    result_ = g.Run();
    // The scripts must be closed before they are read back below, or text still held by the writer
    // could be missing.
    out_.CloseSQL(0);
    out_.CloseAll();
    for (const char* f : kScripts) text_[f] = scriptcheck::ReadScriptText(folder_ / f);
    // Joined into one text because the truth script also defines types, tables, indexes and keys
    // in one place. The view and procedure scripts stay out, as Modules reads those separately.
    ours_ = truth::ParseScript(text_["types.sql"] + text_["schema.sql"] + text_["index.sql"] + text_["fkey.sql"]);
  }

  truth::Script truth_, ours_;
  std::string truth_text_;
  fixture::OpenedCatalog cat_;
  outtest::ScratchFolder folder_;
  ScriptOutput out_;
  RecoveryCounters counters_;
  int result_ = 0;
  std::map<std::string, std::string> text_;
};

TEST_P(CorpusSchemaTest, EveryStatementOfEveryScriptIsComplete) {
  for (const char* f : kScripts) {
    scriptcheck::Options o;
    // The property script is the one that may leave out the closing GO.
    o.require_go = std::string(f) != "property.sql";
    const auto problems = scriptcheck::CheckScript(text_[f], o);
    EXPECT_TRUE(problems.empty()) << f << ":\n" << (problems.empty() ? "" : problems.front());
  }
  // Having no problems says little about a script without statements, so the two scripts that each
  // of these databases must fill are checked for content.
  EXPECT_FALSE(text_["schema.sql"].empty());
  EXPECT_FALSE(text_["fkey.sql"].empty());
}

TEST_P(CorpusSchemaTest, TablesAndColumnsAsTheScriptDefinesThem) {
  EXPECT_EQ(counters_.invalid_tables, 0);
  // Driven by the truth script: each of its tables must exist in the generated one. Generated
  // tables that it does not define are not looked at.
  for (const truth::Table& t : truth_.tables) {
    const truth::Table* o = ours_.FindTable(t.name);
    ASSERT_NE(o, nullptr) << t.name;
    // Fatal because the columns are then paired by position, which also checks their order.
    ASSERT_EQ(o->columns.size(), t.columns.size()) << t.name;
    for (size_t i = 0; i < t.columns.size(); ++i) {
      const truth::Column& a = t.columns[i];
      const truth::Column& b = o->columns[i];
      const std::string where = t.name + "." + a.name;
      EXPECT_EQ(Lower(b.name), Lower(a.name)) << where;
      EXPECT_EQ(b.computed, a.computed) << where;
      // For a computed column only the name and the computed flag are compared. The type, length
      // and nullability checks below are skipped.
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
    // Compared as sets without regard to case, so order does not matter, and the same default on
    // two columns counts once.
    std::set<std::string> truth_defaults, our_defaults;
    for (const auto& d : t.defaults) truth_defaults.insert(Lower(d));
    for (const auto& d : o->defaults) our_defaults.insert(Lower(d));
    EXPECT_EQ(our_defaults, truth_defaults) << t.name;
  }
}

TEST_P(CorpusSchemaTest, KeysIndexesAndChecksAsTheScriptDefinesThem) {
  for (const truth::Table& t : truth_.tables) {
    const truth::Table* o = ours_.FindTable(t.name);
    ASSERT_NE(o, nullptr) << t.name;
    // The order of the key columns counts here, unlike for the indexes further down.
    EXPECT_EQ(LowerAll(o->primary_key), LowerAll(t.primary_key)) << t.name;
    if (!t.primary_key.empty()) {
      // A key without a name in the script gets one made up by the server, so there is nothing to
      // compare it with.
      if (!t.primary_key_name.empty()) {
        EXPECT_EQ(o->primary_key_name, t.primary_key_name) << t.name;
      }
      // A negative value means the script does not say. SQL Server then makes a primary key
      // clustered, so 1 is expected. For the unique constraints below the same gap means 0,
      // nonclustered.
      const int clustered = t.primary_key_clustered < 0 ? 1 : t.primary_key_clustered;
      EXPECT_EQ(o->primary_key_clustered, clustered) << t.name;
    }
    ASSERT_EQ(o->uniques.size(), t.uniques.size()) << t.name;
    for (size_t i = 0; i < t.uniques.size(); ++i) {
      EXPECT_EQ(LowerAll(o->uniques[i].columns), LowerAll(t.uniques[i].columns)) << t.name;
      EXPECT_EQ(o->uniques[i].clustered, t.uniques[i].clustered < 0 ? 0 : t.uniques[i].clustered) << t.name;
    }
    EXPECT_EQ(o->checks.size(), t.checks.size()) << t.name;
    for (const std::string& name : t.checks) {
      // Unnamed checks take part in the count above but cannot be looked up by name.
      if (!name.empty()) {
        EXPECT_NE(std::find(o->checks.begin(), o->checks.end(), name), o->checks.end()) << t.name << " " << name;
      }
    }
  }
  for (const truth::Index& ix : truth_.indexes) {
    const truth::Index* found = nullptr;
    // Index names are unique only within a table, so the table has to match as well.
    for (const truth::Index& x : ours_.indexes)
      if (Lower(x.table) == Lower(ix.table) && Lower(x.name) == Lower(ix.name)) found = &x;
    ASSERT_NE(found, nullptr) << ix.table << "." << ix.name;
    // Key columns as a set: the catalogs of the later servers list them by column.
    auto a = LowerAll(ix.columns), b = LowerAll(found->columns);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(b, a) << ix.name;
    EXPECT_EQ(found->unique, ix.unique) << ix.name;
    // Compared through == 1 so that an index whose clustering is not stated equals one that is
    // explicitly nonclustered.
    EXPECT_EQ(found->clustered == 1, ix.clustered == 1) << ix.name;
  }
}

TEST_P(CorpusSchemaTest, ForeignKeysWithTheirColumnPairs) {
  EXPECT_EQ(counters_.invalid_foreign_keys, 0);
  for (const truth::ForeignKey& fk : truth_.foreign_keys) {
    // A key is recognised by its two tables and both column lists in order, not by its name. Since
    // the lists are compared in order, a key on the right columns with its pairs mixed up is not
    // accepted.
    bool found = false;
    for (const truth::ForeignKey& x : ours_.foreign_keys)
      found = found || (Lower(x.table) == Lower(fk.table) && Lower(x.ref_table) == Lower(fk.ref_table) &&
                        LowerAll(x.columns) == LowerAll(fk.columns) && LowerAll(x.ref_columns) == LowerAll(fk.ref_columns));
    EXPECT_TRUE(found) << fk.table << " -> " << fk.ref_table;
  }
  // The loop proves that no key of the script is lacking. The equal count rules out additional
  // ones.
  EXPECT_EQ(ours_.foreign_keys.size(), truth_.foreign_keys.size());
}

TEST_P(CorpusSchemaTest, ViewsAndProceduresWithTheirSourceText) {
  const auto truth_views = Modules(truth_text_, {"view"});
  const auto truth_procs = Modules(truth_text_, {"procedure"});
  const auto our_views = Modules(text_["view.sql"], {"view"});
  const auto our_procs = Modules(text_["sp.sql"], {"procedure"});
  // Without these two checks, a truth script in which no module was recognised would let both
  // loops pass without comparing anything.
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
  // Catches views and procedures that were written but are not in the truth script, which the
  // loops above do not see.
  EXPECT_EQ(our_views.size(), truth_views.size());
  EXPECT_EQ(our_procs.size(), truth_procs.size());
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  // The index keeps the names distinct: the third and fourth files share their first 20
  // characters, and so do the fifth and seventh. Characters other than letters and digits become
  // underscores, because GoogleTest does not accept them in a test name.
  std::string s = std::to_string(info.index) + "_" + std::string(info.param.file).substr(0, 20);
  for (char& c : s)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// Each of the five tests above runs once for each of the seven files, with its own fixture and
// scratch folder.
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusSchemaTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
