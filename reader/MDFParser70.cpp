// The catalog scan of the 7.0/2000 reader: one pass over the pages, the page classifier
// and the extractor of each catalog table.
#include "reader/MDFParser70.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "support/LibraryState.h"
#include "support/Logger.h"
#include "format/Crc32.h"
#include "format/PageStream.h"
#include "format/RepeatedPages.h"
#include "catalog/CatalogSteps.h"

namespace {

Logger& Log() { return Logger::Get(); }

// Log helpers that cost nothing while the debug level is off.
void D(const char* text) { WalkLog(text); }
void D(const char* text, long v) { WalkLog(text, v); }
void D(const char* text, const char* v) { WalkLog(text, v); }

}  // namespace

namespace {

// Ties each page class that ClassifyPage can return for a catalog table to the extractor that
// reads such a page, the name it is logged under and the code that goes with damage there.
// BL_DATA, BL_TEXT and BL_BOOT have no row because no catalog list is filled from them. A new
// catalog table needs both a row here and a test in ClassifyPage; one without the other never
// reaches its extractor.
const ScanExtractor kExtractors70[] = {
    {BL_SYSOBJECTS, &CallExtractor<MDFParser_70, &MDFParser_70::AppendSysobjList>, "AppendSysobjList", PREPARE_CATALOG_DAMAGED},
    {BL_SYSCOLUMNS, &CallExtractor<MDFParser_70, &MDFParser_70::AppendFieldsList>, "AppendFieldsList", PREPARE_COLUMNS_DAMAGED},
    {BL_SYSINDEXES, &CallExtractor<MDFParser_70, &MDFParser_70::AppendIndexList>, "AppendIndexList", PREPARE_INDEXES_DAMAGED},
    {BL_SYSREFERENCES, &CallExtractor<MDFParser_70, &MDFParser_70::AppendRefList>, "AppendRefList", PREPARE_REFERENCES_DAMAGED},
    {BL_SYSCOMMENTS, &CallExtractor<MDFParser_70, &MDFParser_70::AppendTextList>, "AppendTextList", PREPARE_TEXTS_DAMAGED},
    {BL_SYSTYPES, &CallExtractor<MDFParser_70, &MDFParser_70::AppendTypeList>, "AppendTypeList", PREPARE_TYPES_DAMAGED},
    {BL_SYSFILES1, &CallExtractor<CatalogScanReader, &CatalogScanReader::AppendFilesList>, "AppendFilesList", PREPARE_FILES_DAMAGED},
    {BL_SYSPROPERTIES, &CallExtractor<MDFParser_70, &MDFParser_70::AppendSysPropList>, "AppendSysProp", PREPARE_CATALOG_DAMAGED},
};
// The number of extractors is computed from the array, so a row added above is counted without a
// second edit here.
const ScanRules kScan70{BL_IGNORED, BL_DATA, BL_TEXT, BL_SYSPROPERTIES, kExtractors70,
                        sizeof kExtractors70 / sizeof kExtractors70[0],
                        /*empty_page_refusal_is_sound=*/true, /*signature_restores_locator=*/false};
const RowListRules kRowList70{/*lists_physically=*/false, /*keeps_deleted_rows=*/false, /*damage_code=*/0};

}  // namespace

MDFParser_70::MDFParser_70() : CatalogScanReader(kLocator70, kScan70, kRowList70) {}
MDFParser_70::~MDFParser_70() = default;

// Attaches the reader to an already open file. The catalog lists are left alone; only Clear
// empties them, which is what allows a further file to add its rows to theirs. SetUpFileSet comes
// last because it reads fd, file_size and version, and it also uses current_file_number,
// plus_size, source_folder, file_paths and files_list, which must therefore hold their values
// before this call.
void MDFParser_70::Init(int file, int64_t size, int ver) {
  fd = file;
  file_size = size;
  version = ver;
  ClearLines();
  free_pages_set_aside.clear();
  prepared = false;
  SetUpFileSet();
}

// Hands the reader's present state over to file_set. The list of files is built from files_list as
// it stands at this moment, so sysfiles1 rows extracted later reach file_set only through another
// call.
void MDFParser_70::SetUpFileSet() {
  const uint16_t current = static_cast<uint16_t>(current_file_number);
  file_set.SetCurrent(current, fd, file_size, plus_size);
  // Only version 2000 pages get the torn-bit repair; for 7.0 no fixer is set. ReadPage and
  // RepairScannedPage test the same condition, and the three must stay in step or the same page
  // would differ by the way it was read.
  file_set.SetPageFixer(version == SV_2000 ? &RepairTornBits : nullptr);
  file_set.SetSearchFolder(source_folder);
  file_set.SetFilePaths(file_paths);
  // Pairs of file id and name. A row with id 2 and status 0x02 is listed; one with status 0x42 is
  // not, since 0x42 & 0x40 is 0x40. The sign of the id is tested before the cast to 16 bits, which
  // would turn -1 into 65535.
  std::vector<std::pair<uint16_t, std::string>> listed;
  listed.reserve(files_list.size());
  // Log files (status bit 0x40) hold no pages of the database.
  for (const FilesInfo_70& f : files_list)
    if (f.fileid > 0 && (f.status & 0x40) == 0) listed.emplace_back(static_cast<uint16_t>(f.fileid), f.filename);
  file_set.SetFiles(listed);
  // The file being read stays reachable under its id once the run has moved on to the
  // next file of the set (and closed this one), whatever name the catalog gives it.
  if (fd >= 0) file_set.KeepOpen(current, fd, file_size, plus_size);
  // Reset together with the file set, here and in Clear, so that nothing kept from the earlier
  // arrangement of files is carried into the new one.
  large_.Reset();
}

// Reduces the outcome to yes or no: every result other than kRead gives false, and so does a
// standard exception, which is logged and goes no further. The caller may use the buffer only
// after true.
bool MDFParser_70::ReadFromFile(uint16_t file_id, uint32_t page_number, uint8_t* buffer) {
  try {
    return file_set.ReadFromFile(file_id, page_number, buffer) == SetPageRead::kRead;
  } catch (const std::exception&) {
    Log().error("Internal error in ReadFromFile");
    return false;
  }
}

// Empties what earlier scans gathered, but keeps fd, file_size and version, which belong to Init.
// The scan can therefore call it and go on reading the same file.
void MDFParser_70::Clear() {
  // A new set begins: files kept open for the previous one are let go.
  file_set.Close();
  large_.Reset();
  DataObjectIds.clear();
  data_object_seen_.clear();
  finder.Clear();
  pointer_rows_.clear();
  sysobj_list.clear();
  fields_list.clear();
  index_list.clear();
  ref_list.clear();
  text_list.clear();
  type_list.clear();
  files_list.clear();
  ClearLines();
  prop_list.clear();
  prepared = false;
}

PageRead MDFParser_70::ReadPageByNumber(uint32_t page_number, uint8_t* buffer) {
  return ReadPage(page_number, buffer, nullptr);
}

// Passes its line on by address, which is how ReadPage tells a listed read from a plain one; the
// pointer is needed only for the duration of the call.
PageRead MDFParser_70::ReadListedPage(size_t line, uint32_t page_number, uint8_t* buffer) {
  return ReadPage(page_number, buffer, &line);
}

// Common path of both page readers: bounds check, read, page check, then repair. A page is refused
// only if it does not lie wholly inside the file or its bytes can't be read; a failed page check
// does not refuse it.
PageRead MDFParser_70::ReadPage(uint32_t page_number, uint8_t* buffer, const size_t* line) {
  // Widened to 64 bits before multiplying, because with 8 KiB pages a 32-bit product would wrap
  // from page 524288 on. With plus_size 0, page 3 starts at 24576.
  const int64_t foff = static_cast<int64_t>(plus_size) + static_cast<int64_t>(page_number) * kPageSize;
  // The whole page has to fit. In a file of 81920 bytes with plus_size 0, page 9 covers 73728 to
  // 81920 and is accepted, while page 10 is refused; a cut-off last page is refused in the same
  // way.
  if (foff < 0 || foff + static_cast<int64_t>(kPageSize) > file_size) {
    Log().error("Error in block read - 0");
    Log().error("foff = ", static_cast<long>(foff));
    return PageRead::kUnreadable;
  }
  if (line != nullptr ? !ReadListedBytes(*line, page_number, foff, buffer) : !ReadExactAt(fd, foff, buffer, kPageSize)) {
    Log().error("Error in block read - 2");
    Log().error("iSize = ", 0L);
    return PageRead::kUnreadable;
  }
  // The check has to precede the repair, which changes the buffer: afterwards the page would no
  // longer be as it was stored. The verdict is left in last_page_check for the caller and is
  // replaced by the next page read.
  last_page_check = CheckPage(buffer, version == SV_2000);
  if (version == SV_2000) RepairTornBits(buffer);
  return PageRead::kRead;
}

// Decides from the page header alone, and the first match wins. The catalog tests compare the
// minimum row length and must stay above the general BL_DATA test, since catalog pages are data
// pages too and would otherwise be taken for user rows. On 2000, a page with flag byte 2 and
// minimum length 46 is syscolumns; with length 50 it matches no catalog test and ends as BL_DATA.
int MDFParser_70::ClassifyPage(const uint8_t* page) const {
  const PageHeader h(page);
  const uint16_t w0 = h.w0();
  const uint8_t fb = h.flag_byte();
  const uint16_t m = h.min_len();
  if (m == 42) return BL_SYSOBJECTS;
  const bool catalog_data = (w0 == kPageData && fb == 2);
  if (catalog_data && m == 82) return BL_SYSINDEXES;
  if (version == SV_70 && catalog_data && m == 38) return BL_SYSCOLUMNS;
  if (version == SV_70 && w0 == kPageIndex && fb == 2 && m == 9) return BL_SYSCOLUMNS;
  if (version == SV_2000 && catalog_data && m == 46) return BL_SYSCOLUMNS;
  // A database created on 7.0 and upgraded keeps the 7.0 minimum lengths in the headers
  // of its syscolumns and systypes pages while the rows there have the 2000 layout;
  // their object ids tell them from user pages.
  if (version == SV_2000 && catalog_data && m == 38 && h.object_id() == 3) return BL_SYSCOLUMNS;
  // Has to be tested apart from the usual systypes line below, which accepts length 24 on 7.0
  // only. A 2000 page of length 24 with another object id passes both and becomes BL_DATA.
  if (version == SV_2000 && catalog_data && m == 24 && h.object_id() == 4) return BL_SYSTYPES;
  if (catalog_data && m == 20) return BL_SYSREFERENCES;
  if (catalog_data && m == 14) return BL_SYSCOMMENTS;
  if (catalog_data && ((version == SV_70 && m == 24) || (version == SV_2000 && m == 28))) return BL_SYSTYPES;
  // Servers mark the sysfiles1 page with flag bits 0x0206 rather than 0x0002: testing the
  // catalog bit alone keeps the list of the set's files instead of losing the secondary
  // files and their rows.
  if (w0 == kPageData && (fb & 0x02) != 0 && m == 786) return BL_SYSFILES1;
  if (catalog_data && m == 11) return BL_SYSPROPERTIES;
  // Reached by user data pages and also by catalog pages whose length matched none of the tests
  // above.
  if (w0 == kPageData) return BL_DATA;
  if (w0 == kPageText) return BL_TEXT;
  if (w0 == kPageBoot) return BL_BOOT;
  return BL_IGNORED;
}

// Feeds data pages to the field detector, and only when NoFields is set. What the detector returns
// is logged and nothing more, so a page it can't use does not stop the scan.
void MDFParser_70::OnDataPage(const uint8_t* page, uint32_t page_number) {
  // A further file of the set was read into the detector with the first one.
  if (!NoFields || scan_stages_ == 2) return;
  // A page whose header names another place is not this file's page (see the catalog-
  // free recovery of the default run).
  if (!PageInPlace(page, page_number, 0)) {
    Log().debug("Page not analysed (its header names another place):", static_cast<long>(page_number));
    return;
  }
  // Set before DetectFields so that the detector knows the size of the file when it looks at the
  // page. The division drops a partial last page: 20000 bytes count as 2 pages of 8192.
  finder.SetPageCount(static_cast<uint64_t>(file_size) / kPageSize);
  const WalkResult r = finder.DetectFields(page);
  if (r != WalkResult::kOk) Log().debug("Finder70::DetectFields returned", LoggedCode(r));
}

void MDFParser_70::RepairScannedPage(uint8_t* page) {
  if (version == SV_2000) RepairTornBits(page);
}

// Notes the object id and the place of each text page as the scan passes it. ExtractSystemTables
// empties this list before every scan, with stages 2 as well, so it describes the latest scan
// only.
void MDFParser_70::OnScannedPage(int page_class, const uint8_t* page, uint32_t page_number) {
  if (page_class == BL_TEXT) scanned_text_pages_.emplace_back(PageHeader(page).object_id(), page_number);
}

// Runs one scan over the current file. With stages 2 the lists are kept and the extractors append
// to the rows of the earlier scan; any other value starts from empty lists.
int MDFParser_70::ExtractSystemTables(ProgressCallback progress, int user_value, int stages) {
  Log().debug("Running MDFParser_70::ExtractSystemTables()");
  locator.mode = 0;
  if (stages != 2) Clear();
  scanned_text_pages_.clear();
  return ScanPages(progress, user_value, stages);
}

// ---- sysobjects ------------------------------------------------------------------------

WalkResult MDFParser_70::AppendSysobjList(const uint8_t* page, uint32_t) {
  D("Running MDFParser_70::AppendSysobjList()");
  constexpr uint16_t R = 42;
  return CatalogWalk(page, locator, R, "SysobjInfo_70", sysobj_list, [&](const CatalogRecord& r, WalkResult& result) -> int {
    // The fixed part must be exactly R bytes long. The copy below relies on it: a shorter one
    // would bring bytes of the variable part into item.row.
    if (const int a = AdmitRow(r, kVarRow, r.fix_size == R, result); a != WALK_STORE) return a;
    SysobjInfo_70 item;
    std::memcpy(item.row, page + r.off, R);
    if (WalkLogOn()) {
      D("    table ID", item.id());
      // The type is two characters packed with the first in the low byte: 0x2055 gives 0x55 and
      // 0x20, that is "U" and a space.
      const char t[3] = {static_cast<char>(item.xtype() & 0xFF), static_cast<char>(item.xtype() >> 8), 0};
      D("    table type", t);
      D("    status", item.status());
      D("    record info:");
    }
    CatalogVarLayout lay;
    int action = WALK_STORE;
    int32_t var2 = 0;
    // Fills lay and var2, the start and the end of the first variable column. NameStep needs both,
    // so the order of the two steps is fixed.
    if (!ContinueStep(FirstVarSteps(page, r, R, 25, "      quantity of flags is more than sobj_max_flags", WalkResult::kOk, -1, 0, lay, var2),
                      result, action))
      return action;
    if (!ContinueStep(NameStep(page, r, lay.var1_off, var2, "      var1_size =", 4, "    table name", item.name), result, action))
      return action;
    sysobj_list.push_back(std::move(item));
    return WALK_STORE;
  });
}

// ---- syscolumns ------------------------------------------------------------------------


WalkResult MDFParser_70::AppendFieldsList(const uint8_t* page, uint32_t) {
  D("Running MDFParser_70::AppendFieldsList()");
  // Pages of a database upgraded from 7.0 keep the 7.0 length in their header.
  const uint16_t R = (version == SV_70 || PageHeader(page).min_len() == 38) ? 38 : 46;
  return CatalogWalk(page, locator, R, "FieldInfo_70", fields_list, [&](const CatalogRecord& r, WalkResult& result) -> int {
    if (const int a = AdmitColumnRow(r, true, result); a != WALK_STORE) return a;
    FieldInfo_70 item;
    // The whole fixed part the row states, as far as the record holds it.
    int32_t keep = r.fix_size;
    // The stated length is first cut to the record and then raised to at least R. A record of 100
    // bytes that states a fixed part of 120 keeps 100.
    if (keep > r.end - r.off) keep = r.end - r.off;
    if (keep < R) keep = R;
    item.SetRow(page + r.off, keep);
    if (WalkLogOn()) {
      D("    record length", r.end - r.off);
      D("    field xtype", item.xtype());
      D("    field xusertype", item.xusertype());
      D("    length", item.length());
      D("    table ID", item.id());
      D("    typestat", item.typestat());
      D("    colstat", item.colstat());
      D("    collationid", item.collationid());
      D("    record info:");
    }
    // Such a column is stored with an empty name rather than dropped, so the table does not lose a
    // column. The identity step is passed over as well.
    if (r.rec_type != kRecPrimaryVar) {  // no variable columns: no name to read
      fields_list.push_back(std::move(item));
      return WALK_STORE;
    }
    // A row whose fixed part is longer than the usual one keeps its column count
    // after its own fixed part.
    const uint16_t fixed_end = (r.fix_size > R && r.off + r.fix_size + 2 <= r.end) ? r.fix_size : R;
    CatalogVarLayout lay;
    int action = WALK_STORE;
    int32_t var2 = 0;
    if (!ContinueStep(ColumnNameSteps(page, r, fixed_end, item.name, lay, var2), result, action)) return action;

    // Bit 0 of colstat marks an identity column, whose increment and seed are in the second
    // variable column, behind the name. With any other number of variable columns the column is
    // stored without them. If the step fails, its action is returned and the column is not stored.
    if ((item.colstat() & 1) && lay.var_count == 2) {
      bool found = false;
      if (!ContinueStep(IdentityStep(page, r, lay, var2, item.xtype(), false, item.ident_increment, item.ident_seed, found),
                        result, action))
        return action;
      item.ident_flag = 1;
    }
    fields_list.push_back(std::move(item));
    return WALK_STORE;
  });
}

// ---- sysindexes ------------------------------------------------------------------------

WalkResult MDFParser_70::AppendIndexList(const uint8_t* page, uint32_t) {
  D("Running MDFParser_70::AppendIndexList()");
  constexpr uint16_t R = 82;
  // Size of one key entry in the row. Whatever the version, the entries are stored in the 24-byte
  // layout, so users of item.keys need not know where they came from.
  const int entry = version == SV_2000 ? 32 : 24;
  return CatalogWalk(page, locator, R, "IndexInfo_70", index_list, [&](const CatalogRecord& r, WalkResult& result) -> int {
    if (const int a = AdmitRow(r, kVarRow, r.fix_size == R, result); a != WALK_STORE) return a;
    IndexInfo_70 item;
    std::memcpy(item.row, page + r.off, R);
    if (WalkLogOn()) {
      D("    table ID", item.id());
      D("    status", item.status());
      D("    indid", item.indid());
      D("    record info:");
    }
    CatalogVarLayout lay;
    int action = WALK_STORE;
    if (!ContinueStep(CatalogVarSteps(page, r, R, 29, "      quantity of flags is more than idx_max_flags", WalkResult::kRecordSkipped, 2, 3, 2, lay),
                  result, action))
      return action;
    // The end of one variable column is the start of the next: the key entries lie from var1_off
    // to var2, the index name from var2 to var3.
    const int32_t var2 = lay.VarEnd(page, r, 0);
    const int32_t var3 = lay.VarEnd(page, r, 1);
    D("      var2_off =", var2);
    D("      var3_off =", var3);
    // Once this holds, neither size computed below can be negative and both columns end inside the
    // record.
    if (!(lay.var1_off <= var2 && var2 <= var3 && var3 <= r.end)) {
      D("        var2_off is out of range");
      result = WalkResult::kRecordSkipped;
      return WALK_SKIP;
    }
    const int32_t var1_size = var2 - lay.var1_off;
    int32_t var2_size = var3 - var2;
    // A name of more than 512 bytes, or 256 UTF-16 units, is cut and not refused.
    if (var2_size > 512) var2_size = 512;
    D("      var1_size =", var1_size);
    D("      var2_size =", var2_size);
    const int keycnt = item.keycnt();
    // A count this high gives up the rest of the page, whereas a count that merely disagrees with
    // the size of the key column skips this record alone.
    if (keycnt > 256) {
      result = WalkResult::kRecordSkipped;
      return WALK_END_PAGE;
    }
    // Three keys need 96 bytes on 2000 and 72 on 7.0. A negative count fails here too, because
    // var1_size is never negative, so the resize below can't receive one.
    if (var1_size != keycnt * entry) {
      D("        invalid var1_size");
      result = WalkResult::kRecordSkipped;
      return WALK_SKIP;
    }
    if (lay.var1_off + var1_size > r.end) {
      D("        var1_off+var1_size is out of range", var1_size);
      result = WalkResult::kOutOfRange;
      return WALK_END_PAGE;
    }
    // An index without keys is still stored, with its fixed part and its name.
    if (keycnt > 0) {
      try {
        item.keys.resize(static_cast<size_t>(keycnt));
      } catch (const std::bad_alloc&) {
        Log().error("    cannot allocate memory for array of KeyInfo_70. Size =", static_cast<long>(keycnt * 24));
        result = WalkResult::kNoMemory;
        return WALK_END_PAGE;
      }
      D("    key count =", keycnt);
      D("      copying keys");
      for (int j = 0; j < keycnt; ++j) {
        const uint8_t* src = page + lay.var1_off + j * entry;
        uint8_t* dst = item.keys[static_cast<size_t>(j)].raw;
        if (entry == 24) {
          std::memcpy(dst, src, 24);
        } else {  // 2000: bytes 8-15 of each 32-byte entry are not part of the 7.0 layout
          // Bytes 0-7 of the entry stay in place and bytes 16-31 move to 8-23, which fills the
          // same 24 bytes as a 7.0 entry.
          std::memcpy(dst, src, 8);
          std::memcpy(dst + 8, src + 16, 16);
        }
      }
    }
    if (var2 + var2_size > r.end) {
      result = WalkResult::kOutOfRange;
      return WALK_END_PAGE;
    }
    // A conversion error is only logged; the index is stored with whatever name came out, since
    // its keys are usable without it.
    const int err = NameFromUtf16(page + var2, static_cast<size_t>(var2_size), item.name);
    if (WalkLogOn()) {
      Log().debugf("5) wctmbError = %d", err);
      Log().debug("    index name", item.name.c_str());
    }
    index_list.push_back(std::move(item));
    return WALK_STORE;
  });
}

// ---- sysreferences ---------------------------------------------------------------------

WalkResult MDFParser_70::AppendRefList(const uint8_t* page, uint32_t page_number) {
  D("Running MDFParser_70::AppendRefList()");
  constexpr uint16_t R = 20;
  return CatalogWalk(page, locator, R, "RefInfo_70", ref_list, [&](const CatalogRecord& r, WalkResult& result) -> int {
    if (const int a = AdmitRow(r, kVarRow, r.fix_size == R, result); a != WALK_STORE) return a;
    RefInfo_70 item;
    std::memcpy(item.row, page + r.off, R);
    D("    record info:");
    const int keycnt = item.keycnt();
    if (keycnt == 0) return WALK_SKIP;  // a reference without keys is dropped
    CatalogVarLayout lay;
    int action = WALK_STORE;
    if (!ContinueStep(CatalogVarSteps(page, r, R, 7, "      quantity of flags is more than ref_max_flags", WalkResult::kRecordSkipped, 2, 2, 2, lay),
                  result, action))
      return action;
    const int32_t var2 = lay.VarEnd(page, r, 0);
    const int32_t var3 = lay.VarEnd(page, r, 1);
    // Guards both key columns at once: the foreign columns lie from var1_off to var2, the
    // referenced ones from var2 to var3.
    if (!(lay.var1_off <= var2 && var2 <= var3 && var3 <= r.end)) {
      D("        var3_off is out of range");
      result = WalkResult::kRecordSkipped;
      return WALK_SKIP;
    }
    const int32_t var1_size = var2 - lay.var1_off, var2_size = var3 - var2;
    D("    var1_size =", var1_size);
    D("    var2_size =", var2_size);
    // Each key is a 2-byte column number, so three keys need exactly 6 bytes in both columns. The
    // lists must be equally long because entry j of forkeys belongs with entry j of refkeys.
    if (keycnt < 0 || var1_size != keycnt * 2 || var2_size != keycnt * 2) {
      D("        invalid var1_size or var2_size");
      result = WalkResult::kRecordSkipped;
      return WALK_SKIP;
    }
    try {
      item.forkeys.resize(static_cast<size_t>(keycnt));
    } catch (const std::bad_alloc&) {
      Log().error("      cannot allocate memory for forkeys. Size =", static_cast<long>(keycnt * 2));
      result = WalkResult::kNoMemory;
      return WALK_END_PAGE;
    }
    try {
      item.refkeys.resize(static_cast<size_t>(keycnt));
    } catch (const std::bad_alloc&) {
      Log().error("      cannot allocate memory for refkeys. Size =", static_cast<long>(keycnt * 2));
      result = WalkResult::kNoMemory;
      return WALK_END_PAGE;
    }
    D("    key count =", keycnt);
    D("    copying keys");
    // Both key lists end inside the record (checked above), which the page holds.
    FieldReader keys(page, kPageSize);
    // The offsets count from the start of the page, not of the record. The reader remembers a
    // failed read, so a single test of ok() after the loop covers both lists, and the record is
    // dropped before it can be appended.
    for (int j = 0; j < keycnt; ++j) {
      item.forkeys[static_cast<size_t>(j)] = keys.I16(static_cast<size_t>(lay.var1_off + 2 * j));
      item.refkeys[static_cast<size_t>(j)] = keys.I16(static_cast<size_t>(var2 + 2 * j));
    }
    if (!keys.ok()) return SkipUnreadRecord(keys, result);
    item.row_address = (page_number & 0xFFFFFF) * kPageSize + static_cast<uint32_t>(r.off);
    ref_list.push_back(std::move(item));
    return WALK_STORE;
  });
}

// ---- syscomments -----------------------------------------------------------------------

WalkResult MDFParser_70::AppendTextList(const uint8_t* page, uint32_t page_number) {
  D("Running MDFParser_70::AppendTextList()");
  constexpr uint16_t R = 14;
  return CatalogWalk(page, locator, R, "TextInfo_70", text_list, [&](const CatalogRecord& r, WalkResult& result) -> int {
    if (const int a = AdmitRow(r, kVarRow, r.fix_size == R, result); a != WALK_STORE) return a;
    TextInfo_70 item;
    std::memcpy(item.row, page + r.off, R);
    if (WalkLogOn()) {
      D("    table id", item.id());
      D("    number", item.number());
      D("    status", item.status());
      D("    record info:");
    }
    CatalogVarLayout lay;
    int action = WALK_STORE;
    int32_t var2 = 0;
    if (!ContinueStep(FirstVarSteps(page, r, R, 5, "      quantity of flags is more than txt_max_flags", WalkResult::kRecordSkipped, 1, 1, lay, var2),
                      result, action))
      return action;
    // With var1_off 120 and var2 620 the item gets offset 120 and length 500. A size over 8016
    // skips this record only, while a text that runs past the end of its record ends the page.
    const int32_t size = var2 - lay.var1_off;
    D("      var1_size =", size);
    if (size > 8016) {
      D("      var1_size if out of range");
      result = WalkResult::kRecordSkipped;
      return WALK_SKIP;
    }
    if (lay.var1_off + size > r.end) {
      result = WalkResult::kOutOfRange;
      return WALK_END_PAGE;
    }
    item.page = static_cast<int32_t>(page_number);
    item.offset = lay.var1_off;
    item.length = size;
    text_list.push_back(std::move(item));
    return WALK_STORE;
  });
}

// ---- systypes --------------------------------------------------------------------------

WalkResult MDFParser_70::AppendTypeList(const uint8_t* page, uint32_t) {
  D("Running MDFParser_70::AppendTypeList()");
  // The rows of a 2000 database are 28 bytes long, also on pages of a database upgraded
  // from 7.0, whose headers keep the 7.0 length 24.
  const bool upgraded = version == SV_2000 && PageHeader(page).min_len() == 24;
  const uint16_t R = (version == SV_70 || upgraded) ? 24 : 28;
  // R follows the page header and row_fixed follows the rows. They differ only on upgraded pages,
  // where R is 24 and row_fixed 28; checks and copies of a row must use row_fixed, or the last 4
  // bytes would be lost.
  const uint16_t row_fixed = version == SV_70 ? 24 : 28;
  return CatalogWalk(page, locator, R, "TypeInfo_70", type_list, [&](const CatalogRecord& r, WalkResult& result) -> int {
    // The end of the record is compared as well because CatalogWalk was told only R, which on an
    // upgraded page is 4 bytes less than the copy below takes.
    const bool length_ok = r.fix_size == row_fixed && r.end >= r.off + row_fixed;
    if (const int a = AdmitRow(r, kVarRow, length_ok, result); a != WALK_STORE) return a;
    TypeInfo_70 item;
    std::memcpy(item.row, page + r.off, row_fixed);
    if (WalkLogOn()) {
      D("    xtype", item.xtype());
      D("    xusertype", item.xusertype());
      D("    status", item.status());
      D("    domain", item.domain());
      D("    length", item.length());
      D("    record info:");
    }
    CatalogVarLayout lay;
    int action = WALK_STORE;
    int32_t var2 = 0;
    if (!ContinueStep(FirstVarSteps(page, r, row_fixed, 20, "      quantity of flags is more than type_max_flags", WalkResult::kRecordSkipped, 1, 1,
                                    lay, var2),
                      result, action))
      return action;
    if (!ContinueStep(NameStep(page, r, lay.var1_off, var2, "      var1_size =", 6, "    type name", item.name), result, action))
      return action;
    type_list.push_back(std::move(item));
    return WALK_STORE;
  });
}

// ---- sysproperties ---------------------------------------------------------------------

WalkResult MDFParser_70::AppendSysPropList(const uint8_t* page, uint32_t) {
  D("Running MDFParser_70::AppendSysPropList()");
  constexpr uint16_t R = 11;
  return CatalogWalk(page, locator, R, "TextInfo_70", prop_list, [&](const CatalogRecord& r, WalkResult& result) -> int {
    const int32_t off = r.off;
    if (r.end < off + 20) {
      D("    record is out of range");
      result = WalkResult::kOutOfRange;
      return WALK_END_PAGE;
    }
    FieldReader f = RecordFields(page, r);
    const int32_t end1 = f.U16(16);
    const int32_t end2 = f.U16(18);
    const uint32_t id = f.U32(4);
    const uint8_t minor_id = f.U8(8);
    const uint8_t type = f.U8(10);
    // Tested before any of the numbers is used, since the lengths below are computed from them.
    if (!f.ok()) return SkipUnreadRecord(f, result);
    const int32_t name_len = end1 - 20;
    // With end1 52 and end2 70 the name has 32 bytes and the value 70 - 20 - 32 - 8 = 10, which
    // are bytes 60 to 69 of the record.
    const int32_t value_len = end2 - 20 - name_len - 8;
    // The end of the value is checked only if there is a value. An empty one, where end2 is at
    // most end1 + 8, goes on to the next test and is skipped without ending the page.
    if (name_len < 0 || off + end1 > r.end || (value_len > 0 && off + end2 > r.end)) {
      D("    record is out of range");
      result = WalkResult::kOutOfRange;
      return WALK_END_PAGE;
    }
    if (value_len < 1) return WALK_SKIP;
    PropInfo_70 item;
    item.id = id;
    item.minor_id = minor_id;
    item.type = type;
    item.name_length = name_len;
    item.name.assign(page + off + 20, page + off + 20 + name_len);  // every byte of the name
    item.value_length = value_len;
    // Name and value are kept as raw bytes, without the UTF-16 conversion the index names get, and
    // both stored lengths count bytes.
    item.value.assign(page + off + 28 + name_len, page + off + 28 + name_len + value_len);
    prop_list.push_back(std::move(item));
    return WALK_STORE;
  });
}
