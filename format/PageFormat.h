// Pages and records of SQL Server 7.0 and later data files: the page header, the slot
// array, the record layout, the record locator and the common walk over the records of
// a catalog page. Every read here is checked against the 8 KiB page; nothing read from a
// page is trusted as an offset, length or count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

constexpr uint32_t kPageSize = 8192;        // 7.0 and later
constexpr uint32_t kPageSize65 = 2048;      // 6.5
constexpr uint32_t kPageHeaderSize = 96;
constexpr uint32_t kSectorSize = 512;

// First two header bytes read as one little-endian word (header version 1 + page type).
constexpr uint16_t kPageData = 0x0101;
constexpr uint16_t kPageIndex = 0x0201;
constexpr uint16_t kPageText = 0x0301;
constexpr uint16_t kPageTextTree = 0x0401;
constexpr uint16_t kPageIam = 0x0A01;
constexpr uint16_t kPageBoot = 0x0D01;
constexpr uint16_t kPageFileHeader = 0x0F01;

// Record status word bits.
constexpr uint16_t kRecNullBitmap = 0x10;   // column-count word and null bitmap present
constexpr uint16_t kRecVarColumns = 0x20;   // variable-length columns present
constexpr uint16_t kRecKindMask = 0x0E;     // 0 primary, 6 ghost data record, ...
constexpr uint16_t kRecPrimaryVar = 0x30;
constexpr uint16_t kRecPrimaryFixed = 0x10;
constexpr uint16_t kRecGhostVar = 0x3C;
constexpr uint16_t kRecGhostFixed = 0x1C;
constexpr uint16_t kVarOffsetOutside = 0x8000;  // value lies outside the record
constexpr uint16_t kVarOffsetMask = 0x7FFF;

// ---- Little-endian reads -------------------------------------------------------------
// 0 is a legal value of every field, so no read answers 0 past its block. A field at a
// constant place of a structure of known size (the page header, the first words of a
// record whose fixed part is checked, a catalog row's fixed part) is read with its place
// as a template argument: a place past the structure does not compile. A field whose
// place comes from the file is read through a checked form that says whether it lies
// inside its block, and the caller treats a miss as damage.

namespace le {
// Loads with no check, for the forms below once they have checked the place.
inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
// Whether `width` bytes from `off` lie inside a block of `size` bytes.
constexpr bool Fits(size_t size, size_t off, size_t width) { return off <= size && size - off >= width; }
}  // namespace le

// A field at a constant place of a structure of `Size` bytes.
template <size_t Size, size_t Off>
inline uint16_t FixedU16(const uint8_t* base) {
  static_assert(le::Fits(Size, Off, 2), "field lies past its structure");
  return le::LoadU16(base + Off);
}
template <size_t Size, size_t Off>
inline uint32_t FixedU32(const uint8_t* base) {
  static_assert(le::Fits(Size, Off, 4), "field lies past its structure");
  return le::LoadU32(base + Off);
}
template <size_t Size, size_t Off>
inline int16_t FixedI16(const uint8_t* base) { return static_cast<int16_t>(FixedU16<Size, Off>(base)); }
template <size_t Size, size_t Off>
inline int32_t FixedI32(const uint8_t* base) { return static_cast<int32_t>(FixedU32<Size, Off>(base)); }
template <size_t Size, size_t Off>
inline uint8_t FixedU8(const uint8_t* base) {
  static_assert(le::Fits(Size, Off, 1), "field lies past its structure");
  return base[Off];
}
// A field of the 96-byte page header.
template <size_t Off>
inline uint16_t HeaderU16(const uint8_t* page) { return FixedU16<kPageHeaderSize, Off>(page); }
template <size_t Off>
inline uint32_t HeaderU32(const uint8_t* page) { return FixedU32<kPageHeaderSize, Off>(page); }

// A field whose place comes from the file: empty when it does not lie inside the block.
[[nodiscard]] inline std::optional<uint16_t> ReadLeU16(const uint8_t* base, size_t size, size_t off) {
  if (!le::Fits(size, off, 2)) return std::nullopt;
  return le::LoadU16(base + off);
}
[[nodiscard]] inline std::optional<uint32_t> ReadLeU32(const uint8_t* base, size_t size, size_t off) {
  if (!le::Fits(size, off, 4)) return std::nullopt;
  return le::LoadU32(base + off);
}
// Within one 8 KiB page.
[[nodiscard]] inline std::optional<uint16_t> ReadPageU16(const uint8_t* page, size_t off) {
  return ReadLeU16(page, kPageSize, off);
}
[[nodiscard]] inline std::optional<uint32_t> ReadPageU32(const uint8_t* page, size_t off) {
  return ReadLeU32(page, kPageSize, off);
}

// Several fields of one block at places that come from the file. A read past the block
// marks the reader failed and its value must not be used: the caller asks ok() once,
// before it takes any of the values, and treats a failure as damage.
class FieldReader {
 public:
  FieldReader(const uint8_t* base, size_t size) : base_(base), size_(size) {}
  uint8_t U8(size_t off) { return Take(off, 1) ? base_[off] : 0; }
  uint16_t U16(size_t off) { return Take(off, 2) ? le::LoadU16(base_ + off) : 0; }
  uint32_t U32(size_t off) { return Take(off, 4) ? le::LoadU32(base_ + off) : 0; }
  uint64_t U64(size_t off) {
    return Take(off, 8) ? le::LoadU32(base_ + off) | (static_cast<uint64_t>(le::LoadU32(base_ + off + 4)) << 32) : 0;
  }
  int16_t I16(size_t off) { return static_cast<int16_t>(U16(off)); }
  int32_t I32(size_t off) { return static_cast<int32_t>(U32(off)); }
  [[nodiscard]] bool ok() const { return ok_; }
  // The place of the first read that failed (meaningful when !ok()).
  size_t failed_at() const { return failed_at_; }

 private:
  bool Take(size_t off, size_t width) {
    if (base_ != nullptr && le::Fits(size_, off, width)) return true;
    if (ok_) failed_at_ = off;
    ok_ = false;
    return false;
  }
  const uint8_t* base_;
  size_t size_;
  bool ok_ = true;
  size_t failed_at_ = 0;
};

// The fields of the 96-byte page header that the readers test.
class PageHeader {
 public:
  explicit PageHeader(const uint8_t* page) : p_(page) {}
  uint8_t header_version() const { return p_[0]; }
  uint8_t type() const { return p_[1]; }
  uint8_t type_flags() const { return p_[2]; }
  uint8_t level() const { return p_[3]; }
  uint16_t w0() const { return HeaderU16<0>(p_); }               // version + type
  uint16_t flag_bits() const { return HeaderU16<4>(p_); }
  uint8_t flag_byte() const { return p_[4]; }                  // low byte of the flag bits
  uint16_t index_id() const { return HeaderU16<6>(p_); }
  uint32_t prev_page() const { return HeaderU32<8>(p_); }
  uint16_t prev_file() const { return HeaderU16<12>(p_); }
  uint16_t min_len() const { return HeaderU16<14>(p_); }         // minimum record length
  uint32_t next_page() const { return HeaderU32<16>(p_); }
  uint16_t next_file() const { return HeaderU16<20>(p_); }
  uint16_t slot_count() const { return HeaderU16<22>(p_); }
  int32_t object_id() const { return static_cast<int32_t>(HeaderU32<24>(p_)); }
  uint16_t free_count() const { return HeaderU16<28>(p_); }
  uint16_t free_data() const { return HeaderU16<30>(p_); }       // first byte after the records
  uint32_t page_id() const { return HeaderU32<32>(p_); }
  uint16_t file_id() const { return HeaderU16<36>(p_); }
  uint32_t torn_bits() const { return HeaderU32<60>(p_); }
  const uint8_t* data() const { return p_; }

 private:
  const uint8_t* p_;
};

// Slot array: entry s is the word at 8192 - 2 - 2s; 0 means an empty slot. A slot whose
// entry would lie inside the header is no slot of the array: it reads as empty.
inline uint16_t SlotEntry(const uint8_t* page, uint32_t slot) {
  if (slot >= (kPageSize - kPageHeaderSize) / 2) return 0;
  return le::LoadU16(page + kPageSize - 2 - 2 * slot);
}

// The status word and the fixed-part length of the record at a page offset; empty when
// the word does not lie inside the page.
[[nodiscard]] inline std::optional<uint16_t> RecStatus(const uint8_t* page, uint32_t off) {
  return ReadPageU16(page, off);
}
[[nodiscard]] inline std::optional<uint16_t> RecFixSize(const uint8_t* page, uint32_t off) {
  return ReadPageU16(page, static_cast<size_t>(off) + 2);
}

// Puts back the low two bits of the last byte of sectors 1..15 that SQL Server 2000
// saved in the header when it wrote the page with torn-page detection.
void RepairTornBits(uint8_t* page);
// The same for a page of a 2005 or later file: only pages written with torn-page
// detection (flag 0x0100; databases that came from 2000 keep it) hold the saved sector
// bits at offset 60; pages with a checksum (0x0200) hold the checksum there and are
// left as read.
void RepairTornPage2005(uint8_t* page);

// The page's own check, on the page as read (before its torn bits are put back).
enum PageCheck : int {
  PAGE_CHECK_SOUND = 0,      // passes, or carries no check
  PAGE_CHECKSUM_FAILED = 1,  // flag 0x0200 and the checksum at offset 60 differs
  PAGE_TORN = 2,             // torn-page detection and a sector written at another time
};
// The checksum of a page written with page-verify CHECKSUM (docs/FORMAT.md 2.4).
uint32_t PageChecksum(const uint8_t* page);
// Checks the page: its checksum when it carries one (flag 0x0200); its torn bits when it
// carries none, has flag 0x0100, torn_bits_in_use is set and the saved pattern (low two
// bits at offset 60) is not 0: every sector 1..15 must end in that pattern.
int CheckPage(const uint8_t* page, bool torn_bits_in_use);
// "checksum" or "torn-page" check that failed; "" for a sound page.
const char* PageCheckName(int check);

// Kept between calls of LocateRecord by each reader object.
struct LocatorState {
  int mode = 0;            // 0 fresh page, 1 offset replaced, 2 contiguous, 3 gap, 4 zero slot
  int32_t kept_offset = 0; // offset of the last record returned
  int32_t kept_length = 0; // its length
  void Reset() { mode = 0; kept_offset = 0; kept_length = 0; }
};

// Length passed in to take the record right after the page header, ignoring the slot.
constexpr int16_t kLocateFirstRecord = 30000;

// What the servers' record locators do differently.
struct LocatorRules {
  // A slot equal to the slot count fails (otherwise only a larger one).
  bool slot_at_count_fails;
  // An empty or unusable slot entry is replaced by the end of the previous record.
  bool follows_previous_record;
  // With the above: an entry that lies in the record area is taken as it is, not
  // replaced by the end of the previous record.
  bool keeps_slot_in_record_area;
  // A fixed part above 4095 bytes fails, except on text pages.
  bool limits_fixed_part;
  // With the above: text-tree pages are spared as well.
  bool spares_text_tree;
  // A last variable-column end of 0 measures the record to its offset array.
  bool zero_end_is_fixed_end;
};
// 7.0/2000: follows the previous record, measures a zero end to the offset array.
constexpr LocatorRules kLocator70{false, true, false, false, false, true};
// 2005: the slot entry (or offset 96) and nothing else.
constexpr LocatorRules kLocator2005{true, false, false, true, true, false};
// 2008 and later: the 7.0/2000 locator, but a slot entry inside the record area is kept.
constexpr LocatorRules kLocator2008{true, true, true, true, false, false};

// What the locator answers for a slot whose record it cannot take.
constexpr int16_t kNoRecordFound = -1;
// Finds record `slot` of the page and measures it by the version's rules. Returns its
// offset (> 0) with its length in `length`, or kNoRecordFound. `length` of 30000 on entry: take the
// record at offset 96.
int16_t LocateRecordBy(const LocatorRules& rules, LocatorState& state, const uint8_t* page, uint16_t slot,
                       int16_t& length);
// The 7.0/2000 locator.
inline int16_t LocateRecord(LocatorState& state, const uint8_t* page, uint16_t slot, int16_t& length) {
  return LocateRecordBy(kLocator70, state, page, slot, length);
}

// Measures the record at a page offset the way LocateRecord does (steps after the
// offset is settled); 0 when it cannot be measured.
int32_t MeasureRecord(const uint8_t* page, uint32_t off, bool zero_end_is_fixed_end = true);

// UTF-16LE bytes of a name column converted to the ANSI code page ("X" for characters
// without an equivalent). Returns the conversion error (0 = none).
int NameFromUtf16(const uint8_t* bytes, size_t byte_count, std::string& out);

// ---- Catalog record walk -------------------------------------------------------------
// Page-level frame shared by the per-table extractors of the catalog scans.

// What the caller's record handler wants done after looking at one record.
enum WalkAction { WALK_STORE = 0, WALK_SKIP = 1, WALK_END_PAGE = 2 };

// What the walk over a catalog page met. The walk keeps the last of these that is not
// kOk; the number is the code the extractor's log line shows.
enum class WalkResult : int {
  kOk = 0,
  kNotThisTable = -1,      // the page's minimum record length or slot count is not the table's
  kNoMemory = -2,          // the table's list could not grow
  kOutOfRange = -3,        // a record or field runs past its record or page: the rest of the page is left
  kRecordSkipped = -4,     // a record that is no row of the table, or contradicts itself
  kBadIdentity = -5,       // a column's identity description that fits none of its type's layouts
  kBadRecordOffset = -6,   // a slot whose record could not be located
};
inline long LoggedCode(WalkResult r) { return static_cast<long>(r); }

// One located catalog record; positions are page offsets.
struct CatalogRecord {
  uint16_t slot = 0;
  int32_t off = 0;           // first byte of the record
  int32_t end = 0;           // first byte after it
  uint16_t rec_type = 0;
  uint16_t fix_size = 0;
};

// The fields of a located record at places counted from its first byte; a read past
// the record's end fails.
inline FieldReader RecordFields(const uint8_t* page, const CatalogRecord& r) {
  const int32_t end = r.end < static_cast<int32_t>(kPageSize) ? r.end : static_cast<int32_t>(kPageSize);
  if (page == nullptr || r.off < 0 || end <= r.off) return FieldReader(nullptr, 0);
  return FieldReader(page + r.off, static_cast<size_t>(end - r.off));
}
// A record some of whose fields lie past its end: logged, counted as damage in the
// walk's result, and skipped (the WalkAction to return).
int SkipUnreadRecord(const FieldReader& fields, WalkResult& result);

// Step 1-2 of the walk: the page belongs to a table whose minimum record length is
// `min_len` and whose slot count is within max_recs. Returns the slot count, empty when
// the page is not the table's (the "more than max_recs" line is logged here).
std::optional<uint16_t> CatalogPageSlots(const uint8_t* page, uint16_t min_len);

// Fields of a record whose fixed part is `min_len` long, measured up to its variable
// columns (the standard steps of the walk). Positions are page offsets.
struct CatalogVarLayout {
  uint16_t columns = 0;      // "quantity of flags"
  int32_t varlist_off = 0;
  uint16_t var_count = 0;    // "quantity of variable fields"
  int32_t var1_off = 0;      // first byte of the first variable column
  // End (page offset) of variable column i (0-based), masked with 0x7FFF;
  // kNoVarEnd when the entry lies beyond the record.
  static constexpr int32_t kNoVarEnd = -1;
  int32_t VarEnd(const uint8_t* page, const CatalogRecord& r, int i) const;
};

// Result of the standard steps on one record.
struct CatalogStep {
  WalkAction action = WALK_STORE;
  WalkResult result = WalkResult::kOk;   // what the walk records (out of range, skipped)
};

// Steps 8 to 12 of the walk: reads the column count (checked against column_limit,
// whose excess is logged with limit_text; limit_code is the result, kOk for none), the
// variable-column count (accepted range var_min..var_max; var_min < 0 for any) and the
// position of the first variable column. `offsets_needed` entries must fit the record.
CatalogStep CatalogVarSteps(const uint8_t* page, const CatalogRecord& r, uint16_t min_len,
                            int column_limit, const char* limit_text, WalkResult limit_code,
                            int var_min, int var_max, int offsets_needed,
                            CatalogVarLayout& layout);

// The frame: for every slot of the page, locates the record by the version's locator
// rules, checks that it holds at least min_len bytes and calls
// handler(const CatalogRecord&, WalkResult& result) which decides what happens with it.
// `items` is grown by the slot count first (failure logs "  Cannot realloc memory for
// array of <item_type>, size = " and gives kNoMemory). Returns kOk, or the last result
// that was not.
template <class Item, class Handler>
WalkResult CatalogWalk(const uint8_t* page, const LocatorRules& rules, LocatorState& loc, uint16_t min_len,
                const char* item_type, std::vector<Item>& items, Handler&& handler);
// The same with the 7.0/2000 locator.
template <class Item, class Handler>
WalkResult CatalogWalk(const uint8_t* page, LocatorState& loc, uint16_t min_len, const char* item_type,
                std::vector<Item>& items, Handler&& handler) {
  return CatalogWalk(page, kLocator70, loc, min_len, item_type, items, std::forward<Handler>(handler));
}

// Logged by the walk and the extractors; defined in PageFormat.cpp so the text stays
// in one place.
void WalkLog(const char* text);
void WalkLog(const char* text, long value);
void WalkLog(const char* text, const char* value);
void WalkLogError(const char* text, long value);
bool WalkLogOn();

// Room in a catalog table's list for the `slots` records of one page; false (logged)
// when the list cannot grow.
template <class Item>
bool GrowCatalogList(std::vector<Item>& items, size_t slots, const char* item_type) {
  try {
    // Grown geometrically: catalogs of damaged files can hold many copies of a page.
    const size_t need = items.size() + slots;
    if (items.capacity() < need) items.reserve(need > 2 * items.capacity() ? need : 2 * items.capacity());
  } catch (const std::bad_alloc&) {
    std::string msg = std::string("  Cannot realloc memory for array of ") + item_type + ", size = ";
    WalkLogError(msg.c_str(), static_cast<long>((items.size() + slots) * sizeof(Item)));
    return false;
  }
  return true;
}

template <class Item, class Handler>
WalkResult CatalogWalk(const uint8_t* page, const LocatorRules& rules, LocatorState& loc, uint16_t min_len,
                       const char* item_type, std::vector<Item>& items, Handler&& handler) {
  const std::optional<uint16_t> page_slots = CatalogPageSlots(page, min_len);
  if (!page_slots) return WalkResult::kNotThisTable;
  const int slots = *page_slots;
  const size_t old_count = items.size();
  if (!GrowCatalogList(items, static_cast<size_t>(slots), item_type)) return WalkResult::kNoMemory;
  WalkResult result = WalkResult::kOk;
  for (int s = 0; s < slots && items.size() < old_count + static_cast<size_t>(slots); ++s) {
    WalkLog("  record number", s);
    int16_t length = 0;
    const int16_t off = LocateRecordBy(rules, loc, page, static_cast<uint16_t>(s), length);
    if (off <= 0) {
      WalkLog("    invalid offset of record");
      result = WalkResult::kBadRecordOffset;
      continue;
    }
    CatalogRecord r;
    r.slot = static_cast<uint16_t>(s);
    r.off = off;
    r.end = off + length;
    if (r.end < off + min_len) {
      WalkLog("    record is out of range");
      result = WalkResult::kOutOfRange;
      break;
    }
    const auto rec_type = RecStatus(page, static_cast<uint32_t>(off));
    const auto fix_size = RecFixSize(page, static_cast<uint32_t>(off));
    if (!rec_type || !fix_size) {
      WalkLog("    record is out of range");
      result = WalkResult::kOutOfRange;
      break;
    }
    r.rec_type = *rec_type;
    r.fix_size = *fix_size;
    const int action = handler(static_cast<const CatalogRecord&>(r), result);
    if (action == WALK_END_PAGE) break;
  }
  return result;
}
