/*
 * Opens a database file, loads its system tables through the reader that fits the detected
 * version, and compares the result with what a script declares. OpenCatalog has to succeed first,
 * since it fills the descriptor, reader and tables that the lookups and CompareWithTruth work on.
 * The comparison finds tables by name and their columns by table id, and collects each mismatch as
 * a line of text instead of stopping at the first. An empty list means that nothing differed among
 * the things the options asked for.
 */
#include "tests/testkit/CatalogCompare.h"
#include "platform/Platform.h"


#include <algorithm>
#include <set>

#include "reader/CatalogDump.h"
#include "format/VersionDetect.h"

namespace fixture {

using truth::Lower;

// The reader was given the descriptor in Init, so it is destroyed before the file is closed. A
// negative descriptor means that no file was opened.
OpenedCatalog::~OpenedCatalog() {
  reader.reset();
  if (fd >= 0) plat::CloseFile(fd);
}

// Returns the first table of that name, or null. The pointer leads into tables.objects and is good
// only while that vector stays unchanged.
const Sysobject* OpenedCatalog::Table(const std::string& name) const {
  for (const auto& o : tables.objects)
    if (o.kind == OK_TABLE && Lower(o.name) == Lower(name)) return &o;
  return nullptr;
}

// Each matching entry of table_columns names a run in the shared column list: first 10 and count 3
// mean positions 10, 11 and 12. A table may have several runs, and their columns are gathered into
// one list.
std::vector<const Syscolumn*> OpenedCatalog::Columns(int32_t table_id) const {
  std::vector<const Syscolumn*> cols;
  for (const auto& tc : tables.table_columns) {
    if (tc.id != table_id) continue;
    for (int i = 0; i < tc.count; ++i) {
      const size_t k = static_cast<size_t>(tc.first + i);
      // A negative position turns into a huge size_t and fails the size test, so bad runs are
      // skipped. The id is checked again in case a run reaches into another table's columns.
      if (k < tables.columns.size() && tables.columns[k].id == table_id) cols.push_back(&tables.columns[k]);
    }
  }
  // The runs need not come in column order, and the comparison with the script goes by position,
  // so the list is sorted by colid.
  std::stable_sort(cols.begin(), cols.end(), [](const Syscolumn* a, const Syscolumn* b) { return a->colid < b->colid; });
  return cols;
}

// On failure the descriptor may already be open; it stays in out and is closed by its destructor.
// A return of true does not mean that the tables were loaded: the results of Prepare and
// AllocSystemTables are only stored in out, for the caller to examine.
bool OpenCatalog(const std::string& path, OpenedCatalog& out, bool no_fields) {
  out.fd = plat::OpenFile(path, plat::kOpenRead);
  if (out.fd < 0) return false;
  plat::FileStat st;
  if (!plat::StatOpenFile(out.fd, st) || st.size < 8192) return false;
  uint8_t header[8];
  if (plat::ReadFullAt(out.fd, header, 8, 0) != 8) return false;
  int32_t plus_size = 0;
  // plus_size must be found first, because the version detection takes it as an input and the
  // reader gets it later.
  DetectPlusSize(out.fd, header, plus_size);
  out.version = DetectServerVersion(out.fd, st.size, header, plus_size).version;
  if (out.version <= 0) return false;
  out.reader.reset(CreateParser(out.version));
  if (!out.reader) return false;
  // Both settings are in place before Init and Prepare, so the reader does not start its work with
  // the defaults.
  out.reader->plus_size = static_cast<uint16_t>(plus_size);
  out.reader->NoFields = no_fields;
  out.reader->Init(out.fd, st.size, out.version);
  out.prepare = out.reader->Prepare(nullptr, 0, 1);
  out.alloc = out.reader->AllocSystemTables(out.tables);
  return true;
}

namespace {

bool IsUnicode(const std::string& t) { return t == "nchar" || t == "nvarchar"; }
bool HasLength(const std::string& t) {
  return t == "char" || t == "varchar" || t == "binary" || t == "varbinary" || IsUnicode(t);
}

// When the table has no such column the result is a text like "#3", which then shows up as a
// mismatch instead of ending the comparison.
std::string ColumnName(const OpenedCatalog& cat, int32_t table, int colid) {
  for (const auto& c : cat.tables.columns)
    if (c.id == table && c.colid == colid) return Lower(c.name);
  return "#" + std::to_string(colid);
}

}  // namespace

std::vector<std::string> CompareWithTruth(OpenedCatalog& cat, const truth::Script& script, const CompareOptions& opt) {
  std::vector<std::string> diffs;
  auto diff = [&](const std::string& s) { diffs.push_back(s); };

  std::set<std::string> truth_tables, found_tables;
  for (const auto& t : script.tables) truth_tables.insert(Lower(t.name));
  for (const auto& o : cat.tables.objects)
    if (o.kind == OK_TABLE) found_tables.insert(Lower(o.name));
  for (const auto& t : truth_tables)
    if (!found_tables.count(t)) diff("table missing: " + t);
  // Extra tables are reported only on request; tables missing from the file are always reported.
  if (opt.exact_table_set)
    for (const auto& t : found_tables)
      if (!truth_tables.count(t)) diff("table not in the script: " + t);

  for (const auto& tt : script.tables) {
    const Sysobject* obj = cat.Table(tt.name);
    // The missing table has been reported above, and there is nothing to compare it with.
    if (!obj) continue;
    const std::string tn = tt.name;
    const auto cols = cat.Columns(obj->id);
    if (cols.size() != tt.columns.size())
      diff(tn + ": " + std::to_string(cols.size()) + " columns, script has " + std::to_string(tt.columns.size()));
    // A different number of columns is reported once, and then the part that both sides have is
    // still compared: with 5 against 7, the first 5.
    const size_t n = std::min(cols.size(), tt.columns.size());
    for (size_t i = 0; i < n; ++i) {
      const Syscolumn& c = *cols[i];
      const truth::Column& e = tt.columns[i];
      const std::string where = tn + "." + e.name + ": ";
      if (Lower(c.name) != Lower(e.name)) {
        diff(tn + ": column " + std::to_string(i + 1) + " is " + c.name + ", script has " + e.name);
        // With the wrong column at this position, comparing type and length would only add
        // misleading differences.
        continue;
      }
      // For a computed column only the name and position are checked.
      if (e.computed) continue;
      const std::string base = Lower(cat.reader->TypeName(c.xtype));
      if (base != e.base_type) diff(where + "type " + base + ", script has " + e.base_type);
      // A column of a user type is checked twice: xtype must give the base type and xusertype the
      // user type's own name.
      if (script.user_types.count(e.type)) {
        const std::string user = Lower(cat.reader->TypeName(c.xusertype));
        if (user != e.type) diff(where + "user type " + user + ", script has " + e.type);
      }
      if (HasLength(e.base_type)) {
        // The reader gives the length in bytes, the script in characters. An nvarchar(50) has 100
        // bytes here, and 100 / 2 gives 50.
        const int len = IsUnicode(e.base_type) ? c.length / 2 : c.length;
        // In the script -2 stands for max, which the reader shows as -1. The undivided length is
        // tested, because -1 / 2 would be 0 for the Unicode types.
        if (e.length == -2) {
          if (c.length != -1) diff(where + "length " + std::to_string(c.length) + ", script has max");
        } else {
          const int want = e.length < 0 ? 1 : e.length;  // char without a length is char(1)
          if (len != want) diff(where + "length " + std::to_string(len) + ", script has " + std::to_string(want));
        }
      }
      if (e.base_type == "decimal" || e.base_type == "numeric") {
        // Missing values get the defaults of the language: plain decimal counts as decimal(18,0),
        // and decimal(10) as decimal(10,0).
        const int p = e.precision < 0 ? 18 : e.precision, s = e.scale < 0 ? 0 : e.scale;
        if (c.precision != p || c.scale != s)
          diff(where + "precision/scale " + std::to_string(c.precision) + "," + std::to_string(c.scale));
      }
      // The lowest bit of typestat set means NOT NULL.
      if (((c.typestat & 1) != 0) != e.not_null)
        diff(where + ((c.typestat & 1) ? "NOT NULL" : "NULL") + ", script says otherwise");
      // Seed and increment are compared only when both sides agree that the column is an identity.
      if ((c.ident_flag != 0) != e.identity) {
        diff(where + (c.ident_flag ? "identity" : "no identity") + ", script says otherwise");
      } else if (e.identity) {
        const std::string seed = IdentityValueText(c.ident_seed, c.xtype);
        const std::string inc = IdentityValueText(c.ident_increment, c.xtype);
        if (seed != std::to_string(e.ident_seed) || inc != std::to_string(e.ident_increment))
          diff(where + "IDENTITY(" + seed + "," + inc + ")");
      }
    }
    // Primary key: the key columns flagged, and the index of that name.
    std::set<std::string> pk_found, pk_truth;
    for (const auto* c : cols)
      if (c->primary_key) pk_found.insert(Lower(c->name));
    for (const auto& k : tt.primary_key) pk_truth.insert(Lower(k));
    // Both sides are sets, so the same key columns in a different order count as equal.
    if (pk_found != pk_truth) {
      std::string f, t;
      for (const auto& k : pk_found) f += k + " ";
      for (const auto& k : pk_truth) t += k + " ";
      diff(tn + ": primary key columns [" + f + "], script has [" + t + "]");
    }
    if (!tt.primary_key_name.empty()) {
      bool named = false;
      for (const auto& x : cat.tables.indexes)
        if (x.id == obj->id && (x.status & 0x800) && Lower(x.name) == Lower(tt.primary_key_name)) named = true;
      if (!named) diff(tn + ": no primary key index named " + tt.primary_key_name);
    }
    if (opt.rows) {
      std::vector<RecInfo> rows;
      cat.reader->GetTableRows(obj->id, rows);
      if (static_cast<long>(rows.size()) != tt.insert_rows)
        diff(tn + ": " + std::to_string(rows.size()) + " rows listed, script inserts " + std::to_string(tt.insert_rows));
    }
  }

  if (opt.foreign_keys) {
    // Only references that start from a user table are counted; those of other objects would make
    // the total differ from the script.
    size_t user_refs = 0;
    for (const auto& r : cat.tables.references) {
      bool user = false;
      for (const auto& o : cat.tables.objects)
        if (o.id == r.fkeyid && o.kind == OK_TABLE) user = true;
      if (user) ++user_refs;
    }
    // The total reveals keys that the script does not have, and the search below finds those that
    // are missing from the file.
    if (user_refs != script.foreign_keys.size())
      diff(std::to_string(user_refs) + " foreign keys, script has " + std::to_string(script.foreign_keys.size()));
    for (const auto& fk : script.foreign_keys) {
      const Sysobject* a = cat.Table(fk.table);
      const Sysobject* b = cat.Table(fk.ref_table);
      if (!a || !b) continue;
      bool found = false;
      for (const auto& r : cat.tables.references) {
        // The equal number of columns is checked first, which keeps the index into forkeys within
        // range below.
        if (r.fkeyid != a->id || r.rkeyid != b->id || r.forkeys.size() != fk.columns.size()) continue;
        bool same = true;
        for (size_t i = 0; i < fk.columns.size(); ++i) {
          // Columns are compared pair by pair, so a key on (a, b) does not match one on (b, a).
          if (ColumnName(cat, a->id, r.forkeys[i]) != Lower(fk.columns[i])) same = false;
          if (i < fk.ref_columns.size() && ColumnName(cat, b->id, r.refkeys[i]) != Lower(fk.ref_columns[i])) same = false;
        }
        // Two tables can be joined by several keys, so a reference that does not fit is passed
        // over and one full match is enough.
        if (same) found = true;
      }
      if (!found) diff("foreign key missing: " + fk.table + " -> " + fk.ref_table);
    }
  }
  return diffs;
}

}  // namespace fixture
