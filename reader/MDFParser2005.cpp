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

// Prepares a SQL Server data file for recovery by scanning its pages once and gathering raw
// catalog rows into lists. Init sets the current file and must come before Prepare, which runs the
// scan, then validates the lists and ties index keys together. The scan picks an extractor by page
// class from the table below, and its end hook joins the rowset columns to their rowsets. Listed
// data pages are shared state: two side lists run parallel to lines, so later steps can tell which
// allocation unit each page belongs to.
Logger& Log() { return Logger::Get(); }

}  // namespace

void MDFParser_2005::RepairPage(uint8_t* page) { RepairTornPage2005(page); }

namespace {

using R5 = MDFParser_2005;
// Each row ties a page class to the extractor that reads it, the name to log and the code for
// damage. Several catalog tables share a code, so the logged number alone does not tell which one
// was hurt. The file list is read by the base class, hence the different reader type in its row.
const ScanExtractor kExtractors2005[] = {
    {BL5_OBJECTS, &CallExtractor<R5, &R5::AppendSysobjList>, "AppendSysobjList", PREPARE_CATALOG_DAMAGED},
    {BL5_COLUMNS, &CallExtractor<R5, &R5::AppendFieldsList>, "AppendFieldsList", PREPARE_COLUMNS_DAMAGED},
    {BL5_TYPES, &CallExtractor<R5, &R5::AppendTypeList>, "AppendTypeList", PREPARE_CATALOG_DAMAGED},
    {BL5_INDEXES, &CallExtractor<R5, &R5::AppendIndexList>, "AppendIndexList", PREPARE_INDEXES_DAMAGED},
    {BL5_INDEX_KEYS, &CallExtractor<R5, &R5::AppendKeyList>, "AppendKeyList", PREPARE_INDEXES_DAMAGED},
    {BL5_DOP_INDEXES, &CallExtractor<R5, &R5::AppendDopIndexList>, "AppendDopIndexList", PREPARE_INDEXES_DAMAGED},
    {BL5_REFERENCES, &CallExtractor<R5, &R5::AppendFkeyList>, "AppendFkeyList", PREPARE_REFERENCES_DAMAGED},
    {BL5_TEXTS, &CallExtractor<R5, &R5::AppendTextList>, "AppendTextList", PREPARE_TEXTS_DAMAGED},
    {BL5_FILES, &CallExtractor<CatalogScanReader, &CatalogScanReader::AppendFilesList>, "AppendFilesList", PREPARE_FILES_DAMAGED},
    {BL5_PROPERTIES, &CallExtractor<R5, &R5::AppendSysPropList>, "AppendSysProp", PREPARE_CATALOG_DAMAGED},
    {BL5_CLASS13, &CallExtractor<R5, &R5::AppendClass13List>, "AppendClass13List", PREPARE_CATALOG_DAMAGED},
    {BL5_TEXT_PAGE, &CallExtractor<R5, &R5::AppendTextPages>, "AppendTextPages", PREPARE_CATALOG_DAMAGED},
    {BL5_TEXT_TREE, &CallExtractor<R5, &R5::AppendTextTree>, "AppendTextTree", PREPARE_CATALOG_DAMAGED},
    {BL5_ROWSET_COLUMNS, &CallExtractor<R5, &R5::AppendPartitionList>, "AppendPartitionList", PREPARE_CATALOG_DAMAGED},
    {BL5_ROWSETS, &CallExtractor<R5, &R5::AppendTablePartitionsList>, "AppendTablePartitionsList", PREPARE_CATALOG_DAMAGED},
    {BL5_ALLOC_UNITS, &CallExtractor<R5, &R5::AppendAllocList>, "AppendAllocList", PREPARE_CATALOG_DAMAGED},
    {BL5_HOBT_COLUMNS, &CallExtractor<R5, &R5::AppendHobtColumnList>, "AppendHobtColumnList", PREPARE_CATALOG_DAMAGED},
};
// The row count is taken from the array's size, so a new extractor needs only a new row above.
const ScanRules kScan2005{BL5_IGNORED, BL5_DATA, BL5_TEXT_PAGE, BL5_PROPERTIES, kExtractors2005,
                          sizeof kExtractors2005 / sizeof kExtractors2005[0],
                          /*empty_page_refusal_is_sound=*/false, /*signature_restores_locator=*/true};
const RowListRules kRowList2005{/*lists_physically=*/true, /*keeps_deleted_rows=*/true, /*damage_code=*/-20};

}  // namespace

// The rules are kept by reference and must outlive the reader; their locator is dereferenced here,
// so it has to be set.
MDFParser_2005::MDFParser_2005(const LaterCatalogRules& rules)
    : CatalogScanReader(*rules.locator, kScan2005, kRowList2005), rules_(rules) {}
MDFParser_2005::~MDFParser_2005() = default;

void MDFParser_2005::OnLinesCleared() {
  line_index_ids_.clear();
  line_header_ids_.clear();
}

// Runs after the page was added to lines, so its index is lines.size() - 1. Resizing to that size
// first keeps both side lists in step even if earlier entries were not recorded: with 5 lines they
// are brought to 4 entries and the new one lands at index 4. Gaps get index id 256 and object id
// 0.
void MDFParser_2005::OnPageListed(const PageHeader& h) {
  line_index_ids_.resize(lines.size() - 1, 256);
  line_index_ids_.push_back(h.index_id());
  line_header_ids_.resize(lines.size() - 1, 0);
  line_header_ids_.push_back(h.object_id());
}

// Index id in the high half, object id in the low: 256 and 30 give 0x1000000001E, which equals a
// unit id shifted right by 16 bits. The cast to uint32_t keeps a negative object id from spreading
// into the index half. The key holds only while the line still carries the object id from its page
// header.
uint64_t MDFParser_2005::LineUnitKey(size_t line) const {
  const uint16_t idx = line < line_index_ids_.size() ? line_index_ids_[line] : 256;
  return (static_cast<uint64_t>(idx) << 32) | static_cast<uint32_t>(lines[line].object_id);
}

// Leaves the catalog lists alone, so a further file of a set can be scanned with the catalog
// already gathered; Clear is what drops them.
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
  // The tables made for the whole set go too, or the next set would be given tables of this one.
  set_tables_made_ = false;
  set_units_.clear();
  set_objects_.clear();
  set_columns_.clear();
}

PageRead MDFParser_2005::ReadPageByNumber(uint32_t page_number, uint8_t* buffer) {
  return ReadPage(page_number, buffer, nullptr);
}

PageRead MDFParser_2005::ReadListedPage(size_t line, uint32_t page_number, uint8_t* buffer) {
  return ReadPage(page_number, buffer, &line);
}

PageRead MDFParser_2005::ReadPage(uint32_t page_number, uint8_t* buffer, const size_t* line) {
  // Widened to 64 bits before multiplying: page 600000 starts at byte 4915200000, beyond 32 bits.
  // A last page cut short by the end of the file counts as unreadable.
  const int64_t foff = static_cast<int64_t>(plus_size) + static_cast<int64_t>(page_number) * kPageSize;
  if (foff < 0 || foff + static_cast<int64_t>(kPageSize) > file_size ||
      (line != nullptr ? !ReadListedBytes(*line, page_number, foff, buffer) : !ReadExactAt(fd, foff, buffer, kPageSize))) {
    Log().error("Cannot read block from source file");
    return PageRead::kUnreadable;
  }
  // Checked before the repair, which changes the bytes the check has to see. After an unreadable
  // page last_page_check still holds the result of an earlier page.
  last_page_check = CheckPage(buffer, true);
  RepairTornPage2005(buffer);
  return PageRead::kRead;
}

bool MDFParser_2005::RowLengthAccepted(int32_t object_id, uint16_t standard, uint16_t fix_size) const {
  return fix_size == standard || (rules_.later_row_lengths && LaterServerRowLength(object_id, fix_size));
}

int MDFParser_2005::ExtractSystemTables(ProgressCallback progress, int user_value, int stages) {
  Log().debug(Name("::ExtractSystemTables()").insert(0, "Running ").c_str());
  locator.mode = 0;
  // Emptied for every scan, since with stages 2 Clear is skipped and entries of the previous scan
  // would remain.
  text_pages.clear();
  text_tree.clear();
  if (stages != 2) Clear();
  return ScanPages(progress, user_value, stages);
}

void MDFParser_2005::AfterScan() {
  PlaceRowsetColumns();
  AttachRowsetColumns();
}

// Matches a rowset column to the hobt column with the same rowset id and storage position: rowset
// 7, position 3 takes the place stored for hobt 7, column 3. Rows that already have a place are
// left as they are, and those without a match stay without one.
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
  // Several rows may carry one rowset id, so every index is kept and each copy receives the
  // columns. Clearing first lets the lists be rebuilt after another scan.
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
      // Only the low 16 bits count as the position: 0x10003 becomes 3.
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
  // Rows arrive in page order, so the columns are sorted only once all are attached; equal
  // positions keep the order they were read in.
  for (auto& rs : rowset_list)
    std::stable_sort(rs.columns.begin(), rs.columns.end(),
                     [](const RowsetColumn& a, const RowsetColumn& b) { return a.storage_position < b.storage_position; });
}

int MDFParser_2005::Prepare(ProgressCallback progress, int user_value, int stages) {
  locator.mode = 0;
  if (prepared) return PREPARE_DONE;
  Log().debug(Name("::Prepare()").insert(0, "Running ").c_str());
  int r = ExtractSystemTables(progress, user_value, stages);
  Log().debug(Name("::ExtractSystemTables returned").c_str(), static_cast<long>(r));
  // These codes end the preparation with prepared still false, so a later call scans again.
  if (r == PREPARE_PAGE_LIST_FULL || r == PREPARE_NO_MEMORY || r == PREPARE_READ_FAILED || r == PREPARE_STOPPED)
    return r;
  // Damage in any catalog table: the catalog is assembled from what was read.
  int result = r != PREPARE_DONE ? PREPARE_CATALOG_DAMAGED : PREPARE_DONE;
  if (stages != 2) {
    ValidateSyscolTables();
    ValidateSystemTables();
    ValidateSysidxTables();
    const AssemblyResult pi = ParseIndexes();
    Log().debug(Name("::ParseIndexes returned").c_str(), LoggedCode(pi));
    // Replaces a damage code already set by the scan, so -10 becomes -11.
    if (pi != AssemblyResult::kOk) result = PREPARE_INDEX_KEYS_DAMAGED;
  }
  // Set even when the catalog is damaged; a repeated call then returns PREPARE_DONE, so the caller
  // must keep the first result.
  prepared = true;
  return result;
}
