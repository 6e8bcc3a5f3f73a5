// The extractors of the 2005/2008 catalog scan: one per base table, each reading one
// page of that table into its raw list.
#include <cstdio>
#include <cstring>
#include <vector>

#include "support/LibraryState.h"
#include "support/Logger.h"
#include "format/Crc32.h"
#include "reader/MDFParser2005.h"
#include "catalog/LaterServers2008.h"

namespace {

Logger& Log() { return Logger::Get(); }
void D(const char* text) { WalkLog(text); }
void D(const char* text, long v) { WalkLog(text, v); }

uint64_t U64(const uint8_t* page, size_t off) {
  return static_cast<uint64_t>(PageU32(page, off)) | (static_cast<uint64_t>(PageU32(page, off + 4)) << 32);
}

}  // namespace

int MDFParser_2005::AppendSysobjList(const uint8_t* page, uint32_t) {
  D((std::string("Running ") + ClassName() + "::AppendSysobjList()").c_str());
  const uint16_t R = PageHeader(page).min_len();
  return CatalogWalk(page, *rules_.locator, locator, R, "SysobjInfo_2005", sysobj_list,
                         [&](const CatalogRecord& r, int& result) -> int {
    if (const int a = AdmitRow(r, kVarRow, RowLengthAccepted(34, 44, r.fix_size), result); a != WALK_STORE) return a;
    SysobjInfo_2005 item;
    CopyRecordBytes(page, r, item.row, sizeof item.row);
    if (WalkLogOn()) {
      D("    table ID", item.id());
      char type[3] = {static_cast<char>(item.xtype() & 0xFF), static_cast<char>(item.xtype() >> 8), 0};
      WalkLog("    table type", type);
      D("    status", item.word12());
      D("    record info:");
    }
    CatalogVarLayout lay;
    const CatalogStep st = ReadFirstVarName(page, r, r.fix_size, 25,
                                            "      quantity of flags is more than sobj_max_flags", 0,
                                            -1, -1, "    table name", 4, item.name, lay);
    int action = WALK_STORE;
    if (!ContinueStep(st, result, action)) return action;
    sysobj_list.push_back(std::move(item));
    return WALK_STORE;
  });
}

int MDFParser_2005::AppendFieldsList(const uint8_t* page, uint32_t) {
  D((std::string("Running ") + ClassName() + "::AppendFieldsList()").c_str());
  constexpr uint16_t R = 45;
  if (rules_.log_field_counts && WalkLogOn()) {
    Log().debugf("<<<cur_rec = %d", static_cast<int>(fields_list.size()));
    Log().debugf("<<<rqnt = %d", static_cast<int>(fields_list.size() + PageHeader(page).slot_count()));
  }
  return CatalogWalk(page, *rules_.locator, locator, R, "FieldInfo_2005", fields_list,
                         [&](const CatalogRecord& r, int& result) -> int {
    if (const int a = AdmitColumnRow(r, false, result); a != WALK_STORE) return a;
    FieldInfo_2005 item;
    CopyRecordBytes(page, r, item.row, sizeof item.row);
    if (WalkLogOn()) {
      D("    record length", r.end - r.off);
      D("    field xtype", item.xtype());
      D("    length", item.length());
      D("    table ID", item.id());
      D("    status", static_cast<long>(item.status()));
      D("    collationid", item.collationid());
      D("    record info:");
    }
    if (r.rec_type != kRecPrimaryVar) {
      fields_list.push_back(std::move(item));
      return WALK_STORE;
    }
    CatalogVarLayout lay;
    int action = WALK_STORE;
    int32_t var2_off = 0;
    if (!ContinueStep(ColumnNameSteps(page, r, R, item.name, lay, var2_off), result, action)) return action;
    // The second variable column, when present and not empty, is the column's identity
    // description: last value, increment and seed.
    if (lay.var_count == 2) {
      bool found = false;
      if (!ContinueStep(IdentityStep(page, r, lay, var2_off, item.xtype(), true, item.ident_increment, item.ident_seed, found),
                        result, action))
        return action;
      if (found) item.ident_flag = 1;
    }
    fields_list.push_back(std::move(item));
    return WALK_STORE;
  });
}

int MDFParser_2005::AppendTypeList(const uint8_t* page, uint32_t) {
  D((std::string("Running ") + ClassName() + "::AppendTypeList()").c_str());
  constexpr uint16_t R = 49;
  return CatalogWalk(page, *rules_.locator, locator, R, "TypeInfo_2005", type_list,
                         [&](const CatalogRecord& r, int& result) -> int {
    if (const int a = AdmitRow(r, RowRule{kRecPrimaryVar, true, false}, r.fix_size == R, result); a != WALK_STORE)
      return a;
    TypeInfo_2005 item;
    CopyRecordBytes(page, r, item.row, sizeof item.row);
    if (WalkLogOn()) {
      D("    type id", item.id());
      D("    base type", item.xtype());
      D("    length", item.length());
    }
    CatalogVarLayout lay;
    const CatalogStep st = ReadFirstVarName(page, r, R, 20, "      quantity of flags is more than type_max_flags", -4,
                                            1, 1, "    type name", 6, item.name, lay);
    int action = WALK_STORE;
    if (!ContinueStep(st, result, action)) return action;
    type_list.push_back(std::move(item));
    return WALK_STORE;
  });
}

int MDFParser_2005::AppendIndexList(const uint8_t* page, uint32_t) {
  D((std::string("Running ") + ClassName() + "::AppendIndexList()").c_str());
  constexpr uint16_t R = 39;
  return CatalogWalk(page, *rules_.locator, locator, R, "IndexInfo_2005", index_list,
                         [&](const CatalogRecord& r, int& result) -> int {
    if (const int a = AdmitRow(r, kVarRow, r.fix_size == R, result); a != WALK_STORE) return a;
    IndexInfo_2005 item;
    CopyRecordBytes(page, r, item.row, sizeof item.row);
    item.final_status = item.status();
    if (WalkLogOn()) {
      D("    table ID", item.id());
      D("    status", item.status());
      D("    indid", item.indid());
      D("    record info:");
    }
    CatalogVarLayout lay;
    const CatalogStep st = ReadFirstVarName(page, r, R, 29, "      quantity of flags is more than idx_max_flags", -4,
                                            1, 3, "    index name", 5, item.name, lay);
    int action = WALK_STORE;
    if (!ContinueStep(st, result, action)) return action;
    index_list.push_back(std::move(item));
    return WALK_STORE;
  });
}

int MDFParser_2005::AppendKeyList(const uint8_t* page, uint32_t) {
  D((std::string("Running ") + ClassName() + "::AppendKeyList()").c_str());
  const uint16_t R = PageHeader(page).min_len();
  return CatalogWalk(page, *rules_.locator, locator, R, "KeyInfo_2005", key_list,
                         [&](const CatalogRecord& r, int& result) -> int {
    if (const int a = AdmitRow(r, kFixedRow, RowLengthAccepted(55, 26, r.fix_size), result); a != WALK_STORE)
      return a;
    KeyInfo_2005 item;
    CopyRecordBytes(page, r, item.row, sizeof item.row);
    if (WalkLogOn()) {
      D("    table ID", item.id());
      D("    index id", item.indid());
      D("    column id", item.colid());
    }
    key_list.push_back(item);
    return WALK_STORE;
  });
}

int MDFParser_2005::AppendDopIndexList(const uint8_t* page, uint32_t) {
  D((std::string("Running ") + ClassName() + "::AppendDopIndexList()").c_str());
  constexpr uint16_t R = 37;
  return CatalogWalk(page, *rules_.locator, locator, R, "DopIndexInfo_2005", dop_list,
                         [&](const CatalogRecord& r, int& result) -> int {
    if (const int a = AdmitRow(r, kFixedRow, r.fix_size == R, result); a != WALK_STORE) return a;
    DopIndexInfo_2005 item;
    CopyRecordBytes(page, r, item.row, sizeof item.row);
    item.value12 = static_cast<int32_t>(PageU32(page, static_cast<size_t>(r.off) + 12));
    item.table_id = static_cast<int32_t>(PageU32(page, static_cast<size_t>(r.off) + 31));
    dop_list.push_back(item);
    return WALK_STORE;
  });
}

int MDFParser_2005::AppendFkeyList(const uint8_t* page, uint32_t) {
  D((std::string("Running ") + ClassName() + "::AppendFkeyList()").c_str());
  constexpr uint16_t R = 25;
  return CatalogWalk(page, *rules_.locator, locator, R, "AddFkeyInfo_70", fkey_list,
                         [&](const CatalogRecord& r, int& result) -> int {
    if (const int a = AdmitRow(r, RowRule{kRecPrimaryFixed, true, true}, r.fix_size == R, result); a != WALK_STORE)
      return a;
    const size_t o = static_cast<size_t>(r.off);
    AddFkeyInfo_70 item;
    item.cls = page[o + 4];
    item.object_id = static_cast<int32_t>(PageU32(page, o + 5));
    item.ordinal = static_cast<int32_t>(PageU32(page, o + 9));
    item.object2 = static_cast<int32_t>(PageU32(page, o + 13));
    item.colid = static_cast<int16_t>(PageU16(page, o + 17));
    fkey_list.push_back(item);
    return WALK_STORE;
  });
}

int MDFParser_2005::AppendTextList(const uint8_t* page, uint32_t page_number) {
  D((std::string("Running ") + ClassName() + "::AppendTextList()").c_str());
  constexpr uint16_t R = 17;
  return CatalogWalk(page, *rules_.locator, locator, R, "TextInfo_2005", text_list,
                         [&](const CatalogRecord& r, int& result) -> int {
    // Rows without a variable column hold no text.
    if (r.rec_type == kRecPrimaryFixed && r.fix_size == R) return WALK_SKIP;
    if (const int a = AdmitRow(r, RowRule{kRecPrimaryVar, true, true}, r.fix_size == R, result); a != WALK_STORE)
      return a;
    const size_t o = static_cast<size_t>(r.off);
    TextInfo_2005 head;
    head.value_class = page[o + 4];
    head.id = static_cast<int32_t>(PageU32(page, o + 5));
    head.number = static_cast<int16_t>(PageU16(page, o + 9));
    if (WalkLogOn()) {
      D("    table id", head.id);
      D("    number", head.number);
      D("    status", head.value_class);
    }
    CatalogVarLayout lay;
    CatalogStep st = CatalogVarSteps(page, r, R, 6, "      quantity of flags is more than txt_max_flags", -4,
                                     1, 2, 1, lay);
    int action = WALK_STORE;
    if (!ContinueStep(st, result, action)) return action;
    if (lay.var_count < 2) return WALK_SKIP;   // no text column in this row
    const int32_t text_off = lay.VarEnd(page, r, 0);
    const int32_t entry2 = lay.varlist_off + 4;
    if (entry2 + 2 > r.end) {
      D("        var1_off is out of range");
      result = -3;
      return WALK_END_PAGE;
    }
    const bool outside = (PageU16(page, static_cast<size_t>(entry2)) & kVarOffsetOutside) != 0;
    const int32_t text_end = lay.VarEnd(page, r, 1);
    if (text_off < lay.var1_off || text_end < text_off) {
      D("        var2_off is out of range");
      result = -4;
      return WALK_SKIP;
    }
    const int32_t len = text_end - text_off;
    D("      var1_size =", len);
    if (len > 8016) {
      D("      var1_size if out of range");
      result = -4;
      return WALK_SKIP;
    }
    if (text_end > r.end) {
      D("      var1_off+var1_size if out of range");
      result = -3;
      return WALK_END_PAGE;
    }
    AddSourceText(page, page_number, head, text_off, len, outside);
    return WALK_STORE;
  });
}

void MDFParser_2005::AddSourceText(const uint8_t* page, uint32_t page_number, const TextInfo_2005& head,
                                   int32_t text_off, int32_t text_len, bool outside_row) {
  if (!(rules_.follows_texts_outside_row && outside_row && text_len >= 12 && page[text_off] == 4)) {
    TextInfo_2005 t = head;
    t.page = static_cast<int32_t>(page_number);
    t.offset = text_off;
    t.length = text_len;
    text_list.push_back(t);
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

void MDFParser_2005::AddTextFragment(const TextInfo_2005& head, uint32_t page_number, uint16_t slot) {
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

int MDFParser_2005::AppendSysPropList(const uint8_t* page, uint32_t) {
  D((std::string("Running ") + ClassName() + "::AppendSysPropList()").c_str());
  constexpr uint16_t R = 11;
  return CatalogWalk(page, *rules_.locator, locator, R, "TextInfo_70", prop_list,
                         [&](const CatalogRecord& r, int& result) -> int {
    const size_t o = static_cast<size_t>(r.off);
    if (r.end < r.off + 20) {
      D("    record is out of range");
      result = -3;
      return WALK_END_PAGE;
    }
    const int name_len = static_cast<int>(PageU16(page, o + 16)) - 20;
    const int value_len = static_cast<int>(PageU16(page, o + 18)) - 20 - name_len - 8;
    if (name_len < 0 || name_len > 256 || value_len < 1 || r.off + 28 + name_len + value_len > r.end) {
      if (value_len < 1) return WALK_SKIP;
      D("    record is out of range");
      result = -3;
      return WALK_END_PAGE;
    }
    PropInfo_70 p;
    p.id = static_cast<int32_t>(PageU32(page, o + 4));
    p.minor_id = page[o + 8];
    p.type = page[o + 10];
    p.name_length = name_len;
    p.name.assign(page + o + 20, page + o + 20 + name_len);
    p.value_length = value_len;
    p.value.assign(page + o + 28 + name_len, page + o + 28 + name_len + value_len);
    prop_list.push_back(std::move(p));
    return WALK_STORE;
  });
}

int MDFParser_2005::AppendClass13List(const uint8_t* page, uint32_t page_number) {
  if (rules_.class13_is_alloc_units) return AppendAllocList(page, page_number);
  constexpr uint16_t R = 21;
  return CatalogWalk(page, *rules_.locator, locator, R, "Class13Info_2005", class13_list,
                         [&](const CatalogRecord& r, int&) -> int {
    if ((r.rec_type & kRecKindMask) != 0) return WALK_SKIP;
    const size_t o = static_cast<size_t>(r.off);
    Class13Info_2005 item;
    item.value7 = static_cast<int32_t>(PageU32(page, o + 7));
    item.value15 = static_cast<int32_t>(PageU32(page, o + 15));
    class13_list.push_back(item);
    return WALK_STORE;
  });
}

// Whether a row of a base table's page has the fixed part its layout gives, and the
// bytes read from it lie inside the row.
static bool RowHasLayout(const CatalogRecord& r, uint16_t fixed) {
  if (r.fix_size != fixed || r.end < r.off + fixed || r.end > static_cast<int32_t>(kPageSize)) {
    LogInvalidRecord(r, true);   // a row of another layout (or no row at all)
    return false;
  }
  return true;
}

bool MDFParser_2005::RowsetRowLayout(int32_t table, uint16_t fixed_2005, const CatalogRecord& r) const {
  if (rules_.later_rowset_layouts) {
    if (LaterServerRowLength(table, r.fix_size)) return true;
    LogInvalidRecord(r, true);   // a row of a layout no longer in use
    return false;
  }
  return RowHasLayout(r, fixed_2005);
}

int MDFParser_2005::AppendPartitionList(const uint8_t* page, uint32_t) {
  const uint16_t R = PageHeader(page).min_len();
  const bool later = rules_.later_rowset_layouts;
  return CatalogWalk(page, *rules_.locator, locator, R, later ? "Partition_2008" : "Partition_2005", partition_list,
                         [&](const CatalogRecord& r, int&) -> int {
    if ((r.rec_type & kRecKindMask) != 0) return WALK_SKIP;   // ghosts and other kinds
    if (!RowsetRowLayout(LST_ROWSET_COLUMNS, 34, r)) return WALK_SKIP;
    const size_t o = static_cast<size_t>(r.off);
    Partition_2005 item;
    item.rowset_id = U64(page, o + 4);
    item.colid = static_cast<int32_t>(PageU32(page, o + 12));
    if (later) {
      // Four bytes wide, and the column's place in the row is in the row itself.
      item.storage_position = static_cast<int32_t>(PageU32(page, o + 16));
      ReadRowsetColumnPlace(page, r, item);
    } else {
      item.storage_position = static_cast<int16_t>(PageU16(page, o + 16));
    }
    if (WalkLogOn())
      Log().debugf("Partition: %d, %d, %d, %d, %d", static_cast<int>(item.rowset_id & 0xFFFFFFFF),
                   static_cast<int>(item.rowset_id >> 32), item.colid, item.storage_position, r.slot);
    if (item.colid == 0) return WALK_SKIP;
    partition_list.push_back(item);
    return WALK_STORE;
  });
}

void ReadRowsetColumnPlace(const uint8_t* page, const CatalogRecord& r, Partition_2005& item) {
  item.has_place = false;
  // Both later layouts keep the place fields at the same row offsets, up to byte 53.
  constexpr int32_t kPlaceEnd = 54;
  if (r.off < static_cast<int32_t>(kPageHeaderSize) || r.fix_size < kPlaceEnd || r.end < r.off + kPlaceEnd ||
      r.end > static_cast<int32_t>(kPageSize))
    return;
  const size_t o = static_cast<size_t>(r.off);
  item.status = PageU32(page, o + 40);
  item.leaf_offset = static_cast<int16_t>(PageU16(page, o + 44));
  item.leaf_null_bit = static_cast<int16_t>(PageU16(page, o + 48));
  item.leaf_bit_position = PageU16(page, o + 52);
  item.has_place = true;
}

int MDFParser_2005::AppendTablePartitionsList(const uint8_t* page, uint32_t) {
  const uint16_t R = PageHeader(page).min_len();
  const char* item_type = rules_.later_rowset_layouts ? "TablePartitions_2008" : "TablePartitions_2005";
  return CatalogWalk(page, *rules_.locator, locator, R, item_type, rowset_list,
                         [&](const CatalogRecord& r, int&) -> int {
    if ((r.rec_type & kRecKindMask) != 0) return WALK_SKIP;
    if (!RowsetRowLayout(LST_ROWSETS, 39, r)) return WALK_SKIP;
    const size_t o = static_cast<size_t>(r.off);
    TablePartitions_2005 item;
    item.rowset_id = U64(page, o + 4);
    item.owner_type = page[o + 12];
    item.object_id = static_cast<int32_t>(PageU32(page, o + 13));
    item.index_id = static_cast<int32_t>(PageU32(page, o + 17));
    item.value21 = static_cast<int32_t>(PageU32(page, o + 21));
    if (WalkLogOn())
      Log().debugf("Partition: %d, %d, %d, %d, %d", static_cast<int>(item.rowset_id & 0xFFFFFFFF),
                   static_cast<int>(item.rowset_id >> 32), item.object_id, item.index_id, r.slot);
    // Only heaps and clustered indexes of user objects hold the rows of a table.
    if (item.index_id > 1 || item.object_id < 256) return WALK_SKIP;
    rowset_list.push_back(std::move(item));
    return WALK_STORE;
  });
}

int MDFParser_2005::AppendAllocList(const uint8_t* page, uint32_t) {
  const uint16_t R = PageHeader(page).min_len();
  const char* item_type = rules_.later_rowset_layouts ? "AllocInfo_2008" : "AllocInfo_2005";
  return CatalogWalk(page, *rules_.locator, locator, R, item_type, alloc_list,
                         [&](const CatalogRecord& r, int&) -> int {
    if ((r.rec_type & kRecKindMask) != 0) return WALK_SKIP;
    // 69 bytes as 2005 writes them, 73 as 2008 and 2008 R2 do: the fields read here
    // lie alike in both.
    if (!RowsetRowLayout(LST_ALLOC_UNITS, r.fix_size == 73 ? 73 : 69, r)) return WALK_SKIP;
    const size_t o = static_cast<size_t>(r.off);
    AllocInfo_2005 item;
    item.unit_id = U64(page, o + 4);
    item.type = page[o + 12];
    item.owner_id = U64(page, o + 13);
    item.status = PageU32(page, o + 21);
    alloc_list.push_back(item);
    return WALK_STORE;
  });
}

int MDFParser_2005::AppendHobtColumnList(const uint8_t* page, uint32_t) {
  const uint16_t R = PageHeader(page).min_len();
  return CatalogWalk(page, *rules_.locator, locator, R, "HobtColumn_2005", hobt_column_list,
                         [&](const CatalogRecord& r, int&) -> int {
    if ((r.rec_type & kRecKindMask) != 0) return WALK_SKIP;
    if (!RowHasLayout(r, HobtColumn_2005::kFixedSize)) return WALK_SKIP;
    const size_t o = static_cast<size_t>(r.off);
    HobtColumn_2005 item;
    item.hobt_id = U64(page, o + 4);
    item.column = static_cast<int32_t>(PageU32(page, o + 12));
    item.leaf_offset = static_cast<int16_t>(PageU16(page, o + 31));
    item.leaf_bit_position = page[o + 35];
    item.leaf_null_bit = static_cast<int16_t>(PageU16(page, o + 37));
    hobt_column_list.push_back(item);
    return WALK_STORE;
  });
}

int MDFParser_2005::AppendTextPages(const uint8_t* page, uint32_t) {
  const PageHeader h(page);
  const uint32_t slots = h.slot_count();
  for (uint32_t s = 0; s < slots && s < (kPageSize - kPageHeaderSize) / 2; ++s) {
    int16_t length = 0;
    const int16_t off = Locate(page, static_cast<uint16_t>(s), length);
    if (off <= 0 || static_cast<uint32_t>(off) + 13 > kPageSize) continue;
    TextPageEntry_2005 e;
    e.id_low = PageU16(page, static_cast<size_t>(off) + 6);
    e.object_id = h.object_id();
    e.page_id = h.page_id();
    e.offset = static_cast<uint16_t>(off);
    e.type = page[off + 12];
    text_pages.push_back(e);
  }
  return 0;
}

int MDFParser_2005::AppendTextTree(const uint8_t* page, uint32_t) {
  const PageHeader h(page);
  const uint32_t slots = h.slot_count();
  for (uint32_t s = 0; s < slots && s < (kPageSize - kPageHeaderSize) / 2; ++s) {
    int16_t length = 0;
    const int16_t off = Locate(page, static_cast<uint16_t>(s), length);
    if (off <= 0 || static_cast<uint32_t>(off) + 18 > kPageSize) continue;
    TextTreeEntry_2005 e;
    const size_t o = static_cast<size_t>(off);
    e.id = PageU32(page, o + 6);
    e.count = PageU16(page, o + 16);
    for (uint32_t j = 0; j < e.count; ++j) {
      const size_t at = o + 28 + 16 * static_cast<size_t>(j);
      if (at + 4 > kPageSize) break;   // the count is not trusted past the page
      e.values.push_back(PageU32(page, at));
    }
    text_tree.push_back(std::move(e));
  }
  return 0;
}

