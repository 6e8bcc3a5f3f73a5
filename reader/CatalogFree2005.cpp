// Tables of the 2005/2008 readers whose catalog chain is broken. A data page names its
// allocation unit; the unit leads to a rowset and the rowset to the table. Where the
// chain ends early (unit or rowset rows lost) the pages of each unit become one table of
// their own; where it reaches an object id without a valid table, the table keeps that
// id, with the column rows that survive or else with columns guessed from its rows.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "format/PageStream.h"
#include "reader/FieldFinder70.h"
#include "reader/MDFParser2005.h"
#include "support/LibraryState.h"
#include "support/Logger.h"

namespace {

Logger& Log() { return Logger::Get(); }

// Ids given to tables of units that no object claims: far above the ids servers hand out
// first, and checked against every id of the catalog.
constexpr int32_t kFirstMadeUpId = 0x7E000000;

bool TextType(uint8_t t) { return t == DT_CHAR || t == DT_VARCHAR || t == DT_TEXT; }

constexpr int32_t kObjectsTable = 34;     // the catalog's base table of objects
constexpr uint16_t kObjectsByName = 2;    // its index by (class, schema, name)
constexpr int32_t kColumnsTable = 41;     // the catalog's base table of columns
constexpr uint16_t kColumnsByName = 2;    // its index by (object id, name, number)
constexpr uint8_t kIndexPageType = 2;

// Object names kept on the leaf pages of the objects table's index by name: each row
// holds the class (0 for objects), the schema id, the object id (the clustered key) and
// the name, whatever became of the object's own row.
void ReadIndexedNames(const uint8_t* page, std::unordered_map<int32_t, std::string>& names) {
  const PageHeader h(page);
  const uint32_t slots = h.slot_count();
  if (slots == 0 || slots > (kPageSize - kPageHeaderSize) / 2) return;
  const uint32_t area_end = kPageSize - 2 * slots;
  for (uint32_t s = 0; s < slots; ++s) {
    const uint32_t off = SlotEntry(page, s);
    if (off < kPageHeaderSize || off + 14 > area_end) continue;
    const uint8_t* r = page + off;
    // An index row with variable columns and no null bitmap: status, class, schema id,
    // object id, then one variable column (the name).
    if ((r[0] & 0x0E) != 0x06 || (r[0] & 0x20) == 0 || (r[0] & 0x10) != 0 || r[1] != 0) continue;
    // The row's first 14 bytes lie inside the record area (checked above).
    const int32_t id = FixedI32<14, 6>(r);
    if (FixedU16<14, 10>(r) != 1) continue;
    const uint32_t end = FixedU16<14, 12>(r) & 0x7FFF;
    if (end < 14 || (end - 14) % 2 != 0 || off + end > area_end || end - 14 > 256) continue;
    std::string name;
    if (NameFromUtf16(r + 14, end - 14, name) != 0 || name.empty()) continue;
    names.emplace(id, std::move(name));
  }
}

// Column names kept on the leaf pages of the column table's index by name: each row
// holds the object id, the number (0 for a table's columns, the procedure number for
// parameters), the column id (the clustered key) and the name, with a null bitmap.
void ReadIndexedColumnNames(const uint8_t* page, std::map<std::pair<int32_t, int32_t>, std::string>& names) {
  const PageHeader h(page);
  const uint32_t slots = h.slot_count();
  if (slots == 0 || slots > (kPageSize - kPageHeaderSize) / 2) return;
  const uint32_t area_end = kPageSize - 2 * slots;
  for (uint32_t s = 0; s < slots; ++s) {
    const uint32_t off = SlotEntry(page, s);
    if (off < kPageHeaderSize || off + 20 > area_end) continue;
    const uint8_t* r = page + off;
    // An index row with a null bitmap and variable columns: status, object id, number,
    // column id, the column count and its bitmap, then one variable column (the name).
    if ((r[0] & 0x0E) != 0x06 || (r[0] & 0x30) != 0x30) continue;
    // The row's first 20 bytes lie inside the record area (checked above).
    const int32_t id = FixedI32<20, 1>(r);
    const uint16_t number = FixedU16<20, 5>(r);
    const int32_t colid = FixedI32<20, 7>(r);
    const uint32_t columns = FixedU16<20, 11>(r);
    if (number != 0 || colid <= 0 || colid > 30000 || columns < 3 || columns > 8) continue;
    const uint32_t vars_at = 13 + (columns + 7) / 8;
    if (off + vars_at + 4 > area_end) continue;
    FieldReader vars(r, area_end - off);
    const uint16_t var_count = vars.U16(vars_at);
    const uint32_t start = vars_at + 4;
    const uint32_t end = vars.U16(vars_at + 2) & 0x7FFF;
    if (!vars.ok() || var_count != 1) continue;
    if (end <= start || (end - start) % 2 != 0 || off + end > area_end || end - start > 256) continue;
    std::string name;
    if (NameFromUtf16(r + start, end - start, name) != 0 || name.empty()) continue;
    names.emplace(std::make_pair(id, colid), std::move(name));
  }
}

}  // namespace

MDFParser_2005::IndexedNames MDFParser_2005::NamesFromIndexPages() {
  IndexedNames names;
  PageStream stream(fd, file_size, plus_size, kPageSize);
  const uint64_t pages = stream.PageCount();
  for (uint64_t n = 0; n < pages; ++n) {
    uint8_t* page = stream.Next();
    if (!page) break;
    const PageHeader h(page);
    if (h.type() != kIndexPageType || h.level() != 0 || h.page_id() != n) continue;
    const bool objects = h.object_id() == kObjectsTable && h.index_id() == kObjectsByName;
    const bool columns = h.object_id() == kColumnsTable && h.index_id() == kColumnsByName;
    if (!objects && !columns) continue;
    RepairPage(page);
    if (objects) ReadIndexedNames(page, names.objects);
    else ReadIndexedColumnNames(page, names.columns);
  }
  Log().info("Object names read from the index pages of the objects table:", static_cast<long>(names.objects.size()));
  Log().info("Column names read from the index pages of the columns table:", static_cast<long>(names.columns.size()));
  return names;
}

std::vector<MDFParser_2005::IndexedColumn> MDFParser_2005::IndexedColumnNames(
    int32_t object_id, const std::vector<DetectedColumn>& cols,
    const std::map<std::pair<int32_t, int32_t>, std::string>& indexed) const {
  std::vector<IndexedColumn> names(cols.size());
  // Where each column of the table lies in its rows, from the rowset columns that survive:
  // a byte offset, or -k for the k-th variable column. Bit columns share a byte and are
  // not told apart by their place.
  std::unordered_set<uint64_t> rowsets;
  for (const auto& r : rowset_list)
    if (r.object_id == object_id && r.index_id <= 1) rowsets.insert(r.rowset_id);
  std::map<int16_t, const Partition_2005*> at;
  std::unordered_set<int16_t> shared;
  int32_t stored = 0;   // columns the rows store: no null bit lies beyond them
  for (const auto& p : partition_list) {
    if (!p.has_place || !rowsets.count(p.rowset_id)) continue;
    ++stored;
    if (p.dropped()) continue;
    const auto [it, fresh] = at.emplace(p.leaf_offset, &p);
    if (!fresh && it->second->colid != p.colid) shared.insert(p.leaf_offset);
  }
  std::set<int16_t> places;   // every fixed place, shared ones too
  for (const auto& [o, colid] : at)
    if (o > 0) places.insert(o);
  for (int16_t o : shared) at.erase(o);
  if (at.empty()) return names;
  std::unordered_set<std::string> used;
  size_t named = 0;
  for (size_t k = 0; k < cols.size(); ++k) {
    const DetectedColumn& d = cols[k];
    // A pointer to a large value is guessed text whatever it points to (ntext, image):
    // under the column's own name it would pass for what the server holds.
    if (d.type == DT_TEXT) continue;
    const auto place = at.find(d.offset);
    if (place == at.end()) continue;
    if (d.offset > 0) {
      // A guessed value that covers two columns, or only a part of one, would carry a
      // name that is not its own: it must end where the next column starts (or, for the
      // last one, no guessed value may follow it). Bit columns count as places here too.
      const int32_t end = d.offset + d.length;
      const auto next = std::find_if(places.begin(), places.end(), [&](int16_t o) { return o > d.offset; });
      bool followed = false;
      for (const DetectedColumn& e : cols) followed = followed || e.offset > d.offset;
      if (next == places.end() ? followed : *next != end) continue;
    }
    const auto name = indexed.find({object_id, place->second->colid});
    if (name == indexed.end() || !used.insert(name->second).second) continue;
    names[k].name = name->second;
    const int16_t bit = place->second->leaf_null_bit;
    if (bit >= 1 && bit <= stored) names[k].null_bit = bit;
    ++named;
  }
  if (named != 0) Log().infof("  column names from the index pages of the columns table: %zu of %zu", named, cols.size());
  return names;
}

int MDFParser_2005::RecoverTablesWithoutCatalog(SystemTables& tables) {
  // A further file of a set read without its catalog: its tables were made with the
  // primary file's, from the pages of every file.
  if (NoFields && scan_stages_ == 2 && set_tables_made_) return TakeSetTables(tables);
  const bool whole_set = NoFields && scan_stages_ != 2;
  const std::vector<int32_t>& header_ids = line_header_ids_;
  // Tables whose rows can be read: columns, and a place in the row for at least one of
  // them (the places come from the rowset columns, which can be lost on their own).
  std::unordered_set<int32_t> placed;
  for (const auto& c : tables.columns)
    if (c.place.stored()) placed.insert(c.id);
  std::unordered_set<int32_t> valid;
  {
    std::unordered_map<int32_t, int32_t> counts;
    for (const auto& tc : tables.table_columns) counts[tc.id] = tc.count;
    for (const auto& o : tables.objects)
      if (o.kind == OK_TABLE && o.system_flag == 0 && counts[o.id] > 0 && placed.count(o.id)) valid.insert(o.id);
  }
  // Units whose chain is whole (a unit row whose owner is a listed rowset) and still
  // lead to no table are left alone: the catalog meant them so (internal tables, units
  // the mapping passes over).
  std::unordered_set<uint64_t> chained;
  {
    std::unordered_set<uint64_t> rowsets;
    std::unordered_set<uint32_t> rowsets_low;
    for (const auto& r : rowset_list) {
      rowsets.insert(r.rowset_id);
      rowsets_low.insert(static_cast<uint32_t>(r.rowset_id));
    }
    for (const auto& u : alloc_list) {
      // A rowset of the catalog's own tables (index id below 256, object id below 100 in
      // the rowset id) is not among the rowsets read.
      const uint64_t owner_object = (u.owner_id >> 16) & 0xFFFFFFFFu;
      const bool system_owner = (u.owner_id >> 48) < 256 && owner_object >= 1 && owner_object < 100;
      if (system_owner || rowsets.count(u.owner_id) || rowsets_low.count(static_cast<uint32_t>(u.owner_id)))
        chained.insert(u.unit_id >> 16);
    }
  }
  // The orphan pages by what the chain tells of them: an object id (the rowset was
  // found) or only their allocation unit.
  struct Group {
    bool has_object = false;
    bool further = false;   // pages of the unit lie in a further file of the set
    int32_t object_id = 0;
    std::vector<size_t> lines;
  };
  std::map<uint64_t, Group> groups;   // ordered: the same names in every run
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool mapped = i < header_ids.size() && lines[i].object_id != header_ids[i];
    // A page of a user allocation unit (index id 256) carries a number of the unit, not a
    // table id, whatever table id it happens to equal; pages a database kept from 2000
    // carry their table's id (index id 0).
    const bool unit_page = i < line_index_ids_.size() && line_index_ids_[i] == 256;
    if ((mapped || !unit_page) && valid.count(lines[i].object_id)) continue;
    if (!mapped && chained.count(LineUnitKey(i))) continue;
    if (WalkLogOn())
      for (const auto& u : alloc_list)
        if ((u.unit_id >> 16) == LineUnitKey(i))
          Log().debugf("  unit row of line %zu: owner %llx, type %d", i, static_cast<unsigned long long>(u.owner_id), u.type);
    const uint64_t key = mapped ? (uint64_t{1} << 63) | static_cast<uint32_t>(lines[i].object_id) : LineUnitKey(i);
    Group& g = groups[key];
    g.has_object = mapped;
    g.object_id = lines[i].object_id;
    g.lines.push_back(i);
  }
  // Guesses of the units met in the set's further files (catalog left aside).
  std::map<uint64_t, std::unique_ptr<Finder70>> further;
  if (whole_set) {
    set_tables_made_ = true;
    set_units_.clear();
    set_objects_.clear();
    set_columns_.clear();
    FeedFurtherFiles(further);
    for (const auto& [key, d] : further) {
      Group& g = groups[key];
      g.further = true;
      g.object_id = static_cast<int32_t>(static_cast<uint32_t>(key));
    }
  }
  if (groups.empty()) return 0;
  Log().info("Allocation units whose data pages have no valid table:", static_cast<long>(groups.size()));

  std::unordered_set<int32_t> taken_ids;
  for (const auto& o : tables.objects) taken_ids.insert(o.id);
  int32_t next_id = kFirstMadeUpId;
  int additional = 0, made = 0;
  long foreign = 0;
  std::vector<uint8_t> page(kPageSize);
  const uint16_t file_id = ReadPageByNumber(0, page.data()) == PageRead::kRead ? FileIdOfHeaderPage(page.data()) : 0;
  // A page of a unit that no unit row names at all may be what a dropped table left
  // behind: it is taken only while the free-space map marks it allocated (when that map
  // page can be read at all).
  AllocationMap map([this](uint32_t n, uint8_t* buffer) { return ReadPageByNumber(n, buffer); });
  auto allocated = [&](uint32_t n) { return map.Allocated(n); };
  // Names of objects and columns whose own rows are lost, from the index pages (read
  // only when needed).
  IndexedNames indexed;
  {
    bool wanted = false;
    for (const auto& [key, g] : groups) {
      if (!g.has_object) continue;
      bool known = false;
      for (const auto& row : sysobj_list) known = known || row.id() == g.object_id;
      wanted = wanted || !known || !placed.count(g.object_id);
    }
    if (wanted) indexed = NamesFromIndexPages();
  }
  std::unordered_set<uint64_t> listed_units;
  for (const auto& u : alloc_list) listed_units.insert(u.unit_id >> 16);
  for (auto& [key, g] : groups) {
    if (!g.has_object && !listed_units.count(key)) {
      std::vector<size_t> kept;
      for (size_t i : g.lines)
        if (allocated(static_cast<uint32_t>(lines[i].page))) kept.push_back(i);
      if (kept.size() != g.lines.size())
        Log().debug("  pages of a unit no unit row names that are not allocated:", static_cast<long>(g.lines.size() - kept.size()));
      g.lines.swap(kept);
      if (g.lines.empty() && !g.further) continue;
    }
    // The object id the unit's page headers carry.
    const int32_t header_id =
        g.lines.empty() ? static_cast<int32_t>(static_cast<uint32_t>(key))
                        : (header_ids.size() > g.lines.front() ? header_ids[g.lines.front()] : g.object_id);
    const size_t front = g.lines.empty() ? 0 : g.lines.front();
    const int unit_index = g.lines.empty() ? static_cast<int>(key >> 32)
                                           : (line_index_ids_.size() > front ? line_index_ids_[front] : 0);
    Log().debugf("  pages of unit %d/%d: %zu, object %d%s", unit_index, static_cast<int>(header_id),
                 g.lines.size(), static_cast<int>(g.object_id), g.has_object ? " (from the rowset)" : "");
    // The table's id: the object the chain reached, else one made up.
    int32_t id = g.object_id;
    Sysobject* object = nullptr;
    for (auto& o : tables.objects)
      if (o.id == id && g.has_object) object = &o;
    if (g.has_object) {
      // An object the catalog knows as something other than a user table (internal and
      // system tables have data pages too) is not made a table.
      bool other_kind = object != nullptr && object->kind != OK_TABLE;
      for (const auto& row : sysobj_list)
        if (row.id() == id && ClassifyObject(row) != OK_TABLE) other_kind = true;
      if (other_kind) continue;
    }
    if (!g.has_object) {
      while (taken_ids.count(next_id)) ++next_id;
      id = next_id++;
    }
    taken_ids.insert(id);

    // Column rows that survive for the object: an additional table.
    int32_t first = -1, count = 0;
    if (g.has_object && placed.count(id))
      for (size_t k = 0; k < tables.columns.size(); ++k)
        if (tables.columns[k].id == id) {
          if (first < 0) first = static_cast<int32_t>(k);
          ++count;
        }
    // Only pages whose header names this file and their own place belong to the table;
    // the others (stale disk bytes of another database) are kept apart, in no table.
    // A unit with pages in further files already holds their guesses: this file's
    // pages join them.
    Finder70 own_detector;
    const auto fed = further.find(key);
    Finder70& detector = fed != further.end() ? *fed->second : own_detector;
    detector.SetFirstUserObject(0);
    detector.SetPageCount(static_cast<uint64_t>(file_size) / kPageSize);
    {
      std::vector<size_t> own;
      for (size_t i : g.lines) {
        if (ReadPageByNumber(static_cast<uint32_t>(lines[i].page), page.data()) != PageRead::kRead) continue;
        const PageHeader h(page.data());
        if (!PageInPlace(page.data(), static_cast<uint32_t>(lines[i].page), file_id) ||
            h.object_id() != header_ids[i]) {
          ++foreign;
          lines[i].object_id = 0;
          continue;
        }
        own.push_back(i);
        if (count == 0) detector.DetectFields(page.data());
      }
      g.lines.swap(own);
      if (g.lines.empty() && !g.further) continue;
    }
    uint8_t how = RB_ADDITIONAL;
    if (count == 0) {
      // Column rows without a place in the row cannot read it: the guessed columns take
      // their part (the rows belong to no table any more, id 0).
      for (auto& c : tables.columns)
        if (c.id == id) c.id = 0;
      // Guessed from the unit's own pages (each read once more, above).
      const std::vector<DetectedColumn> cols = detector.Columns(header_id);
      if (cols.empty()) continue;
      first = static_cast<int32_t>(tables.columns.size());
      const std::vector<IndexedColumn> names =
          g.has_object ? IndexedColumnNames(id, cols, indexed.columns) : std::vector<IndexedColumn>();
      int16_t colid = 0;
      for (const DetectedColumn& d : cols) {
        Syscolumn c;
        c.id = id;
        c.xtype = d.type;
        c.xusertype = d.type;
        c.length = static_cast<int16_t>(d.length);
        c.colid = ++colid;
        c.place = ColumnPlaceOf70(d.offset);
        c.detected = 1;
        c.precision = d.type == DT_FLOAT ? 53 : d.type == DT_REAL ? 24 : 0;
        c.scale = d.type == DT_DATETIME ? 3 : 0;
        // Text guessed from single bytes is read in the common Western code page.
        if (TextType(d.type)) c.code_page = 1252;
        char name[32];
        std::snprintf(name, sizeof name, "field_%d", static_cast<int>(colid));
        c.name = name;
        if (static_cast<size_t>(colid) <= names.size() && !names[colid - 1].name.empty()) {
          // The column is known: its name, and its bit in the null bitmap with it.
          c.name = names[colid - 1].name;
          if (names[colid - 1].null_bit > 0) {
            c.null_bit = names[colid - 1].null_bit;
            c.detected = 2;
          }
        }
        // Text pointers say nothing of the kind of their values: the values tell (those
        // of this file; values read from further files alone keep the pointer's guess).
        if (d.type == DT_TEXT && d.offset < 0) {
          const uint16_t own_file = file_id != 0 ? file_id : static_cast<uint16_t>(current_file_number);
          std::vector<RowPlace> rows;
          for (const RowPlace& r : detector.PointerRows(header_id, -d.offset))
            if (r.file_id == own_file) rows.push_back(r);
          const uint8_t type = GuessLargeValueType(*this, c, rows, [this, own_file](const RowPlace& at, uint8_t* buffer) {
            return ReadPageByNumber(at.page, buffer) == PageRead::kRead && PageInPlace(buffer, at.page, own_file) ? 0 : -1;
          });
          if (type == DT_NTEXT || type == DT_IMAGE) {
            c.xtype = type;
            c.xusertype = type;
            c.code_page = 0;
            Log().infof("  guessed column %s of object %d holds %s values", c.name.c_str(), static_cast<int>(id),
                        type == DT_NTEXT ? "ntext" : "image");
          }
        }
        tables.columns.push_back(std::move(c));
      }
      count = colid;
      how = RB_DETECTED;
    }
    if (object == nullptr) {
      Sysobject o;
      o.id = id;
      o.kind = OK_TABLE;
      char name[32];
      if (how == RB_ADDITIONAL) std::snprintf(name, sizeof name, "ADD_TAB_%d", additional);
      else std::snprintf(name, sizeof name, "table_%d", static_cast<int>(tables.objects.size()));
      o.name = name;
      if (g.has_object) {
        const auto known = indexed.objects.find(id);
        if (known != indexed.objects.end()) {
          o.name = known->second;
          Log().info("  name from the index pages of the objects table:", o.name.c_str());
        }
      }
      tables.objects.push_back(std::move(o));
      object = &tables.objects.back();
    }
    object->fld_qnt = count;
    object->rebuilt = how;
    bool entry = false;
    for (auto& tc : tables.table_columns)
      if (tc.id == id) {
        tc.first = first;
        tc.count = count;
        entry = true;
      }
    if (!entry) tables.table_columns.push_back(TableColumns{id, first, count});
    for (size_t i : g.lines) lines[i].object_id = id;
    if (whole_set) set_units_.emplace(key, id);
    if (how == RB_ADDITIONAL) {
      ++additional;
      Log().info("  recovered without its object row (columns from the catalog):", object->name.c_str());
    } else {
      ++made;
      Log().info("  recovered without its catalog (columns guessed from its rows):", object->name.c_str());
    }
  }
  if (foreign != 0) Log().info("Pages kept apart from guessed tables (their header names another file or page):", foreign);
  if (whole_set) {
    // Kept for the further files of the set, read later under the same tables.
    std::unordered_set<int32_t> made_ids;
    for (const auto& [key, id] : set_units_) made_ids.insert(id);
    for (const auto& o : tables.objects)
      if (made_ids.count(o.id)) set_objects_.push_back(o);
    for (const auto& c : tables.columns)
      if (made_ids.count(c.id)) set_columns_.push_back(c);
  }
  return additional + made;
}

void MDFParser_2005::FeedFurtherFiles(std::map<uint64_t, std::unique_ptr<Finder70>>& detectors) {
  // Each unit (object and index id) of the further files gets a finder of its own; pages
  // of units no catalog row names count only while their file's map marks them allocated.
  static constexpr FurtherFileRules kRules{true, true, true, &RepairTornPage2005};
  ReadFurtherDataPages(kRules, [this, &detectors](uint8_t* page) {
    const PageHeader h(page);
    const uint64_t key = (static_cast<uint64_t>(h.index_id()) << 32) | h.object_id();
    std::unique_ptr<Finder70>& d = detectors[key];
    if (!d) {
      d = std::make_unique<Finder70>();
      d->SetFirstUserObject(0);
      d->SetPageCount(static_cast<uint64_t>(file_size) / kPageSize);
    }
    d->DetectFields(page);
  });
}

int MDFParser_2005::TakeSetTables(SystemTables& tables) {
  std::unordered_set<int32_t> present;
  for (const auto& o : tables.objects) present.insert(o.id);
  int added = 0;
  for (const Sysobject& o : set_objects_) {
    if (present.count(o.id)) continue;
    ++added;
    int32_t first = -1, count = 0;
    for (const Syscolumn& c : set_columns_)
      if (c.id == o.id) {
        if (first < 0) first = static_cast<int32_t>(tables.columns.size());
        tables.columns.push_back(c);
        ++count;
      }
    tables.objects.push_back(o);
    tables.table_columns.push_back(TableColumns{o.id, first, count});
  }
  // This file's pages, each given to the table of its unit; pages of units no table was
  // made for, not in their own place, or free in this file's map stay in no table.
  std::vector<uint8_t> page(kPageSize);
  AllocationMap map([this](uint32_t n, uint8_t* buffer) { return ReadPageByNumber(n, buffer); });
  const uint16_t file_id = static_cast<uint16_t>(current_file_number);
  long taken = 0, foreign = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto unit = set_units_.find(LineUnitKey(i));
    const int32_t header_id = i < line_header_ids_.size() ? line_header_ids_[i] : lines[i].object_id;
    lines[i].object_id = 0;
    if (unit == set_units_.end() || lines[i].page < 0) continue;
    const uint32_t n = static_cast<uint32_t>(lines[i].page);
    if (ReadPageByNumber(n, page.data()) != PageRead::kRead) continue;
    if (!PageInPlace(page.data(), n, file_id) || PageHeader(page.data()).object_id() != header_id) {
      ++foreign;
      continue;
    }
    if (!map.Allocated(n)) continue;
    lines[i].object_id = unit->second;
    ++taken;
  }
  Log().info("Data pages of this file given to the tables made for the set:", taken);
  if (foreign != 0) Log().info("Pages kept apart from guessed tables (their header names another file or page):", foreign);
  return added;
}
