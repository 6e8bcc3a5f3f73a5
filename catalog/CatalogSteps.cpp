/*
 * Judges one catalog record at a time and pulls its name and identity values out of the page
 * bytes. The two Admit functions decide from the record type whether a row is live; the later
 * steps find the ends of the variable columns, test them against the record, and only then copy or
 * convert bytes. Outcomes travel as a CatalogStep, which ContinueStep folds into the page's
 * running result. For a column row, ColumnNameSteps has to come before IdentityStep, because it
 * fills the layout and the var2_off where the identity description begins. No state is kept here
 * between records.
 */
#include "catalog/CatalogSteps.h"

#include <cstdio>
#include <cstring>

namespace {

// Where seed and increment lie in an identity description, by the column's type:
// exact description length, offset of the increment, of the seed, and the width of
// each value.
struct IdentityLayout {
  uint8_t xtype;
  int length;
  int increment_at;
  int seed_at;
  int width;
};
// In each entry both offsets plus the width stay within the length, so an exact length match is
// enough to keep the copies inside the description. The largest width, 17, also sets the least
// room the caller's seed and increment buffers need.
constexpr IdentityLayout kIdentity[] = {
    {48, 4, 1, 2, 1}, {52, 7, 2, 4, 2}, {56, 13, 4, 8, 4}, {127, 25, 8, 16, 8},
    {106, 61, 23, 3, 17}, {108, 61, 23, 3, 17}};

CatalogStep Step(WalkAction action, WalkResult result) {
  CatalogStep st;
  st.action = action;
  st.result = result;
  return st;
}

}  // namespace

void LogInvalidRecord(const CatalogRecord& r, bool with_fix_size) {
  WalkLog("    invalid record");
  WalkLog("      rec_type =", r.rec_type);
  if (with_fix_size) WalkLog("      fix_size =", r.fix_size);
}

// A ghost leaves result as it was, while a refused record sets it. With kVarRow a kRecGhostFixed
// record is not the rule's own ghost, so it is refused and marks the page; any_ghost would let it
// pass.
int AdmitRow(const CatalogRecord& r, const RowRule& rule, bool length_ok, WalkResult& result) {
  const uint16_t own_ghost = rule.kind == kRecPrimaryVar ? kRecGhostVar : kRecGhostFixed;
  const bool ghost = r.rec_type == own_ghost ||
                     (rule.any_ghost && (r.rec_type == kRecGhostVar || r.rec_type == kRecGhostFixed));
  if (ghost) {
    if (rule.log_ghost) LogInvalidRecord(r, false);
    return WALK_SKIP;
  }
  if (r.rec_type != rule.kind || !length_ok) {
    LogInvalidRecord(r, true);
    result = WalkResult::kRecordSkipped;
    return WALK_SKIP;
  }
  return WALK_STORE;
}

int AdmitColumnRow(const CatalogRecord& r, bool log_fix_size, WalkResult& result) {
  // The variable-columns bit aside, a column row is a primary record.
  const uint16_t masked = r.rec_type & static_cast<uint16_t>(~kRecVarColumns);
  // Deleted rows are normal on a page, so result stays untouched here, unlike for the refused
  // types below.
  if (masked == kRecGhostFixed) {
    LogInvalidRecord(r, false);
    return WALK_SKIP;
  }
  if (masked != kRecPrimaryFixed) {
    LogInvalidRecord(r, log_fix_size);
    WalkLog("      value = ", masked);
    result = WalkResult::kRecordSkipped;
    return WALK_SKIP;
  }
  return WALK_STORE;
}

// The caller's action is written only when the record stops, so it has meaning only after false.
bool ContinueStep(const CatalogStep& st, WalkResult& result, int& action) {
  if (st.action == WALK_STORE) return true;
  // A kOk step must not clear an error that an earlier record left in result.
  if (st.result != WalkResult::kOk) result = st.result;
  action = st.action;
  return false;
}

void CopyRecordBytes(const uint8_t* page, const CatalogRecord& r, uint8_t* dst, size_t n) {
  std::memset(dst, 0, n);
  // An empty or reversed range leaves dst all zero; without this test the unsigned subtraction
  // below would wrap to a huge length.
  if (r.off < 0 || r.end <= r.off) return;
  size_t avail = static_cast<size_t>(r.end - r.off);
  if (static_cast<size_t>(r.off) + avail > kPageSize) avail = kPageSize - static_cast<size_t>(r.off);
  std::memcpy(dst, page + r.off, n < avail ? n : avail);
}

bool FirstVarEnd(const uint8_t* page, const CatalogRecord& r, const CatalogVarLayout& layout, int32_t& var2_off) {
  var2_off = layout.VarEnd(page, r, 0);
  WalkLog("      var2_off =", var2_off);
  // Offsets count from the start of the page, as r.end does. Equality with var1_off is accepted:
  // it is an empty first column.
  if (var2_off < layout.var1_off || var2_off > r.end) {
    WalkLog("        var2_off is out of range");
    return false;
  }
  return true;
}

// Expects var_end not below var1_off, which FirstVarEnd has established for the callers here; a
// negative size would turn huge in the size_t cast.
CatalogStep NameStep(const uint8_t* page, const CatalogRecord& r, int32_t var1_off, int32_t var_end,
                     const char* size_label, int format_number, const char* label, std::string& name) {
  int32_t size = var_end - var1_off;
  // An even limit keeps whole UTF-16 units: a 600-byte name is cut to 512 bytes, 256 units.
  if (size > 512) size = 512;
  WalkLog(size_label, size);
  if (r.end < var1_off + size || var1_off + size > static_cast<int32_t>(kPageSize)) {
    WalkLog("      var1_off+var1_size if out of range");
    return Step(WALK_END_PAGE, WalkResult::kOutOfRange);
  }
  // The conversion code is only logged; it does not change the step returned.
  const int err = NameFromUtf16(page + var1_off, static_cast<size_t>(size), name);
  if (WalkLogOn()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d) wctmbError = %d", format_number, err);
    WalkLog(buf);
    WalkLog(label, name.c_str());
  }
  return CatalogStep{};
}

CatalogStep FirstVarSteps(const uint8_t* page, const CatalogRecord& r, uint16_t fixed_len, int column_limit,
                          const char* limit_text, WalkResult limit_code, int var_min, int var_max,
                          CatalogVarLayout& layout, int32_t& var2_off) {
  const CatalogStep st = CatalogVarSteps(page, r, fixed_len, column_limit, limit_text, limit_code, var_min, var_max,
                                         1, layout);
  // When the standard steps stop the record, var2_off is left unset.
  if (st.action != WALK_STORE) return st;
  if (!FirstVarEnd(page, r, layout, var2_off)) return Step(WALK_SKIP, WalkResult::kRecordSkipped);
  return st;
}

CatalogStep ColumnNameSteps(const uint8_t* page, const CatalogRecord& r, uint16_t fixed_len, std::string& name,
                            CatalogVarLayout& layout, int32_t& var2_off) {
  const CatalogStep st = CatalogVarSteps(page, r, fixed_len, 32, "      quantity of flags is more than fld_max_flags",
                                         WalkResult::kRecordSkipped, -1, -1, 1, layout);
  if (st.action != WALK_STORE) return st;
  // Tested before FirstVarEnd, which reads the first offset entry and so needs at least one
  // variable column.
  if (layout.var_count < 1 || layout.var_count > 2) {
    WalkLog("      invalid quantity of variable fields =", layout.var_count);
    return Step(WALK_SKIP, WalkResult::kRecordSkipped);
  }
  if (!FirstVarEnd(page, r, layout, var2_off)) return Step(WALK_SKIP, WalkResult::kRecordSkipped);
  return NameStep(page, r, layout.var1_off, var2_off, "      var1_size (name) =", 3, "    field name", name);
}

CatalogStep ReadFirstVarName(const uint8_t* page, const CatalogRecord& r, uint16_t fixed_len,
                             int column_limit, const char* limit_text, WalkResult limit_code,
                             int var_min, int var_max, const char* label, int format_number,
                             std::string& name, CatalogVarLayout& layout) {
  CatalogStep st = CatalogVarSteps(page, r, fixed_len, column_limit, limit_text, limit_code,
                                   var_min, var_max, 1, layout);
  if (st.action != WALK_STORE) return st;
  if (layout.var_count == 0) {
    // No variable column: there is no offset entry to read the name's end from.
    WalkLog("        var2_off is out of range");
    return Step(WALK_SKIP, WalkResult::kRecordSkipped);
  }
  int32_t var2_off = 0;
  if (!FirstVarEnd(page, r, layout, var2_off)) return Step(WALK_SKIP, WalkResult::kRecordSkipped);
  return NameStep(page, r, layout.var1_off, var2_off, "      var1_size =", format_number, label, name);
}

CatalogStep IdentityStep(const uint8_t* page, const CatalogRecord& r, const CatalogVarLayout& layout,
                         int32_t var2_off, uint8_t xtype, bool empty_is_none, uint8_t* increment,
                         uint8_t* seed, bool& found) {
  found = false;
  const int32_t var3_off = layout.VarEnd(page, r, 1);
  if (var3_off < 0) {
    WalkLog("        var1_off is out of range");
    return Step(WALK_END_PAGE, WalkResult::kOutOfRange);
  }
  // Comes before the type lookup, so a column of any type without an identity passes with found
  // still false. When the flag is off, an empty description goes on and fails the length test,
  // since no layout has length 0.
  if (empty_is_none && var3_off == var2_off) return CatalogStep{};
  WalkLog("    found Identity");
  if (var3_off < var2_off || var3_off > r.end) {
    WalkLog("        var3_off is out of range");
    return Step(WALK_SKIP, WalkResult::kBadIdentity);
  }
  const int len = var3_off - var2_off;
  const IdentityLayout* idl = nullptr;
  for (const auto& k : kIdentity)
    if (k.xtype == xtype) idl = &k;
  if (idl == nullptr) {
    WalkLog("      invalid type of field");
    return Step(WALK_SKIP, WalkResult::kBadIdentity);
  }
  if (len != idl->length) {
    WalkLog("      invalid length of identity =", len);
    return Step(WALK_SKIP, WalkResult::kBadIdentity);
  }
  // For type 56 with var2_off 200 and var3_off 213, the length is 13, the increment is bytes 204
  // to 207 and the seed 208 to 211. Only width bytes are written; the rest of each buffer keeps
  // what the caller put there.
  std::memcpy(increment, page + var2_off + idl->increment_at, static_cast<size_t>(idl->width));
  std::memcpy(seed, page + var2_off + idl->seed_at, static_cast<size_t>(idl->width));
  found = true;
  return CatalogStep{};
}
