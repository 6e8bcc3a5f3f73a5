// The SQL Server 6.5 reader: page classes, its rules of the one scan and its extractors,
// validation and key matching, catalog assembly, row listing and value location.
#include "reader/MDFParser65.h"
#include "reader/MDFParser70.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <unordered_map>

#include "format/PageStream.h"
#include "reader/CatalogAssembly.h"
#include "rows/FieldValue65.h"
#include "support/LibraryState.h"
#include "support/Logger.h"
#include "support/vx_assert.h"

namespace {

Logger& Log() { return Logger::Get(); }
// These three wrappers send the per-record trace to WalkLog, while Log() is used directly for
// errors and for the lines that name a running step.
void D(const char* text) { WalkLog(text); }
void D(const char* text, long value) { WalkLog(text, value); }
void D(const char* text, const char* value) { WalkLog(text, value); }

// An offset inside a 2 KiB page is at most 2047, so this value can never be mistaken for the place
// of a row.
constexpr uint32_t kNoRecord = 0xFFFF;

// The length of the row at a page offset: a row with variable columns (count byte not 0)
// states it in the word after its fixed part, any other is the page's minimum length.
bool RowLength65(const uint8_t* page, uint32_t off, int32_t& length) {
  // The offset must name a byte between the page header and the page end before page[off] may be
  // read. The length returned is only what the row states; whether the row ends inside the page is
  // left to the callers.
  if (off < kHeader65 || off >= kPage65) return false;
  const uint32_t min_len = Page65MinLen(page);
  if (page[off] == 0) {
    length = static_cast<int32_t>(min_len);
  } else {
    // The two bytes of the length word must lie in the page too. With a minimum length of 24, a
    // row at offset 2020 is kept only if its count byte is 0, because its length word would start
    // at 2044 and 2020 + 26 = 2046 still fits, while a row at 2023 would need byte 2048 and is
    // refused.
    if (off + min_len + 2 > kPage65) return false;
    length = static_cast<int32_t>(le::LoadU16(page + off + min_len));
  }
  return true;
}

// Start of the slot array of a page with `slots` slots.
inline uint32_t SlotArrayStart(const uint8_t* page) { return kPage65 - 2u * Page65Slots(page); }

// The name of a catalog row whose first variable column it is: from `start`, as long as
// (byte at length - 2) - (byte at length - 1). 0 when there is none, -1 when it would
// lie outside the row; a negative stated length takes the run of bytes below 0x80.
int RowName(const uint8_t* row, uint32_t L, uint32_t start, bool negative_run, std::string& name) {
  name.clear();
  // The two bytes at the end of the row are read next, so a row of fewer than three bytes is
  // turned away before L - 2 can wrap round.
  if (L < 3 || start >= L) return -1;
  // The two last bytes are row offsets: the end of the name and its start. In an object row of 80
  // bytes with 74 at byte 78 and 66 at byte 79, the name has 8 characters and runs from 66 to 73.
  const int n = static_cast<int>(row[L - 2]) - static_cast<int>(row[L - 1]);
  if (n == 0) return 0;
  if (n < 0) {
    if (!negative_run) return -1;
    // The run stops at a zero byte, at a byte of 0x80 or more, before the two offset bytes, or at
    // 256 characters, so a damaged length can still yield a bounded name.
    for (uint32_t i = start; i < L - 2 && row[i] != 0 && row[i] < 0x80 && name.size() < 256; ++i)
      name += static_cast<char>(row[i]);
    return name.empty() ? 0 : 1;
  }
  if (start + static_cast<uint32_t>(n) > L - 2) return -1;
  name.assign(reinterpret_cast<const char*>(row + start), static_cast<size_t>(n));
  return 1;
}

// The byte at the row offset named by the offset byte at L - back, when both lie in
// the row.
bool ByteAtNamed(const uint8_t* row, uint32_t L, uint32_t back, uint8_t& out) {
  // A back of 0 would name the byte behind the row, and one above L would wrap the unsigned
  // subtraction. On false the output is left untouched, so the caller's field keeps the value it
  // had.
  if (back > L || back == 0) return false;
  const uint32_t at = row[L - back];
  if (at >= L) return false;
  out = row[at];
  return true;
}

// What the walk over a page of one catalog table checks before its extractor reads a
// record, and how it logs.
struct Table65 {
  const char* extractor;    // "Running MDFParser_65::<extractor>()" is logged first
  int max_slots;            // a page with more is not the table's
  uint32_t min_record;      // a shorter record, or one reaching the slot array, is out of range
  bool logs_length;         // the record's length is logged before it is checked
  bool deep_indent;         // the indent of the line for a record out of range
  const char* item_name;
};
constexpr Table65 kObjects65{"AppendSysobjList", 28, 66, true, false, "SysobjInfo_65"};
constexpr Table65 kColumns65{"AppendFieldsList", 69, 26, true, true, "FieldInfo_65"};
constexpr Table65 kIndexes65{"AppendIndexList", 31, 60, true, true, "IndexInfo_65"};
// The minimum of 54 covers both key arrays at their full size: 16 bytes from offset 22 and 16 from
// offset 38, ending at 54. AppendRefList relies on this and does not look at the row length again.
constexpr Table65 kReferences65{"AppendRefList", 34, 54, false, false, "RefInfo_65"};
constexpr Table65 kComments65{"AppendTextList", 108, 16, true, false, "TextInfo_65"};
constexpr Table65 kTypes65{"AppendTypeList", 88, 20, true, true, "TypeInfo_65"};
constexpr Table65 kConstraints65{"AppendConstrList", 75, 24, false, false, "ConstrInfo_65"};

// One catalog page: the slots, their records, the common checks, log lines and
// allocation; `fn(row, length, offset, result)` reads a record of at least min_record
// bytes that ends before the slot array. The steps are not those of the later versions'
// walk (another header, locator and record layout, and a slot without a record is passed
// over unlogged); the list grows as theirs.
template <class Item, class Fn>
WalkResult WalkCatalog(MDFParser_65& p, const uint8_t* page, const Table65& table, std::vector<Item>& list, Fn&& fn) {
  // The test comes first so that the string is not put together for each page when the walk log is
  // off.
  if (WalkLogOn()) Log().debug((std::string("Running MDFParser_65::") + table.extractor + "()").c_str());
  const int slots = Page65Slots(page);
  D("  Quantity of records in block =", slots);
  // The page is refused before the list grows, so a false slot count cannot ask for memory.
  if (slots > table.max_slots) return WalkResult::kNotThisTable;
  if (!GrowCatalogList(list, static_cast<size_t>(slots), table.item_name)) return WalkResult::kNoMemory;
  WalkResult result = WalkResult::kOk;
  // AllocTableLines can leave the locator in mode 1, which places a row behind the last kept one.
  // Catalog rows must be found by their slot words, so the mode is set back for each page.
  p.locator.mode = 0;
  for (int s = 0; s < slots; ++s) {
    int32_t len = 0;
    const uint32_t off = p.LocateRecord(page, s, len);
    if (off == kNoRecord) continue;
    D("  Record number", s + 1);
    if (table.logs_length) D("    record length", static_cast<long>(len));
    // Every read of the extractor stays inside [off, off + len), which lies before the
    // slot array.
    const bool inside = len >= 0 && off + static_cast<uint32_t>(len) <= SlotArrayStart(page);
    // A negative length becomes a huge unsigned number in the first test, but the inside flag is
    // already false for it. Both tests must pass before the extractor copies its fixed part
    // without checks of its own.
    if (static_cast<uint32_t>(len) < table.min_record || !inside) {
      Log().error(table.deep_indent ? "      invalid record length" : "    invalid record length");
      // Only this record is lost: the walk goes on with the next slot, and the page's result tells
      // that something was passed over.
      result = WalkResult::kOutOfRange;
      continue;
    }
    fn(page + off, static_cast<uint32_t>(len), off, result);
  }
  return result;
}

}  // namespace

// ---- Set-up ------------------------------------------------------------------------------

namespace {

// Each row ties a page class given by PageClassOf to the member function that reads it, its name
// and a damage code of its own. A new catalog class needs a row here, a case in PageClassOf and a
// Table65 entry with its limits.
const ScanExtractor kExtractors65[] = {
    {BL65_SYSOBJECTS, &CallExtractor<MDFParser_65, &MDFParser_65::AppendSysobjList>, "AppendSysobjList", PREPARE_CATALOG_DAMAGED},
    {BL65_SYSCOLUMNS, &CallExtractor<MDFParser_65, &MDFParser_65::AppendFieldsList>, "AppendFieldsList", PREPARE_COLUMNS_DAMAGED},
    {BL65_SYSINDEXES, &CallExtractor<MDFParser_65, &MDFParser_65::AppendIndexList>, "AppendIndexList", PREPARE_INDEXES_DAMAGED},
    {BL65_SYSREFERENCES, &CallExtractor<MDFParser_65, &MDFParser_65::AppendRefList>, "AppendRefList", PREPARE_REFERENCES_DAMAGED},
    {BL65_SYSCOMMENTS, &CallExtractor<MDFParser_65, &MDFParser_65::AppendTextList>, "AppendTextList", PREPARE_TEXTS_DAMAGED},
    {BL65_SYSTYPES, &CallExtractor<MDFParser_65, &MDFParser_65::AppendTypeList>, "AppendTypeList", PREPARE_TYPES_DAMAGED},
    {BL65_SYSCONSTRAINTS, &CallExtractor<MDFParser_65, &MDFParser_65::AppendConstrList>, "AppendConstrList", PREPARE_CONSTRAINTS_DAMAGED},
};

// 2 KiB pages with their own header; no page is told apart as a repeat of another, and
// every catalog page class has its extractor (no text or properties class).
constexpr ScanRules kScan65{
    .ignored_class = BL65_IGNORED, .data_class = BL65_DATA, .text_class = -1, .properties_class = -1,
    .extractors = kExtractors65, .extractor_count = sizeof kExtractors65 / sizeof kExtractors65[0],
    .empty_page_refusal_is_sound = false, .signature_restores_locator = false, .page_size = kPage65,
    .page_object = &Page65Object, .page_slots = [](const uint8_t* page) -> uint16_t { return Page65Slots(page); },
    .skips_repeated_pages = false, .signs_data_pages = false, .pumps_messages = true};

}  // namespace

// The base class runs the loop over the pages under these rules and comes back to this class
// through the hooks OnPageRead, OnUnreadablePage, OnExtractorFailed and OnPageListFull, and
// through the extractors.
MDFParser_65::MDFParser_65() : PageScanReader(kScan65) {}

void MDFParser_65::Init(int fd_in, int64_t size, int version_in) {
  fd = fd_in;
  file_size = size;
  version = version_in;
  // With the flag down, the next Prepare scans the new source. The lists of an earlier source stay
  // until that Prepare clears them, which it does for any stages value but 2.
  prepared = false;
}

void MDFParser_65::Clear() {
  sysobj_list.clear();
  fields_list.clear();
  index_list.clear();
  ref_list.clear();
  text_list.clear();
  type_list.clear();
  constr_list.clear();
  ClearLines();
  DataObjectIds.clear();
  data_object_seen_.clear();
  remap.clear();
  // The index and its counter must be emptied together with remap. FindStoredPage adds only
  // entries from stored_indexed_ on, so an old count would leave the first pages of a new scan out
  // of the index.
  stored_index_.clear();
  stored_indexed_ = 0;
  large_.clear();
}

bool MDFParser_65::ReadPage(uint32_t index, uint8_t* buffer) const {
  // The index is a position in the file, not the number stored in the page. The product is taken
  // in 64 bits so that large files do not overflow: index 3,000,000 gives 6,144,000,000 behind
  // plus_size.
  const int64_t at = static_cast<int64_t>(plus_size) + static_cast<int64_t>(index) * kPage65;
  // A page cut off by the end of the file counts as unreadable. With plus_size 0, page 3 starts at
  // 6144 and needs a file of at least 8192 bytes.
  if (at + static_cast<int64_t>(kPage65) > file_size) return false;
  return ReadExactAt(fd, at, buffer, kPage65);
}

// The number is taken as a position in the file, and the number stored in the page is not compared
// here. The caller's buffer must hold kPageSize bytes, not just kPage65, because the rest of it is
// cleared.
PageRead MDFParser_65::ReadPageByNumber(uint32_t page_number, uint8_t* buffer) {
  if (!ReadPage(page_number, buffer)) {
    Log().error("Error in block read - 0");
    Log().error("foff = ", static_cast<long>(static_cast<int64_t>(plus_size) + static_cast<int64_t>(page_number) * kPage65));
    return PageRead::kUnreadable;
  }
  // The buffers of the run are 8 KiB; nothing of an earlier page may show behind this one.
  std::memset(buffer + kPage65, 0, kPageSize - kPage65);
  return PageRead::kRead;
}

// ---- Classes -----------------------------------------------------------------------------

int MDFParser_65::PageClassOf(const uint8_t* h) {
  // A page that stores number 0 is never read as data or catalog, and OnPageRead keeps no entry
  // for it either.
  if (Page65Number(h) == 0) return BL65_IGNORED;
  const int32_t object = Page65Object(h);
  // Objects above 255 are taken as user data, and only their pages with index id 0 hold rows to
  // read. Their other pages fall through to the default case and are ignored.
  if (object > 255 && Page65IndexId(h) == 0) return BL65_DATA;
  // The object alone is not enough: the fixed row length in the page header must also be the one
  // the extractor expects. Where rows have variable columns, the extractor's first variable byte
  // is this length plus the two bytes of the length word: 64 + 2 = 66 for objects, 24 + 2 = 26 for
  // columns, 58 + 2 = 60 for indexes.
  switch (object) {
    case 1: return Page65MinLen(h) == 64 ? BL65_SYSOBJECTS : BL65_IGNORED;
    case 2: return Page65MinLen(h) == 58 ? BL65_SYSINDEXES : BL65_IGNORED;
    case 3: return Page65MinLen(h) == 24 ? BL65_SYSCOLUMNS : BL65_IGNORED;
    case 4: return Page65MinLen(h) == 18 ? BL65_SYSTYPES : BL65_IGNORED;
    case 6: return Page65MinLen(h) == 14 ? BL65_SYSCOMMENTS : BL65_IGNORED;
    case 14: return Page65MinLen(h) == 54 ? BL65_SYSREFERENCES : BL65_IGNORED;
    case 15: return Page65MinLen(h) == 24 ? BL65_SYSCONSTRAINTS : BL65_IGNORED;
    default: return BL65_IGNORED;
  }
}

int MDFParser_65::ObjectKind(uint16_t type, int32_t default_flag) {
  // The type is two characters in one word with the first in the low byte, the second being a
  // space for one-letter types: 0x2055 is 'U' and a space, 0x5254 is 'T' then 'R'.
  switch (type) {
    case 0x2055: return OK_TABLE;
    case 0x2050: return OK_PROCEDURE;
    case 0x2056: return OK_VIEW;
    case 0x2052: return OK_RULE;
    case 0x5254: return OK_TRIGGER;
    case 0x4B50: return OK_PRIMARY_KEY;
    case 0x204B: return OK_UNIQUE_KEY;
    case 0x2043: return OK_CHECK;
    case 0x2046: return OK_FOREIGN_KEY;
    // One stored type covers two kinds of default, and only the flag tells them apart. The flag
    // plays no part for the other types.
    case 0x2044: return default_flag != 0 ? OK_DEFAULT : OK_DEFAULT_64;
    default: return OK_NONE;
  }
}

// ---- Record locator ----------------------------------------------------------------------

uint32_t MDFParser_65::LocateRecord(const uint8_t* page, int slot, int32_t& length) {
  length = 0;
  const int slots = Page65Slots(page);
  // In mode 0 the slot must be one the page really has. Mode 1 lets a higher slot through, since
  // the row is then placed by the row before it and not by its slot word.
  if (locator.mode == 0 && slot >= slots) return kNoRecord;
  // This keeps the slot word itself out of the page header, whatever slot count the page claims.
  if (slot < 0 || 2046 - 2 * slot < static_cast<int>(kHeader65)) return kNoRecord;
  uint32_t off = le::LoadU16(page + 2046 - 2 * slot);
  // In mode 1 the slot word is dropped in favour of the end of the last kept row: a row kept at
  // 100 with length 40 puts the next one at 140. Without a kept row of positive length the slot
  // word still counts.
  if (locator.mode == 1 && locator.kept_offset >= 0 && locator.kept_length > 0)
    off = static_cast<uint32_t>(locator.kept_offset + locator.kept_length);
  // A row may start neither in the header nor in the slot array. Only the start is checked here,
  // so a caller has to compare start plus length with the page end before it reads the row.
  if (off <= 31 || off >= kPage65 - 2u * static_cast<uint32_t>(slots)) return kNoRecord;
  return RowLength65(page, off, length) ? off : kNoRecord;
}

// ---- The scan ----------------------------------------------------------------------------

bool MDFParser_65::OnPageRead(const uint8_t* page, uint32_t n) {
  const uint32_t stored = Page65Number(page);
  if (stored == 0) return true;
  try {
    // The pair is position first, stored number second. FindStoredPage turns it round to find a
    // text page whose place in the file differs from its number.
    remap.emplace_back(n, stored);
  } catch (const std::bad_alloc&) {
    Log().error("            unable to reallocate memory for array of BlockNumber");
    return false;
  }
  return true;
}

int MDFParser_65::OnUnreadablePage(uint64_t n) {
  Log().error("Cannot read block header from source file. Block offset =",
              static_cast<long>(plus_size + static_cast<int64_t>(n) * kPage65));
  // Prepare does not pass this code on as it is: it reports the catalog as damaged and goes on
  // with what was read before.
  return PREPARE_PAGE_UNREADABLE;
}

int MDFParser_65::OnExtractorFailed(const ScanExtractor&, int, uint32_t n, const std::exception& e) {
  // The page is damage: logged, and the scan's result says so.
  TLX_ASSERT_FAILED("Crash while processing the block!", "MDFParser65.cpp");
  Log().error("Block number:", static_cast<long>(n));
  Log().error(e.what());
  // The exception ends here and becomes a result code, so one bad catalog page does not throw
  // through the scan.
  return PREPARE_CATALOG_DAMAGED;
}

int MDFParser_65::OnPageListFull() {
  Log().error("  cannot allocate memory for array of LinesData. Size =", static_cast<long>(lines.size()));
  return kLinesOutOfMemory;
}

// ---- Extractors --------------------------------------------------------------------------

WalkResult MDFParser_65::AppendSysobjList(const uint8_t* page, uint32_t) {
  return WalkCatalog(*this, page, kObjects65, sysobj_list,
                     [&](const uint8_t* row, uint32_t L, uint32_t, WalkResult& result) {
    SysobjInfo_65 item;
    // The 66 bytes are present because WalkCatalog has already refused any shorter record; the
    // same holds for the fixed copies in the other extractors.
    std::memcpy(item.row, row, 66);
    D("    table ID", static_cast<long>(item.id()));
    D("    table type", static_cast<long>(item.type()));
    if (item.u8<0>() != 1 || item.uid() != 0 || item.cache() != 0) {
      Log().error("    invalid tmp1 or uid or cache in SysobjInfo_65");
      Log().error("      tmp1 =", static_cast<long>(item.u8<0>()));
      Log().error("      uid =", static_cast<long>(item.uid()));
      Log().error("      cache =", static_cast<long>(item.cache()));
      result = WalkResult::kRecordSkipped;
      return;
    }
    // Both an absent name (0) and one outside the row (-1) drop the object. This is the one caller
    // that accepts a negative stated length and then takes the readable run from byte 66.
    if (RowName(row, L, 66, true, item.name) <= 0) {
      Log().error("    name of table is absent");
      result = WalkResult::kRecordSkipped;
      return;
    }
    D("    table name", item.name.c_str());
    sysobj_list.push_back(std::move(item));
  });
}

WalkResult MDFParser_65::AppendFieldsList(const uint8_t* page, uint32_t) {
  return WalkCatalog(*this, page, kColumns65, fields_list,
                     [&](const uint8_t* row, uint32_t L, uint32_t, WalkResult& result) {
    FieldInfo_65 item;
    std::memcpy(item.row, row, 26);
    D("    field type", static_cast<long>(item.type()));
    D("    field usertype", static_cast<long>(item.usertype()));
    D("    table ID", static_cast<long>(item.table_id()));
    D("    status", static_cast<long>(item.status()));
    if (item.check() > 1) {
      Log().error("    invalid tmp2 in FieldInfo_65");
      Log().error("      tmp2 =", static_cast<long>(item.check()));
      result = WalkResult::kRecordSkipped;
      return;
    }
    if (RowName(row, L, 26, false, item.name) <= 0) {
      Log().error("    Name of field is absent");
      result = WalkResult::kRecordSkipped;
      return;
    }
    D("    field name", item.name.c_str());
    // The first byte of the row is its count of variable columns. Only with 4 of them are
    // precision and scale looked up, through the offset bytes 3 and 4 from the row end; if such an
    // offset leaves the row, the field keeps its initial value.
    if (item.u8<0>() == 4) {
      ByteAtNamed(row, L, 3, item.precision);
      ByteAtNamed(row, L, 4, item.scale);
    }
    if (item.status() & 0x80) {
      D("    found Identity");
      // A user type, numbered above 100, is judged by its storage type; a built-in one by its
      // usertype number. The switch below works on this value.
      const int type = item.usertype() > 100 ? item.type() : item.usertype();
      switch (type) {
        case 55: case 24: case 63: case 10: case 48: case 5: case 52: case 6: case 56: case 7: break;
        default:
          Log().error("      invalid type of field");
          // An identity column of a type outside the list is dropped altogether, not kept as a
          // plain column.
          result = WalkResult::kBadIdentity;
          return;
      }
      item.ident_flag = 1;
      // Seed and increment are taken only from bytes of the row itself.
      const uint32_t n = static_cast<uint32_t>(item.name.size());
      const uint32_t size = item.length();
      // Both places move with the length of the name. For a name of 2 characters the seed starts
      // at 128 and the increment at 56, so a 4-byte type needs a row of at least 132 bytes.
      const uint32_t seed_at = 126 + n, inc_at = 54 + n;
      if (size >= 1 && size <= 20 && seed_at + size <= L && inc_at + size <= L) {
        std::memcpy(item.ident_seed, row + seed_at, size);
        std::memcpy(item.ident_increment, row + inc_at, size);
        // The flag tells AllocSystemTables that both values were copied. Without it the column is
        // still an identity column, but gets seed and increment 1 there.
        item.ident_from_row = 1;
      }
    }
    fields_list.push_back(std::move(item));
  });
}

WalkResult MDFParser_65::AppendIndexList(const uint8_t* page, uint32_t) {
  return WalkCatalog(*this, page, kIndexes65, index_list,
                     [&](const uint8_t* row, uint32_t L, uint32_t, WalkResult& result) {
    IndexInfo_65 item;
    std::memcpy(item.row, row, 60);
    D("    table ID", static_cast<long>(item.table_id()));
    D("    status", static_cast<long>(item.status()));
    D("    segment", static_cast<long>(item.segment()));
    // Rows with no variable columns or more than 4 are passed over without an error and without
    // marking the page.
    if (item.u8<0>() == 0 || item.u8<0>() > 4) return;
    D("    key count", static_cast<long>(item.keycnt()));
    const uint32_t keys = item.keycnt();
    if (keys == 0) {
      result = WalkResult::kRecordSkipped;
      return;
    }
    // Keys are 16 bytes each behind the 60-byte fixed part, so 2 keys need a row of 92 bytes. The
    // test comes before the allocation, which keeps a damaged key count from asking for more than
    // a row can hold.
    if (60 + 16 * keys > L) {
      Log().error("    keys outside of the record");
      result = WalkResult::kRecordSkipped;
      return;
    }
    try {
      item.keys.resize(keys);
    } catch (const std::bad_alloc&) {
      Log().error("    cannot allocate memory for array of KeyInfo_65, size = ", static_cast<long>(keys * 16));
      result = WalkResult::kNoMemory;
      return;
    }
    for (uint32_t k = 0; k < keys; ++k) std::memcpy(item.keys[k].row, row + 60 + 16 * k, 16);
    bool named = false;
    if (L >= 4) {
      // An index row gives its name through other bytes than RowName uses: the start is at L - 2
      // and the end at L - 4. With 76 and 82 there, the name is the 6 bytes from 76 to 81.
      const int start = row[L - 2];
      const int n = static_cast<int>(row[L - 4]) - start;
      // The name must have at least one character, start behind the fixed part and end before the
      // offset bytes that describe it.
      if (n > 0 && static_cast<uint32_t>(start + n) <= L - 4 && start >= 60) {
        item.name.assign(reinterpret_cast<const char*>(row + start), static_cast<size_t>(n));
        named = true;
      }
    }
    if (!named) {
      Log().error("    name of index is absent");
      result = WalkResult::kRecordSkipped;
      return;
    }
    D("    index name", item.name.c_str());
    index_list.push_back(std::move(item));
  });
}

WalkResult MDFParser_65::AppendRefList(const uint8_t* page, uint32_t) {
  return WalkCatalog(*this, page, kReferences65, ref_list,
                     [&](const uint8_t* row, uint32_t, uint32_t, WalkResult& result) {
    RefInfo_65 item;
    // Only the part before the key columns is copied as a block; the column numbers that follow
    // are taken one by one below.
    std::memcpy(item.row, row, 22);
    const uint32_t keys = item.keycnt();
    D("    keycnt", static_cast<long>(keys));
    // The row has room for 16 columns on each side. A higher count would make the referencing
    // columns run into the referenced ones at offset 38, and those run past the 54 bytes checked
    // for the row.
    if (keys > 16) {
      Log().error("    invalid keycnt");
      result = WalkResult::kRecordSkipped;
      return;
    }
    try {
      item.forkeys.resize(keys);
      item.refkeys.resize(keys);
    } catch (const std::bad_alloc&) {
      Log().error("    cannot allocate memory for \"forkeys\". Size =", static_cast<long>(keys * 2));
      result = WalkResult::kNoMemory;
      return;
    }
    for (uint32_t k = 0; k < keys; ++k) {
      // Entry k of both arrays belongs together: the referencing column and the column it refers
      // to.
      item.forkeys[k] = row[22 + k];
      item.refkeys[k] = row[38 + k];
    }
    if (item.u8<0>() != 0) {
      Log().error("    tmp1 =", static_cast<long>(item.u8<0>()));
      result = WalkResult::kRecordSkipped;
      return;
    }
    ref_list.push_back(std::move(item));
  });
}

WalkResult MDFParser_65::AppendTextList(const uint8_t* page, uint32_t page_index) {
  return WalkCatalog(*this, page, kComments65, text_list,
                     [&](const uint8_t* row, uint32_t L, uint32_t off, WalkResult& result) {
    TextInfo_65 item;
    std::memcpy(item.row, row, 16);
    D("    table id", static_cast<long>(item.id()));
    D("    number", static_cast<long>(item.number()));
    D("    texttype", static_cast<long>(item.texttype()));
    if (item.u8<0>() != 1 || item.u16<2>() > 1 || item.u16<12>() != 0) {
      Log().error("    invalid tmp1 or tmp2 or tmp3");
      Log().error("      tmp1 =", static_cast<long>(item.u8<0>()));
      Log().error("      tmp2 =", static_cast<long>(item.u16<2>()));
      Log().error("      tmp3 =", static_cast<long>(item.u16<12>()));
      result = WalkResult::kRecordSkipped;
      return;
    }
    // The text starts at byte 16 and its length is worked out from the last byte of the row. For a
    // row of 100 bytes ending in 16 it is 100 - 16 - 3 = 81, so the text ends at 97, in front of
    // the three closing bytes.
    const int n = static_cast<int>(L) - static_cast<int>(row[L - 1]) - 3;
    if (n < 1 || n > 256 || 16 + static_cast<uint32_t>(n) > L) {
      Log().error("    invalid text size");
      result = WalkResult::kRecordSkipped;
      return;
    }
    // The text itself is not copied. What is kept is the page's position in the file, the offset
    // within the page and the length, so the page has to be read again to get the text.
    item.page = static_cast<int32_t>(page_index);
    item.text_offset = static_cast<int32_t>(off + 16);
    item.text_length = static_cast<uint16_t>(n);
    text_list.push_back(item);
  });
}

WalkResult MDFParser_65::AppendTypeList(const uint8_t* page, uint32_t) {
  return WalkCatalog(*this, page, kTypes65, type_list,
                     [&](const uint8_t* row, uint32_t L, uint32_t, WalkResult& result) {
    TypeInfo_65 item;
    std::memcpy(item.row, row, 20);
    D("    type", static_cast<long>(item.type()));
    D("    usertype", static_cast<long>(item.usertype()));
    D("    status", static_cast<long>(item.status()));
    D("    domain", static_cast<long>(item.domain()));
    if (item.owner() != 1) {
      Log().error("    invalid uid in TypeInfo_65");
      Log().error("      uid =", static_cast<long>(item.owner()));
      result = WalkResult::kRecordSkipped;
      return;
    }
    if (RowName(row, L, 20, false, item.name) <= 0) {
      Log().error("    name of type is absent");
      result = WalkResult::kRecordSkipped;
      return;
    }
    D("    type name", item.name.c_str());
    // As for columns, precision and scale need 4 variable columns, but here the precision is named
    // by the byte 2 from the row end and not 3.
    if (item.u8<0>() == 4) {
      ByteAtNamed(row, L, 2, item.precision);
      ByteAtNamed(row, L, 4, item.scale);
    }
    type_list.push_back(std::move(item));
  });
}

WalkResult MDFParser_65::AppendConstrList(const uint8_t* page, uint32_t) {
  return WalkCatalog(*this, page, kConstraints65, constr_list,
                     [&](const uint8_t* row, uint32_t, uint32_t, WalkResult& result) {
    ConstrInfo_65 item;
    std::memcpy(item.row, row, 24);
    // These rows have a fixed length, so a count byte other than 0 means that the row is not of
    // the expected form.
    if (item.u8<0>() != 0) {
      Log().error("    invalid tmp1 in ConstrInfo_65");
      Log().error("      tmp1 =", static_cast<long>(item.u8<0>()));
      result = WalkResult::kRecordSkipped;
      return;
    }
    constr_list.push_back(item);
  });
}

// ---- Prepare, validation, keys -----------------------------------------------------------

int MDFParser_65::Prepare(ProgressCallback progress, int user_value, int stages) {
  // The work is done once per Init. A repeated call leaves the lists as they are and answers
  // PREPARE_DONE, even when the first call reported damage.
  if (prepared) return PREPARE_DONE;
  Log().debug("Running MDFParser_65::Prepare()");
  Log().debug("Running MDFParser_65::ExtractSystemTables()");
  // For stages 2 the lists already held are kept, and below neither validation nor key matching is
  // run on them. For any other value the scan starts from empty lists.
  if (stages != 2) Clear();
  int r = PREPARE_DONE;
  try {
    r = ScanPages(progress, user_value, stages > 0 ? stages : 1);
  } catch (const std::exception& e) {
    TLX_ASSERT_FAILED("Unexpected error in ExtractSystemTables()", "MDFParser65.cpp");
    Log().error(e.what());
    r = PREPARE_CATALOG_DAMAGED;
  }
  Log().debug("MDFParser_65::ExtractSystemTables returned", static_cast<long>(r));
  // These results leave before prepared is set, so the caller can call Prepare again and get a
  // full new scan.
  if (r == PREPARE_STOPPED || r == PREPARE_READ_FAILED || r == PREPARE_NO_MEMORY) return r;
  // Any damage of the scan (an unreadable page too: the pages before it are kept) marks
  // the catalog.
  int result = r != PREPARE_DONE ? PREPARE_CATALOG_DAMAGED : PREPARE_DONE;
  if (stages != 2) {
    // Validation has to come first: ParseIndexes looks only at columns and indexes whose valid
    // flag is set.
    ValidateSystemTables();
    const AssemblyResult k = ParseIndexes();
    Log().debug("MDFParser_65::ParseIndexes returned", LoggedCode(k));
    // Unmatched keys take the place of a damage code from the scan, so the caller sees only this
    // last result.
    if (k != AssemblyResult::kOk) result = PREPARE_INDEX_KEYS_DAMAGED;
  }
  prepared = true;
  return result;
}

void MDFParser_65::ValidateSystemTables() {
  try {
    // The last of several rows with one key wins.
    std::unordered_map<uint64_t, size_t> last;
    // Each id goes through uint32_t first, since a negative one would otherwise spread its sign
    // over the upper half. Table 5 and column 2 give 0x0000000500000002.
    auto key = [](int32_t a, int32_t b) { return (uint64_t(uint32_t(a)) << 32) | uint32_t(b); };
    for (size_t i = 0; i < fields_list.size(); ++i)
      last[key(fields_list[i].table_id(), fields_list[i].colid())] = i;
    std::unordered_map<int32_t, int32_t> columns_of;
    for (size_t i = 0; i < fields_list.size(); ++i) {
      FieldInfo_65& f = fields_list[i];
      // The map was filled in full by the loop before, so each row can be compared with the final
      // winner. If rows 3 and 9 have the same table and column, row 9 is valid and row 3 is not.
      f.valid = last[key(f.table_id(), f.colid())] == i ? 1 : 0;
      // Only winners are counted, so a repeated column row does not raise the table's column
      // count.
      if (f.valid) ++columns_of[f.table_id()];
    }
    // The same map now serves the indexes. Left-over column entries could stand under equal keys,
    // as both use the table id in the upper half.
    last.clear();
    for (size_t i = 0; i < index_list.size(); ++i) last[key(index_list[i].table_id(), index_list[i].indid())] = i;
    for (size_t i = 0; i < index_list.size(); ++i)
      index_list[i].valid = last[key(index_list[i].table_id(), index_list[i].indid())] == i ? 1 : 0;
    std::unordered_map<int32_t, size_t> last_object;
    for (size_t i = 0; i < sysobj_list.size(); ++i) last_object[sysobj_list[i].id()] = i;
    for (size_t i = 0; i < sysobj_list.size(); ++i) {
      SysobjInfo_65& o = sysobj_list[i];
      try {
        o.valid = last_object[o.id()] == i ? 1 : 0;
        if (o.valid && ObjectKind(o.type(), o.default_flag()) == OK_TABLE) {
          auto it = columns_of.find(o.id());
          o.field_count = it == columns_of.end() ? 0 : it->second;
          // A table without a valid column is dropped. Views, procedures and other kinds are not
          // tested for columns and stay valid.
          if (o.field_count == 0) o.valid = 0;
        }
      } catch (const std::exception& e) {
        // An object that cannot be checked is not taken.
        TLX_ASSERT_FAILED("Error while processing the object!", "MDFParser65.cpp");
        Log().error("Object number:", static_cast<long>(i));
        Log().error(e.what());
        o.valid = 0;
      }
    }
  } catch (const std::exception& e) {
    // Flags set before the failure stay as they are, and Prepare goes on to the index keys.
    TLX_ASSERT_FAILED("Unexpected error in ValidateSysobjsTable()", "MDFParser65.cpp");
    Log().error(e.what());
  }
}

AssemblyResult MDFParser_65::ParseIndexes() {
  if (index_list.empty() || fields_list.empty()) return AssemblyResult::kOk;
  Log().debug("Running MDFParser_65::ParseIndexes()");
  AssemblyResult result = AssemblyResult::kOk;
  // The key is the table id shifted by 8 bits with the column number in the low byte: table 1000,
  // column 3 gives 1000 * 256 + 3 = 256003. It saves a pass over all columns for each index key.
  std::unordered_map<uint64_t, std::vector<size_t>> by_column;
  for (size_t i = 0; i < fields_list.size(); ++i) {
    const FieldInfo_65& f = fields_list[i];
    if (f.valid) by_column[(uint64_t(uint32_t(f.table_id())) << 8) | f.colid()].push_back(i);
  }
  for (size_t x = 0; x < index_list.size(); ++x) {
    IndexInfo_65& ix = index_list[x];
    if (!ix.valid) continue;
    try {
      D("  table id", static_cast<long>(ix.table_id()));
      D("  index name", ix.name.c_str());
      for (const KeyInfo_65& k : ix.keys) {
        D("    key");
        D("      colid =", static_cast<long>(k.colid()));
        // Entries without a column, type or length, or with a failed zero check, are treated as
        // unused places in the row. They are not counted as missing matches.
        if (k.colid() == 0 || k.type() == 0 || k.length() == 0 || !k.checks_zero()) continue;
        int matches = 0;
        auto it = by_column.find((uint64_t(uint32_t(ix.table_id())) << 8) | k.colid());
        if (it != by_column.end()) {
          for (size_t i : it->second) {
            FieldInfo_65& f = fields_list[i];
            // The column number alone does not make a match: type and length stored with the key
            // must agree with the column too.
            if (f.type() != k.type() || f.length() != k.length()) continue;
            ++matches;
            D("      field name", f.name.c_str());
            // This status bit marks the index of a primary key. The mark is put on the column, and
            // AllocSystemTables carries it into the catalog.
            if (ix.status() & 0x800) f.primary_key = 1;
          }
        }
        // Zero matches are possible when the column is missing or differs in type or length. A bad
        // result stays in place while the remaining keys and indexes are still worked through, so
        // a later good key does not hide it.
        if (const AssemblyResult k = KeyMatchResult(matches); k != AssemblyResult::kOk) result = k;
      }
    } catch (const std::exception& e) {
      TLX_ASSERT_FAILED("Crash while parsing indexes!", "MDFParser65.cpp");
      Log().error("Index no:", static_cast<long>(x));
      Log().error(e.what());
      // Only the index at hand is given up; the loop continues with the next one.
      result = AssemblyResult::kKeysUnreadable;
    }
  }
  return result;
}

// ---- Catalog assembly --------------------------------------------------------------------

namespace {

// The 6.5 status byte says that a column or type allows NULL with bit 3; the catalog
// keeps NOT NULL in bit 0 as the later servers do. A bit column is never nullable.
uint8_t NotNull65(uint8_t status, int code) { return (code == 104 || (status & 0x08) == 0) ? 1 : 0; }

// Seed or increment 1 in the stored form of an identity column's type.
void One(uint8_t* out, int code, int length) {
  // The buffer must hold 20 bytes. Clearing them all makes every higher byte of the number zero,
  // so setting the lowest one below is enough for the value 1.
  std::memset(out, 0, 20);
  if (code == 106 || code == 108) {
    out[0] = 1;   // sign byte: positive
    out[1] = 1;
  } else if (length >= 1) {
    out[0] = 1;
  }
}

}  // namespace

AssemblyResult MDFParser_65::AllocSystemTables(SystemTables& t) {
  Log().debug("Running MDFParser_65::AllocSystemTables()");
  // The target is emptied first, so the call can be repeated. After a failed allocation it holds
  // only what was added up to then.
  t.Clear();
  try {
    std::unordered_map<int32_t, int32_t> constraint_table;
    // Constraint rows are entered first and overwrite each other, while the references use emplace
    // and fill only the gaps. A foreign key listed in both therefore gets its table from the
    // constraint row.
    for (const ConstrInfo_65& c : constr_list) constraint_table[c.constid()] = c.table_id();
    for (const RefInfo_65& r : ref_list) constraint_table.emplace(r.constid(), r.fkeyid());

    Log().debug("  appending tables");
    for (const SysobjInfo_65& o : sysobj_list) {
      if (!o.valid) continue;
      Sysobject s;
      s.id = o.id();
      s.kind = ObjectKind(o.type(), o.default_flag());
      auto it = constraint_table.find(s.id);
      // Parent 0 stands for an object that neither a constraint nor a reference row ties to a
      // table.
      s.parent_obj = it == constraint_table.end() ? 0 : it->second;
      s.name = o.name;
      s.fld_qnt = o.field_count;
      s.system_flag = 0;
      t.objects.push_back(std::move(s));
    }

    Log().debug("  appending fields");
    std::unordered_map<int32_t, size_t> first_seen;
    for (const FieldInfo_65& f : fields_list) {
      if (!f.valid) continue;
      Syscolumn c;
      c.id = f.table_id();
      c.isusertype = f.usertype() > 100 ? 1 : 0;
      const int code = Converted65Type(f.type(), f.usertype(), f.length());
      c.xtype = static_cast<uint8_t>(code);
      // User types are named by their number above 256, as in the later catalogs.
      c.xusertype = static_cast<int16_t>(c.isusertype ? 256 + f.usertype() : code);
      c.typestat = NotNull65(f.status(), code);
      c.bitpos = f.status() & 7;
      c.length = f.length();
      c.precision = f.precision;
      c.scale = f.scale;
      c.colid = f.colid();
      // The catalog has one field for the column number and one for its null bit; here both get
      // the column number.
      c.null_bit = f.colid();
      c.place = f.place();
      c.name = f.name;
      c.primary_key = f.primary_key;
      c.cdefault = f.cdefault();
      c.domain = f.domain();
      c.ident_flag = f.ident_flag;
      if (f.ident_flag) {
        if (f.ident_from_row) {
          std::memcpy(c.ident_seed, f.ident_seed, 20);
          std::memcpy(c.ident_increment, f.ident_increment, 20);
        } else {
          Log().info("    identity seed and increment are not inside the column's row, IDENTITY(1,1) written for",
                     f.name.c_str());
          One(c.ident_seed, code, f.length());
          One(c.ident_increment, code, f.length());
        }
      }
      // Each table gets the rank of its first column row: the first table 0, the next new one 1.
      // For a table already known emplace changes nothing.
      first_seen.emplace(c.id, first_seen.size());
      t.columns.push_back(std::move(c));
    }
    // Columns of one table may come from pages far apart. Sorting by the table's rank and then by
    // column number puts them side by side, which the first-and-count spans at the end of this
    // method depend on.
    std::stable_sort(t.columns.begin(), t.columns.end(), [&](const Syscolumn& a, const Syscolumn& b) {
      const size_t fa = first_seen[a.id], fb = first_seen[b.id];
      return fa != fb ? fa < fb : a.colid < b.colid;
    });

    Log().debug("  appending indexes");
    for (const IndexInfo_65& x : index_list) {
      if (!x.valid) continue;
      Sysindex s;
      s.id = x.table_id();
      s.status = x.status();
      s.indid = x.indid();
      s.keycnt = static_cast<int16_t>(x.keycnt());
      s.fill_factor = x.fill_factor();
      s.name = x.name;
      // All keys of the row are passed on in their stored order, including those that ParseIndexes
      // left out of its matching.
      for (const KeyInfo_65& k : x.keys) {
        IndexKey key;
        key.colid = k.colid();
        s.keys.push_back(key);
      }
      t.indexes.push_back(std::move(s));
    }

    Log().debug("  appending references");
    for (const RefInfo_65& r : ref_list) {
      Sysref s;
      s.constid = r.constid();
      s.fkeyid = r.fkeyid();
      s.rkeyid = r.rkeyid();
      s.keycnt = static_cast<int16_t>(r.keycnt());
      s.forkeys = r.forkeys;
      s.refkeys = r.refkeys;
      t.references.push_back(std::move(s));
    }

    Log().debug("  appending Syscomments");
    for (const TextInfo_65& x : text_list) {
      Syscomment s;
      s.id = x.id();
      s.number = x.number();
      // Page, offset and length together lead back to the text in the file, as AppendTextList
      // stored them.
      s.page = x.page;
      s.offset = x.text_offset;
      s.length = x.text_length;
      s.colid = x.number();
      t.comments.push_back(s);
    }

    Log().debug("  appending types");
    for (const TypeInfo_65& x : type_list) {
      Systype s;
      const int code = Converted65Type(x.type(), x.usertype(), x.length());
      s.user_type_flag = x.usertype() > 100 ? 1 : 0;
      s.xtype = static_cast<uint8_t>(code);
      // This must give the same number as the column loop gives for the same type, or a column
      // would no longer find its user type.
      s.xusertype = static_cast<int16_t>(s.user_type_flag ? 256 + x.usertype() : code);
      s.not_null = NotNull65(x.status(), code);
      s.length = x.length();
      s.precision = x.precision;
      s.scale = x.scale;
      s.tdefault = x.tdefault();
      s.domain = x.domain();
      s.owner = x.owner();
      s.name = x.name;
      t.types.push_back(std::move(s));
    }

    Log().debug("  appending constraints");
    for (const ConstrInfo_65& c : constr_list) {
      Sysconstr s;
      s.constid = c.constid();
      s.id = c.table_id();
      s.colid = c.colid();
      s.status = c.status();
      t.constraints.push_back(s);
    }

    // Every table gets an entry with the index of its first column and their count. This can only
    // describe all its columns because the sort above left them next to each other.
    for (const Sysobject& o : t.objects) {
      if (o.kind != OK_TABLE) continue;
      TableColumns tc;
      tc.id = o.id;
      tc.first = -1;
      for (size_t i = 0; i < t.columns.size(); ++i) {
        if (t.columns[i].id != o.id) continue;
        if (tc.first < 0) tc.first = static_cast<int32_t>(i);
        ++tc.count;
      }
      // A table for which no column was found gets an empty span at 0, not the start value -1,
      // which would be no usable index.
      if (tc.first < 0) tc.first = 0;
      t.table_columns.push_back(tc);
    }
  } catch (const std::bad_alloc&) {
    Log().error("    cannot allocate memory for the catalog");
    return AssemblyResult::kNoMemory;
  }
  return AssemblyResult::kOk;
}

// ---- Types -------------------------------------------------------------------------------

namespace {

// The built-in types of 6.5 are those of 7.0 without the Unicode and GUID types; the
// code 7.0 gives nvarchar (231) names sysname here.
const char* BuiltinName65(int type) {
  switch (type) {
    case 36:
    case 99:
    case 239: return nullptr;
    case 231: return "sysname";
    default: return BuiltinTypeName(type, SV_70);
  }
}

}  // namespace

// An empty name means unknown. AppendTypeList keeps no type without a name, so a user type that
// was read always counts as known.
bool MDFParser_65::IsKnownType(int type_id) { return !TypeName(type_id).empty(); }

std::string MDFParser_65::TypeName(int type_id) {
  // Numbers above 256 are user types in the form 256 + usertype, so 357 looks for usertype 101.
  // The first match in the list wins, and smaller numbers go to the built-in names.
  if (type_id > 256) {
    for (const TypeInfo_65& t : type_list)
      if (t.usertype() > 100 && 256 + t.usertype() == type_id) return t.name;
    return std::string();
  }
  const char* b = BuiltinName65(type_id);
  return b ? std::string(b) : std::string();
}

// ---- Rows --------------------------------------------------------------------------------

int MDFParser_65::AllocTableLines(uint32_t line, const uint8_t* page, std::vector<RecInfo>& rows) {
  D("    running MDFParser_65::AllocTableLines()");
  rows.clear();
  // The kept row and mode of the page listed before must not influence this one.
  locator.Reset();
  // A line outside the page list or a missing page gives an empty list with the normal result, not
  // an error.
  if (line >= lines.size() || page == nullptr) return ROWS_LISTED;
  const LinesData& entry = lines[line];
  const int slots = Page65Slots(page);
  if (slots == 0) return ROWS_LISTED;
  int result = ROWS_LISTED;
  try {
    rows.reserve(static_cast<size_t>(slots) + 4);
  } catch (const std::bad_alloc&) {
    Log().error("      cannot allocate memory for array of RecInfo. Size =", static_cast<long>(slots));
    return ROWS_NO_MEMORY;
  }
  D("      checking all records");
  const uint32_t min_len = Page65MinLen(page);
  bool have_previous = false;
  int32_t end_of_rows = static_cast<int32_t>(kHeader65);
  for (int s = 0; s < slots; ++s) {
    int32_t len = 0;
    uint32_t off = LocateRecord(page, s, len);
    if (off == kNoRecord || len < 0 || len > static_cast<int32_t>(kPage65)) {
      // As long as no row was kept, there is nothing to continue from: the page is marked as
      // damaged and mode 1 is set. Once a row is found, LocateRecord then places the following
      // ones behind it and no longer by their slot words.
      if (!have_previous) {
        result = ROWS_DAMAGED;
        locator.mode = 1;
        continue;
      }
      // With a row already kept, a bad slot is replaced by the place right behind that row, and
      // the length is read afresh from there.
      off = static_cast<uint32_t>(locator.kept_offset + locator.kept_length);
      if (!RowLength65(page, off, len)) continue;
      ++s;
    }
    RecInfo ri;
    ri.page = static_cast<uint32_t>(entry.page);
    ri.offset = static_cast<int32_t>(off);
    ri.length = static_cast<int16_t>(len);
    ri.Del_flag = 0;
    ri.line = line;
    rows.push_back(ri);
    have_previous = true;
    // This place and length serve both the fallback above and LocateRecord in mode 1, so they must
    // be updated for every row taken.
    locator.kept_offset = static_cast<int32_t>(off);
    locator.kept_length = len;
    // Slots need not follow the order of the rows in the page, so the furthest end is kept and not
    // that of the last slot.
    end_of_rows = std::max(end_of_rows, static_cast<int32_t>(off) + len);
  }
  // Two slots naming the same offset and length are one row. The first stays live and later ones
  // get Del_flag 1 but remain in the list.
  for (size_t a = 0; a < rows.size(); ++a)
    for (size_t b = a + 1; b < rows.size(); ++b)
      if (rows[b].Del_flag == 0 && rows[a].Del_flag == 0 && rows[a].offset == rows[b].offset &&
          rows[a].length == rows[b].length)
        rows[b].Del_flag = 1;

  // Rows behind the last listed one that no slot lists any more: deleted rows. Only a
  // row with variable columns ends in a table that can be checked (count byte, offsets
  // naming it), so only such rows are taken.
  const int32_t limit = static_cast<int32_t>(kPage65 - 2u * static_cast<uint32_t>(slots));
  int32_t pos = end_of_rows;
  while (pos > 0 && pos < limit) {
    int32_t len = 0;
    // A fixed-length row states exactly min_len, so asking for more leaves only rows with variable
    // columns. The row must also end before the slot array.
    bool ok = RowLength65(page, static_cast<uint32_t>(pos), len) && len > static_cast<int32_t>(min_len) && pos + len <= limit;
    if (ok) {
      const uint8_t* row = page + pos;
      const uint32_t L = static_cast<uint32_t>(len);
      const uint32_t c = row[0];
      // The byte at L - c - 2 has to hold the column count plus one, and the row must be long
      // enough for the table at its end. For L = 300 and c = 2, byte 296 must be 3.
      ok = c >= 1 && c + 2 < L && row[L - c - 2] == c + 1;
      if (ok) {
        const uint32_t named = row[L - c - 1];
        // An offset byte holds only the low 8 bits of a position, so the upper part is added from
        // the position itself. With L = 300 and c = 2 the table starts at 296, and the byte must
        // be 40, as 40 + 256 = 296.
        ok = (named + 256 * ((L - c - 2) >> 8)) == L - c - 2;
      }
      if (ok) {
        uint32_t start = 0, size = 0;
        bool bad = false;
        // As a last test each variable column must lie properly in the row; one bad column rejects
        // the whole candidate.
        for (uint32_t k = 1; ok && k <= c; ++k) {
          VariableColumn65(row, L, static_cast<uint16_t>(min_len), static_cast<int>(k), start, size, bad);
          if (bad) ok = false;
        }
      }
    }
    if (!ok) {
      // The search moves by a single byte, since behind damaged or overwritten data a row can
      // start anywhere.
      ++pos;
      continue;
    }
    RecInfo ri;
    ri.page = static_cast<uint32_t>(entry.page);
    ri.offset = pos;
    ri.length = static_cast<int16_t>(len);
    ri.Del_flag = 1;
    ri.line = line;
    try {
      rows.push_back(ri);
    } catch (const std::bad_alloc&) {
      // Too little memory here only ends the search for deleted rows; those already listed are
      // returned.
      break;
    }
    // A found row is skipped as a whole, so nothing inside it can be taken for another row.
    pos += len;
  }
  return result;
}

int MDFParser_65::GetFDataPtr(const Syscolumn& column, const uint8_t* page, const uint8_t* row,
                              uint32_t row_length, const uint8_t*& value, uint32_t& value_length) {
  // A null pointer together with FL_OK means NULL, so the outputs are reset first and again on
  // each failure of a large value.
  value = nullptr;
  value_length = 0;
  if (page == nullptr || row == nullptr || row < page) return FL_SHORT_ROW;
  // A row that does not end inside its 2 KiB page is damaged, whatever buffer holds it.
  const size_t offset = static_cast<size_t>(row - page);
  // The offset is tested first, so the subtraction that follows cannot wrap.
  if (offset >= kPage65 || row_length > kPage65 - offset) return FL_SHORT_ROW;
  const int r = LocateField65(column, Page65MinLen(page), row, row_length, value, value_length, bit_byte_);
  // For all but large object types the located bytes are the value itself. For those, they hold
  // the number of the first text page and the work goes on.
  if (r != FL_OK || value == nullptr || !IsLargeObjectType(column.xtype)) return r;
  if (value_length == 0) return FL_OK;
  if (value_length < 4) {
    value = nullptr;
    value_length = 0;
    return FL_LARGE_OBJECT;
  }
  // The page number is stored low byte first and put together byte by byte, as the value may start
  // at any address. Bytes 16, 1, 0, 0 give 272.
  const uint32_t first = static_cast<uint32_t>(value[0]) | (static_cast<uint32_t>(value[1]) << 8) |
                         (static_cast<uint32_t>(value[2]) << 16) | (static_cast<uint32_t>(value[3]) << 24);
  if (first == 0) {
    // Page 0 means an empty value. The pointer is set to the row only so that it is not null,
    // which would read as NULL; with length 0 nothing may be read through it.
    value = row;
    value_length = 0;
    return FL_OK;
  }
  const int lr = ReadLargeValue(first, large_);
  if (lr != FL_OK) {
    value = nullptr;
    value_length = 0;
    return lr;
  }
  // The value lies in a buffer of the reader and not in the page. It is valid until the next large
  // value is read or Clear is called, so a caller that needs it longer must copy it.
  value = large_.empty() ? row : large_.data();
  value_length = static_cast<uint32_t>(large_.size());
  return FL_OK;
}

bool MDFParser_65::FindStoredPage(uint32_t stored, uint32_t& index) {
  // Only entries added to remap since the last search are indexed, so many lookups after one scan
  // cost one pass. If two pages store the same number, emplace keeps the one entered first.
  if (stored_indexed_ != remap.size()) {
    for (size_t i = stored_indexed_; i < remap.size(); ++i) stored_index_.emplace(remap[i].second, remap[i].first);
    stored_indexed_ = remap.size();
  }
  auto it = stored_index_.find(stored);
  if (it == stored_index_.end()) return false;
  index = it->second;
  return true;
}

int MDFParser_65::ReadLargeValue(uint32_t page_number, std::vector<uint8_t>& out) {
  out.clear();
  uint8_t page[kPage65];
  int32_t object = 0;
  // A value longer than one page goes on through the next-page field while the pages
  // are full; no chain is followed further than the file has pages.
  const uint64_t max_pages = file_size > 0 ? static_cast<uint64_t>(file_size) / kPage65 + 1 : 1;
  uint32_t wanted = page_number;
  for (uint64_t step = 0; step < max_pages; ++step) {
    uint32_t index = wanted;
    // The page is first looked for at the position equal to its number, and the stored number
    // proves the hit. Only when that fails is the place taken from remap, and the page found there
    // is checked in the same way.
    if (!ReadPage(index, page) || Page65Number(page) != wanted) {
      if (!FindStoredPage(wanted, index) || !ReadPage(index, page) || Page65Number(page) != wanted) {
        Log().error("    text page was not found", static_cast<long>(wanted));
        return FL_LARGE_OBJECT;
      }
    }
    // The first page decides which object the value belongs to. A chain that leads into a page of
    // another object is refused, so foreign data is not joined on.
    if (step == 0) object = Page65Object(page);
    else if (Page65Object(page) != object) return FL_LARGE_OBJECT;
    const uint32_t end = Page65DataEnd(page);
    // The end of data is an offset from the page start. It must lie between the header and the
    // page end, or the copy below would run backwards or past the local buffer.
    if (end < kHeader65 || end > kPage65) {
      Log().error("    invalid end of data on text page", static_cast<long>(end));
      return FL_LARGE_OBJECT;
    }
    try {
      out.insert(out.end(), page + kHeader65, page + end);
    } catch (const std::bad_alloc&) {
      return FL_LARGE_OBJECT;
    }
    const uint32_t next = Page65Next(page);
    // Only a page filled up to its last byte can go on. If the first page ends at 2048 and names a
    // next one that ends at 500, the value is complete after the second, whatever its next field
    // says.
    if (end < kPage65 || next == 0) return FL_OK;
    wanted = next;
  }
  return FL_LARGE_OBJECT;   // a chain that loops
}
