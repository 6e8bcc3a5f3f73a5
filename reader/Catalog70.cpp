// Catalog assembly of the 7.0/2000 reader: validation of the raw rows, key matching
// and the shared catalog built from them.
#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <unordered_map>

#include "support/Logger.h"
#include "reader/CatalogAssembly.h"
#include "reader/MDFParser70.h"
#include "platform/Platform.h"

namespace {

// Turns the raw system-table rows of a 7.0/2000 database into the shared catalog. Prepare fills
// the raw lists, flags bad rows and matches index keys to columns; AllocSystemTables then copies
// the objects, columns and indexes still valid, along with the other lists, into SystemTables.
// Both work on the reader's own lists, so Prepare has to run first. Columns are judged before
// tables, because a table counts only if it has valid columns. A bad row is flagged rather than
// removed, so damage narrows the catalog instead of ending the run.
Logger& Log() { return Logger::Get(); }

// Both halves pass through uint32_t so that a negative b is not sign-extended over a's half:
// PairKey(1, -1) gives 0x00000001FFFFFFFF. Distinct pairs never share a key, which the duplicate
// searches below rely on.
uint64_t PairKey(int32_t a, int32_t b) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// ClassifyObject compares whole names, case included, with this list: a negative-status row of
// type 0x2055 that bears one of them is not made a table.
const char* const kSystemTableNames[] = {
    "syscolumns",     "syscomments",     "sysdepends",          "sysfilegroups",      "sysfiles",
    "sysfiles1",      "sysforeignkeys",  "sysfulltextcatalogs", "sysfulltextnotify",  "sysindexes",
    "sysindexkeys",   "sysmembers",      "sysobjects",          "syspermissions",     "sysproperties",
    "sysprotects",    "sysreferences",   "systypes",            "sysusers"};


}  // namespace

// ---- types -----------------------------------------------------------------------------

bool MDFParser_70::IsKnownType(int id) {
  for (const auto& t : type_list)
    if (t.xusertype() == id) return true;
  // Ids without a types row are tried against the built-in names of 2000, so a column can pass
  // validation even where TypeName finds no name for its type.
  return BuiltinTypeName(id, SV_2000) != nullptr;
}

std::string MDFParser_70::TypeName(int id) {
  for (const auto& t : type_list)
    if (t.xusertype() == id) return t.name;
  // bigint and sql_variant are known without a types row of their own, but only their
  // types row names them.
  const char* n = BuiltinTypeName(id, SV_70);
  // An id that nothing names gives an empty string; the test keeps a null pointer out of
  // std::string.
  return n ? n : std::string();
}

// ---- object classifier -----------------------------------------------------------------

int MDFParser_70::ClassifyObject(const SysobjInfo_70& o) {
  if (o.rec_type() & 0x0C) return OK_NONE;
  const uint16_t xt = o.xtype();
  // A negative status rules out the other kinds, but a table whose name is not in the list is
  // kept, and AllocSystemTables sets its system_flag. This has to come before the general status
  // test below, which would drop it.
  if (o.status() < 0 && xt == 0x2055) {
    bool system_name = false;
    for (const char* n : kSystemTableNames)
      if (o.name == n) system_name = true;
    if (!system_name) return OK_TABLE;
  }
  if (o.status() < 0) return OK_NONE;
  // The type code is two characters with the first in the low byte, padded with a space: 0x4B50 is
  // "PK" and gives OK_PRIMARY_KEY, 0x2056 is "V " and gives OK_VIEW.
  switch (xt) {
    case 0x2043: return OK_CHECK;
    case 0x2044: return o.status() == 64 ? OK_DEFAULT_64 : OK_DEFAULT;
    case 0x2046: return OK_FOREIGN_KEY;
    case 0x2050: return OK_PROCEDURE;
    case 0x2052: return OK_RULE;
    case 0x2055: return OK_TABLE;
    case 0x2056: return OK_VIEW;
    case 0x4654:
    case 0x4E46: return OK_FUNCTION;
    case 0x4B50: return OK_PRIMARY_KEY;
    case 0x5155: return OK_UNIQUE_KEY;
    case 0x5254: return OK_TRIGGER;
    default: return OK_NONE;
  }
}

// ---- Prepare ---------------------------------------------------------------------------

int MDFParser_70::Prepare(ProgressCallback progress, int user_value, int stages) {
  locator.mode = 0;
  // The flag is set only at the end of a finished run. A run that ended early leaves it unset, so
  // the next call reads again; after a finished run, even one that met damage, the next call
  // returns PREPARE_DONE.
  if (prepared) return PREPARE_DONE;
  Log().debug("Running MDFParser_70::Prepare()");
  const int r = ExtractSystemTables(progress, user_value, stages);
  Log().debug("MDFParser_70::ExtractSystemTables returned", static_cast<long>(r));
  // These four results end the run before any row is judged. Other failures only change the code
  // returned at the end.
  if (r == PREPARE_PAGE_LIST_FULL || r == PREPARE_NO_MEMORY || r == PREPARE_READ_FAILED || r == PREPARE_STOPPED)
    return r;
  // Damage in any catalog table: the catalog is assembled from what was read.
  int result = r != PREPARE_DONE ? PREPARE_CATALOG_DAMAGED : PREPARE_DONE;
  // The tables are made once, from the pages of every file of the set.
  if (NoFields && stages != 2) {
    FeedFurtherFilesToDetector();
    const int made = finder.BuildTables(version, sysobj_list, fields_list);
    KeepPointerRows(finder, 0);
    // The mark is copied into the catalog by AllocSystemTables, which also logs such tables as
    // guessed from their rows.
    for (auto& o : sysobj_list) o.rebuilt = RB_DETECTED;
    Log().info("Tables made from their stored rows:", static_cast<long>(made));
  }
  // The order of these steps matters: ValidateSystemTables counts the flags that
  // ValidateSyscolTables sets, and ParseIndexes needs the flags of both columns and indexes.
  if (stages != 2) {
    CreateAdditionalTables();
    ValidateSyscolTables();
    ValidateSystemTables();
    if (!NoFields) RecoverTablesWithoutCatalog();
    ValidateSysidxTables();
    const AssemblyResult pi = ParseIndexes();
    Log().debug("MDFParser_70::ParseIndexes returned", LoggedCode(pi));
    // An index fault replaces an earlier PREPARE_CATALOG_DAMAGED, so the caller sees only this
    // code when both occur.
    if (pi != AssemblyResult::kOk) result = PREPARE_INDEX_KEYS_DAMAGED;
  }
  // The text pages of every file of the set, by object, for the large values.
  SetUpFileSet();
  // Its result does not decide the run: values it cannot help with are read by their
  // links, or reported damaged.
  if (BuildTextPageIndex(file_set, text_index, &scanned_text_pages_) == -1000) return PREPARE_STOPPED;
  GuessLargeValueTypes();
  prepared = true;
  return result;
}

// Flags the columns in two passes, first by each row's own values, then by duplicates of (table
// id, colid). No row is erased, so the list positions held in the map stay right.
void MDFParser_70::ValidateSyscolTables() {
  Log().debug("Running MDFParser_70::ValidateSyscolTables()");
  for (auto& f : fields_list) {
    // The values come from disk, so both ends of each range are tested: a length of 0 or 8017
    // fails while 1 and 8016 pass, and an offset may be negative down to -8016.
    const int len = f.length(), off = f.xoffset();
    f.valid = f.rec_type() == kRecPrimaryVar && IsKnownType(f.xtype()) && f.typestat() <= 7 && len >= 1 &&
              len <= 8016 && f.colid() != 0 && off >= -8016 && off <= 8016 && f.bitpos() <= 7 && !f.name.empty();
  }
  // Of duplicate columns only the last one in list order stays.
  std::unordered_map<uint64_t, size_t> last;
  // Later rows overwrite earlier ones, so a pair ends with its highest position: for copies at 3
  // and 9 the map holds 9, and row 3 loses its flag in the next loop.
  for (size_t i = 0; i < fields_list.size(); ++i) last[PairKey(fields_list[i].id(), fields_list[i].colid())] = i;
  for (size_t i = 0; i < fields_list.size(); ++i)
    if (last[PairKey(fields_list[i].id(), fields_list[i].colid())] != i) fields_list[i].valid = 0;
}

// Visits the objects once with a count per id that falls on the way, so that a row can tell
// whether a copy of it still lies ahead.
void MDFParser_70::ValidateSystemTables() {
  Log().debug("Running MDFParser_70::ValidateSystemTables()");
  std::unordered_map<int32_t, int> later_count;  // items with this id not yet visited
  for (const auto& o : sysobj_list) ++later_count[o.id()];
  std::unordered_map<int32_t, int> valid_fields;
  for (const auto& f : fields_list)
    if (f.valid) ++valid_fields[f.id()];
  // Copies of one id (a catalog page written many times) are logged once, with their
  // number, at the first of them.
  std::unordered_map<int32_t, int> copies(later_count);
  for (auto& o : sysobj_list) {
    int& later = later_count[o.id()];
    // Lowered before any check, so that malformed rows are counted off too. Three copies of an id
    // see 2, 1 and 0, and only the last of them can stay valid.
    --later;
    Log().debug("  table name", o.name.c_str());
    if (o.rec_type() != kRecPrimaryVar || o.fix_size() != 42) {
      o.valid = 0;
      Log().debugf("    table is not valid (rec_type = %x, fix_size = %x)", o.rec_type(), o.fix_size());
      continue;
    }
    o.valid = 1;
    if (later > 0) {
      o.valid = 0;
      const int total = copies[o.id()];
      // The sum equals the total at the first copy alone: with three copies, 2 + 1 = 3 there and 1
      // + 1 = 2 at the second.
      if (later + 1 == total) Log().debug("    table is not valid (dupe), copies:", static_cast<long>(total));
    }
    // Only tables are held to having columns; views, procedures, keys and the like keep the
    // verdict they have by now.
    if (ClassifyObject(o) != OK_TABLE) continue;
    const auto it = valid_fields.find(o.id());
    const int n = it == valid_fields.end() ? 0 : it->second;
    if (n == 0) {
      o.valid = 0;
      Log().debug("    table is not valid (no fields were found for it)");
    } else {
      // AllocSystemTables uses this count as its limit when it looks up the table's columns.
      o.field_count = n;
    }
    if (o.valid) Log().debug("    table is valid");
  }
}

// A keycnt of zero or less passes these tests; ParseIndexes skips such an index and
// AllocSystemTables copies no keys for it.
void MDFParser_70::ValidateSysidxTables() {
  Log().debug("Running MDFParser_70::ValidateSysidxTables()");
  for (auto& x : index_list)
    x.valid = x.rec_type() == kRecPrimaryVar && x.fix_size() == 82 && x.keycnt() <= 256 && x.word76() == 0;
  std::unordered_map<uint64_t, size_t> last;
  // The key must be built the same way in both loops: last[] would add an unknown key with
  // position 0, and the row would be judged against that.
  for (size_t i = 0; i < index_list.size(); ++i)
    last[PairKey(index_list[i].id(), static_cast<uint16_t>(index_list[i].indid()))] = i;
  for (size_t i = 0; i < index_list.size(); ++i)
    if (last[PairKey(index_list[i].id(), static_cast<uint16_t>(index_list[i].indid()))] != i) index_list[i].valid = 0;
}

// Checks index keys against the columns and marks primary key columns on the way. A bad key
// neither stops the walk nor clears the index's valid flag; only the returned code tells of it,
// and the last bad key decides which code.
AssemblyResult MDFParser_70::ParseIndexes() {
  Log().debug("Running MDFParser_70::ParseIndexes()");
  if (index_list.empty() || fields_list.empty()) return AssemblyResult::kOk;
  // Valid columns by table, so each key is matched against its own table only.
  std::unordered_map<int32_t, std::vector<size_t>> by_table;
  // Positions are kept rather than copies, because a matched column is written to below.
  for (size_t i = 0; i < fields_list.size(); ++i)
    if (fields_list[i].valid) by_table[fields_list[i].id()].push_back(i);
  AssemblyResult result = AssemblyResult::kOk;
  for (auto& x : index_list) {
    Log().debug("  table id", static_cast<long>(x.id()));
    Log().debug("  index name", x.name.c_str());
    if (!x.valid || x.keycnt() <= 0) continue;
    const auto cols = by_table.find(x.id());
    for (size_t j = 0; j < x.keys.size(); ++j) {
      const KeyInfo_70& k = x.keys[j];
      Log().debug("    key", static_cast<long>(j));
      Log().debug("      colid =", static_cast<long>(k.colid()));
      // Such a key is passed over and does not count as a key without a column.
      if ((k.colid() & 0x0FFF) == 0 || k.last_word() != 0) continue;
      int matches = 0;
      // A table with no valid columns has no entry here, so matches stays 0 and the key is
      // reported as kKeyWithoutColumn.
      if (cols != by_table.end()) {
        for (size_t ci : cols->second) {
          FieldInfo_70& f = fields_list[ci];
          // The number alone does not make a match: type, type status and length have to agree
          // with the key's own copy of them.
          if (f.xtype() == k.xtype() && f.typestat() == k.typestat() && f.length() == k.length() &&
              f.colid() == k.colid()) {
            ++matches;
            Log().debug("      field name", f.name.c_str());
            if (x.status() & 0x800) f.primary_key = 1;
          }
        }
      }
      // Only a failure is stored, so a good key after a bad one does not turn the result back to
      // kOk.
      if (const AssemblyResult k = KeyMatchResult(matches); k != AssemblyResult::kOk) result = k;
    }
  }
  return result;
}

// ---- AllocSystemTables -----------------------------------------------------------------

AssemblyResult MDFParser_70::AllocSystemTables(SystemTables& t) {
  // Each list is copied in a try block of its own. Lack of memory for a list returns at once with
  // t filled only so far, while refused rows merely change the result, which the last refusing
  // list decides.
  Log().debug("Running MDFParser_70::AllocSystemTables()");
  // Starts from an empty catalog, so a second call does not append the same rows twice.
  t.Clear();
  AssemblyResult result = AssemblyResult::kOk;
  try {
    AppendListedFiles(t);
  } catch (const std::bad_alloc&) {
    Log().error("    cannot allocate memory for array of Sysfiles. Size =", static_cast<long>(files_list.size()));
    return AssemblyResult::kNoMemory;
  }
  try {
    Log().debug("  appending tables");
    const AssemblyResult taken = TakeValidRows(sysobj_list, t.objects, "    invalid table", AssemblyResult::kObjectsRefused, [&](const SysobjInfo_70& o) {
      Sysobject s;
      s.id = o.id();
      s.kind = ClassifyObject(o);
      s.parent_obj = o.parent_obj();
      s.name = o.name;
      s.fld_qnt = o.field_count;
      s.system_flag = o.status() < 0 ? 1 : 0;
      // Module settings kept in the object's status: 0x40000000 QUOTED_IDENTIFIER,
      // 0x20000000 ANSI_NULLS.
      s.quoted_identifier = (static_cast<uint32_t>(o.status()) & 0x40000000u) != 0;
      s.ansi_nulls = (static_cast<uint32_t>(o.status()) & 0x20000000u) != 0;
      s.rebuilt = o.rebuilt;
      Log().info("Good Table:", s.name.c_str());
      if (o.rebuilt == RB_ADDITIONAL)
        Log().info("  recovered without its object row (columns from the catalog):", s.name.c_str());
      else if (o.rebuilt == RB_DETECTED)
        Log().info("  recovered without its catalog (columns guessed from its rows):", s.name.c_str());
      return s;
    });
    if (taken != AssemblyResult::kOk) result = taken;
    Log().info("Total Sysobj count:", static_cast<long>(t.objects.size()));
  } catch (const std::bad_alloc&) {
    Log().error("    cannot allocate memory for array of Sysobject's. Size =", static_cast<long>(sysobj_list.size()));
    return AssemblyResult::kNoMemory;
  }
  try {
    Log().debug("  appending fields");
    const AssemblyResult taken = TakeValidRows(fields_list, t.columns, "    invalid field", AssemblyResult::kColumnsRefused, [&](const FieldInfo_70& f) {
      Syscolumn c;
      c.id = f.id();
      c.xtype = f.xtype();
      c.typestat = f.typestat() & 1;
      c.xusertype = f.xusertype();
      c.length = f.length();
      c.precision = f.prec();
      c.scale = f.scale();
      c.colid = f.colid();
      // A column from the catalog takes its colid as its null bit number; the number of a guessed
      // column is no evidence of its bit, so it gets 0.
      c.null_bit = f.detected ? 0 : f.colid();
      c.place = f.place();
      c.bitpos = f.bitpos();
      c.colstat = f.colstat();
      c.name = f.name;
      c.primary_key = f.primary_key;
      c.cdefault = f.cdefault();
      c.domain = f.domain();
      c.ident_flag = f.ident_flag;
      std::memcpy(c.ident_seed, f.ident_seed, 20);
      std::memcpy(c.ident_increment, f.ident_increment, 20);
      std::memcpy(c.ident_tmp, f.ident_tmp, 20);
      c.detected = f.detected;
      // Collations belong to columns only from 2000 on, so 7.0 columns get 0 and the field is not
      // read for them.
      c.collationid = version == SV_70 ? 0 : f.collationid();
      bool known = false;
      c.code_page = CollationCodePage(c.collationid, SV_2000, &known);
      if (c.collationid != 0) {
        if (!known)
          Log().debugf("Field name: %s unknown collation: 0x%08x", c.name.c_str(), static_cast<unsigned>(c.collationid));
        Log().debugf("Field name: %s Set collation: 0x%08x", c.name.c_str(), static_cast<unsigned>(c.collationid));
      }
      return c;
    });
    if (taken != AssemblyResult::kOk) result = taken;
    // Each table's columns must lie together for its (first, count) entry below. The
    // scan finds them page by page, and the pages of syscolumns need not lie in key
    // order in the file, so gather them by table (first sight of the table decides its
    // place; the order within a table stays).
    {
      std::unordered_map<int32_t, size_t> first_seen;
      // emplace leaves an existing entry alone, so an id keeps its first position: table ids 7, 5,
      // 7 are sorted to 7, 7, 5. The positions are noted before the sort moves anything.
      for (size_t i = 0; i < t.columns.size(); ++i) first_seen.emplace(t.columns[i].id, i);
      std::stable_sort(t.columns.begin(), t.columns.end(), [&](const Syscolumn& a, const Syscolumn& b) {
        return first_seen[a.id] < first_seen[b.id];
      });
    }
    Log().info("Total Syscol count:", static_cast<long>(t.columns.size()));
  } catch (const std::bad_alloc&) {
    Log().error("    cannot allocate memory for array of Syscolumn's. Size =", static_cast<long>(fields_list.size()));
    return AssemblyResult::kNoMemory;
  }
  try {
    Log().debug("  appending indexes");
    const AssemblyResult taken = TakeValidRows(index_list, t.indexes, "    invalid index", AssemblyResult::kIndexesRefused, [&](const IndexInfo_70& x) {
      Sysindex s;
      s.id = x.id();
      s.status = x.status();
      s.indid = x.indid();
      s.keycnt = x.keycnt();
      s.fill_factor = x.fill_factor();
      s.name = x.name;
      // keycnt is read from disk and may be negative or exceed the keys at hand: with 16 keys, 3
      // gives 3, -1 gives 0 and 40 gives 16.
      const size_t stated = std::min(x.keys.size(), static_cast<size_t>(std::max<int16_t>(x.keycnt(), 0)));
      // Keys that name no column are left out, so s.keys can be shorter than s.keycnt.
      for (size_t j = 0; j < stated; ++j)
        if (x.keys[j].names_column()) s.keys.push_back(x.keys[j].key(version));
      return s;
    });
    if (taken != AssemblyResult::kOk) result = taken;
  } catch (const std::bad_alloc&) {
    Log().error("    cannot allocate memory for array of Sysindex's. Size =", static_cast<long>(index_list.size()));
    return AssemblyResult::kNoMemory;
  }
  try {
    Log().debug("  appending references");
    // References pass no validity test here: every row in the list is copied.
    for (const auto& r : ref_list) {
      Sysref s;
      s.constid = r.constid();
      s.fkeyid = r.fkeyid();
      s.rkeyid = r.rkeyid();
      s.keycnt = r.keycnt();
      s.forkeys = r.forkeys;
      s.refkeys = r.refkeys;
      t.references.push_back(std::move(s));
    }
  } catch (const std::bad_alloc&) {
    Log().error("    cannot allocate memory for array of Sysref's. Size =", static_cast<long>(ref_list.size()));
    return AssemblyResult::kNoMemory;
  }
  try {
    Log().debug("  appending Syscomments");
    t.comments.reserve(text_list.size());
    // Only the place of each piece of text is recorded, as page, offset and length, not the text
    // itself.
    for (const auto& x : text_list) {
      Syscomment s;
      s.id = x.id();
      s.number = x.number();
      s.page = x.page;
      s.offset = x.offset;
      s.length = x.length;
      s.colid = x.colid();
      t.comments.push_back(s);
    }
  } catch (const std::bad_alloc&) {
    Log().error("    cannot allocate memory for array of Syscomment's. Size =", static_cast<long>(text_list.size()));
    return AssemblyResult::kNoMemory;
  }
  try {
    Log().debug("  appending types");
    for (const auto& x : type_list) {
      Systype s;
      s.xtype = x.xtype();
      s.not_null = x.status() & 1;
      s.xusertype = x.xusertype();
      s.length = x.length();
      s.precision = x.prec();
      s.scale = x.scale();
      s.tdefault = x.tdefault();
      s.domain = x.domain();
      s.name = x.name;
      t.types.push_back(std::move(s));
    }
  } catch (const std::bad_alloc&) {
    Log().error("    cannot allocate memory for array of Systype's. Size =", static_cast<long>(type_list.size()));
    return AssemblyResult::kNoMemory;
  }
  try {
    if (!t.objects.empty() && !t.columns.empty()) {
      Log().info("Ident sysobj and colums");
      for (const auto& o : t.objects) {
        if (o.kind != OK_TABLE) continue;
        TableColumns tc;
        tc.id = o.id;
        tc.first = -1;
        int count = 0;
        // The sort above put each table's columns side by side, so first and count describe one
        // unbroken run. With columns of tables 7, 7, 5, table 5 gets first 2 and count 1.
        for (size_t i = 0; i < t.columns.size() && count < o.fld_qnt; ++i) {
          if (t.columns[i].id != o.id) continue;
          if (tc.first < 0) tc.first = static_cast<int32_t>(i);
          ++count;
        }
        // A table for which no column was found gets first 0 and count 0, so that first is never a
        // negative index.
        if (tc.first < 0) tc.first = 0;
        tc.count = count;
        t.table_columns.push_back(tc);
      }
    }
  } catch (const std::exception&) {
    Log().error("error in ident sysobj and colums");
  }
  try {
    for (const auto& p : prop_list) t.properties.push_back(p);
  } catch (const std::bad_alloc&) {
    return AssemblyResult::kNoMemory;
  }
  return result;
}
