// Record location and the catalog record walk of the SQL Server 2005 and 2008 readers.
// Both locate records differently from the 7.0/2000 reader; the page-level frame of the
// walk is the same.
#pragma once

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "format/PageFormat.h"

// The plain locator of the 2005 reader: the slot entry (or offset 96 with the length
// 30000), no fallback to the end of the previous record. Returns the offset (> 0) with
// the record's length in `length`, or -1.
int16_t LocateRecord2005(LocatorState& state, const uint8_t* page, uint16_t slot, int16_t& length);

// The locator of the 2008 reader: the 7.0/2000 locator, except that a slot equal to the
// slot count fails, a fixed part above 4095 bytes fails outside text pages, a last
// variable-column end of 0 is not replaced (so such a record fails), and a slot entry
// that lies in the record area is taken as it is rather than replaced by the end of the
// previous record (only empty or unusable entries follow the previous record).
int16_t LocateRecord2008(LocatorState& state, const uint8_t* page, uint16_t slot, int16_t& length);

// The frame of the walk: the page must carry minimum record length `min_len` and at
// most 8096 / (min_len + 2) slots; every slot is located with `locate` and handed to
// handler(const CatalogRecord&, int& result), whose answer is a WalkAction. `items` is
// grown by the slot count first. Returns 0, or the last non-zero result.
template <class Item, class Locate, class Handler>
int CatalogWalk2005(const uint8_t* page, Locate&& locate, uint16_t min_len, const char* item_type,
                    std::vector<Item>& items, Handler&& handler) {
  const int slots = CatalogPageSlots(page, min_len);
  if (slots < 0) return -1;
  const size_t old_count = items.size();
  try {
    items.reserve(old_count + static_cast<size_t>(slots));
  } catch (const std::bad_alloc&) {
    std::string msg = std::string("  Cannot realloc memory for array of ") + item_type + ", size = ";
    WalkLogError(msg.c_str(), static_cast<long>((old_count + slots) * sizeof(Item)));
    return -2;
  }
  int result = 0;
  for (int s = 0; s < slots && items.size() < old_count + static_cast<size_t>(slots); ++s) {
    WalkLog("  record number", s);
    int16_t length = 0;
    const int16_t off = locate(page, static_cast<uint16_t>(s), length);
    if (off <= 0) {
      WalkLog("    invalid offset of record");
      result = -6;
      continue;
    }
    CatalogRecord r;
    r.slot = static_cast<uint16_t>(s);
    r.off = off;
    r.end = off + length;
    if (r.end < off + min_len) {
      WalkLog("    record is out of range");
      result = -3;
      break;
    }
    r.rec_type = RecStatus(page, static_cast<uint32_t>(off));
    r.fix_size = RecFixSize(page, static_cast<uint32_t>(off));
    const int action = handler(static_cast<const CatalogRecord&>(r), result);
    if (action == WALK_END_PAGE) break;
  }
  return result;
}

// Copies up to n bytes of a record (never past its end or the page) into dst, which
// is zero-filled first.
void CopyRecordBytes(const uint8_t* page, const CatalogRecord& r, uint8_t* dst, size_t n);

// Reads the first `min_len` (or fix_size, when the record states a longer accepted
// fixed part) record bytes: the walk's name handling for a table whose name is the
// first variable column. Fills name; returns a CatalogStep (action and result).
CatalogStep ReadFirstVarName(const uint8_t* page, const CatalogRecord& r, uint16_t fixed_len,
                             int column_limit, const char* limit_text, int limit_code,
                             int var_min, int var_max, const char* label, int format_number,
                             std::string& name, CatalogVarLayout& layout);
