// Rows for the exports: the values of every row, and the exports-only row walk.
#include "generate/ExportRows.h"

#include <exception>
#include <algorithm>

#include "generate/DataScripts.h"
#include "generate/GeneratorContext.h"
#include "generate/RowWalk.h"
#include "format/PageFormat.h"
#include "platform/Platform.h"
#include "reader/MDFParser.h"
#include "support/LibraryState.h"
#include "support/Logger.h"

namespace datascripts {

namespace {

// The answer of a value whose locating threw: like any failed locating, its cell says
// that the value's place in the row is damaged.
constexpr int kLocatingThrew = -1;

vtext::Flavor FlavorOf(int version) { return version >= SV_2005 ? vtext::FLAVOR_2005 : vtext::FLAVOR_70; }

// Catalog names are in the ANSI code page; the exports are UTF-8.
std::string Utf8Name(const std::string& name) {
  const std::u16string w = plat::CodePageToWide(name, 0);
  std::string out;
  std::string units;
  units.resize(w.size() * 2);
  for (size_t i = 0; i < w.size(); ++i) {
    units[2 * i] = static_cast<char>(w[i] & 0xFF);
    units[2 * i + 1] = static_cast<char>(w[i] >> 8);
  }
  exportdb::AppendUtf16LeAsUtf8(out, reinterpret_cast<const uint8_t*>(units.data()), w.size());
  return out;
}

// Column ids of the table's primary key, in key order (the schema script's rule for
// which index is the primary key).
std::vector<int> PrimaryKeyColumns(const SystemTables& tables, const Sysobject& object, int version) {
  std::vector<int> key;
  for (const Sysindex& ix : tables.indexes) {
    if ((ix.id & ~0x01000000) != (object.id & ~0x01000000) || ix.keycnt <= 0) continue;
    const uint32_t st = static_cast<uint32_t>(ix.status);
    const bool stored_2005 = version == SV_2005 && (st & 3) == 3;
    const bool v2008 = version == SV_2008 || stored_2005;
    const bool primary = v2008 ? (st & 0x20) != 0 : (st & 0x800) != 0;
    if (!primary) continue;
    for (const IndexKey& k : ix.keys) key.push_back(k.colid);
    break;
  }
  return key;
}

}  // namespace

exportdb::ExportTable DescribeTable(const SystemTables& tables, const Sysobject& object,
                                    const std::vector<uint32_t>& index, int version) {
  exportdb::ExportTable t;
  t.id = object.id;
  t.name = Utf8Name(object.name);
  const std::vector<int> key = PrimaryKeyColumns(tables, object, version);
  for (uint32_t pos : index) {
    if (pos >= tables.columns.size()) continue;
    const Syscolumn& c = tables.columns[pos];
    if (IsComputed(c)) continue;
    exportdb::ExportColumn e;
    e.name = Utf8Name(c.name);
    e.type = vtext::ValueTypeOf(c, FlavorOf(version));
    e.sql_type = exportdb::SqlTypeName(e.type);
    e.storage = exportdb::StorageOf(e.type);
    e.nullable = (c.typestat & 1) == 0;
    auto k = std::find(key.begin(), key.end(), c.colid);
    // A key whose columns are not all exported cannot be declared.
    e.key_order = k == key.end() ? 0 : static_cast<int>(k - key.begin()) + 1;
    t.columns.push_back(std::move(e));
  }
  size_t keyed = 0;
  for (const auto& e : t.columns) keyed += e.key_order > 0 ? 1 : 0;
  if (keyed != key.size())
    for (auto& e : t.columns) e.key_order = 0;
  return t;
}

void RowExporter::BeginTable(const Sysobject& object, const std::vector<uint32_t>& index) {
  table_ = DescribeTable(tables_, object, index, version_);
  positions_.clear();
  places_.clear();
  for (size_t k = 0; k < index.size(); ++k) {
    const uint32_t pos = index[k];
    if (pos >= tables_.columns.size() || IsComputed(tables_.columns[pos])) continue;
    positions_.push_back(pos);
    places_.push_back(static_cast<uint32_t>(k));
  }
  collector_.BeginTable(table_);
}

void RowExporter::EmptyTable(const Sysobject& object, const std::vector<uint32_t>& table_columns) {
  std::vector<uint32_t> index(table_columns);
  std::stable_sort(index.begin(), index.end(), [&](uint32_t a, uint32_t b) {
    return tables_.columns[a].colid < tables_.columns[b].colid;
  });
  // Columns without a place in the row are left out, as the value list leaves them.
  index.erase(std::remove_if(index.begin(), index.end(),
                             [&](uint32_t p) { return !tables_.columns[p].place.stored(); }),
              index.end());
  BeginTable(object, index);
  EndTable();
}

void RowExporter::Row(const uint8_t* page, const uint8_t* row, uint32_t row_length, bool deleted,
                      bool script_damaged, const char* damage_reason, const ScriptRows* located_by) {
  collector_.BeginRow();
  for (size_t k = 0; k < positions_.size(); ++k) {
    // A value the scripts located is not located a second time.
    if (const LocatedField* known = located_by ? located_by->Located(places_[k]) : nullptr) {
      collector_.Value(k, known->result, known->value, known->length);
      continue;
    }
    const uint8_t* value = nullptr;
    uint32_t length = 0;
    int located = 0;
    try {
      located = reader_.GetFDataPtr(tables_.columns[positions_[k]], page, row, row_length, value, length);
    } catch (const std::exception& e) {
      // Taken as a value that cannot be located: the cell says so.
      Logger::Get().error("Cannot locate a value:", e.what());
      located = kLocatingThrew;
    }
    // Each value is decoded before the next is located: a large value's bytes live in
    // the reader's buffer only until then.
    collector_.Value(k, located, value, length);
  }
  collector_.EndRow(deleted, script_damaged, damage_reason);
}

void RowExporter::EndTable() { collector_.EndTable(); }

int ExportRowsOnly(const GeneratorContext& run, int base, int span) {
  run.progress.AnnounceStage(run.progress.Text(TX_TABLE_ROWS));
  return WalkRows(run, base, span, nullptr);
}

}  // namespace datascripts
