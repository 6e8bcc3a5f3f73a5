// The template catalog: the id chain, the ini.ini format and the matching of gaps.
#include "recovery/TemplateCatalog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "catalog/Catalog70Records.h"
#include "platform/Platform.h"

namespace templatecat {

const char* const kTemplateScripts[5] = {"schema.sql", "types.sql", "defaults.sql", "view.sql", "fkey.sql"};

namespace {

constexpr uint32_t kChainModulus = 2147483648u;   // ids live below 2^31
constexpr int kMaxMisses = 1000;                   // steps without an id that end a walk
constexpr size_t kMaxText = 256;                   // names are kept to this many bytes
constexpr size_t kTypeBytes = 256;
constexpr size_t kIdentBytes = 20;

const char* const kIni = "ini.ini";

long Number(const std::string& file, const std::string& section, const char* key, const char* def) {
  const std::string text = plat::ReadProfileString(file, section, key, def);
  return std::strtol(text.c_str(), nullptr, 10);
}

std::string Text(const std::string& file, const std::string& section, const char* key) {
  std::string text = plat::ReadProfileString(file, section, key, "none");
  if (text.size() > kMaxText) text.resize(kMaxText);
  return text;
}

std::string Section(const char* kind, size_t i) {
  char name[40];
  std::snprintf(name, sizeof name, "%s_%zu", kind, i);
  return name;
}

int32_t Le32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

void PutLe32(uint8_t* p, int32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

}  // namespace

uint32_t ChainSuccessor(uint32_t v) {
  const uint64_t next = uint64_t{v} + kChainStep;
  return static_cast<uint32_t>(next > 2147483647u ? next - kChainModulus : next);
}

uint32_t ChainPredecessor(uint32_t v) {
  const int64_t prev = int64_t{v} - kChainStep;
  return static_cast<uint32_t>(prev <= 0 ? prev + kChainModulus : prev);
}

std::vector<uint32_t> CreationOrder(std::vector<int32_t>& ids) {
  std::sort(ids.begin(), ids.end(),
            [](int32_t x, int32_t y) { return static_cast<uint32_t>(x) < static_cast<uint32_t>(y); });
  const size_t n = ids.size();
  std::vector<uint32_t> order(n, 0);
  if (n == 0) return order;
  std::unordered_map<uint32_t, size_t> position;
  position.reserve(n * 2);
  for (size_t k = 0; k < n; ++k) position.emplace(static_cast<uint32_t>(ids[k]), k);

  // Back along the chain to the earliest id. Every id is met at most once per turn of the
  // chain, so the walk is bounded by the ids it can find, not only by the misses.
  size_t start = 0;
  uint32_t v = static_cast<uint32_t>(ids[0]);
  int misses = 0;
  size_t met = 0;
  while (misses < kMaxMisses && met < n) {
    v = ChainPredecessor(v);
    auto it = position.find(v);
    if (it != position.end()) {
      start = it->second;
      misses = 0;
      ++met;
    } else {
      ++misses;
    }
  }

  // Forward, numbering the ids met.
  std::vector<bool> reached(n, false);
  reached[start] = true;
  order[start] = 0;
  v = static_cast<uint32_t>(ids[start]);
  uint32_t step = 0;
  size_t found = 1;
  uint32_t last = 0;   // step of the last id met
  misses = 0;
  while (found < n && misses < kMaxMisses) {
    v = ChainSuccessor(v);
    ++step;
    auto it = position.find(v);
    if (it != position.end() && !reached[it->second]) {
      reached[it->second] = true;
      order[it->second] = step;
      last = step;
      ++found;
      misses = 0;
    } else {
      ++misses;
    }
  }
  // Ids the walk never reached: after every reached one, in id order.
  for (size_t k = 0; k < n; ++k)
    if (!reached[k]) order[k] = ++last;
  return order;
}

std::vector<size_t> MatchGaps(const std::vector<uint32_t>& file_steps,
                              const std::vector<uint32_t>& template_steps) {
  std::vector<size_t> matched;
  const size_t n_ids = file_steps.size();
  const size_t t = template_steps.size();
  if (n_ids == 0 || t == 0) return matched;
  size_t p = 0, a = 0, b = 1, n = 0, s = 0;
  while (n + 1 < n_ids && p + 1 < n_ids && b < t) {
    const int64_t g = int64_t{file_steps[p + 1]} - int64_t{file_steps[p]};
    const int64_t h = int64_t{template_steps[b]} - int64_t{template_steps[a]};
    if (g < h) {
      // The file's tables do not fit from here: start over one template table further.
      p = 0;
      ++a;
      if (a >= t) break;
      b = a + 1;
      n = 0;
      s = 0;
      matched.clear();
    } else if (h < g) {
      // A template table the file has no pages of.
      ++s;
      ++b;
    } else {
      matched.push_back(a);
      const size_t old_s = s;
      ++n;
      ++s;
      ++p;
      a = b;
      ++b;
      if (t == old_s + 2) break;
    }
  }
  if (a < t) matched.push_back(a);
  return matched;
}

Template ReadTemplate(const std::string& folder) {
  Template tpl;
  const std::string file = plat::JoinPath(folder, kIni);
  if (!plat::FileExists(file)) return tpl;
  const long t = Number(file, "Total", "tab_count", "0");
  const long c = Number(file, "Total", "col_count", "0");
  // The counts come from a file: a section is read only where the file holds one, so a
  // count far beyond the sections written cannot make the run allocate without bound.
  for (long i = 0; i >= 0 && i < t; ++i) {
    const std::string sec = Section("table", static_cast<size_t>(i));
    if (plat::ReadProfileString(file, sec, "id_num", "").empty() &&
        plat::ReadProfileString(file, sec, "name", "").empty())
      break;
    Sysobject o;
    o.fld_qnt = static_cast<int32_t>(Number(file, sec, "fld_qnt", "0"));
    o.parent_obj = static_cast<int32_t>(Number(file, sec, "parent_obj", "0"));
    uint8_t type[kTypeBytes] = {};
    // A missing or malformed kind makes the object nothing to recover.
    if (plat::ReadProfileStruct(file, sec, "type", type, sizeof type)) {
      o.kind = Le32(type);
      o.parent_obj = Le32(type + 4);
    } else {
      o.kind = OK_NONE;
    }
    o.name = Text(file, sec, "name");
    o.id = 0;
    o.rebuilt = RB_TEMPLATE;
    tpl.table_ids.push_back(static_cast<int32_t>(Number(file, sec, "id_num", "0")));
    tpl.objects.push_back(std::move(o));
  }
  for (long i = 0; i >= 0 && i < c; ++i) {
    const std::string sec = Section("field", static_cast<size_t>(i));
    if (plat::ReadProfileString(file, sec, "id_num", "").empty() &&
        plat::ReadProfileString(file, sec, "name", "").empty())
      break;
    Syscolumn col;
    col.name = Text(file, sec, "name");
    auto num = [&](const char* key) { return Number(file, sec, key, "-10"); };
    col.bitpos = static_cast<uint8_t>(num("bitpos"));
    col.cdefault = static_cast<int32_t>(num("cdefault"));
    col.colid = static_cast<int16_t>(num("colid"));
    col.null_bit = col.colid;
    col.colstat = static_cast<int16_t>(num("colstat"));
    col.domain = static_cast<int32_t>(num("domain"));
    col.length = static_cast<int16_t>(num("length"));
    col.precision = static_cast<uint8_t>(num("precision"));
    col.scale = static_cast<uint8_t>(num("scale"));
    col.typestat = static_cast<uint8_t>(num("typestat"));
    // Places are kept as syscolumns.xoffset keeps them.
    col.place = ColumnPlaceOf70(static_cast<int16_t>(num("xoffset")));
    col.xtype = static_cast<uint8_t>(num("xtype"));
    col.xusertype = static_cast<int16_t>(num("xusertype"));
    (void)num("id");   // the table id comes from the matching
    col.id = 0;
    col.ident_flag = num("ident_flag") != 0;
    col.isusertype = num("isusertype") != 0;
    col.primary_key = num("primary_key") != 0;
    plat::ReadProfileStruct(file, sec, "ident_seed", col.ident_seed, kIdentBytes);
    plat::ReadProfileStruct(file, sec, "ident_increment", col.ident_increment, kIdentBytes);
    plat::ReadProfileStruct(file, sec, "ident_tmp", col.ident_tmp, kIdentBytes);
    tpl.column_table.push_back(static_cast<int32_t>(num("id_num")));
    tpl.columns.push_back(std::move(col));
  }
  return tpl;
}

bool WriteTemplateIni(const std::string& folder, const SystemTables& tables) {
  const std::string file = plat::JoinPath(folder, kIni);
  if (plat::FileExists(file) && !plat::DeleteFileAt(file)) return false;
  bool ok = true;
  auto put = [&](const std::string& sec, const char* key, long value) {
    ok = plat::WriteProfileString(file, sec, key, std::to_string(value)) && ok;
  };
  // Names go into a line of the settings file: a line break would cut it.
  auto clean = [](std::string name) {
    for (char& ch : name)
      if (ch == '\r' || ch == '\n') ch = ' ';
    if (name.size() > kMaxText) name.resize(kMaxText);
    return name;
  };
  size_t t = 0, c = 0;
  for (const Sysobject& o : tables.objects) {
    // The ids above the system ones are what the data pages name.
    if (o.kind != OK_TABLE || o.id <= 100) continue;
    const std::string sec = Section("table", t++);
    int32_t fields = 0;
    for (const Syscolumn& col : tables.columns) {
      if (col.id != o.id) continue;
      ++fields;
      const std::string fs = Section("field", c++);
      ok = plat::WriteProfileString(file, fs, "name", clean(col.name)) && ok;
      put(fs, "bitpos", col.bitpos);
      put(fs, "cdefault", col.cdefault);
      put(fs, "colid", col.colid);
      put(fs, "colstat", col.colstat);
      put(fs, "domain", col.domain);
      put(fs, "length", col.length);
      put(fs, "precision", col.precision);
      put(fs, "scale", col.scale);
      put(fs, "typestat", col.typestat);
      put(fs, "xoffset", XoffsetOf70(col.place));
      put(fs, "xtype", col.xtype);
      put(fs, "xusertype", col.xusertype);
      put(fs, "id", col.id);
      put(fs, "ident_flag", col.ident_flag);
      put(fs, "isusertype", col.isusertype);
      put(fs, "primary_key", col.primary_key);
      ok = plat::WriteProfileStruct(file, fs, "ident_seed", col.ident_seed, kIdentBytes) && ok;
      ok = plat::WriteProfileStruct(file, fs, "ident_increment", col.ident_increment, kIdentBytes) && ok;
      ok = plat::WriteProfileStruct(file, fs, "ident_tmp", col.ident_tmp, kIdentBytes) && ok;
      put(fs, "id_num", o.id);
    }
    put(sec, "fld_qnt", fields);
    put(sec, "parent_obj", o.parent_obj);
    uint8_t type[kTypeBytes] = {};
    PutLe32(type, o.kind);
    PutLe32(type + 4, o.parent_obj);
    ok = plat::WriteProfileStruct(file, sec, "type", type, sizeof type) && ok;
    put(sec, "id_num", o.id);
    ok = plat::WriteProfileString(file, sec, "name", clean(o.name)) && ok;
  }
  put("Total", "tab_count", static_cast<long>(t));
  put("Total", "col_count", static_cast<long>(c));
  return ok;
}

}  // namespace templatecat
