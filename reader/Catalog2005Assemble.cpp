// Validation of the raw 2005/2008 catalog lists and their assembly into the shared
// catalog: objects, columns with their positions in the stored row, indexes with their
// keys, foreign keys, source texts, and the mapping of data pages to their tables.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "support/Logger.h"
#include "reader/CatalogAssembly.h"
#include "reader/MDFParser2005.h"

namespace {

Logger& Log() { return Logger::Get(); }

uint64_t Key2(int32_t a, int32_t b) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// Variable-length types: their columns lie behind the fixed part of the row. xml (241)
// and the CLR types (240: hierarchyid, geometry, geography) are stored the same way.
bool IsVariableType(uint8_t xtype) {
  switch (xtype) {
    case 34: case 35: case 98: case 99: case 165: case 167: case 231: case 240: case 241:
      return true;
    default:
      return false;
  }
}

// Limits of a stored row: no row holds more columns, and no fixed part ends later.
constexpr int kMaxStoredColumns = 4000;
constexpr int kMaxFixedRowEnd = 8060;

// A summed offset that no row offset can hold (lengths of damaged column rows) is no
// place.
ColumnPlace PlaceOfSum(int32_t offset) {
  return offset >= 1 && offset <= INT16_MAX ? ColumnPlace::Fixed(offset) : ColumnPlace::NotStored();
}

// Whether the place a rowset-column row gives can be the place of column f.
bool PlaceFits(const FieldInfo_2005& f, const Partition_2005& e) {
  if (e.dropped()) return false;
  if (e.leaf_null_bit < 1 || e.leaf_null_bit > kMaxStoredColumns) return false;
  const ColumnPlace place = e.leaf_place();
  if (f.var_flag) return place.variable() && place.slot < kMaxStoredColumns;
  if (f.length() < 1 || !place.fixed() || place.offset < 4 || place.offset + f.length() > kMaxFixedRowEnd)
    return false;
  return f.xtype() != 104 || e.leaf_bit_position < 8;
}

// Gives a table's columns the places their rowset rows name, over the summed ones. The
// rows know what the summed lengths cannot: a dropped column stays stored in every row
// (until the table is rebuilt), so each later column lies one place further on, and a
// non-unique clustered index stores its uniquifier as the first variable column.
// Columns whose rowset row is missing or unusable keep the summed place. When two
// columns would share a null bit or a variable column, the rowset's rows are damaged
// and none is taken.
void TakeRowsetPlaces(const SysobjInfo_2005& obj, std::vector<FieldInfo_2005>& fields,
                      const std::vector<size_t>& table_columns, const std::vector<Partition_2005>& partitions,
                      const std::unordered_map<int32_t, size_t>& places) {
  std::vector<std::pair<size_t, const Partition_2005*>> taken;
  std::unordered_set<int32_t> null_bits, variable_columns;
  for (size_t k : table_columns) {
    const FieldInfo_2005& f = fields[k];
    if (!f.valid) continue;
    auto it = places.find(f.colid());
    if (it == places.end()) continue;
    const Partition_2005& e = partitions[it->second];
    if (!PlaceFits(f, e)) {
      Log().debugf("    rowset place of column %s not used (offset %d, null bit %d)", f.name.c_str(), e.leaf_offset,
                   e.leaf_null_bit);
      continue;
    }
    if (!null_bits.insert(e.leaf_null_bit).second ||
        (f.var_flag && !variable_columns.insert(e.leaf_place().slot).second)) {
      Log().debug("    rowset places of the columns collide; summed places kept for", obj.name.c_str());
      return;
    }
    taken.emplace_back(k, &e);
  }
  int dropped = 0;
  for (const auto& [colid, at] : places)
    if (partitions[at].dropped()) ++dropped;
  if (dropped > 0) Log().debugf("  table %s stores %d dropped column(s)", obj.name.c_str(), dropped);
  for (const auto& [k, e] : taken) {
    FieldInfo_2005& f = fields[k];
    f.place = e->leaf_place();
    f.storage_position = e->leaf_null_bit;
    f.bitpos = f.xtype() == 104 ? static_cast<uint8_t>(e->leaf_bit_position) : 0;
    f.place_from_rowset = 1;
  }
}

}  // namespace

int MDFParser_2005::ClassifyObject(const SysobjInfo_2005& obj) {
  if ((obj.rec_type() & 0x0C) != 0) return OK_NONE;
  switch (obj.xtype()) {
    case 0x2043: return OK_CHECK;         // C
    case 0x2044: return OK_DEFAULT;       // D
    case 0x2046: return OK_FOREIGN_KEY;   // F
    case 0x2050: return OK_PROCEDURE;     // P
    case 0x2052: return OK_RULE;          // R
    case 0x2055: return OK_TABLE;         // U
    case 0x2056: return OK_VIEW;          // V
    case 0x4654:                          // TF
    case 0x4E46:                          // FN
    case 0x4649: return OK_FUNCTION;      // IF
    case 0x4B50: return OK_PRIMARY_KEY;   // PK
    case 0x5155: return OK_UNIQUE_KEY;    // UQ
    case 0x5254: return OK_TRIGGER;       // TR
    default: return OK_NONE;
  }
}

void MDFParser_2005::ValidateSyscolTables() {
  Log().debug(Name("::ValidateSyscolTables()").insert(0, "Running ").c_str());
  std::unordered_set<uint64_t> later;
  for (size_t k = fields_list.size(); k-- > 0;) {
    FieldInfo_2005& f = fields_list[k];
    f.valid = (f.rec_type() == kRecPrimaryVar && f.fix_size() == 45 && IsKnownType(f.xtype()) && f.colid() != 0 &&
               !f.name.empty())
                  ? 1
                  : 0;
    // Of duplicate columns only the last one in list order stays.
    if (!later.insert(Key2(f.id(), f.colid())).second) f.valid = 0;
  }
}

void MDFParser_2005::ValidateSystemTables() {
  Log().debug(Name("::ValidateSystemTables()").insert(0, "Running ").c_str());
  std::unordered_map<int32_t, int32_t> valid_columns;
  for (const auto& f : fields_list)
    if (f.valid) ++valid_columns[f.id()];
  std::unordered_map<int32_t, int> later;   // items with this id after the current one
  for (const auto& o : sysobj_list) ++later[o.id()];
  // Copies of one id (a catalog page written many times) are logged once, with their
  // number, at the first of them.
  const std::unordered_map<int32_t, int> copies(later);
  for (auto& o : sysobj_list) {
    --later[o.id()];
    Log().debug("  table name", o.name.c_str());
    o.valid = 0;
    if (o.rec_type() != kRecPrimaryVar || !RowLengthAccepted(34, 44, o.fix_size())) {
      Log().debugf("    table is not valid (rec_type = %x, fix_size = %x)", o.rec_type(), o.fix_size());
      continue;
    }
    o.valid = 1;
    const int dupes = later[o.id()];
    if (dupes > 0) {
      const int total = copies.at(o.id());
      if (dupes + 1 == total) Log().debug("    table is not valid (dupe), copies:", static_cast<long>(total));
      o.valid = 0;
    }
    if (ClassifyObject(o) != OK_TABLE) continue;
    auto it = valid_columns.find(o.id());
    if (it == valid_columns.end() || it->second == 0) {
      o.valid = 0;
      Log().debug("    table is not valid (no fields were found for it)");
    } else {
      o.field_count = it->second;
    }
    if (o.valid) Log().debug("    table is valid");
  }
}

void MDFParser_2005::ValidateSysidxTables() {
  Log().debug(Name("::ValidateSysidxTables()").insert(0, "Running ").c_str());
  std::unordered_set<uint64_t> later;
  for (size_t k = index_list.size(); k-- > 0;) {
    IndexInfo_2005& ix = index_list[k];
    ix.valid = (ix.rec_type() == kRecPrimaryVar && ix.fix_size() == 39) ? 1 : 0;
    if (!later.insert(Key2(ix.id(), ix.indid())).second) ix.valid = 0;
  }
}

AssemblyResult MDFParser_2005::ParseIndexes() {
  Log().debug(Name("::ParseIndexes()").insert(0, "Running ").c_str());
  std::unordered_map<uint64_t, std::vector<size_t>> keys_of;
  for (size_t k = 0; k < key_list.size(); ++k) keys_of[Key2(key_list[k].id(), key_list[k].indid())].push_back(k);
  for (auto& ix : index_list) {
    ix.keys.clear();
    ix.keycnt = 0;
    if (!ix.valid) continue;
    auto it = keys_of.find(Key2(ix.id(), ix.indid()));
    if (it == keys_of.end()) continue;
    for (size_t k : it->second) {
      IndexKey e;
      e.colid = key_list[k].colid();
      ix.keys.push_back(e);
      if (ix.keys.size() >= 0x7FFF) break;
    }
    ix.keycnt = static_cast<int16_t>(ix.keys.size());
  }
  if (rules_.rewrite_index_status) return RewriteIndexStatus();
  return AssemblyResult::kOk;
}

AssemblyResult MDFParser_2005::RewriteIndexStatus() {
  try {
    std::unordered_map<int32_t, std::vector<size_t>> dops_of;
    for (size_t d = 0; d < dop_list.size(); ++d) dops_of[dop_list[d].table_id].push_back(d);
    for (auto& ix : index_list) {
      auto it = dops_of.find(ix.id());
      if (it == dops_of.end()) continue;
      for (size_t d : it->second) {
        const DopIndexInfo_2005& dop = dop_list[d];
        if (static_cast<uint32_t>(dop.word6()) != ix.rowset_part()) continue;
        const int32_t st = ix.status();
        int32_t sum = 0;
        if (st == 11) sum = 2;
        if (st == 15) sum += 1;
        if (st == 832) sum += 0x1000000;
        if (st == 43) sum += 2050;
        if (dop.value12 == 18) sum += 16;
        ix.final_status = sum;
      }
    }
  } catch (const std::exception&) {
    Log().error((std::string("Error in ") + ClassName() + "::GenXoffset").c_str());
    return AssemblyResult::kIndexStatusUnread;
  }
  return AssemblyResult::kOk;
}

AssemblyResult MDFParser_2005::GenXoffset() {
  try {
    for (auto& f : fields_list) {
      f.var_flag = IsVariableType(f.xtype()) ? 1 : 0;
      f.place = ColumnPlace::NotStored();
      f.storage_position = 0;
      f.place_from_rowset = 0;
    }
    // Where each table's columns are (list order) and the column list of its rowset.
    std::unordered_map<int32_t, std::vector<size_t>> columns_of;
    for (size_t k = 0; k < fields_list.size(); ++k) columns_of[fields_list[k].id()].push_back(k);
    std::unordered_map<int32_t, size_t> rowset_of;
    for (size_t k = 0; k < rowset_list.size(); ++k) rowset_of.emplace(rowset_list[k].object_id, k);
    // Rowset-column rows that say where their column lies, by rowset and column id; a
    // later copy of a row replaces an earlier one, as in the rowsets' column lists.
    std::unordered_map<uint64_t, std::unordered_map<int32_t, size_t>> places_of;
    for (size_t k = 0; k < partition_list.size(); ++k)
      if (partition_list[k].has_place) places_of[partition_list[k].rowset_id][partition_list[k].colid] = k;

    std::unordered_set<int32_t> done;
    for (const auto& obj : sysobj_list) {
      const int32_t t = obj.id();
      if (!done.insert(t).second) continue;
      auto cit = columns_of.find(t);
      if (cit == columns_of.end()) continue;
      const TablePartitions_2005* rs = nullptr;
      auto rit = rowset_of.find(t);
      if (rit != rowset_of.end()) rs = &rowset_list[rit->second];
      // Position of every column among the stored columns, and the first column (in
      // list order) at each position. Only valid columns are placed: a damaged or
      // superseded copy of a column must not take its place.
      std::map<int32_t, std::pair<size_t, int16_t>> at_position;
      for (size_t k : cit->second) {
        FieldInfo_2005& f = fields_list[k];
        f.table_column_count = static_cast<int16_t>(obj.field_count);
        if (!f.valid) continue;
        int32_t position = 0;
        int16_t storage = 0;
        if (rs != nullptr) {
          for (size_t i = 0; i < rs->columns.size(); ++i)
            if (rs->columns[i].colid == f.colid()) {
              position = static_cast<int32_t>(i) + 1;
              storage = rs->columns[i].storage_position;
              break;
            }
        }
        if (position == 0) {
          if (rules_.missing_rowset_column_is_passed_over) continue;
          position = f.colid();
          storage = f.colid();
        }
        at_position.emplace(position, std::make_pair(k, storage));
      }
      // Summed places: fixed columns one after another from the end of the record
      // header, bit columns eight to a byte, variable columns in order.
      int32_t p = 4, v = 0, b = 0, c = 0;
      for (int32_t j = 1;; ++j) {
        auto it = at_position.find(j);
        if (it == at_position.end()) break;
        FieldInfo_2005& f = fields_list[it->second.first];
        f.storage_position = it->second.second;
        if (f.xtype() == 104) {
          if (c == 0) {
            b = p;
            p += f.length();
          }
          f.bitpos = static_cast<uint8_t>(c);
          if (++c == 8) c = 0;
          f.place = PlaceOfSum(b);
        } else if (f.var_flag) {
          f.place = ColumnPlace::Variable(v++);
        } else {
          f.place = PlaceOfSum(p);
          p += f.length();
        }
      }
      if (rs != nullptr) {
        auto pit = places_of.find(rs->rowset_id);
        if (pit != places_of.end()) TakeRowsetPlaces(obj, fields_list, cit->second, partition_list, pit->second);
      }
    }
  } catch (const std::exception&) {
    Log().error((std::string("Error in ") + ClassName() + "::GenXoffset").c_str());
    return AssemblyResult::kColumnPlacesUnread;
  }
  return AssemblyResult::kOk;
}

void MDFParser_2005::BuildForeignKeys(std::vector<Sysref>& refs) {
  std::unordered_set<int32_t> object_ids;
  for (const auto& o : sysobj_list) object_ids.insert(o.id());
  std::unordered_map<int32_t, std::vector<size_t>> rows_of;
  size_t count27 = 0;
  for (size_t k = 0; k < fkey_list.size(); ++k) {
    rows_of[fkey_list[k].object_id].push_back(k);
    if (fkey_list[k].cls == 27) ++count27;
  }
  refs.clear();
  refs.reserve(count27);
  for (size_t i = 0; i < fkey_list.size(); ++i) {
    const AddFkeyInfo_70& head = fkey_list[i];
    if (head.cls != 27 || object_ids.count(head.object_id) == 0) continue;
    Sysref ref;
    ref.constid = head.object_id;
    // Each side row names one key column; a key of several columns has one row per
    // column, numbered from 1, so the columns are kept in that order.
    std::vector<std::pair<int32_t, int16_t>> fk, rk;
    for (size_t j : rows_of[head.object_id]) {
      if (j < i) continue;
      const AddFkeyInfo_70& row = fkey_list[j];
      if (row.cls == 28) {
        ref.fkeyid = row.object2;
        fk.emplace_back(row.ordinal, row.colid);
        Log().debug("1==>", static_cast<long>(refs.size()));
      } else if (row.cls == 29) {
        ref.rkeyid = row.object2;
        rk.emplace_back(row.ordinal, row.colid);
        Log().debug("2==>", static_cast<long>(refs.size()));
      }
    }
    auto by_ordinal = [](const std::pair<int32_t, int16_t>& a, const std::pair<int32_t, int16_t>& b) {
      return a.first < b.first;
    };
    std::stable_sort(fk.begin(), fk.end(), by_ordinal);
    std::stable_sort(rk.begin(), rk.end(), by_ordinal);
    for (const auto& e : fk) ref.forkeys.push_back(e.second);
    for (const auto& e : rk) ref.refkeys.push_back(e.second);
    ref.keycnt = static_cast<int16_t>(ref.forkeys.size());
    refs.push_back(std::move(ref));
  }
}

AssemblyResult MDFParser_2005::SetDataId() {
  Log().debug((std::string("Running ") + ClassName() + "::SetDataId").c_str());
  AssemblyResult result = AssemblyResult::kOk;
  try {
    // Allocation unit (as its pages carry it: index id and object id) -> owning table,
    // first pair wins. The whole unit id is compared, so pages of system tables, whose
    // object ids repeat those of user units under another index id, stay unmapped.
    // The owner is the rowset with the unit's whole owner id: rowsets numbered by the
    // server's counter and rowsets a database brought from SQL Server 2000 (index id and
    // object id in the id) can share their low 4 bytes. Only an owner no rowset has in
    // full is looked up by those bytes.
    std::unordered_map<uint64_t, size_t> rowset_by_id;
    std::unordered_map<uint32_t, size_t> rowset_by_low;
    for (size_t k = 0; k < rowset_list.size(); ++k) {
      rowset_by_id.emplace(rowset_list[k].rowset_id, k);
      rowset_by_low.emplace(static_cast<uint32_t>(rowset_list[k].rowset_id), k);
    }
    // Unit key -> (tied, table).
    std::unordered_map<uint64_t, std::pair<bool, int32_t>> owner;
    for (const auto& u : alloc_list) {
      if (rules_.first_unit_ties_pages) {
        // The first unit of a key decides, whether or not a listed rowset owns it; a
        // unit that names itself as its owner ties nothing.
        if (u.unit_id == u.owner_id) continue;
        auto full = rowset_by_id.find(u.owner_id);
        owner.emplace(u.unit_id >> 16, full == rowset_by_id.end()
                                           ? std::make_pair(false, 0)
                                           : std::make_pair(true, rowset_list[full->second].object_id));
        continue;
      }
      size_t k = 0;
      if (auto full = rowset_by_id.find(u.owner_id); full != rowset_by_id.end()) {
        k = full->second;
      } else if (auto low = rowset_by_low.find(static_cast<uint32_t>(u.owner_id)); low != rowset_by_low.end()) {
        k = low->second;
      } else {
        continue;
      }
      owner.emplace(u.unit_id >> 16, std::make_pair(true, rowset_list[k].object_id));
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      auto it = owner.find(LineUnitKey(i));
      if (it != owner.end() && it->second.first) lines[i].object_id = it->second.second;
    }
  } catch (const std::exception&) {
    Log().error((std::string(ClassName()) + "::SetDataId").c_str());
    result = AssemblyResult::kDataPagesUntied;
  }
  Log().debug((std::string(ClassName()) + "::SetDataId returned").c_str(), LoggedCode(result));
  return result;
}

AssemblyResult MDFParser_2005::AllocSystemTables(SystemTables& tables) {
  Log().debug((std::string("Running ") + ClassName() + "::AllocSystemTables()").c_str());
  tables.Clear();
  AssemblyResult result = AssemblyResult::kOk;

  // Files.
  AppendListedFiles(tables);

  // Objects.
  Log().debug("  appending tables");
  AssemblyResult taken =
      TakeValidRows(sysobj_list, tables.objects, "    invalid table", AssemblyResult::kObjectsRefused, [&](const SysobjInfo_2005& o) {
    Sysobject s;
    s.id = o.id();
    s.kind = ClassifyObject(o);
    s.parent_obj = o.parent_obj();
    s.name = o.name;
    s.fld_qnt = o.field_count;
    s.system_flag = o.word12() == 0x0100 ? 1 : 0;
    // Module settings kept in the object's status (what sql_modules shows): 0x80000
    // QUOTED_IDENTIFIER, 0x40000 ANSI_NULLS.
    s.quoted_identifier = (o.status() & 0x80000u) != 0;
    s.ansi_nulls = (o.status() & 0x40000u) != 0;
    Log().info("Good Table:", s.name.c_str());
    return s;
  });
  if (taken != AssemblyResult::kOk) result = taken;
  Log().info("Total Sysobj count:", static_cast<long>(tables.objects.size()));

  GenXoffset();

  // User-defined types (ids above 256): the columns of such a type are scripted with its
  // name, and the type itself before the tables. Of two records with one id the last
  // stays; a base type the type scripts cannot define (CLR, xml, table types) leaves the
  // columns with their base type.
  Log().debug("  appending types");
  std::unordered_map<int32_t, size_t> type_at;
  for (const auto& t : type_list) {
    const int32_t id = t.id();
    if (id <= 256 || id > INT16_MAX || t.name.empty()) continue;
    if (t.xtype() == 240 || t.xtype() == 241 || !IsKnownType(t.xtype())) continue;
    Systype s;
    s.xtype = t.xtype();
    s.not_null = static_cast<uint8_t>(t.status() & 1);
    s.xusertype = static_cast<int16_t>(id);
    s.length = t.length();
    s.precision = t.prec();
    s.scale = t.scale();
    s.tdefault = t.dflt();
    s.domain = t.chk();
    s.name = t.name;
    auto it = type_at.find(id);
    if (it != type_at.end()) {
      tables.types[it->second] = std::move(s);
    } else {
      type_at.emplace(id, tables.types.size());
      tables.types.push_back(std::move(s));
    }
  }
  user_type_names_.clear();
  for (const Systype& t : tables.types) user_type_names_[t.xusertype] = t.name;

  // Columns.
  Log().debug("  appending fields");
  taken = TakeValidRows(fields_list, tables.columns, "    invalid field", AssemblyResult::kColumnsRefused, [&](const FieldInfo_2005& f) {
    Syscolumn c;
    c.id = f.id();
    c.xtype = f.xtype();
    c.typestat = static_cast<uint8_t>(f.status() & 1);
    c.xusertype = f.xtype();
    // A CLR column is named by its user type (hierarchyid, geometry, geography).
    if (f.xtype() == 240 && f.utype() >= 128 && f.utype() <= 130) c.xusertype = static_cast<int16_t>(f.utype());
    // A column of a user-defined type is named by it, when the type is known and has
    // the column's base type.
    if (f.utype() > 256) {
      auto t = type_at.find(f.utype());
      if (t != type_at.end() && tables.types[t->second].xtype == f.xtype()) c.xusertype = static_cast<int16_t>(f.utype());
    }
    c.length = f.length();
    c.precision = f.prec();
    c.scale = f.scale();
    c.colid = f.colid();
    c.place = f.place;
    c.bitpos = f.bitpos;
    c.colstat = f.ident_flag ? 1 : 0;
    c.name = f.name;
    c.cdefault = f.cdefault();
    c.ident_flag = f.ident_flag;
    std::copy(std::begin(f.ident_seed), std::end(f.ident_seed), c.ident_seed);
    std::copy(std::begin(f.ident_increment), std::end(f.ident_increment), c.ident_increment);
    c.collationid = f.collationid();
    bool known = false;
    c.code_page = CollationCodePage(c.collationid, SV_2005, &known);
    if (c.collationid != 0) {
      if (!known) Log().info("unknown collation:", static_cast<long>(c.collationid));
      Log().debugf("Field name: %s Set collation: 0x%08x", c.name.c_str(), static_cast<unsigned>(c.collationid));
    }
    c.null_bit = f.storage_position;
    c.table_column_count = f.table_column_count;
    c.place_from_rowset = f.place_from_rowset;
    return c;
  });
  if (taken != AssemblyResult::kOk) result = taken;
  // A table's columns are read page by page; when they straddle pages that lie apart in
  // the file, they are brought together again in column order.
  {
    std::unordered_map<int32_t, size_t> first_seen;
    for (const auto& c : tables.columns) first_seen.emplace(c.id, first_seen.size());
    std::stable_sort(tables.columns.begin(), tables.columns.end(), [&](const Syscolumn& a, const Syscolumn& b) {
      const size_t ra = first_seen[a.id], rb = first_seen[b.id];
      if (ra != rb) return ra < rb;
      return a.colid < b.colid;
    });
  }
  Log().info("Total Syscol count:", static_cast<long>(tables.columns.size()));

  // Indexes.
  Log().debug("  appending indexes");
  taken = TakeValidRows(index_list, tables.indexes, "    invalid index", AssemblyResult::kIndexesRefused, [&](IndexInfo_2005& ix) {
    Sysindex s;
    s.id = ix.id();
    s.status = rules_.rewrite_index_status ? ix.final_status : ix.status();
    s.indid = static_cast<int16_t>(ix.indid());
    s.keycnt = ix.keycnt;
    s.name = ix.name;
    s.index_type = rules_.set_index_type ? ix.index_type() : 0;
    s.keys = std::move(ix.keys);
    ix.keys.clear();
    return s;
  });
  if (taken != AssemblyResult::kOk) result = taken;

  // Foreign keys.
  Log().debug("  appending references");
  BuildForeignKeys(tables.references);

  // Source texts.
  Log().debug("  appending Syscomments");
  for (const auto& t : text_list) {
    Syscomment s;
    s.id = t.id;
    s.number = t.number;
    s.page = t.page;
    s.offset = t.offset;
    s.length = t.length;
    s.value_class = t.value_class;
    tables.comments.push_back(s);
  }

  // Table columns.
  if (!tables.objects.empty() && !tables.columns.empty()) {
    Log().info("Ident sysobj and colums");
    std::unordered_map<int32_t, std::pair<int32_t, int32_t>> span;   // id -> first, count
    for (size_t k = 0; k < tables.columns.size(); ++k) {
      auto it = span.try_emplace(tables.columns[k].id, static_cast<int32_t>(k), 0).first;
      ++it->second.second;
    }
    for (const auto& o : tables.objects) {
      if (o.kind != OK_TABLE) continue;
      TableColumns tc;
      tc.id = o.id;
      auto it = span.find(o.id);
      if (it != span.end()) {
        tc.first = it->second.first;
        tc.count = std::min(it->second.second, std::max<int32_t>(o.fld_qnt, 1));
      }
      tables.table_columns.push_back(tc);
    }
  }

  tables.properties = prop_list;
  SetDataId();
  try {
    RecoverTablesWithoutCatalog(tables);
  } catch (const std::exception&) {
    Log().error("Error in the recovery of tables without catalog rows");
  }
  return result;
}
