#include "catalog/CatalogWalk2005.h"

#include <cstdio>
#include <cstring>

namespace {

bool IsTextPage(const uint8_t* page) {
  const uint16_t w0 = PageU16(page, 0);
  return w0 == kPageText || w0 == kPageTextTree;
}

// Length of the record at `off` the way both locators measure it: the end of the last
// variable column, or the start of the offset array when there is none. 0 when the
// record's own words point outside the page. `replace_zero_end`: an end offset of 0 is
// replaced by the start of the offset array (7.0/2000 behaviour).
int32_t MeasureRecord2005(const uint8_t* page, uint32_t off, bool replace_zero_end) {
  if (off < kPageHeaderSize || off + 4 > kPageSize) return 0;
  const uint32_t fs = RecFixSize(page, off);
  if (off + fs + 2 > kPageSize) return 0;
  const uint32_t n = PageU16(page, off + fs);
  const uint32_t v = fs + (n + 7) / 8 + 2;
  uint32_t len = v;
  if (RecStatus(page, off) & kRecVarColumns) {
    if (off + v + 2 > kPageSize) return 0;
    const uint32_t k = PageU16(page, off + v);
    if (k > 4095) return 0;
    if (off + v + 2 * k + 2 > kPageSize) return 0;
    len = PageU16(page, off + v + 2 * k) & kVarOffsetMask;
    if (len > kPageSize) return 0;
    if (len == 0 && replace_zero_end) len = v;
  }
  // A record never reaches past its page, whatever its words say.
  if (off + len > kPageSize) return 0;
  return static_cast<int32_t>(len);
}

}  // namespace

int16_t LocateRecord2005(LocatorState& st, const uint8_t* page, uint16_t slot, int16_t& length) {
  bool first = false;
  if (length == kLocateFirstRecord) {
    slot = 0;
    first = true;
  }
  const uint32_t slot_count = PageU16(page, 22);
  const uint32_t free_data = PageU16(page, 30);
  const uint32_t min_len = PageU16(page, 14);
  if (st.mode != 2 && slot >= slot_count) return -1;
  const uint32_t entry = SlotEntry(page, slot);
  const uint32_t off = first ? kPageHeaderSize : entry;
  if (off < kPageHeaderSize || off >= free_data || off >= kPageSize) return -1;
  if (!IsTextPage(page) && RecFixSize(page, off) >= 4096) return -1;
  const int32_t len = MeasureRecord2005(page, off, false);
  if (len <= 0 || static_cast<uint32_t>(len) < min_len) return -1;
  st.kept_offset = static_cast<int32_t>(off);
  st.kept_length = len;
  length = static_cast<int16_t>(len);
  if (entry == 0) st.mode = 4;
  return static_cast<int16_t>(off);
}

int16_t LocateRecord2008(LocatorState& st, const uint8_t* page, uint16_t slot, int16_t& length) {
  bool first = false;
  bool zero = false;
  if (length == kLocateFirstRecord) {
    slot = 0;
    first = true;
  }
  const uint32_t slot_count = PageU16(page, 22);
  const uint32_t free_data = PageU16(page, 30);
  const uint32_t min_len = PageU16(page, 14);
  if (st.mode != 2 && slot >= slot_count) return -1;

  int64_t off = SlotEntry(page, slot);
  if (off == 0) zero = true;
  if (first) off = kPageHeaderSize;

  if (st.kept_length != 0 && st.mode != 0 && !first) {
    const int64_t next = static_cast<int64_t>(st.kept_offset) + st.kept_length;
    if (next == off) {
      st.mode = 2;
    } else if (next < off && st.mode == 1) {
      st.mode = 3;
    } else if (off >= kPageHeaderSize && off < free_data) {
      // The slot names a record start of its own: records of 2005 and later pages are
      // rarely in slot order, so following the previous record's end here would take
      // a deleted row's bytes and lose the row the slot lists.
      st.mode = 3;
    } else {
      off = next;
    }
  }
  if (off < kPageHeaderSize || off >= free_data) {
    if (st.kept_offset == 0 && off == 0)
      off = kPageHeaderSize;
    else
      off = static_cast<int64_t>(st.kept_offset) + st.kept_length;
    st.mode = 1;
  }
  if (off < kPageHeaderSize || off >= free_data || off + 4 > kPageSize) return -1;
  if (RecFixSize(page, static_cast<uint32_t>(off)) > 4095 && PageU16(page, 0) != kPageText) return -1;
  const int32_t len = MeasureRecord2005(page, static_cast<uint32_t>(off), false);
  if (len <= 0 || static_cast<uint32_t>(len) < min_len) return -1;
  st.kept_offset = static_cast<int32_t>(off);
  st.kept_length = len;
  length = static_cast<int16_t>(len);
  if (zero) st.mode = 4;
  return static_cast<int16_t>(off);
}

void CopyRecordBytes(const uint8_t* page, const CatalogRecord& r, uint8_t* dst, size_t n) {
  std::memset(dst, 0, n);
  if (r.off < 0 || r.end <= r.off) return;
  size_t avail = static_cast<size_t>(r.end - r.off);
  if (static_cast<size_t>(r.off) + avail > kPageSize) avail = kPageSize - static_cast<size_t>(r.off);
  std::memcpy(dst, page + r.off, n < avail ? n : avail);
}

CatalogStep ReadFirstVarName(const uint8_t* page, const CatalogRecord& r, uint16_t fixed_len,
                             int column_limit, const char* limit_text, int limit_code,
                             int var_min, int var_max, const char* label, int format_number,
                             std::string& name, CatalogVarLayout& layout) {
  CatalogStep st = CatalogVarSteps(page, r, fixed_len, column_limit, limit_text, limit_code,
                                   var_min, var_max, 1, layout);
  if (st.action != WALK_STORE) return st;
  if (layout.var_count == 0) {
    // No variable column: there is no offset entry to read the name's end from.
    WalkLog("        var2_off is out of range");
    st.action = WALK_SKIP;
    st.result = -4;
    return st;
  }
  const int32_t var2_off = layout.VarEnd(page, r, 0);
  WalkLog("      var2_off =", var2_off);
  if (var2_off < layout.var1_off || var2_off > r.end) {
    WalkLog("        var2_off is out of range");
    st.action = WALK_SKIP;
    st.result = -4;
    return st;
  }
  int32_t size = var2_off - layout.var1_off;
  if (size > 512) size = 512;
  WalkLog("      var1_size =", size);
  if (r.end < layout.var1_off + size || layout.var1_off + size > static_cast<int32_t>(kPageSize)) {
    WalkLog("      var1_off+var1_size if out of range");
    st.action = WALK_END_PAGE;
    st.result = -3;
    return st;
  }
  const int err = NameFromUtf16(page + layout.var1_off, static_cast<size_t>(size), name);
  if (WalkLogOn()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d) wctmbError = %d", format_number, err);
    WalkLog(buf);
    WalkLog(label, name.c_str());
  }
  return st;
}
