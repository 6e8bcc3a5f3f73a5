// The 2005 reader: file access, the page classifier and the catalog scan.
#include "reader/MDFParser2005.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <unordered_map>

#include "support/LibraryState.h"
#include "support/Logger.h"
#include "format/PageStream.h"
#include "format/RepeatedPages.h"
#include "catalog/LaterServers2008.h"

namespace {

Logger& Log() { return Logger::Get(); }

}  // namespace

void MDFParser_2005::RepairPage(uint8_t* page) { RepairTornPage2005(page); }

MDFParser_2005::MDFParser_2005(const LaterCatalogRules& rules) : rules_(rules) {}
MDFParser_2005::~MDFParser_2005() = default;

void MDFParser_2005::ClearLines() {
  lines.clear();
  lines.shrink_to_fit();
  line_index_ids_.clear();
  line_header_ids_.clear();
  line_keys_.clear();
}

uint64_t MDFParser_2005::LineUnitKey(size_t line) const {
  const uint16_t idx = line < line_index_ids_.size() ? line_index_ids_[line] : 256;
  return (static_cast<uint64_t>(idx) << 32) | static_cast<uint32_t>(lines[line].object_id);
}

void MDFParser_2005::Init(int file, int64_t size, int ver) {
  fd = file;
  file_size = size;
  version = ver;
  ClearLines();
  prepared = false;
  large_values_.Reset();
}

void MDFParser_2005::Clear() {
  DataObjectIds.clear();
  data_object_seen_.clear();
  sysobj_list.clear();
  fields_list.clear();
  type_list.clear();
  user_type_names_.clear();
  index_list.clear();
  key_list.clear();
  dop_list.clear();
  fkey_list.clear();
  text_list.clear();
  files_list.clear();
  prop_list.clear();
  partition_list.clear();
  rowset_list.clear();
  alloc_list.clear();
  class13_list.clear();
  hobt_column_list.clear();
  text_pages.clear();
  text_tree.clear();
  ClearLines();
  prepared = false;
  large_values_.Reset();
}

bool MDFParser_2005::GetLine(size_t index, LinesData& out) const {
  if (index >= lines.size()) return false;
  out = lines[index];
  return true;
}

int MDFParser_2005::ReadPageByNumber(uint32_t page_number, uint8_t* buffer) {
  const int64_t foff = static_cast<int64_t>(plus_size) + static_cast<int64_t>(page_number) * kPageSize;
  if (foff < 0 || foff + static_cast<int64_t>(kPageSize) > file_size || !ReadExactAt(fd, foff, buffer, kPageSize)) {
    Log().error("Cannot read block from source file");
    return -1;
  }
  last_page_check = CheckPage(buffer, true);
  RepairTornPage2005(buffer);
  return 0;
}

void MDFParser_2005::RemapFileNames(const std::map<std::string, std::string>& renames) {
  for (auto& f : files_list) {
    auto it = renames.find(f.filename);
    if (it != renames.end()) f.filename = it->second;
  }
}

bool MDFParser_2005::RowLengthAccepted(int32_t object_id, uint16_t standard, uint16_t fix_size) const {
  return fix_size == standard || (rules_.later_row_lengths && LaterServerRowLength(object_id, fix_size));
}

void MDFParser_2005::Progress(ProgressCallback progress, int user_value, uint64_t n, uint64_t pages,
                              int stages) {
  if (progress == nullptr || pages == 0) return;
  const double share = 100.0 / (stages > 0 ? stages : 1);
  const int p = static_cast<uint16_t>(static_cast<double>(n + 1) / static_cast<double>(pages) * share);
  if (p == last_progress_) return;
  last_progress_ = p;
  progress(progress_text.c_str(), p, user_value);
}

int MDFParser_2005::ExtractSystemTables(ProgressCallback progress, int user_value, int stages) {
  Log().debug(Name("::ExtractSystemTables()").insert(0, "Running ").c_str());
  locator.mode = 0;
  text_pages.clear();
  text_tree.clear();
  if (stages != 2) Clear();
  last_progress_ = -1;

  PageStream stream(fd, file_size, plus_size);
  const uint64_t pages = stream.PageCount();
  RepeatedPages repeated;
  int result = 0;
  const std::string returned = std::string(ClassName()) + "::";
  for (uint64_t n = 0; n < pages; ++n) {
    locator.mode = 0;
    Progress(progress, user_value, n, pages, stages);
    if (tlx::StopRequested()) return -1000;
    uint8_t* page = stream.Next();
    if (page == nullptr) {
      Log().error(" i = ", static_cast<long>(n));
      Log().error("Cannot read block from source file");
      return -2;
    }
    RepairTornPage2005(page);
    const int cls = ClassifyPage(page);
    if (cls == BL5_IGNORED) continue;
    if (cls != BL5_DATA && cls != BL5_TEXT_PAGE && repeated.Repeats(page)) continue;
    if (WalkLogOn()) Log().debugf("bl_num = %d, bl_type = %d", static_cast<int>(n), cls);
    const uint32_t pn = static_cast<uint32_t>(n);
    int r = 0;
    int code = 0;
    const char* fn = nullptr;
    try {
      switch (cls) {
        case BL5_OBJECTS: r = AppendSysobjList(page, pn); code = -10; fn = "AppendSysobjList"; break;
        case BL5_COLUMNS: r = AppendFieldsList(page, pn); code = -11; fn = "AppendFieldsList"; break;
        case BL5_TYPES: r = AppendTypeList(page, pn); code = -10; fn = "AppendTypeList"; break;
        case BL5_INDEXES: r = AppendIndexList(page, pn); code = -12; fn = "AppendIndexList"; break;
        case BL5_INDEX_KEYS: r = AppendKeyList(page, pn); code = -12; fn = "AppendKeyList"; break;
        case BL5_DOP_INDEXES: r = AppendDopIndexList(page, pn); code = -12; fn = "AppendDopIndexList"; break;
        case BL5_REFERENCES: r = AppendFkeyList(page, pn); code = -13; fn = "AppendFkeyList"; break;
        case BL5_TEXTS: r = AppendTextList(page, pn); code = -14; fn = "AppendTextList"; break;
        case BL5_FILES: r = AppendFilesList(page, pn); code = -17; fn = "AppendFilesList"; break;
        case BL5_PROPERTIES: r = AppendSysPropList(page, pn); code = -10; fn = "AppendSysProp"; break;
        case BL5_CLASS13: r = AppendClass13List(page, pn); code = -10; fn = "AppendClass13List"; break;
        case BL5_TEXT_PAGE: r = AppendTextPages(page, pn); code = -10; fn = "AppendTextPages"; break;
        case BL5_TEXT_TREE: r = AppendTextTree(page, pn); code = -10; fn = "AppendTextTree"; break;
        case BL5_ROWSET_COLUMNS: r = AppendPartitionList(page, pn); code = -10; fn = "AppendPartitionList"; break;
        case BL5_ROWSETS: r = AppendTablePartitionsList(page, pn); code = -10; fn = "AppendTablePartitionsList"; break;
        case BL5_ALLOC_UNITS: r = AppendAllocList(page, pn); code = -10; fn = "AppendAllocList"; break;
        case BL5_HOBT_COLUMNS: r = AppendHobtColumnList(page, pn); code = -10; fn = "AppendHobtColumnList"; break;
        case BL5_DATA: {
          const int32_t oid = PageHeader(page).object_id();
          if (oid > 100 && data_object_seen_.insert(oid).second) {
            DataObjectIds.push_back(oid);
          }
          r = AppendLinesData(page, pn);
          if (r == -6) return -6;
          if (r != 0 && r != -3) {
            Log().debug((returned + "AppendLinesData returned").c_str(), static_cast<long>(r));
            result = -16;
          }
          continue;
        }
        default: continue;   // boot page and ignored catalog pages: logged only
      }
    } catch (const std::exception&) {
      Log().error(cls == BL5_PROPERTIES ? "Error in AppendSysPropList" : "Error in ExtractSystemTables");
      continue;
    }
    if (fn != nullptr) Log().debug((returned + fn + " returned").c_str(), static_cast<long>(r));
    if (r == -2) return -1;
    if (r != 0) result = code;
  }
  repeated.LogAndClear();
  PlaceRowsetColumns();
  AttachRowsetColumns();
  return result;
}

void MDFParser_2005::PlaceRowsetColumns() {
  if (hobt_column_list.empty()) return;
  // A later copy of a hobt column's row replaces an earlier one.
  std::unordered_map<uint64_t, std::unordered_map<int32_t, size_t>> by_hobt;
  for (size_t k = 0; k < hobt_column_list.size(); ++k)
    by_hobt[hobt_column_list[k].hobt_id][hobt_column_list[k].column] = k;
  for (auto& p : partition_list) {
    if (p.has_place) continue;
    auto h = by_hobt.find(p.rowset_id);
    if (h == by_hobt.end()) continue;
    auto c = h->second.find(p.storage_position);
    if (c == h->second.end()) continue;
    const HobtColumn_2005& hc = hobt_column_list[c->second];
    p.leaf_offset = hc.leaf_offset;
    p.leaf_null_bit = hc.leaf_null_bit;
    p.leaf_bit_position = hc.leaf_bit_position;
    p.has_place = true;
  }
}

void MDFParser_2005::AttachRowsetColumns() {
  Log().info(rules_.scan_end_text);
  std::unordered_map<uint64_t, std::vector<size_t>> by_id;
  for (size_t i = 0; i < rowset_list.size(); ++i) {
    rowset_list[i].columns.clear();
    by_id[rowset_list[i].rowset_id].push_back(i);
  }
  for (const auto& p : partition_list) {
    auto it = by_id.find(p.rowset_id);
    if (it == by_id.end()) continue;
    for (size_t i : it->second) {
      RowsetColumn c;
      c.colid = p.colid;
      c.storage_position = static_cast<int16_t>(p.storage_position & 0xFFFF);
      // A column listed again (a stale copy of its row on another page) replaces the
      // earlier entry, as duplicate catalog rows do elsewhere: a list holding a column
      // twice would shift every later column's position.
      auto& cols = rowset_list[i].columns;
      auto same = std::find_if(cols.begin(), cols.end(), [&](const RowsetColumn& x) { return x.colid == c.colid; });
      if (same != cols.end()) cols.erase(same);
      cols.push_back(c);
    }
  }
  for (auto& rs : rowset_list)
    std::stable_sort(rs.columns.begin(), rs.columns.end(),
                     [](const RowsetColumn& a, const RowsetColumn& b) { return a.storage_position < b.storage_position; });
}

int MDFParser_2005::Prepare(ProgressCallback progress, int user_value, int stages) {
  locator.mode = 0;
  if (prepared) return 0;
  Log().debug(Name("::Prepare()").insert(0, "Running ").c_str());
  int r = ExtractSystemTables(progress, user_value, stages);
  Log().debug(Name("::ExtractSystemTables returned").c_str(), static_cast<long>(r));
  if (r == -1 || r == -2 || r == -1000 || r == -6) return r;
  int result = r != 0 ? -10 : 0;
  if (stages != 2) {
    ValidateSyscolTables();
    ValidateSystemTables();
    ValidateSysidxTables();
    const int pi = ParseIndexes();
    Log().debug(Name("::ParseIndexes returned").c_str(), static_cast<long>(pi));
    if (pi != 0) result = -11;
  }
  prepared = true;
  return result;
}
