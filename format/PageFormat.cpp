/*
 * Checks and mends 8 KiB pages, finds and measures the records on them, and works out where the
 * variable columns of a catalog record lie. A page goes through CheckPage before its torn bits are
 * put back, because the repair overwrites the very bits the check compares. LocateRecordBy settles
 * an offset, has MeasureRecord size the record there, and carries the result to the next slot in
 * LocatorState. CatalogWalk builds on it, and record handlers can then use CatalogVarSteps and
 * VarEnd.
 */
#include "format/PageFormat.h"

#include <cstring>

#include "support/Logger.h"
#include "platform/Platform.h"

// Bits 2k and 2k+1 of the word at offset 60 belong to sector k: for sector 3, bits 6 and 7 go into
// the low bits of byte 2047. The lowest two bits are the pattern itself, and 0 there means nothing
// was saved. Sector 0 is not changed, so a second call writes the same bits.
void RepairTornBits(uint8_t* page) {
  const uint32_t t = HeaderU32<60>(page);
  if ((t & 3) == 0) return;
  for (uint32_t k = 1; k < kPageSize / kSectorSize; ++k) {
    uint8_t& last = page[kSectorSize * k + kSectorSize - 1];
    last = static_cast<uint8_t>((last & ~3u) | ((t >> (2 * k)) & 3u));
  }
}

uint32_t PageChecksum(const uint8_t* page) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < kPageSize / kSectorSize; ++i) {
    uint32_t x = 0;
    for (uint32_t w = 0; w < kSectorSize / 4; ++w) {
      const uint32_t off = i * kSectorSize + 4 * w;
      // The place runs over the page's own words only; the checksum's word counts as 0.
      if (off != 60) x ^= le::LoadU32(page + off);
    }
    // Sector 0 is rotated left by 15 and sector 14 by 1. Sector 15 is taken as it is, since a
    // right shift by 32 would be undefined.
    const uint32_t r = 15 - i;
    sum ^= r == 0 ? x : (x << r) | (x >> (32 - r));
  }
  return sum;
}

int CheckPage(const uint8_t* page, bool torn_bits_in_use) {
  const uint16_t flags = HeaderU16<4>(page);
  const uint32_t stored = HeaderU32<60>(page);
  // The checksum flag is tested first because such a page keeps its checksum, not sector bits, at
  // offset 60.
  if ((flags & 0x0200) != 0) return PageChecksum(page) == stored ? PAGE_CHECK_SOUND : PAGE_CHECKSUM_FAILED;
  if (!torn_bits_in_use || (flags & 0x0100) == 0 || (stored & 3) == 0) return PAGE_CHECK_SOUND;
  for (uint32_t k = 1; k < kPageSize / kSectorSize; ++k)
    if ((page[kSectorSize * k + kSectorSize - 1] & 3u) != (stored & 3u)) return PAGE_TORN;
  return PAGE_CHECK_SOUND;
}

const char* PageCheckName(int check) {
  switch (check) {
    case PAGE_CHECKSUM_FAILED: return "checksum";
    case PAGE_TORN: return "torn-page";
    default: return "";
  }
}

int32_t MeasureRecord(const uint8_t* page, uint32_t off, bool zero_end_is_fixed_end) {
  if (off < kPageHeaderSize || off + 4 > kPageSize) return 0;
  const auto status = RecStatus(page, off);
  const auto fix_size = RecFixSize(page, off);
  if (!status || !fix_size) return 0;
  const uint32_t fs = *fix_size;
  // The column-count word must lie inside the page as well.
  const auto columns = ReadPageU16(page, static_cast<size_t>(off) + fs);
  if (!columns) return 0;
  // With a fixed part of 20 bytes and 10 columns, v is 20 + 2 bitmap bytes + 2 count bytes = 24.
  // Without variable columns that is the whole length.
  const uint32_t v = fs + (*columns + 7u) / 8 + 2;  // record-relative start of the offset array
  uint32_t len = v;
  if (*status & kRecVarColumns) {
    const auto var_count = ReadPageU16(page, static_cast<size_t>(off) + v);
    if (!var_count) return 0;
    const uint32_t k = *var_count;
    if (k > 4095) return 0;
    // The end offsets follow the count word, so with v = 24 and 3 columns the last is at 30. A
    // count of 0 reads the count word itself, giving a length of 0.
    const auto last_end = ReadPageU16(page, static_cast<size_t>(off) + v + 2 * k);
    if (!last_end) return 0;
    len = *last_end & kVarOffsetMask;
    if (len > kPageSize) return 0;
    if (len == 0 && zero_end_is_fixed_end) len = v;
  }
  // A record that would run past the end of the page cannot be taken.
  if (off + len > kPageSize) return 0;
  return static_cast<int32_t>(len);
}

int16_t LocateRecordBy(const LocatorRules& rules, LocatorState& st, const uint8_t* page, uint16_t slot,
                       int16_t& length) {
  bool first = false;
  if (length == kLocateFirstRecord) {
    slot = 0;
    first = true;
  }
  const PageHeader h(page);
  const uint32_t slot_count = h.slot_count();
  const uint32_t free_data = h.free_data();
  const uint32_t min_len = h.min_len();
  // Mode 2 means the previous record lay exactly where its slot said, straight after the one
  // before; the slot count is not tested then.
  if (st.mode != 2 && (rules.slot_at_count_fails ? slot >= slot_count : slot > slot_count)) return kNoRecordFound;

  int64_t off = SlotEntry(page, slot);
  const bool zero = off == 0;
  if (first) off = kPageHeaderSize;

  if (rules.follows_previous_record) {
    // Say the kept record ends at 136 and mode is 1. An entry of 136 sets mode 2, and 200 is
    // accepted as a gap with mode 3. An entry of 120 is replaced by 136, unless the rules keep
    // entries inside the record area. In mode 0 entries are not compared with the previous record.
    if (st.kept_length != 0 && st.mode != 0 && !first) {
      const int64_t next = static_cast<int64_t>(st.kept_offset) + st.kept_length;
      if (next == off) {
        st.mode = 2;
      } else if (next < off && st.mode == 1) {
        st.mode = 3;
      } else if (rules.keeps_slot_in_record_area && off >= kPageHeaderSize && off < free_data) {
        // Records of 2005 and later pages are rarely in slot order: following the
        // previous record's end here would take a deleted row's bytes and lose the row
        // the slot lists.
        st.mode = 3;
      } else {
        off = next;  // taken where the previous record ended
      }
    }
    if (off < kPageHeaderSize || off >= free_data) {
      // With nothing kept, an empty entry means the first record at 96, while a bad nonzero entry
      // becomes 0 and is refused below.
      if (st.kept_offset == 0 && off == 0)
        off = kPageHeaderSize;
      else
        off = static_cast<int64_t>(st.kept_offset) + st.kept_length;
      st.mode = 1;
    }
  }
  if (off < kPageHeaderSize || off >= free_data || off + 4 > kPageSize) return kNoRecordFound;
  const auto fix_size = RecFixSize(page, static_cast<uint32_t>(off));
  if (!fix_size) return kNoRecordFound;
  if (rules.limits_fixed_part && *fix_size > 4095) {
    const uint16_t w0 = h.w0();
    if (w0 != kPageText && !(rules.spares_text_tree && w0 == kPageTextTree)) return kNoRecordFound;
  }

  const int32_t len = MeasureRecord(page, static_cast<uint32_t>(off), rules.zero_end_is_fixed_end);
  if (len <= 0) return kNoRecordFound;
  if (static_cast<uint32_t>(len) < min_len) return kNoRecordFound;
  // Kept values change only on success, so after a failed slot the next one still follows the last
  // good record.
  st.kept_offset = static_cast<int32_t>(off);
  st.kept_length = len;
  length = static_cast<int16_t>(len);
  if (zero) st.mode = 4;
  return static_cast<int16_t>(off);
}

int NameFromUtf16(const uint8_t* bytes, size_t byte_count, std::string& out) {
  // An odd last byte is dropped, and units past 512 are cut off.
  const size_t n = byte_count / 2;
  char16_t units[512];
  const size_t take = n < 512 ? n : 512;
  for (size_t i = 0; i < take; ++i)
    units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  out = plat::WideToCodePage(units, take, 0);
  // A name ends at its first zero character, as the server's own text does.
  const size_t z = out.find('\0');
  if (z != std::string::npos) out.resize(z);
  return 0;
}

// ---- Catalog record walk -------------------------------------------------------------

bool WalkLogOn() { return Logger::Get().IsWritten(LOG_DEBUG); }
void WalkLog(const char* text) {
  if (WalkLogOn()) Logger::Get().debug(text);
}
void WalkLog(const char* text, long value) {
  if (WalkLogOn()) Logger::Get().debug(text, value);
}
void WalkLog(const char* text, const char* value) {
  if (WalkLogOn()) Logger::Get().debug(text, value);
}
void WalkLogError(const char* text, long value) { Logger::Get().error(text, value); }

// The logged place counts from the start of the record, not of the page. Call it only once a read
// of fields has failed.
int SkipUnreadRecord(const FieldReader& fields, WalkResult& result) {
  WalkLog("    record too short for its fields, at", static_cast<long>(fields.failed_at()));
  result = WalkResult::kRecordSkipped;
  return WALK_SKIP;
}

std::optional<uint16_t> CatalogPageSlots(const uint8_t* page, uint16_t min_len) {
  const PageHeader h(page);
  if (h.min_len() != min_len || h.slot_count() == 0) return std::nullopt;
  // Each record needs at least min_len bytes and a 2-byte slot entry in the 8096 bytes after the
  // header: a min_len of 50 allows 155.
  const int max_recs = 8096 / (min_len + 2);
  if (h.slot_count() > max_recs) {
    WalkLog("  this block has more than max_recs records");
    return std::nullopt;
  }
  return h.slot_count();
}

// Only the place of the entry is checked against the record; the end it names may lie past r.end.
int32_t CatalogVarLayout::VarEnd(const uint8_t* page, const CatalogRecord& r, int i) const {
  const int64_t entry = static_cast<int64_t>(varlist_off) + 2 + 2 * static_cast<int64_t>(i);
  if (i < 0 || entry < 0 || entry + 2 > r.end) return kNoVarEnd;
  const auto end = ReadPageU16(page, static_cast<size_t>(entry));
  if (!end) return kNoVarEnd;
  return r.off + (*end & kVarOffsetMask);
}

// Each step reads at a place derived from the one before, so their order is fixed. A layout that
// runs past the record ends the page, while an unexpected count skips just this record. After an
// early return layout is only partly filled: use it when the action is WALK_STORE.
CatalogStep CatalogVarSteps(const uint8_t* page, const CatalogRecord& r, uint16_t min_len,
                            int column_limit, const char* limit_text, WalkResult limit_code,
                            int var_min, int var_max, int offsets_needed,
                            CatalogVarLayout& layout) {
  CatalogStep st;
  if (r.end < r.off + min_len + 2) {
    WalkLog("      out of range", "flags");
    st.action = WALK_END_PAGE;
    st.result = WalkResult::kOutOfRange;
    return st;
  }
  const auto columns = ReadPageU16(page, static_cast<size_t>(r.off) + min_len);
  if (!columns) {
    WalkLog("      out of range", "flags");
    st.action = WALK_END_PAGE;
    st.result = WalkResult::kOutOfRange;
    return st;
  }
  layout.columns = *columns;
  WalkLog("      quantity of flags =", layout.columns);
  if (layout.columns > column_limit) {
    WalkLog(limit_text);
    st.action = WALK_SKIP;
    st.result = limit_code;
    return st;
  }
  // A record at 96 with min_len 30 and 12 columns gives 96 + 30 + 2 + 2 = 130; 5 variable columns
  // then put var1_off at 142.
  layout.varlist_off = r.off + min_len + (layout.columns + 7) / 8 + 2;
  WalkLog("      varlist_off =", layout.varlist_off);
  if (r.end < layout.varlist_off + 2) {
    WalkLog("      out of range", "varlist_off");
    st.action = WALK_END_PAGE;
    st.result = WalkResult::kOutOfRange;
    return st;
  }
  const auto var_count = ReadPageU16(page, static_cast<size_t>(layout.varlist_off));
  if (!var_count) {
    WalkLog("      out of range", "varlist_off");
    st.action = WALK_END_PAGE;
    st.result = WalkResult::kOutOfRange;
    return st;
  }
  layout.var_count = *var_count;
  WalkLog("      quantity of variable fields =", layout.var_count);
  if (var_min >= 0 && (layout.var_count < var_min || layout.var_count > var_max)) {
    WalkLog("      quantity of variable fields =", layout.var_count);
    st.action = WALK_SKIP;
    st.result = WalkResult::kRecordSkipped;
    return st;
  }
  layout.var1_off = layout.varlist_off + 2 + 2 * layout.var_count;
  WalkLog("      var1_off =", layout.var1_off);
  if (r.end < layout.varlist_off + 2 + 2 * offsets_needed) {
    WalkLog("        var1_off is out of range");
    st.action = WALK_END_PAGE;
    st.result = WalkResult::kOutOfRange;
    return st;
  }
  return st;
}

// When both flags are set the checksum wins, as in CheckPage; treating it as sector bits would
// alter good data bytes.
void RepairTornPage2005(uint8_t* page) {
  const uint16_t fl = HeaderU16<4>(page);
  if ((fl & 0x0100) != 0 && (fl & 0x0200) == 0) RepairTornBits(page);
}
