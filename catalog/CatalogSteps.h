// The steps every version's catalog extractors take on one record of a catalog page:
// which records are rows of the table, the name in the first variable column, the
// identity description of a column. The page-level frame (CatalogWalk) and the record
// locator with its per-version rules are in format/PageFormat.h.
#pragma once

#include <cstdint>
#include <string>

#include "format/PageFormat.h"

// Which records of a catalog page are live rows of its table.
struct RowRule {
  uint16_t kind;            // kRecPrimaryVar or kRecPrimaryFixed
  bool any_ghost;           // both ghost kinds are passed over (else only the kind's own)
  bool log_ghost;           // a ghost passed over is logged as an invalid record
};
constexpr RowRule kVarRow{kRecPrimaryVar, false, true};
constexpr RowRule kFixedRow{kRecPrimaryFixed, false, true};

// WALK_STORE when the record is a live row of the rule's kind whose length the caller
// accepts (`length_ok`); otherwise the walk's action: a ghost is passed over, any other
// record is logged and marks the page (kRecordSkipped in `result`).
int AdmitRow(const CatalogRecord& r, const RowRule& rule, bool length_ok, WalkResult& result);
// The same for a column row, which may carry variable columns or not; `log_fix_size`
// adds the fixed part to the log of a refused record.
int AdmitColumnRow(const CatalogRecord& r, bool log_fix_size, WalkResult& result);
// Logs a record no rule takes.
void LogInvalidRecord(const CatalogRecord& r, bool with_fix_size);

// Folds a step's outcome into the walk's result; true when the record goes on.
bool ContinueStep(const CatalogStep& st, WalkResult& result, int& action);

// Copies up to n bytes of a record (never past its end or the page) into dst, which
// is zero-filled first.
void CopyRecordBytes(const uint8_t* page, const CatalogRecord& r, uint8_t* dst, size_t n);

// The end of the first variable column (`var2_off`); false, logged, when it lies
// outside the record.
bool FirstVarEnd(const uint8_t* page, const CatalogRecord& r, const CatalogVarLayout& layout, int32_t& var2_off);

// The standard steps on a fixed part of fixed_len bytes, then the end of the first
// variable column (var2_off); a record whose first variable column lies outside it is
// passed over (kRecordSkipped).
CatalogStep FirstVarSteps(const uint8_t* page, const CatalogRecord& r, uint16_t fixed_len, int column_limit,
                          const char* limit_text, WalkResult limit_code, int var_min, int var_max,
                          CatalogVarLayout& layout, int32_t& var2_off);

// A column row's variable part: one or two variable columns (name, identity
// description), the name read into `name`; var2_off is the end of the name.
CatalogStep ColumnNameSteps(const uint8_t* page, const CatalogRecord& r, uint16_t fixed_len, std::string& name,
                            CatalogVarLayout& layout, int32_t& var2_off);

// The name column from var1_off to var_end, cut to 512 bytes (size logged with
// size_label, the name with label and format_number).
CatalogStep NameStep(const uint8_t* page, const CatalogRecord& r, int32_t var1_off, int32_t var_end,
                     const char* size_label, int format_number, const char* label, std::string& name);

// The walk's name handling for a table whose name is the first variable column: the
// standard steps on a fixed part of fixed_len bytes, then the name. Fills name.
CatalogStep ReadFirstVarName(const uint8_t* page, const CatalogRecord& r, uint16_t fixed_len,
                             int column_limit, const char* limit_text, WalkResult limit_code,
                             int var_min, int var_max, const char* label, int format_number,
                             std::string& name, CatalogVarLayout& layout);

// The identity description in a column row's second variable column (from var2_off):
// seed and increment by the column's type. `empty_is_none`: an empty column means the
// column has no identity (2005 and later); otherwise it is a damaged description.
// `found` tells whether seed and increment were taken.
CatalogStep IdentityStep(const uint8_t* page, const CatalogRecord& r, const CatalogVarLayout& layout,
                         int32_t var2_off, uint8_t xtype, bool empty_is_none, uint8_t* increment,
                         uint8_t* seed, bool& found);
