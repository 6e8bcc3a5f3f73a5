/*
 * Opens one database file, picks a reader by the version on its boot page and answers lookups over
 * the catalog that reader assembles. Load has to succeed first, since it creates the reader and
 * fills tables. The finders then scan those vectors from the front, while TypeName and LiveRows go
 * back to the reader. Pointers handed out point into tables, so they hold only while the Catalog
 * lives and its vectors stay unchanged.
 */
#include "tests/reader/v2005/corpus_catalog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "reader/MDFParser2008.h"
#include "format/VersionDetect.h"

namespace corpus2005 {

std::string CorpusFile(const std::string& name) { return std::string(TLX_CORPUS_DIR) + "/files/" + name; }
std::string TruthFile(const std::string& name) { return std::string(TLX_CORPUS_DIR) + "/truth/" + name; }
std::string PeerFile(const std::string& name) { return std::string(TLX_CORPUS_DIR) + "/peer/" + name; }

std::string Lower(std::string s) {
  // tolower is undefined for negative values other than EOF, so a char above 127 passes through
  // unsigned char first.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Catalog::~Catalog() {
  // The reader was given fd_ in Init, so it goes first; left to member destruction, it would
  // outlive the open descriptor.
  reader.reset();
  if (fd_ >= 0) close(fd_);
}

bool Catalog::Load(const std::string& path) {
  fd_ = open(path.c_str(), O_RDONLY);
  if (fd_ < 0) return false;
  const int64_t size = lseek(fd_, 0, SEEK_END);
  uint8_t header[8] = {};
  int32_t plus = 0;
  DetectPlusSize(fd_, header, plus);
  // The reader is chosen by the database version of the boot page, the one sure sign
  // of the server that last wrote the file.
  database_version = ReadBootDatabaseVersion(fd_, size, plus).value;  // 0, no reader, when it cannot be read
  version = VersionFromDatabaseVersion(database_version);
  if (version == SV_2005)
    reader = std::make_unique<MDFParser_2005>();
  else if (version == SV_2008)
    reader = std::make_unique<MDFParser_2008>();
  else
    return false;
  reader->plus_size = static_cast<uint16_t>(plus);
  reader->Init(fd_, size, version);
  prepare_result = reader->Prepare(nullptr, 0, 1);
  alloc_result = reader->AllocSystemTables(tables);
  // True says only that a reader was chosen and run; how the two steps went is left in
  // prepare_result and alloc_result for the caller to check.
  return true;
}

std::vector<const Sysobject*> Catalog::UserTables() const {
  std::vector<const Sysobject*> out;
  for (const auto& o : tables.objects)
    if (o.kind == OK_TABLE) out.push_back(&o);
  return out;
}

const Sysobject* Catalog::FindTable(const std::string& name) const {
  for (const auto& o : tables.objects)
    if (o.kind == OK_TABLE && Lower(o.name) == Lower(name)) return &o;
  return nullptr;
}

const Sysobject* Catalog::FindObject(int32_t id) const {
  for (const auto& o : tables.objects)
    if (o.id == id) return &o;
  return nullptr;
}

std::vector<const Syscolumn*> Catalog::Columns(int32_t table_id) const {
  std::vector<const Syscolumn*> out;
  for (const auto& c : tables.columns)
    if (c.id == table_id) out.push_back(&c);
  std::stable_sort(out.begin(), out.end(), [](const Syscolumn* a, const Syscolumn* b) { return a->colid < b->colid; });
  return out;
}

const Syscolumn* Catalog::Column(int32_t table_id, int16_t colid) const {
  for (const auto& c : tables.columns)
    if (c.id == table_id && c.colid == colid) return &c;
  return nullptr;
}

std::string Catalog::TypeName(const Syscolumn& c) const {
  // The CLR types, hierarchyid among them, share xtype 240, so only xusertype tells them apart.
  if (c.xtype == 240) return reader->TypeName(c.xusertype);
  return reader->TypeName(c.xtype);
}

long Catalog::LiveRows(int32_t table_id, int* result) const {
  std::vector<RecInfo> rows;
  const int r = reader->GetTableRows(table_id, rows);
  if (result) *result = r;
  // Counts whatever rows were collected, whatever r says, so a caller needs result to judge the
  // number.
  return static_cast<long>(std::count_if(rows.begin(), rows.end(), [](const RecInfo& x) { return x.Del_flag == 0; }));
}

std::vector<std::string> Catalog::IndexKeys(const Sysindex& ix) const {
  std::vector<std::string> out;
  for (const auto& k : ix.keys) {
    const Syscolumn* c = Column(ix.id, k.colid);
    // A key with no matching column still adds an entry, so positions stay in step with ix.keys.
    out.push_back(c ? c->name : "?");
  }
  return out;
}

const Sysindex* Catalog::FindIndex(int32_t table_id, const std::string& name) const {
  // The name must match exactly, unlike in FindTable, which ignores case.
  for (const auto& ix : tables.indexes)
    if (ix.id == table_id && ix.name == name) return &ix;
  return nullptr;
}

}  // namespace corpus2005
