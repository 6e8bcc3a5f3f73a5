// Tables of the 2005/2008 readers whose catalog chain is broken. A data page names its
// allocation unit; the unit leads to a rowset and the rowset to the table. Where the
// chain ends early (unit or rowset rows lost) the pages of each unit become one table of
// their own; where it reaches an object id without a valid table, the table keeps that
// id, with the column rows that survive or else with columns guessed from its rows.
#include <cstdio>
#include <exception>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "reader/FieldFinder70.h"
#include "reader/MDFParser2005.h"
#include "support/Logger.h"

namespace {

Logger& Log() { return Logger::Get(); }

// Ids given to tables of units that no object claims: far above the ids servers hand out
// first, and checked against every id of the catalog.
constexpr int32_t kFirstMadeUpId = 0x7E000000;

bool TextType(uint8_t t) { return t == DT_CHAR || t == DT_VARCHAR || t == DT_TEXT; }

}  // namespace

int MDFParser_2005::RecoverTablesWithoutCatalog(SystemTables& tables) {
  const std::vector<int32_t>& header_ids = line_header_ids_;
  std::unordered_set<int32_t> valid;
  {
    std::unordered_map<int32_t, int32_t> counts;
    for (const auto& tc : tables.table_columns) counts[tc.id] = tc.count;
    for (const auto& o : tables.objects)
      if (o.kind == OK_TABLE && o.system_flag == 0 && counts[o.id] > 0) valid.insert(o.id);
  }
  // The orphan pages by what the chain tells of them: an object id (the rowset was
  // found) or only their allocation unit.
  struct Group {
    bool has_object = false;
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
    const uint64_t key = mapped ? (uint64_t{1} << 63) | static_cast<uint32_t>(lines[i].object_id) : LineUnitKey(i);
    Group& g = groups[key];
    g.has_object = mapped;
    g.object_id = lines[i].object_id;
    g.lines.push_back(i);
  }
  if (groups.empty()) return 0;
  Log().info("Allocation units whose data pages have no valid table:", static_cast<long>(groups.size()));

  std::unordered_set<int32_t> taken_ids;
  for (const auto& o : tables.objects) taken_ids.insert(o.id);
  int32_t next_id = kFirstMadeUpId;
  int additional = 0, made = 0;
  long foreign = 0;
  std::vector<uint8_t> page(kPageSize);
  for (auto& [key, g] : groups) {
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
    if (g.has_object)
      for (size_t k = 0; k < tables.columns.size(); ++k)
        if (tables.columns[k].id == id) {
          if (first < 0) first = static_cast<int32_t>(k);
          ++count;
        }
    uint8_t how = RB_ADDITIONAL;
    if (count == 0) {
      // Guessed from the unit's own pages, each read once more.
      Finder70 detector;
      detector.SetFirstUserObject(0);
      detector.SetPageCount(static_cast<uint64_t>(file_size) / kPageSize);
      for (size_t i : g.lines) {
        if (ReadPageByNumber(static_cast<uint32_t>(lines[i].page), page.data()) != 0) continue;
        const PageHeader h(page.data());
        if (h.page_id() != static_cast<uint32_t>(lines[i].page) || h.object_id() != header_ids[i]) {
          ++foreign;
          continue;
        }
        detector.DetectFields(page.data());
      }
      const std::vector<DetectedColumn> cols = detector.Columns(header_ids[g.lines.front()]);
      if (cols.empty()) continue;
      first = static_cast<int32_t>(tables.columns.size());
      int16_t colid = 0;
      for (const DetectedColumn& d : cols) {
        Syscolumn c;
        c.id = id;
        c.xtype = d.type;
        c.xusertype = d.type;
        c.length = static_cast<int16_t>(d.length);
        c.colid = ++colid;
        c.xoffset = d.offset;
        c.storage_position = colid;
        c.detected = 1;
        c.precision = d.type == DT_FLOAT ? 53 : d.type == DT_REAL ? 24 : 0;
        c.scale = d.type == DT_DATETIME ? 3 : 0;
        // Text guessed from single bytes is read in the common Western code page.
        if (TextType(d.type)) c.code_page = 1252;
        char name[32];
        std::snprintf(name, sizeof name, "field_%d", static_cast<int>(colid));
        c.name = name;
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
    if (how == RB_ADDITIONAL) {
      ++additional;
      Log().info("  recovered without its object row (columns from the catalog):", object->name.c_str());
    } else {
      ++made;
      Log().info("  recovered without its catalog (columns guessed from its rows):", object->name.c_str());
    }
  }
  if (foreign != 0) Log().info("Pages not taken for guessed tables (header names another place):", foreign);
  return additional + made;
}
