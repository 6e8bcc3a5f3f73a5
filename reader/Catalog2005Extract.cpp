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

// Turns pages of catalog tables into entries of the parser's raw lists, with an Append method for
// each kind of page. Except for AppendTextPages and AppendTextTree, which loop over the slots
// themselves, these methods give CatalogWalk a lambda that handles one record: it checks the row's
// kind and length, reads the fields, and appends to the list only after those steps succeed. The
// lambda answers with a WALK_ action and, on failure, also sets the WalkResult. The rules_ member
// picks between the 2005 and later row layouts. Source text is recorded only as page, offset and
// length, and text outside the row is followed through other pages.
Logger& Log() { return Logger::Get(); }
void D(const char* text) { WalkLog(text); }
void D(const char* text, long v) { WalkLog(text, v); }

}  // namespace

// R comes from the page header here, not from a constant as in AppendTypeList, because the
// admission test is given two lengths, 34 and 44. For the same reason the name step below receives
// the row's own fix_size.
WalkResult MDFParser_2005::AppendSysobjList(const uint8_t* page, uint32_t) {
  D((std::string("Running ") + ClassName() + "::AppendSysobjList()").c_str());
  const uint16_t R = PageHeader(page).min_len();
  return CatalogWalk(page, *rules_.locator, locator, R, "SysobjInfo_2005", sysobj_list,
                         [&](const CatalogRecord& r, WalkResult& result) -> int {
    // Any answer other than WALK_STORE goes straight back to the walk, so nothing below runs for a
    // row that was not admitted. The other lambdas that call AdmitRow rely on the same early
    // return.
    if (const int a = AdmitRow(r, kVarRow, RowLengthAccepted(34, 44, r.fix_size), result); a != WALK_STORE) return a;
    SysobjInfo_2005 item;
    // This must come before the accessors are used: until the name step, nothing else fills the
    // item.
    CopyRecordBytes(page, r, item.row, sizeof item.row);
    if (WalkLogOn()) {
      D("    table ID", item.id());
      // The type is two characters packed in a 16-bit word, first character in the low byte. For
      // example 0x2055 gives 0x55 and 0x20, which is "U" followed by a space. The third byte ends
      // the string.
      char type[3] = {static_cast<char>(item.xtype() & 0xFF), static_cast<char>(item.xtype() >> 8), 0};
      WalkLog("    table type", type);
      D("    status", item.word12());
      D("    record info:");
    }
    CatalogVarLayout lay;
    const CatalogStep st = ReadFirstVarName(page, r, r.fix_size, 25,
                                            "      quantity of flags is more than sobj_max_flags", WalkResult::kOk,
                                            -1, -1, "    table name", 4, item.name, lay);
    int action = WALK_STORE;
    // ContinueStep turns the outcome of the name step into result and action. When it returns
    // false the lambda leaves before push_back, so an item whose name step stopped the row is not
    // added here.
    if (!ContinueStep(st, result, action)) return action;
    sysobj_list.push_back(std::move(item));
    return WALK_STORE;
  });
}

// Stores one entry per admitted column row. Rows of the variable kind pass through two more steps,
// the name and then the optional identity description, and either can end the row before it is
// stored.
WalkResult MDFParser_2005::AppendFieldsList(const uint8_t* page, uint32_t) {
  D((std::string("Running ") + ClassName() + "::AppendFieldsList()").c_str());
  constexpr uint16_t R = 45;
  if (rules_.log_field_counts && WalkLogOn()) {
    // Logs the list size before the page and the size it would reach if every slot gave an entry:
    // with 100 entries and 60 slots the lines show 100 and 160. Skipped rows make the real size
    // smaller.
    Log().debugf("<<<cur_rec = %d", static_cast<int>(fields_list.size()));
    Log().debugf("<<<rqnt = %d", static_cast<int>(fields_list.size() + PageHeader(page).slot_count()));
  }
  return CatalogWalk(page, *rules_.locator, locator, R, "FieldInfo_2005", fields_list,
                         [&](const CatalogRecord& r, WalkResult& result) -> int {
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
    // A row that is not of the variable kind has no name to read, so it is stored at once with the
    // name and identity fields as the constructor left them.
    if (r.rec_type != kRecPrimaryVar) {
      fields_list.push_back(std::move(item));
      return WALK_STORE;
    }
    CatalogVarLayout lay;
    int action = WALK_STORE;
    // ColumnNameSteps fills this along with lay, and IdentityStep needs both, so the name step has
    // to run first even if only the identity values are of interest.
    int32_t var2_off = 0;
    if (!ContinueStep(ColumnNameSteps(page, r, R, item.name, lay, var2_off), result, action)) return action;
    // The second variable column, when present and not empty, is the column's identity
    // description: last value, increment and seed.
    if (lay.var_count == 2) {
      // Separates "no identity description" from a failure: when the step succeeds without finding
      // one, the column is still stored, only without ident_flag.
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

// Accepts one fixed length only, 49 bytes, so R serves both as the walk's row size and as the
// exact length test. A type is stored only once its name step lets the row continue.
WalkResult MDFParser_2005::AppendTypeList(const uint8_t* page, uint32_t) {
  D((std::string("Running ") + ClassName() + "::AppendTypeList()").c_str());
  constexpr uint16_t R = 49;
  return CatalogWalk(page, *rules_.locator, locator, R, "TypeInfo_2005", type_list,
                         [&](const CatalogRecord& r, WalkResult& result) -> int {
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
    const CatalogStep st = ReadFirstVarName(page, r, R, 20, "      quantity of flags is more than type_max_flags", WalkResult::kRecordSkipped,
                                            1, 1, "    type name", 6, item.name, lay);
    int action = WALK_STORE;
    if (!ContinueStep(st, result, action)) return action;
    type_list.push_back(std::move(item));
    return WALK_STORE;
  });
}

// Works like AppendTypeList with a fixed part of 39 bytes, and in addition prepares final_status
// for each entry.
WalkResult MDFParser_2005::AppendIndexList(const uint8_t* page, uint32_t) {
  D((std::string("Running ") + ClassName() + "::AppendIndexList()").c_str());
  constexpr uint16_t R = 39;
  return CatalogWalk(page, *rules_.locator, locator, R, "IndexInfo_2005", index_list,
                         [&](const CatalogRecord& r, WalkResult& result) -> int {
    if (const int a = AdmitRow(r, kVarRow, r.fix_size == R, result); a != WALK_STORE) return a;
    IndexInfo_2005 item;
    CopyRecordBytes(page, r, item.row, sizeof item.row);
    // final_status starts as a copy of the stored status word, so it has a defined value even if
    // nothing changes it later. It must follow the row copy, which supplies status().
    item.final_status = item.status();
    if (WalkLogOn()) {
      D("    table ID", item.id());
      D("    status", item.status());
      D("    indid", item.indid());
      D("    record info:");
    }
    CatalogVarLayout lay;
    const CatalogStep st = ReadFirstVarName(page, r, R, 29, "      quantity of flags is more than idx_max_flags", WalkResult::kRecordSkipped,
                                            1, 3, "    index name", 5, item.name, lay);
    int action = WALK_STORE;
    if (!ContinueStep(st, result, action)) return action;
    index_list.push_back(std::move(item));
    return WALK_STORE;
  });
}

// Key rows have no variable part to read, so the item is complete once the row bytes are copied.
// As in AppendSysobjList, R is taken from the page because two lengths, 55 and 26, go into the
// admission test.
WalkResult MDFParser_2005::AppendKeyList(const uint8_t* page, uint32_t) {
  D((std::string("Running ") + ClassName() + "::AppendKeyList()").c_str());
  const uint16_t R = PageHeader(page).min_len();
  return CatalogWalk(page, *rules_.locator, locator, R, "KeyInfo_2005", key_list,
                         [&](const CatalogRecord& r, WalkResult& result) -> int {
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

// Keeps the raw row and also pulls two values out of it. Both lie inside the 37-byte fixed part:
// the later one starts at 31 and ends before 35.
WalkResult MDFParser_2005::AppendDopIndexList(const uint8_t* page, uint32_t) {
  D((std::string("Running ") + ClassName() + "::AppendDopIndexList()").c_str());
  constexpr uint16_t R = 37;
  return CatalogWalk(page, *rules_.locator, locator, R, "DopIndexInfo_2005", dop_list,
                         [&](const CatalogRecord& r, WalkResult& result) -> int {
    if (const int a = AdmitRow(r, kFixedRow, r.fix_size == R, result); a != WALK_STORE) return a;
    DopIndexInfo_2005 item;
    CopyRecordBytes(page, r, item.row, sizeof item.row);
    FieldReader f = RecordFields(page, r);
    item.value12 = f.I32(12);
    item.table_id = f.I32(31);
    // The reader is asked once, after all reads, whether they stayed in bounds. The values must
    // not be used before this check, and the push_back has to stay below it.
    if (!f.ok()) return SkipUnreadRecord(f, result);
    dop_list.push_back(item);
    return WALK_STORE;
  });
}

// Reads the fields straight from the page and keeps no copy of the row. They follow one another
// from offset 4, just after the record header: 1 byte, three 4-byte numbers, then 2 bytes, which
// ends at 19 of the 25 fixed bytes.
WalkResult MDFParser_2005::AppendFkeyList(const uint8_t* page, uint32_t) {
  D((std::string("Running ") + ClassName() + "::AppendFkeyList()").c_str());
  constexpr uint16_t R = 25;
  return CatalogWalk(page, *rules_.locator, locator, R, "AddFkeyInfo_70", fkey_list,
                         [&](const CatalogRecord& r, WalkResult& result) -> int {
    if (const int a = AdmitRow(r, RowRule{kRecPrimaryFixed, true, true}, r.fix_size == R, result); a != WALK_STORE)
      return a;
    FieldReader f = RecordFields(page, r);
    AddFkeyInfo_70 item;
    item.cls = f.U8(4);
    item.object_id = f.I32(5);
    item.ordinal = f.I32(9);
    item.object2 = f.I32(13);
    item.colid = f.I16(17);
    if (!f.ok()) return SkipUnreadRecord(f, result);
    fkey_list.push_back(item);
    return WALK_STORE;
  });
}

// Finds where the text column of each row lies and leaves storing to AddSourceText. The text
// itself is not copied, so page_number matters here: it is what later leads back to the bytes. A
// fault limited to one row skips that row, while a position beyond the record's end stops the
// page.
WalkResult MDFParser_2005::AppendTextList(const uint8_t* page, uint32_t page_number) {
  D((std::string("Running ") + ClassName() + "::AppendTextList()").c_str());
  constexpr uint16_t R = 17;
  return CatalogWalk(page, *rules_.locator, locator, R, "TextInfo_2005", text_list,
                         [&](const CatalogRecord& r, WalkResult& result) -> int {
    // Rows without a variable column hold no text.
    if (r.rec_type == kRecPrimaryFixed && r.fix_size == R) return WALK_SKIP;
    if (const int a = AdmitRow(r, RowRule{kRecPrimaryVar, true, true}, r.fix_size == R, result); a != WALK_STORE)
      return a;
    FieldReader f = RecordFields(page, r);
    // Holds only what all pieces of one text share. AddSourceText and AddTextFragment copy it for
    // each entry and fill in page, offset and length.
    TextInfo_2005 head;
    head.value_class = f.U8(4);
    head.id = f.I32(5);
    head.number = f.I16(9);
    if (!f.ok()) return SkipUnreadRecord(f, result);
    if (WalkLogOn()) {
      D("    table id", head.id);
      D("    number", head.number);
      D("    status", head.value_class);
    }
    CatalogVarLayout lay;
    CatalogStep st = CatalogVarSteps(page, r, R, 6, "      quantity of flags is more than txt_max_flags", WalkResult::kRecordSkipped,
                                     1, 2, 1, lay);
    int action = WALK_STORE;
    if (!ContinueStep(st, result, action)) return action;
    if (lay.var_count < 2) return WALK_SKIP;   // no text column in this row
    // The text is the second variable column, so it starts where the first one ends. If the first
    // column ends at 130 and the second at 430, the text has offset 130 and length 300.
    const int32_t text_off = lay.VarEnd(page, r, 0);
    // Position of the second column's two-byte entry in the offset list. The raw word is needed
    // for its flag bit, which says the column's data lies outside the row; the end position itself
    // comes from VarEnd.
    const int32_t entry2 = lay.varlist_off + 4;
    if (entry2 + 2 > r.end) {
      D("        var1_off is out of range");
      result = WalkResult::kOutOfRange;
      return WALK_END_PAGE;
    }
    const auto entry2_word = ReadPageU16(page, static_cast<size_t>(entry2));
    if (!entry2_word) {
      D("        var1_off is out of range");
      result = WalkResult::kOutOfRange;
      return WALK_END_PAGE;
    }
    const bool outside = (*entry2_word & kVarOffsetOutside) != 0;
    const int32_t text_end = lay.VarEnd(page, r, 1);
    // Offsets have to rise. Testing this before the subtraction keeps len from being negative; an
    // empty column, with both ends equal, passes with length 0.
    if (text_off < lay.var1_off || text_end < text_off) {
      D("        var2_off is out of range");
      result = WalkResult::kRecordSkipped;
      return WALK_SKIP;
    }
    const int32_t len = text_end - text_off;
    D("      var1_size =", len);
    if (len > 8016) {
      D("      var1_size if out of range");
      result = WalkResult::kRecordSkipped;
      return WALK_SKIP;
    }
    // Must precede AddSourceText, which reads page[text_off] and the links without knowing where
    // the record ends.
    if (text_end > r.end) {
      D("      var1_off+var1_size if out of range");
      result = WalkResult::kOutOfRange;
      return WALK_END_PAGE;
    }
    // The row counts as stored whatever happens in the call, which can add one entry, several for
    // a text in fragments, or none when the links cannot be followed.
    AddSourceText(page, page_number, head, text_off, len, outside);
    return WALK_STORE;
  });
}

// Stores a text that lies in the row as one entry, or follows its links when the rules allow it,
// the column is flagged as outside the row, and its first byte is 4. With several links each one
// names a fragment directly; with a single link the target is a node that lists the fragments.
// Entries are appended in link order, so a reader can join the pieces of one text in list order.
void MDFParser_2005::AddSourceText(const uint8_t* page, uint32_t page_number, const TextInfo_2005& head,
                                   int32_t text_off, int32_t text_len, bool outside_row) {
  // The length test stands before the byte test so that page[text_off] is read only when the
  // column has at least the 12 header bytes.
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
  FieldReader column(page, kPageSize);
  for (int i = 0; i < links; ++i) {
    // The first link begins after the 12-byte header. A column of 36 bytes has (36 - 12) / 12 = 2
    // links, at 12 and 24. Within a link the page number is at 4 and the slot at 10; the file
    // number between them is not used.
    const size_t at = static_cast<size_t>(text_off) + 12 + 12 * static_cast<size_t>(i);
    targets.emplace_back(column.U32(at + 4), column.U16(at + 10));
  }
  // Checked before any link is followed, so a column that runs off the page adds no entries, not
  // even for links that were read in full.
  if (!column.ok()) {
    D("        links of the text column are out of range");
    return;
  }
  if (targets.size() != 1) {
    for (const auto& t : targets) AddTextFragment(head, t.first, t.second);
    return;
  }
  // One link names a node whose 16-byte entries from offset 20 name the fragments.
  std::vector<uint8_t> node(kPageSize);
  // The node is on another page, so it needs its own buffer; the caller's page stays untouched. If
  // the page cannot be read, the text gets no entries.
  if (ReadPageByNumber(targets[0].first, node.data()) != PageRead::kRead) return;
  const uint32_t off = SlotEntry(node.data(), targets[0].second);
  // The 20 bytes before the entries must fit on the page, since the record length is read from
  // them next. An offset inside the page header cannot be a record.
  if (off < kPageHeaderSize || off + 20 > kPageSize) return;
  const uint32_t rec_len = FixedU16<20, 2>(node.data() + off);
  const uint32_t entries = rec_len >= 20 ? (rec_len - 20) / 12 : 0;
  std::vector<std::pair<uint32_t, uint16_t>> fragments;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t at = off + 20 + 16 * i;
    if (at + 16 > off + rec_len || at + 16 > kPageSize) break;
    // In an entry the page number is at 8 and the slot at 14. Counted from the record, the first
    // page number is thus at 20 + 8 = 28, the same place where AppendTextTree starts reading its
    // values.
    fragments.emplace_back(FixedU32<16, 8>(node.data() + at), FixedU16<16, 14>(node.data() + at));
  }
  for (const auto& f : fragments) AddTextFragment(head, f.first, f.second);
}

// Adds one entry for a fragment on another page. The entry carries that page's number, not the
// number of the page that held the catalog row. A page that cannot be read, a slot past the count
// or a length that does not fit leaves out this fragment alone; the caller goes on with the next.
void MDFParser_2005::AddTextFragment(const TextInfo_2005& head, uint32_t page_number, uint16_t slot) {
  std::vector<uint8_t> buf(kPageSize);
  if (ReadPageByNumber(page_number, buf.data()) != PageRead::kRead) return;
  const uint32_t off = SlotEntry(buf.data(), slot);
  if (slot >= PageHeader(buf.data()).slot_count() || off < kPageHeaderSize || off + 14 > kPageSize) return;
  // A text record: its length at offset 2, its data from offset 14.
  const uint32_t len = FixedU16<kTextRecordHeader, 2>(buf.data() + off);
  // A length below 14 would make the subtraction below wrap around, as len is unsigned. Example: a
  // record at offset 96 with length 114 gives data at 110 with length 100; length 14 gives an
  // empty fragment.
  if (len < 14 || off + len > kPageSize) return;
  TextInfo_2005 t = head;
  t.page = static_cast<int32_t>(page_number);
  t.offset = static_cast<int32_t>(off + 14);
  t.length = static_cast<int32_t>(len - 14);
  text_list.push_back(t);
}

// Reads property rows, whose name and value are located by two end offsets in the row instead of
// the shared name step. Both are copied out as raw bytes, so an entry does not depend on the page
// buffer.
WalkResult MDFParser_2005::AppendSysPropList(const uint8_t* page, uint32_t) {
  D((std::string("Running ") + ClassName() + "::AppendSysPropList()").c_str());
  constexpr uint16_t R = 11;
  return CatalogWalk(page, *rules_.locator, locator, R, "TextInfo_70", prop_list,
                         [&](const CatalogRecord& r, WalkResult& result) -> int {
    const size_t o = static_cast<size_t>(r.off);
    // The name starts at 20, so a record shorter than that cannot hold the two end offsets at 16
    // and 18 either.
    if (r.end < r.off + 20) {
      D("    record is out of range");
      result = WalkResult::kOutOfRange;
      return WALK_END_PAGE;
    }
    FieldReader f = RecordFields(page, r);
    // The words at 16 and 18 are ends counted from the row's start, and 8 bytes lie between name
    // and value. With 30 and 42 the name is 30 - 20 = 10 bytes at 20, and the value is 42 - 20 -
    // 10 - 8 = 4 bytes at 38, ending at 42.
    const int name_len = static_cast<int>(f.U16(16)) - 20;
    const int value_len = static_cast<int>(f.U16(18)) - 20 - name_len - 8;
    const int32_t id = f.I32(4);
    const uint8_t minor_id = f.U8(8);
    const uint8_t type = f.U8(10);
    if (!f.ok()) return SkipUnreadRecord(f, result);
    if (name_len < 0 || name_len > 256 || value_len < 1 || r.off + 28 + name_len + value_len > r.end) {
      // A row without a value is ordinary and is only skipped. This is tested first, so such a row
      // does not stop the page even if its name length is also out of range.
      if (value_len < 1) return WALK_SKIP;
      D("    record is out of range");
      result = WalkResult::kOutOfRange;
      return WALK_END_PAGE;
    }
    PropInfo_70 p;
    p.id = id;
    p.minor_id = minor_id;
    p.type = type;
    p.name_length = name_len;
    p.name.assign(page + o + 20, page + o + 20 + name_len);
    p.value_length = value_len;
    p.value.assign(page + o + 28 + name_len, page + o + 28 + name_len + value_len);
    prop_list.push_back(std::move(p));
    return WALK_STORE;
  });
}

// The rules decide what these pages hold. When they are allocation units the whole page goes to
// AppendAllocList, which fills alloc_list, and class13_list is left as it is.
WalkResult MDFParser_2005::AppendClass13List(const uint8_t* page, uint32_t page_number) {
  if (rules_.class13_is_alloc_units) return AppendAllocList(page, page_number);
  constexpr uint16_t R = 21;
  return CatalogWalk(page, *rules_.locator, locator, R, "Class13Info_2005", class13_list,
                         [&](const CatalogRecord& r, WalkResult& result) -> int {
    // Only records whose kind bits are zero are read. The skip leaves result alone, so other kinds
    // of record do not count as a failure.
    if ((r.rec_type & kRecKindMask) != 0) return WALK_SKIP;
    FieldReader f = RecordFields(page, r);
    Class13Info_2005 item;
    item.value7 = f.I32(7);
    item.value15 = f.I32(15);
    if (!f.ok()) return SkipUnreadRecord(f, result);
    class13_list.push_back(item);
    return WALK_STORE;
  });
}

// Whether a row of a base table's page has the fixed part its layout gives, and the
// bytes read from it lie inside the row.
static bool RowHasLayout(const CatalogRecord& r, uint16_t fixed) {
  // The three tests go together: the layout must match, the record must be long enough for it, and
  // it must end on the page. With fixed = 34, a row at 96 has to end at 130 or later.
  // AppendHobtColumnList reads without further checks on the strength of this.
  if (r.fix_size != fixed || r.end < r.off + fixed || r.end > static_cast<int32_t>(kPageSize)) {
    LogInvalidRecord(r, true);   // a row of another layout (or no row at all)
    return false;
  }
  return true;
}

// Chooses the length test for the rowset tables. For later layouts only the table and the fixed
// length are compared and fixed_2005 is ignored; the record's end is not looked at, so callers
// must still check FieldReader::ok() before using values.
bool MDFParser_2005::RowsetRowLayout(int32_t table, uint16_t fixed_2005, const CatalogRecord& r) const {
  if (rules_.later_rowset_layouts) {
    if (LaterServerRowLength(table, r.fix_size)) return true;
    LogInvalidRecord(r, true);   // a row of a layout no longer in use
    return false;
  }
  return RowHasLayout(r, fixed_2005);
}

// Builds the list of rowset columns for both layout families. R follows the page, because the
// fixed length differs between them, and the flag is read once and captured by the lambda.
WalkResult MDFParser_2005::AppendPartitionList(const uint8_t* page, uint32_t) {
  const uint16_t R = PageHeader(page).min_len();
  const bool later = rules_.later_rowset_layouts;
  return CatalogWalk(page, *rules_.locator, locator, R, later ? "Partition_2008" : "Partition_2005", partition_list,
                         [&](const CatalogRecord& r, WalkResult& result) -> int {
    if ((r.rec_type & kRecKindMask) != 0) return WALK_SKIP;   // ghosts and other kinds
    if (!RowsetRowLayout(LST_ROWSET_COLUMNS, 34, r)) return WALK_SKIP;
    FieldReader f = RecordFields(page, r);
    Partition_2005 item;
    item.rowset_id = f.U64(4);
    item.colid = f.I32(12);
    // Four bytes wide in the later layouts, and there the column's place in the row is
    // in the row itself.
    item.storage_position = later ? f.I32(16) : f.I16(16);
    if (!f.ok()) return SkipUnreadRecord(f, result);
    // Runs only after the basic fields were read successfully. If the place cannot be read the
    // column is still stored, with has_place false.
    if (later) ReadRowsetColumnPlace(page, r, item);
    // The 64-bit id is logged as two numbers, low half first: 0x0000000100000005 appears as 5, 1.
    // Logging comes before the test for column 0, so skipped rows show up here too.
    if (WalkLogOn())
      Log().debugf("Partition: %d, %d, %d, %d, %d", static_cast<int>(item.rowset_id & 0xFFFFFFFF),
                   static_cast<int>(item.rowset_id >> 32), item.colid, item.storage_position, r.slot);
    if (item.colid == 0) return WALK_SKIP;
    partition_list.push_back(item);
    return WALK_STORE;
  });
}

// Reads the place fields all together or not at all. has_place is cleared first and set last, so
// the other fields are to be used only when it is true.
void ReadRowsetColumnPlace(const uint8_t* page, const CatalogRecord& r, Partition_2005& item) {
  item.has_place = false;
  // Both later layouts keep the place fields at the same row offsets, up to byte 53.
  constexpr int32_t kPlaceEnd = 54;
  // Byte 53 is the last one read, by the two-byte field at 52, so 54 bytes are needed both in the
  // fixed part and in the record. The checks are made here because the layout test for later rows
  // does not cover the record's end.
  if (r.off < static_cast<int32_t>(kPageHeaderSize) || r.fix_size < kPlaceEnd || r.end < r.off + kPlaceEnd ||
      r.end > static_cast<int32_t>(kPageSize))
    return;
  const uint8_t* row = page + r.off;
  item.status = FixedU32<kPlaceEnd, 40>(row);
  item.leaf_offset = FixedI16<kPlaceEnd, 44>(row);
  item.leaf_null_bit = FixedI16<kPlaceEnd, 48>(row);
  item.leaf_bit_position = FixedU16<kPlaceEnd, 52>(row);
  item.has_place = true;
}

// Collects the rowsets that hold table rows. The lambda reads the whole row before deciding, since
// the filter needs both the object and the index id.
WalkResult MDFParser_2005::AppendTablePartitionsList(const uint8_t* page, uint32_t) {
  const uint16_t R = PageHeader(page).min_len();
  const char* item_type = rules_.later_rowset_layouts ? "TablePartitions_2008" : "TablePartitions_2005";
  return CatalogWalk(page, *rules_.locator, locator, R, item_type, rowset_list,
                         [&](const CatalogRecord& r, WalkResult& result) -> int {
    if ((r.rec_type & kRecKindMask) != 0) return WALK_SKIP;
    if (!RowsetRowLayout(LST_ROWSETS, 39, r)) return WALK_SKIP;
    FieldReader f = RecordFields(page, r);
    TablePartitions_2005 item;
    item.rowset_id = f.U64(4);
    item.owner_type = f.U8(12);
    item.object_id = f.I32(13);
    item.index_id = f.I32(17);
    item.value21 = f.I32(21);
    if (!f.ok()) return SkipUnreadRecord(f, result);
    // Placed before the filter on purpose of order: a rowset with index_id 2 is seen in the log
    // although it never reaches rowset_list.
    if (WalkLogOn())
      Log().debugf("Partition: %d, %d, %d, %d, %d", static_cast<int>(item.rowset_id & 0xFFFFFFFF),
                   static_cast<int>(item.rowset_id >> 32), item.object_id, item.index_id, r.slot);
    // Only heaps and clustered indexes of user objects hold the rows of a table.
    if (item.index_id > 1 || item.object_id < 256) return WALK_SKIP;
    rowset_list.push_back(std::move(item));
    return WALK_STORE;
  });
}

// Reached directly or through AppendClass13List. The length passed to the layout test is 73 for a
// 73-byte row and 69 for any other, so under the 2005 rules a 71-byte row is compared with 69 and
// skipped.
WalkResult MDFParser_2005::AppendAllocList(const uint8_t* page, uint32_t) {
  const uint16_t R = PageHeader(page).min_len();
  const char* item_type = rules_.later_rowset_layouts ? "AllocInfo_2008" : "AllocInfo_2005";
  return CatalogWalk(page, *rules_.locator, locator, R, item_type, alloc_list,
                         [&](const CatalogRecord& r, WalkResult& result) -> int {
    if ((r.rec_type & kRecKindMask) != 0) return WALK_SKIP;
    // 69 bytes as 2005 writes them, 73 as 2008 and 2008 R2 do: the fields read here
    // lie alike in both.
    if (!RowsetRowLayout(LST_ALLOC_UNITS, r.fix_size == 73 ? 73 : 69, r)) return WALK_SKIP;
    FieldReader f = RecordFields(page, r);
    AllocInfo_2005 item;
    item.unit_id = f.U64(4);
    item.type = f.U8(12);
    item.owner_id = f.U64(13);
    item.status = f.U32(21);
    if (!f.ok()) return SkipUnreadRecord(f, result);
    alloc_list.push_back(item);
    return WALK_STORE;
  });
}

// Uses reads at offsets fixed at compile time instead of a FieldReader. That is why there is no
// ok() step and the lambda never sets a result: the layout check has to come first and is the only
// bound on these reads.
WalkResult MDFParser_2005::AppendHobtColumnList(const uint8_t* page, uint32_t) {
  const uint16_t R = PageHeader(page).min_len();
  return CatalogWalk(page, *rules_.locator, locator, R, "HobtColumn_2005", hobt_column_list,
                         [&](const CatalogRecord& r, WalkResult&) -> int {
    if ((r.rec_type & kRecKindMask) != 0) return WALK_SKIP;
    if (!RowHasLayout(r, HobtColumn_2005::kFixedSize)) return WALK_SKIP;
    // The layout check keeps the whole fixed part inside the record.
    constexpr size_t kFixed = HobtColumn_2005::kFixedSize;
    const uint8_t* row = page + r.off;
    HobtColumn_2005 item;
    // The id is put together from two 32-bit halves, low half at 4. The cast before the shift is
    // needed, as a 32-bit value cannot be shifted by 32. Low 5 and high 1 give 4294967301.
    item.hobt_id = FixedU32<kFixed, 4>(row) | (static_cast<uint64_t>(FixedU32<kFixed, 8>(row)) << 32);
    item.column = FixedI32<kFixed, 12>(row);
    item.leaf_offset = FixedI16<kFixed, 31>(row);
    item.leaf_bit_position = FixedU8<kFixed, 35>(row);
    item.leaf_null_bit = FixedI16<kFixed, 37>(row);
    hobt_column_list.push_back(item);
    return WALK_STORE;
  });
}

// Records where each text record on the page lies, without CatalogWalk. Slots that give no usable
// offset are passed over, and the method returns kOk in every case.
WalkResult MDFParser_2005::AppendTextPages(const uint8_t* page, uint32_t) {
  const PageHeader h(page);
  const uint32_t slots = h.slot_count();
  // The slot count comes from the page, so a second limit applies: no more two-byte slot entries
  // than could fit after the page header.
  for (uint32_t s = 0; s < slots && s < (kPageSize - kPageHeaderSize) / 2; ++s) {
    int16_t length = 0;
    const int16_t off = Locate(page, static_cast<uint16_t>(s), length);
    // Thirteen bytes are needed because the type is read from byte 12. Zero and negative offsets
    // mean there is no record to read.
    if (off <= 0 || static_cast<uint32_t>(off) + 13 > kPageSize) continue;
    TextPageEntry_2005 e;
    e.id_low = FixedU16<13, 6>(page + off);
    e.object_id = h.object_id();
    e.page_id = h.page_id();
    e.offset = static_cast<uint16_t>(off);
    e.type = FixedU8<13, 12>(page + off);
    text_pages.push_back(e);
  }
  return WalkResult::kOk;
}

// Gathers the 32-bit values listed in each tree record, using the same slot loop and limits as
// AppendTextPages. Here 18 bytes must fit, since the count occupies bytes 16 and 17.
WalkResult MDFParser_2005::AppendTextTree(const uint8_t* page, uint32_t) {
  const PageHeader h(page);
  const uint32_t slots = h.slot_count();
  for (uint32_t s = 0; s < slots && s < (kPageSize - kPageHeaderSize) / 2; ++s) {
    int16_t length = 0;
    const int16_t off = Locate(page, static_cast<uint16_t>(s), length);
    if (off <= 0 || static_cast<uint32_t>(off) + 18 > kPageSize) continue;
    TextTreeEntry_2005 e;
    const size_t o = static_cast<size_t>(off);
    e.id = FixedU32<18, 6>(page + o);
    e.count = FixedU16<18, 16>(page + o);
    for (uint32_t j = 0; j < e.count; ++j) {
      // The count is not trusted past the page.
      const auto value = ReadPageU32(page, o + 28 + 16 * static_cast<size_t>(j));
      // Values lie 16 bytes apart, at 28, 44, 60 and so on. Reading stops at the first one past
      // the page, and the entry is still stored, so values can hold fewer elements than count
      // says; loop over values.size().
      if (!value) break;
      e.values.push_back(*value);
    }
    text_tree.push_back(std::move(e));
  }
  return WalkResult::kOk;
}

