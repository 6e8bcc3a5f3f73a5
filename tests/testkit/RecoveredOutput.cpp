/*
 * Runs a recovery into a scratch folder and reads the written files back as comparable rows.
 * RecoverAndRead finds the folder FileRecover made and gives it to ReadOutputFolder, which parses
 * schema.sql first, because bulk-copy fields carry no names or types, and then treats each file
 * according to its name. Trouble is added to problems as text and reading goes on. KeptRecovery
 * leaves the files in place until it is destroyed; it collects callback text through a global
 * pointer, so two must not be constructed at once.
 */
#include "tests/testkit/RecoveredOutput.h"

#include "platform/Platform.h"

#include <algorithm>
#include <filesystem>

#include "tests/testkit/ScriptValues.h"
#include "tests/testkit/TruthScript.h"
#include "api/tlxdll.h"

namespace fs = std::filesystem;

namespace lvtruth {

namespace {

bool EndsWith(const std::string& s, const std::string& tail) {
  // The size test comes first because the subtraction would wrap round for a text shorter than the
  // tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  // Goes on after the whole match, so "aa" is found twice in "aaaa". The searched text must not be
  // empty, or p would never advance.
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

// Scripts and bulk-copy files are UTF-16 little-endian with a byte-order mark.
bool Utf16Text(const std::string& path, std::string& text) {
  const std::string bytes = scriptvalues::ReadFileBytes(path);
  text = truth::DecodeScriptBytes(bytes);
  // The answer is only about the byte-order mark; text is filled in either way.
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         static_cast<unsigned char>(bytes[1]) == 0xFE;
}

void ReadDataScript(const std::string& name, const std::string& text, RecoveredOutput& out) {
  for (scriptvalues::InsertStatement& st : scriptvalues::ReadInserts(text)) {
    OutputRow row;
    row.file = name;
    if (st.columns.size() != st.values.size())
      out.problems.push_back(name + ": a statement of " + st.table + " names " + std::to_string(st.columns.size()) +
                             " columns and gives " + std::to_string(st.values.size()) + " values");
    // After a count mismatch the row is still kept with the pairs that exist: three columns and
    // two values give two entries.
    for (size_t k = 0; k < st.columns.size() && k < st.values.size(); ++k) row.values[st.columns[k]] = st.values[k];
    out.rows[scriptvalues::Lower(st.table)].push_back(std::move(row));
  }
}

void ReadBcp(const std::string& name, const std::string& text, const truth::Script& schema, RecoveredOutput& out) {
  // Takes off the four characters of ".bcp", so "Orders.bcp" belongs to table "Orders".
  const std::string table = name.substr(0, name.size() - 4);
  const truth::Table* t = schema.FindTable(table);
  if (t == nullptr) {
    out.problems.push_back(name + ": no CREATE TABLE for " + table + " in schema.sql");
    return;
  }
  // The line holds every column of the table, computed ones included, in table order.
  std::vector<std::vector<std::string>> rows;
  std::string problem;
  // A file that cannot be split adds no rows, only its problem.
  if (!scriptvalues::SplitBcpRows(text, t->columns.size(), rows, problem)) {
    out.problems.push_back(name + ": " + problem);
    return;
  }
  for (const auto& fields : rows) {
    OutputRow row;
    row.file = name;
    for (size_t k = 0; k < fields.size(); ++k) {
      // Fields are matched to columns by position alone, which is why the split above is given the
      // table's column count.
      const std::string& type = t->columns[k].base_type;
      // Image values come whole from the large-object reader: uppercase hex.
      if (scriptvalues::Lower(type) == "image" && fields[k].find_first_of("abcdef") != std::string::npos)
        out.problems.push_back(name + ": lowercase hex in " + t->columns[k].name);
      row.values[scriptvalues::Lower(t->columns[k].name)] = BcpComparable(type, fields[k]);
    }
    out.rows[scriptvalues::Lower(table)].push_back(std::move(row));
  }
}

}  // namespace

std::string BcpComparable(const std::string& base_type, const std::string& field) {
  const std::string t = scriptvalues::Lower(base_type);
  // Comes before the type tests, so that an empty binary field becomes NULL and not a bare "x:".
  if (field.empty()) return "NULL";   // the character format writes NULL as nothing
  if (t == "image" || t == "binary" || t == "varbinary" || t == "timestamp" || t == "rowversion")
    return "x:" + scriptvalues::Lower(field);
  if (t == "int" || t == "smallint" || t == "tinyint" || t == "bigint" || t == "bit" || t == "decimal" ||
      t == "numeric" || t == "money" || t == "smallmoney" || t == "float" || t == "real")
    return scriptvalues::NumberKey(field);
  // Both date types end in the same form: a smalldatetime field "2001-03-05 10:20:00" becomes
  // "d:2001-03-05 10:20:00.000".
  if (t == "datetime") return "d:" + field;
  if (t == "smalldatetime") return "d:" + field + ".000";
  return "s:" + field;
}

RecoveredOutput RecoverAndRead(const std::string& source) {
  RecoveredOutput out;
  static int run = 0;
  const fs::path target =
      fs::temp_directory_path() / ("tlx_large_values_" + std::to_string(plat::ProcessId()) + "_" + std::to_string(++run));
  // The filesystem calls given ec report errors through it instead of throwing. It is not
  // examined: what matters is whether an output folder turns up.
  std::error_code ec;
  fs::remove_all(target, ec);
  fs::create_directories(target, ec);
  out.result = FileRecover(source.c_str(), target.string().c_str(), "", nullptr, nullptr, 0, nullptr);

  fs::path folder;
  for (const auto& e : fs::directory_iterator(target, ec))
    if (e.is_directory() && e.path().filename().string().rfind("Recovered ", 0) == 0) folder = e.path();
  if (folder.empty()) {
    out.problems.push_back("no output folder");
    fs::remove_all(target, ec);
    return out;
  }
  // A file taken for no version at first is tried as each version in a folder of its
  // own; the attempt that recovered something wrote its load list there.
  if (!fs::exists(folder / "scripts.txt"))
    for (const auto& e : fs::directory_iterator(folder, ec))
      if (e.is_directory() && fs::exists(e.path() / "scripts.txt")) {
        // The first attempt folder with a load list is taken and the search ends there.
        folder = e.path();
        break;
      }
  ReadOutputFolder(folder.string(), out);
  fs::remove_all(target, ec);
  return out;
}

void ReadOutputFolder(const std::string& folder_text, RecoveredOutput& out) {
  std::error_code ec;
  std::string schema_text;
  Utf16Text((fs::path(folder_text) / "schema.sql").string(), schema_text);
  const truth::Script schema = truth::ParseScript(schema_text);

  for (const auto& e : fs::directory_iterator(fs::path(folder_text), ec)) {
    const std::string name = e.path().filename().string();
    const bool data = name.rfind("data", 0) == 0 && EndsWith(name, ".sql");
    // A deleted-rows file also ends in ".bcp"; it is kept out here so that its rows are counted
    // below and not mixed with the live ones.
    const bool bcp = EndsWith(name, ".bcp") && !EndsWith(name, "_deleted.bcp");
    std::string text;
    const bool marked = Utf16Text(e.path().string(), text);
    if ((data || bcp) && !marked) out.problems.push_back(name + ": not UTF-16 with a byte-order mark");
    if (data) {
      ReadDataScript(name, text, out);
    } else if (bcp) {
      ReadBcp(name, text, schema, out);
    } else if (name == "corrupted.sql") {
      // Only the number of statements per table is kept, not their values.
      for (const auto& st : scriptvalues::ReadInserts(text)) ++out.damaged[scriptvalues::Lower(st.table)];
    } else if (EndsWith(name, "_deleted.sql")) {
      // Each write to a deleted-rows file starts with its own byte-order mark: count the
      // statements rather than reading them.
      out.deleted[scriptvalues::Lower(name.substr(0, name.size() - 12))] += CountOf(text, "INSERT [");
    } else if (EndsWith(name, "_deleted.bcp")) {
      // "_deleted.bcp" has 12 characters, as has "_deleted.sql", so "Orders_deleted.bcp" counts
      // for "orders". One line end is counted per row, and += lets both kinds of file add to the
      // same table.
      out.deleted[scriptvalues::Lower(name.substr(0, name.size() - 12))] += CountOf(text, "\r\n");
    }
  }
}

namespace {
// KeepText is given no object to write to, so the constructor leaves the address of its list here
// while FileRecover runs. At other times the pointer is null and lines are dropped.
std::vector<std::string>* g_texts = nullptr;
void TLX_CALL KeepText(const char* text, int) {
  if (g_texts && text) g_texts->push_back(text);
}
}  // namespace

KeptRecovery::KeptRecovery(const std::string& source) {
  static int run = 0;
  target = (fs::temp_directory_path() / ("tlx_kept_" + std::to_string(plat::ProcessId()) + "_" + std::to_string(++run))).string();
  std::error_code ec;
  fs::remove_all(target, ec);
  fs::create_directories(target, ec);
  g_texts = &texts;
  result = FileRecover(source.c_str(), target.c_str(), "", KeepText, nullptr, 0, nullptr);
  // Cleared at once, so that no later callback writes to a list that may be gone.
  g_texts = nullptr;
  for (const auto& e : fs::directory_iterator(target, ec))
    if (e.is_directory() && e.path().filename().string().rfind("Recovered ", 0) == 0) folder = e.path().string();
  // Without an output folder both lists stay empty; result and texts still tell what happened, and
  // the destructor still removes target.
  if (folder.empty()) return;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_directory()) subfolders.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so sorting makes the list the same from run to run.
  std::sort(subfolders.begin(), subfolders.end());
  // Counts up from 0 and stops at the first missing number: folders #0, #1 and #3 give two
  // entries. Probing by number also puts #10 after #9, which sorting by name would not.
  for (int n = 0;; ++n) {
    const fs::path d = fs::path(folder) / ("Backed up database #" + std::to_string(n));
    if (!fs::is_directory(d, ec)) break;
    databases.push_back(d.string());
  }
}

// Removes the whole scratch folder, so the paths in folder and databases must not be used after
// the object ends.
KeptRecovery::~KeptRecovery() {
  std::error_code ec;
  fs::remove_all(target, ec);
}

}  // namespace lvtruth
