#include "reader/MDFParser2008.h"

#include <exception>
#include <unordered_map>
#include <vector>

#include "support/Logger.h"
#include "catalog/LaterServers2008.h"

namespace {

Logger& Log() { return Logger::Get(); }

uint64_t U64(const uint8_t* page, size_t off) {
  return static_cast<uint64_t>(PageU32(page, off)) | (static_cast<uint64_t>(PageU32(page, off + 4)) << 32);
}

}  // namespace

MDFParser_2008::MDFParser_2008() {
  locator_rules_ = &kLocator2008;
  missing_rowset_column_is_passed_over_ = true;
  rewrite_index_status_ = false;
  set_index_type_ = true;
  log_field_counts_ = true;
  scan_end_text_ = "=======>>>>";
}

bool MDFParser_2008::RowLengthAccepted(int32_t object_id, uint16_t standard, uint16_t fix_size) const {
  return fix_size == standard || LaterServerRowLength(object_id, fix_size);
}

int MDFParser_2008::ClassifyPage(const uint8_t* page) const {
  const PageHeader h(page);
  const uint16_t w0 = h.w0();
  const uint16_t fl = h.flag_bits();
  const uint8_t fb = h.flag_byte();
  const uint16_t m = h.min_len();
  const int32_t oid = h.object_id();
  const bool data = (w0 == kPageData);
  // Data pages of user allocation units. The page-verify bit is either the checksum
  // (0x0200) or, in databases that came from SQL Server 2000, torn-page detection
  // (0x0100). Pages such a database kept from 2000 still carry index id 0 and the
  // table's own object id (never one of the base tables, whose ids lie below 100).
  if (data && (fl & 0x0300) != 0 && (h.index_id() == 256 || (h.index_id() == 0 && oid > 100))) return BL5_DATA;
  // A data page of one of these base tables (index id 0 or 1) keeps the minimum record
  // length of the layout it was created with, while its rows take the layout of the
  // server that wrote them last: the page is known by its object id and each row is
  // read by its own length.
  const bool base = data && h.index_id() <= 1;
  auto of = [&](LaterServerTable t) { return oid == t && (base || LaterServerPageLength(oid, m)); };
  if (of(LST_ROWSET_COLUMNS)) return BL5_ROWSET_COLUMNS;
  if (of(LST_ROWSETS)) return BL5_ROWSETS;
  if (of(LST_ALLOC_UNITS)) return BL5_CLASS13;
  if (m == 39 && oid == 54) return BL5_INDEXES;
  if (of(LST_INDEX_COLUMNS)) return BL5_INDEX_KEYS;
  if (data && fb == 0 && m == 17) return BL5_TEXTS;
  if (data && fb == 0 && of(LST_OBJECTS)) return BL5_OBJECTS;
  if (data && fb == 0 && m == 49 && oid == 50 && h.index_id() == 1) return BL5_TYPES;
  if (oid == 26) return BL5_CLASS13;
  if (data && m == 57 && oid == 5) return BL5_DOP_INDEXES;
  if (data && m == 25 && oid == 74) return BL5_REFERENCES;
  if (w0 == kPageText) return BL5_TEXT_PAGE;
  if (w0 == kPageTextTree) return BL5_TEXT_TREE;
  if (data && fb == 0 && m == 45 && oid == 41) return BL5_COLUMNS;
  if (data && fb == 2 && m == 20) return BL5_SKIPPED;
  // The sysfiles1 page carries flag bits 0x0206; the catalog bit alone identifies it.
  if (data && (fb & 0x02) != 0 && m == 786) return BL5_FILES;
  if (data && fb == 2 && m == 11) return BL5_PROPERTIES;
  if (w0 == kPageBoot) return BL5_BOOT;
  return BL5_IGNORED;
}

int MDFParser_2008::AppendClass13List(const uint8_t* page, uint32_t page_number) {
  return AppendAllocList(page, page_number);
}

int MDFParser_2008::AppendPartitionList(const uint8_t* page, uint32_t) {
  const uint16_t R = PageHeader(page).min_len();
  return CatalogWalk(page, *locator_rules_, locator, R, "Partition_2008", partition_list,
                         [&](const CatalogRecord& r, int&) -> int {
    if ((r.rec_type & kRecKindMask) != 0) return WALK_SKIP;
    if (!LaterServerRowLength(LST_ROWSET_COLUMNS, r.fix_size)) {
      LogInvalidRecord(r, true);   // a row of a layout no longer in use
      return WALK_SKIP;
    }
    const size_t o = static_cast<size_t>(r.off);
    Partition_2008 item;
    item.rowset_id = U64(page, o + 4);
    item.colid = static_cast<int32_t>(PageU32(page, o + 12));
    item.storage_position = static_cast<int32_t>(PageU32(page, o + 16));
    ReadRowsetColumnPlace(page, r, item);
    if (item.colid == 0) return WALK_SKIP;
    partition_list.push_back(item);
    return WALK_STORE;
  });
}

int MDFParser_2008::AppendTablePartitionsList(const uint8_t* page, uint32_t) {
  const uint16_t R = PageHeader(page).min_len();
  return CatalogWalk(page, *locator_rules_, locator, R, "TablePartitions_2008", rowset_list,
                         [&](const CatalogRecord& r, int&) -> int {
    if ((r.rec_type & kRecKindMask) != 0) return WALK_SKIP;
    if (!LaterServerRowLength(LST_ROWSETS, r.fix_size)) {
      LogInvalidRecord(r, true);
      return WALK_SKIP;
    }
    const size_t o = static_cast<size_t>(r.off);
    TablePartitions_2008 item;
    item.rowset_id = U64(page, o + 4);
    item.owner_type = page[o + 12];
    item.object_id = static_cast<int32_t>(PageU32(page, o + 13));
    item.index_id = static_cast<int32_t>(PageU32(page, o + 17));
    item.value21 = static_cast<int32_t>(PageU32(page, o + 21));
    if (item.index_id > 1 || item.object_id < 256) return WALK_SKIP;
    rowset_list.push_back(std::move(item));
    return WALK_STORE;
  });
}

int MDFParser_2008::AppendAllocList(const uint8_t* page, uint32_t) {
  const uint16_t R = PageHeader(page).min_len();
  return CatalogWalk(page, *locator_rules_, locator, R, "AllocInfo_2008", alloc_list,
                         [&](const CatalogRecord& r, int&) -> int {
    if ((r.rec_type & kRecKindMask) != 0) return WALK_SKIP;
    if (!LaterServerRowLength(LST_ALLOC_UNITS, r.fix_size)) {
      LogInvalidRecord(r, true);
      return WALK_SKIP;
    }
    const size_t o = static_cast<size_t>(r.off);
    AllocInfo_2008 item;
    item.unit_id = U64(page, o + 4);
    item.type = page[o + 12];
    item.owner_id = U64(page, o + 13);
    item.status = PageU32(page, o + 21);
    alloc_list.push_back(item);
    return WALK_STORE;
  });
}

void MDFParser_2008::AddSourceText(const uint8_t* page, uint32_t page_number, const CatalogRecord& r,
                                   const TextInfo_2005& head, int32_t text_off, int32_t text_len,
                                   bool outside_row) {
  if (!(outside_row && text_len >= 12 && page[text_off] == 4)) {
    MDFParser_2005::AddSourceText(page, page_number, r, head, text_off, text_len, outside_row);
    return;
  }
  // The column holds a 12-byte header and 12-byte links: {size, page, file, slot}.
  const int links = (text_len - 12) / 12;
  std::vector<std::pair<uint32_t, uint16_t>> targets;
  for (int i = 0; i < links; ++i) {
    const size_t at = static_cast<size_t>(text_off) + 12 + 12 * static_cast<size_t>(i);
    targets.emplace_back(PageU32(page, at + 4), PageU16(page, at + 10));
  }
  if (targets.size() != 1) {
    for (const auto& t : targets) AddTextFragment(head, t.first, t.second);
    return;
  }
  // One link names a node whose 16-byte entries from offset 20 name the fragments.
  std::vector<uint8_t> node(kPageSize);
  if (ReadPageByNumber(targets[0].first, node.data()) != 0) return;
  const uint32_t off = SlotEntry(node.data(), targets[0].second);
  if (off < kPageHeaderSize || off + 20 > kPageSize) return;
  const uint32_t rec_len = PageU16(node.data(), off + 2);
  const uint32_t entries = rec_len >= 20 ? (rec_len - 20) / 12 : 0;
  std::vector<std::pair<uint32_t, uint16_t>> fragments;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t at = off + 20 + 16 * i;
    if (at + 16 > off + rec_len || at + 16 > kPageSize) break;
    fragments.emplace_back(PageU32(node.data(), at + 8), PageU16(node.data(), at + 14));
  }
  for (const auto& f : fragments) AddTextFragment(head, f.first, f.second);
}

void MDFParser_2008::AddTextFragment(const TextInfo_2005& head, uint32_t page_number, uint16_t slot) {
  std::vector<uint8_t> buf(kPageSize);
  if (ReadPageByNumber(page_number, buf.data()) != 0) return;
  const uint32_t off = SlotEntry(buf.data(), slot);
  if (slot >= PageHeader(buf.data()).slot_count() || off < kPageHeaderSize || off + 14 > kPageSize) return;
  // A text record: its length at offset 2, its data from offset 14.
  const uint32_t len = PageU16(buf.data(), off + 2);
  if (len < 14 || off + len > kPageSize) return;
  TextInfo_2005 t = head;
  t.page = static_cast<int32_t>(page_number);
  t.offset = static_cast<int32_t>(off + 14);
  t.length = static_cast<int32_t>(len - 14);
  text_list.push_back(t);
}

int MDFParser_2008::SetDataId() {
  Log().debug("Running MDFParser_2008::SetDataId");
  int result = 0;
  try {
    // First unit (list order) by the allocation unit its pages carry (index id and
    // object id); units whose id equals their owner's are passed over.
    std::unordered_map<uint64_t, size_t> unit_by_page_key;
    for (size_t k = 0; k < alloc_list.size(); ++k) {
      const AllocInfo_2008& u = alloc_list[k];
      if (u.unit_id == u.owner_id) continue;
      unit_by_page_key.emplace(u.unit_id >> 16, k);
    }
    std::unordered_map<uint64_t, int32_t> table_of_rowset;
    for (const auto& rs : rowset_list) table_of_rowset.emplace(rs.rowset_id, rs.object_id);
    for (size_t i = 0; i < lines.size(); ++i) {
      auto u = unit_by_page_key.find(LineUnitKey(i));
      if (u == unit_by_page_key.end()) continue;
      auto t = table_of_rowset.find(alloc_list[u->second].owner_id);
      if (t != table_of_rowset.end()) lines[i].object_id = t->second;
    }
  } catch (const std::exception&) {
    Log().error("MDFParser_2008::SetDataId");
    result = -1;
  }
  Log().debug("MDFParser_2008::SetDataId returned", static_cast<long>(result));
  return result;
}
