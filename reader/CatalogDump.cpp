// "mdfrecover --catalog FILE": what a database file holds, as one line per fact with
#include "support/MagnitudeDigits.h"
#include "platform/Platform.h"
// tab-separated fields, so that people can read it and programs can parse it.
#include "reader/CatalogDump.h"


#include <map>
#include <memory>
#include <unordered_map>

#include "reader/MDFParser.h"
#include "format/PageStream.h"
#include "model/SystemTables.h"
#include "format/VersionDetect.h"

namespace {

// Prints a database file's size, version and catalog as labelled, tab-separated lines.
// PrintCatalog first settles what the file is, then has the matching reader run Prepare and
// AllocSystemTables, and walks the resulting SystemTables from files and objects to tables,
// indexes and foreign keys. Ids become names through lookups built from that same catalog, so each
// lookup is filled before the lines that use it. A damaged catalog is still printed, whereas an
// unreadable file, lack of memory or a stop ends the output early.
const char* const kVersionNames[] = {"unknown", "MS SQL 6.5", "MS SQL 7.0", "MS SQL 2000", "MS SQL 2005", "MS SQL 2008"};
// Indexed by Sysobject::kind from 0 to 12. Entries 4 and 5 share one word, and PrintCatalog shows
// a kind outside the range as entry 0.
const char* const kKindNames[] = {"none",  "table",       "procedure",  "view",  "default", "default",
                                  "rule",  "trigger",     "primary key", "unique key", "check", "foreign key",
                                  "function"};

// Names are printed as they are, except that the characters that separate fields and
// lines are shown escaped.
std::string Clean(const std::string& s) {
  // The backslash is escaped as well, so a printed backslash and t can only stand for a real tab,
  // never for those two characters in a name.
  std::string o;
  for (char c : s) {
    if (c == '\t') o += "\\t";
    else if (c == '\n') o += "\\n";
    else if (c == '\r') o += "\\r";
    else if (c == '\\') o += "\\\\";
    else o += c;
  }
  return o;
}

}  // namespace

// The type decides how many bytes count: integers are built from 1, 2, 4 or 8 of them, decimals
// from a sign byte and 16 more. A type outside the switch gives "?" without v being read.
std::string IdentityValueText(const uint8_t* v, int xtype) {
  int width = 0;
  switch (xtype) {
    case 48: width = 1; break;
    case 52: width = 2; break;
    case 56: width = 4; break;
    case 127: width = 8; break;
    case 106:
    case 108: {
      // Decimal: a sign byte (1 positive) and the magnitude, little-endian.
      char buf[56];
      // Sixteen bytes make at most 39 decimal digits, which fit in buf. A null result is shown as
      // "?".
      const char* digits = MagnitudeDigits(v + 1, 16, buf, sizeof buf);
      std::string text = v[0] == 0 ? "-" : "";
      text += digits ? digits : "?";
      return text;
    }
    default: return "?";
  }
  uint64_t u = 0;
  // Runs from the highest byte down because the value is little-endian: the bytes 2C 01 give
  // 0x012C, which is 300.
  for (int i = width - 1; i >= 0; --i) u = (u << 8) | v[i];
  if (xtype == 48) return std::to_string(u);  // tinyint is unsigned
  // Shifting up and back down copies the sign bit into the unused upper bytes: for a smallint of
  // FF FF the shift is 48, and 65535 becomes -1. For 8 bytes the shift is 0.
  const int shift = 64 - 8 * width;
  const int64_t s = static_cast<int64_t>(u << shift) >> shift;
  return std::to_string(s);
}

CatalogPrintResult PrintCatalog(const std::string& path, std::FILE* out) {
  const int fd = plat::OpenFile(path, plat::kOpenRead | plat::kOpenNonBlocking);  // a pipe must not block
  if (fd < 0) {
    std::fprintf(out, "error\tcannot open file\n");
    return CatalogPrintResult::kCannotRead;
  }
  // Closes fd on every return below. It is declared before the reader and so destroyed after it,
  // which keeps the descriptor open for as long as the reader exists.
  struct FdCloser {
    int fd;
    ~FdCloser() { plat::CloseFile(fd); }
  } closer{fd};
  plat::FileStat st;
  if (!plat::StatOpenFile(fd, st)) return CatalogPrintResult::kCannotRead;
  const int64_t size = st.size;
  std::fprintf(out, "file\t%s\nsize\t%lld\n", Clean(path).c_str(), static_cast<long long>(size));
  if (size < 8192) {
    std::fprintf(out, "error\tSize of file is less than 0x2000 bytes\n");
    return CatalogPrintResult::kUnknownKind;
  }
  uint8_t header[8] = {};
  if (!ReadExactAt(fd, 0, header, sizeof header)) {
    std::fprintf(out, "error\tCannot read header of file\n");
    return CatalogPrintResult::kCannotRead;
  }
  int32_t plus_size = 0;
  DetectPlusSize(fd, header, plus_size);
  // The reader holds this value in 16 bits, so one that would not survive the cast below is
  // replaced by 0.
  if (plus_size < 0 || plus_size > 0xFFFF) plus_size = 0;
  const VersionDetection detection = DetectServerVersion(fd, size, header, plus_size);
  const int version = detection.version;
  if (detection.failure == DetectFailure::kBootPageUnreadable) {
    std::fprintf(out, "error\tcannot read the boot page\n");
    return CatalogPrintResult::kCannotRead;
  }
  const BootVersionRead boot = ReadBootDatabaseVersion(fd, size, plus_size);
  const int dbver = boot.ok() ? boot.value : -1;   // printed as the dump always showed it
  std::fprintf(out, "plus_size\t%d\nversion\t%d\t%s\ndatabase version\t%d\n", plus_size, version,
               kVersionNames[version <= 5 ? version : 0], dbver);
  if (version == 0) {
    std::fprintf(out, "error\tVersion not detected!\n");
    return CatalogPrintResult::kUnknownKind;
  }
  std::unique_ptr<MDFParser> reader(CreateParser(version));
  if (!reader) {
    std::fprintf(out, "error\tno reader for this version\n");
    return CatalogPrintResult::kUnknownKind;
  }
  // Has to be in place before Prepare, since the reader's page reads depend on it.
  reader->plus_size = static_cast<uint16_t>(plus_size);
  reader->Init(fd, size, version);
  // The stage is 1 because the 7.0 reader validates its rows and matches its index keys only when
  // the stage is not 2.
  const int prep = reader->Prepare(nullptr, 0, 1);
  std::fprintf(out, "prepare\t%d\n", prep);
  // Codes not tested here, such as PREPARE_CATALOG_DAMAGED, let the dump go on with what was read.
  if (prep == PREPARE_NO_MEMORY) return CatalogPrintResult::kNoMemory;
  if (prep == PREPARE_READ_FAILED || prep == PREPARE_PAGE_LIST_FULL) return CatalogPrintResult::kPrepareFailed;
  if (prep == PREPARE_STOPPED) return CatalogPrintResult::kStopped;
  SystemTables t;
  const AssemblyResult alloc = reader->AllocSystemTables(t);
  std::fprintf(out, "catalog\t%ld\n", LoggedCode(alloc));
  if (alloc == AssemblyResult::kNoMemory) return CatalogPrintResult::kNoMemory;

  // The pointers lead into t.objects, so that vector must not change while the map is in use.
  std::unordered_map<int32_t, const Sysobject*> by_id;
  for (const auto& o : t.objects) by_id[o.id] = &o;
  // An id without an object row is shown by number, such as #5 for id 5, so the line still tells
  // which object is meant.
  auto name_of = [&](int32_t id) -> std::string {
    const auto it = by_id.find(id);
    if (it != by_id.end()) return Clean(it->second->name);
    std::string unnamed = "#";
    unnamed += std::to_string(id);
    return unnamed;
  };

  for (const auto& f : t.files) std::fprintf(out, "dbfile\t%d\t%s\n", f.fileid, Clean(f.name).c_str());
  for (const auto& o : t.objects) {
    const int k = o.kind >= 0 && o.kind <= 12 ? o.kind : 0;
    std::fprintf(out, "object\t%d\t%s\t%s\tparent=%d\tsystem=%d\n", o.id, kKindNames[k], Clean(o.name).c_str(),
                 o.parent_obj, o.system_flag);
  }

  // Pages listed per object.
  std::map<int32_t, long> pages_of;
  LinesData line;
  // The number of lines is not asked for: the loop ends at the first index GetLine refuses. A new
  // object id starts from a count of 0.
  for (size_t i = 0; reader->GetLine(i, line); ++i) ++pages_of[line.object_id];

  for (const auto& tc : t.table_columns) {
    std::vector<RecInfo> rows;
    // The result is printed beside the row count and does not end the dump, so trouble in one
    // table leaves the following ones in the output.
    const int rr = reader->GetTableRows(tc.id, rows);
    const auto pg = pages_of.find(tc.id);
    std::fprintf(out, "table\t%d\t%s\tcolumns=%d\tpages=%ld\trows=%zu\trows_result=%d\n", tc.id, name_of(tc.id).c_str(),
                 tc.count, pg == pages_of.end() ? 0L : pg->second, rows.size(), rr);
    for (int i = 0; i < tc.count; ++i) {
      const size_t ci = static_cast<size_t>(tc.first + i);
      // Stops at the end of the column list should an entry's first and count reach past it.
      if (ci >= t.columns.size()) break;
      const Syscolumn& c = t.columns[ci];
      std::string ident = "-";
      if (c.ident_flag)
        ident = "IDENTITY(" + IdentityValueText(c.ident_seed, c.xtype) + "," +
                IdentityValueText(c.ident_increment, c.xtype) + ")";
      std::fprintf(out, "column\t%s\t%d\t%s\t%s\t%s\t%d\t%d\t%d\t%s\t%s\t%s\tcollation=0x%08x\tcodepage=%d\n",
                   name_of(c.id).c_str(), c.colid, Clean(c.name).c_str(), Clean(reader->TypeName(c.xusertype)).c_str(),
                   Clean(reader->TypeName(c.xtype)).c_str(), c.length, c.precision, c.scale,
                   (c.typestat & 1) ? "NOT NULL" : "NULL", ident.c_str(), c.primary_key ? "PK" : "-",
                   static_cast<unsigned>(c.collationid), c.code_page);
    }
  }

  // Column names by (table, colid) for keys.
  std::map<std::pair<int32_t, int>, std::string> col_name;
  // The table id is part of the key because column numbers repeat from table to table.
  for (const auto& c : t.columns) col_name[{c.id, c.colid}] = c.name;
  auto key_name = [&](int32_t table, int colid) {
    const auto it = col_name.find({table, colid});
    if (it != col_name.end()) return Clean(it->second);
    std::string unnamed = "#";
    unnamed += std::to_string(colid);
    return unnamed;
  };
  for (const auto& x : t.indexes) {
    // Only indexes of tables, kind 1, are shown. The find has to come first: by_id[] would add a
    // null pointer for an unknown id, which would then be followed.
    if (by_id.find(x.id) == by_id.end() || by_id[x.id]->kind != 1) continue;
    std::string keys;
    for (const auto& k : x.keys) {
      if (!keys.empty()) keys += ",";
      keys += key_name(x.id, k.colid);
    }
    std::fprintf(out, "index\t%s\t%d\t%s\tstatus=0x%x\tkeys=%s\t%s\n", name_of(x.id).c_str(), x.indid, Clean(x.name).c_str(),
                 static_cast<unsigned>(x.status), keys.c_str(), (x.status & 0x800) ? "PRIMARY KEY" : "-");
  }
  for (const auto& r : t.references) {
    // The two lists belong to different tables: forkeys are looked up under the referencing
    // table's id and refkeys under the referenced one's.
    std::string fk, rk;
    // Appended piece by piece: joined temporaries draw a false overlap warning from the
    // optimiser.
    for (size_t i = 0; i < r.forkeys.size(); ++i) {
      if (i) fk += ',';
      fk += key_name(r.fkeyid, r.forkeys[i]);
    }
    for (size_t i = 0; i < r.refkeys.size(); ++i) {
      if (i) rk += ',';
      rk += key_name(r.rkeyid, r.refkeys[i]);
    }
    std::fprintf(out, "foreign key\t%s\t%s\t%s\t%s\t%s\n", name_of(r.constid).c_str(), name_of(r.fkeyid).c_str(), fk.c_str(),
                 name_of(r.rkeyid).c_str(), rk.c_str());
  }
  return CatalogPrintResult::kPrinted;
}
