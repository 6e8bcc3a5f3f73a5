// The one scan and the data page list of every reader; the row listing shared by the
// 7.0+ readers.
#include "reader/CatalogScanReader.h"

#include <algorithm>
#include <exception>
#include <new>

#include "support/LibraryState.h"
#include "support/Logger.h"
#include "format/Crc32.h"
#include "format/PageStream.h"
#include "format/RepeatedPages.h"
#include "platform/Platform.h"

namespace {

Logger& Log() { return Logger::Get(); }

uint64_t LineKey(int32_t object_id, int32_t signature) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(object_id)) << 32) | static_cast<uint32_t>(signature);
}

std::string Named(const PageScanReader& r, const char* text) { return std::string(r.ClassName()) + text; }

// A name of a fixed-width nchar column: leading line breaks and blanks and the padding
// blanks are not part of it.
std::string FixedWideName(const uint8_t* bytes, size_t units, int format_no) {
  std::string s;
  const int err = NameFromUtf16(bytes, units * 2, s);
  if (WalkLogOn()) Logger::Get().debugf("%d) wctmbError = %d", format_no, err);
  size_t b = 0;
  while (b < s.size() && (s[b] == '\r' || s[b] == '\n' || s[b] == ' ')) ++b;
  s.erase(0, b);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

bool PageScanReader::GetLine(size_t index, LinesData& out) const {
  if (index >= lines.size()) return false;
  out = lines[index];
  return true;
}

void PageScanReader::ClearLines() {
  lines.clear();
  lines.shrink_to_fit();
  line_keys_.Clear();
  // A new file or a new list: what the window holds may be another file's bytes.
  listed_window_.Reset();
  OnLinesCleared();
}

void PageScanReader::ReportProgress(ProgressCallback progress, int user_value, uint64_t n, uint64_t pages,
                                    int stages) {
  if (progress == nullptr || pages == 0) return;
  const double share = 100.0 / (stages > 0 ? stages : 1);
  const int p = static_cast<uint16_t>(static_cast<double>(n + 1) / static_cast<double>(pages) * share);
  if (p == last_progress_) return;
  last_progress_ = p;
  progress(progress_text.c_str(), p, user_value);
}

int PageScanReader::OnUnreadablePage(uint64_t n) {
  if (LogsFailedPageNumber()) Log().error(" i = ", static_cast<long>(n));
  Log().error("Cannot read block from source file");
  return PREPARE_READ_FAILED;
}

int PageScanReader::OnExtractorFailed(const ScanExtractor& ex, int page_class, uint32_t, const std::exception& e) {
  Log().error(page_class == scan_rules_->properties_class ? "Error in AppendSysPropList" : "Error in ExtractSystemTables");
  Log().error(e.what());
  return ex.damage_code;
}

int PageScanReader::ScanPages(ProgressCallback progress, int user_value, int stages) {
  const ScanRules& rules = *scan_rules_;
  last_progress_ = -1;
  scan_stages_ = stages;
  PageStream stream(fd, file_size, plus_size, rules.page_size);
  const uint64_t pages = stream.PageCount();
  RepeatedPages repeated;
  int result = PREPARE_DONE;
  // Page numbers are 32 bits wide.
  for (uint64_t n = 0; n < pages && n <= UINT32_MAX; ++n) {
    locator.mode = 0;
    ReportProgress(progress, user_value, n, pages, stages);
    if (rules.pumps_messages && (n & 0xFFF) == 0) plat::PumpMessages();
    if (tlx::StopRequested()) return PREPARE_STOPPED;
    uint8_t* page = stream.Next();
    if (page == nullptr) return OnUnreadablePage(n);
    const uint32_t pn = static_cast<uint32_t>(n);
    if (!OnPageRead(page, pn)) return PREPARE_NO_MEMORY;
    RepairScannedPage(page);
    const int cls = ClassifyPage(page);
    if (cls == rules.ignored_class) continue;
    if (rules.skips_repeated_pages && cls != rules.data_class && cls != rules.text_class && repeated.Repeats(page))
      continue;
    OnScannedPage(cls, page, pn);
    if (cls != rules.data_class && !ReadsPageClass(cls)) continue;
    if (WalkLogOn()) Log().debugf("bl_num = %d, bl_type = %d", static_cast<int>(n), cls);

    if (cls == rules.data_class) {
      const int32_t oid = rules.page_object(page);
      if (oid > 100 && data_object_seen_.insert(oid).second) DataObjectIds.push_back(oid);
      OnDataPage(page, pn);
      const int r = AppendLinesData(page, pn);
      if (r != kLinesListed && r != kLinesRepeatedPage) {
        Log().debug(Named(*this, "::AppendLinesData returned").c_str(), static_cast<long>(r));
        result = PREPARE_DATA_PAGES_DAMAGED;
      }
      if (r == kLinesNoMemory) return PREPARE_PAGE_LIST_FULL;
      if (r == kLinesOutOfMemory) return PREPARE_NO_MEMORY;
      continue;
    }
    const ScanExtractor* ex = nullptr;
    for (size_t k = 0; k < rules.extractor_count; ++k)
      if (rules.extractors[k].page_class == cls) ex = &rules.extractors[k];
    if (ex == nullptr) continue;   // boot page and catalog pages no extractor reads: logged only
    // A catalog page whose rows were all removed is a normal sight in a sound database.
    const bool empty_page = rules.empty_page_refusal_is_sound && rules.page_slots(page) == 0;
    WalkResult r = WalkResult::kOk;
    try {
      r = ex->extract(*this, page, pn);
    } catch (const std::exception& e) {
      // A page the extractor could not finish is damage: logged, counted in the scan's
      // result, and the scan goes on.
      result = OnExtractorFailed(*ex, cls, pn, e);
      continue;
    }
    Log().debug((Named(*this, "::") + ex->name + " returned").c_str(), LoggedCode(r));
    if (r == WalkResult::kNoMemory) return PREPARE_NO_MEMORY;
    if (r != WalkResult::kOk && !(empty_page && r == WalkResult::kNotThisTable)) result = ex->damage_code;
  }
  repeated.LogAndClear();
  AfterScan();
  return result;
}

int32_t CatalogScanReader::PageSignature(const uint8_t* page, bool with_crc) {
  const PageHeader h(page);
  uint32_t s = static_cast<uint32_t>(h.min_len()) + h.slot_count() + h.free_count() + h.free_data() + h.w0() +
               0x12345678u;
  const LocatorState saved = locator;
  for (uint32_t slot = 0; slot < h.slot_count(); ++slot) {
    int16_t length = 0;
    const int16_t off = Locate(page, static_cast<uint16_t>(slot), length);
    if (off <= 0 || length < 4) continue;
    const auto fix_size = RecFixSize(page, static_cast<uint32_t>(off));
    if (!fix_size) continue;
    const uint16_t fs = *fix_size;
    if (fs > 8006 || fs > static_cast<uint16_t>(length)) continue;
    if (static_cast<uint32_t>(off) + static_cast<uint32_t>(length) > kPageSize) continue;
    if (with_crc) s ^= Crc32(s, page + off, static_cast<size_t>(length));
  }
  if (!with_crc) s = 0;
  if (scan_rules_->signature_restores_locator) locator = saved;
  return static_cast<int32_t>(s);
}

int PageScanReader::OnPageListFull() {
  Log().error("    cannot allocate memory for array of LinesData. Size =",
              static_cast<long>((lines.size() + 1) * sizeof(LinesData)));
  Log().error("    error number", 12L);
  return kLinesNoMemory;
}

int PageScanReader::AppendLinesData(const uint8_t* page, uint32_t page_number) {
  const ScanRules& rules = *scan_rules_;
  const uint16_t slots = rules.page_slots(page);
  if (slots == 0) {
    WalkLog("  quantity of records = 0");
    return kLinesListed;
  }
  // The signature only tells repeated pages apart: with that check off no CRC is taken
  // (the records are still walked, which leaves the locator as the scan expects it).
  const bool uid_check = rules.signs_data_pages && !tlx::DisableUidCheck();
  const int32_t sig = rules.signs_data_pages ? PageSignature(page, uid_check) : 0;
  const int32_t oid = rules.page_object(page);
  const uint64_t key = LineKey(oid, sig);
  auto key_of = [this](uint32_t line) { return LineKey(lines[line].object_id, lines[line].signature); };
  if (uid_check) {
    const int64_t listed = line_keys_.Find(key, key_of);
    if (listed >= 0) {
      Log().error("uid match", static_cast<long>(sig));
      OnRepeatedPage(static_cast<size_t>(listed), page_number);
      return kLinesRepeatedPage;
    }
  }
  LinesData e;
  e.object_id = oid;
  e.page = static_cast<int32_t>(page_number);
  e.slot_count = slots;
  e.signature = sig;
  try {
    lines.push_back(e);
    OnPageListed(PageHeader(page));
    // Without the check nothing looks a page up again.
    if (uid_check && !line_keys_.Insert(key, static_cast<uint32_t>(lines.size() - 1), key_of)) throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    return OnPageListFull();
  }
  if (lines.size() % 10000 == 0) {
    WalkLog(Named(*this, "::AppendLinesData()").insert(0, "Running ").c_str());
    WalkLog("  quantity of LinesData's =", static_cast<long>(lines.size()));
  }
  return kLinesListed;
}

int CatalogScanReader::AllocTableLines(uint32_t line, const uint8_t* page, std::vector<RecInfo>& rows) {
  Log().debug(Named(*this, "::AllocTableLines()").insert(0, "    running ").c_str());
  locator.Reset();
  rows.clear();
  if (line >= lines.size() || page == nullptr || lines[line].slot_count == 0) return ROWS_LISTED;
  LinesData& entry = lines[line];
  const uint32_t page_number = static_cast<uint32_t>(entry.page);
  const uint16_t slots = entry.slot_count;
  const uint16_t M = PageHeader(page).min_len();
  if (M < 4 || M > 4095) return ROWS_PAGE_UNUSABLE;

  std::vector<int32_t> live;   // offsets taken through their slot entries
  try {
    rows.reserve(slots);
    live.reserve(slots);
  } catch (const std::bad_alloc&) {
    Log().error("    cannot allocate memory for the rows of a page. Size =", static_cast<long>(slots));
    return ROWS_PAGE_UNUSABLE;
  }
  Log().debug("      checking all records");
  int result = ROWS_LISTED;
  bool unordered = false;
  int32_t largest = 0;
  int16_t length = 0;
  for (uint32_t s = 0; s < slots; ++s) {
    const int16_t off = Locate(page, static_cast<uint16_t>(s), length);
    if (off <= 0) {
      result = ROWS_DAMAGED;
      continue;
    }
    largest = std::max<int32_t>(largest, off);
    const auto status = RecStatus(page, static_cast<uint32_t>(off));
    const auto fix_size = RecFixSize(page, static_cast<uint32_t>(off));
    if (!status || !fix_size || (*status & 0x0C) != 0 || *fix_size < M) {
      result = ROWS_DAMAGED;
      continue;
    }
    if (locator.mode == 2 || locator.mode == 3) {
      unordered = true;
      locator.mode = 2;
    }
    if (s == 0 && off != static_cast<int16_t>(kPageHeaderSize)) unordered = true;
    RecInfo ri;
    ri.page = page_number;
    ri.offset = off;
    ri.length = length;
    ri.line = line;
    if (locator.mode == 4) {
      ri.Del_flag = 1;  // found right after the previous record behind an empty slot
    } else if (unordered || locator.mode == 0) {
      ri.Del_flag = 0;
      live.push_back(off);
    } else {
      ri.Del_flag = 1;
    }
    if (locator.mode == 4) locator.mode = 1;
    rows.push_back(ri);
    if (locator.mode == 2) locator.mode = 1;
  }
  if (!unordered) return result;

  // Consistency walk: the records of the page one after another from offset 96; every
  // record taken through its slot must lie on that chain. Records are at least 4 bytes
  // long, so the chain holds at most (8192 - 96) / 4 of them.
  std::sort(live.begin(), live.end());
  locator.mode = 2;
  size_t expected = 0;
  uint32_t met = 0;
  bool walk_failed = false;
  int16_t len = kLocateFirstRecord;
  for (uint32_t s = 0; s < (kPageSize - kPageHeaderSize) / 4; ++s) {
    const int16_t off = Locate(page, static_cast<uint16_t>(s), len);
    if (off <= 0) {
      walk_failed = true;
      result = ROWS_DAMAGED;
      break;
    }
    ++met;
    if (expected < live.size() && off == live[expected]) ++expected;
    if (off >= largest) break;
  }
  if (!row_rules_->lists_physically) {
    if (expected == live.size()) locator.mode = 0;
    return result;
  }
  if (walk_failed || expected < live.size()) return result;
  locator.mode = 0;

  // Every live record was met on the way: list the page physically, so that rows still
  // present between the live ones come out as deleted rows.
  entry.slot_count = static_cast<uint16_t>(met);
  std::vector<RecInfo> physical;
  physical.reserve(met);
  locator.Reset();
  locator.mode = 2;
  expected = 0;
  len = kLocateFirstRecord;
  for (uint32_t s = 0; s < met; ++s) {
    const int16_t off = Locate(page, static_cast<uint16_t>(s), len);
    const auto status = off > 0 ? RecStatus(page, static_cast<uint32_t>(off)) : std::nullopt;
    if (!status || (*status & 0x0C) != 0 || len < static_cast<int16_t>(M)) {
      result = ROWS_DAMAGED;
      continue;
    }
    RecInfo ri;
    ri.page = page_number;
    ri.offset = off;
    ri.length = len;
    ri.line = line;
    if (expected < live.size() && off == live[expected]) {
      ri.Del_flag = 0;
      ++expected;
    } else {
      ri.Del_flag = 1;
    }
    if (locator.mode == 1) ri.Del_flag = 1;
    if (locator.mode == 0) ri.Del_flag = 0;
    physical.push_back(ri);
  }
  rows.swap(physical);
  return result;
}

bool PageScanReader::ReadListedBytes(size_t line, uint32_t page_number, int64_t offset, uint8_t* buffer) {
  // Pages of the table asked next that lie this close behind the last one are read along
  // (the pages between, an index page or another table's, are read and passed over).
  constexpr int64_t kMaxGapPages = 8;
  uint32_t pages = 1;
  if (line < lines.size() && lines[line].page == static_cast<int32_t>(page_number) && offset >= 0 &&
      offset < file_size) {
    const int32_t object = lines[line].object_id;
    int64_t limit = (file_size - offset) / kPageSize;   // whole pages left in the file
    if (limit > listed_window_.MaxPages()) limit = listed_window_.MaxPages();
    // The list is in file order; a line that is not (damage) ends the run. The look
    // ahead is bounded however the lines lie.
    const size_t last = lines.size() - line - 1 < 2 * static_cast<size_t>(limit) ? lines.size() - 1
                                                                                    : line + 2 * static_cast<size_t>(limit);
    for (size_t j = line + 1; j <= last; ++j) {
      const int64_t d = static_cast<int64_t>(lines[j].page) - static_cast<int64_t>(page_number);
      if (d < pages || d >= limit || d - pages > kMaxGapPages) break;
      if (lines[j].object_id == object) pages = static_cast<uint32_t>(d + 1);
    }
  }
  return listed_window_.Read(fd, offset, pages, buffer);
}

int CatalogScanReader::GetTableRows(int32_t object_id, std::vector<RecInfo>& out) {
  out.clear();
  std::vector<uint8_t> page(kPageSize);
  std::vector<RecInfo> rows;
  int result = ROWS_LISTED;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].object_id != object_id) continue;
    if (ReadPageByNumber(static_cast<uint32_t>(lines[i].page), page.data()) != PageRead::kRead) {
      Log().error("    cannot read block from source file. Block number", static_cast<long>(lines[i].page));
      return ROWS_UNREADABLE;
    }
    const int r = AllocTableLines(static_cast<uint32_t>(i), page.data(), rows);
    if (r != ROWS_LISTED) result = row_rules_->damage_code != 0 ? row_rules_->damage_code : r;
    for (const RecInfo& ri : rows)
      if (row_rules_->keeps_deleted_rows || ri.Del_flag == 0) out.push_back(ri);
  }
  return result;
}

WalkResult CatalogScanReader::AppendFilesList(const uint8_t* page, uint32_t) {
  WalkLog(Named(*this, "::AppendFilesList()").insert(0, "Running ").c_str());
  constexpr uint16_t R = 786;
  return CatalogWalk(page, *locator_rules_, locator, R, "FilesInfo_70", files_list,
                     [&](const CatalogRecord& r, WalkResult&) -> int {
    if (r.rec_type != kRecPrimaryFixed || r.fix_size != R) return WALK_SKIP;
    if (r.end < r.off + R + 2) return WALK_SKIP;
    // The fixed part and the column count after it lie inside the record (checked above).
    const uint8_t* row = page + r.off;
    if (FixedU16<R + 2, R>(row) != 4) return WALK_SKIP;
    FilesInfo_70 item;
    item.status = static_cast<uint16_t>(FixedU32<R, 4>(row) & 0xFFFF);
    item.fileid = FixedI16<R, 8>(row);
    item.name = FixedWideName(page + r.off + 10, 128, 1);
    item.filename = FixedWideName(page + r.off + 266, 260, 2);
    item.columns_byte = page[r.off + R];
    files_list.push_back(std::move(item));
    return WALK_STORE;
  });
}

void CatalogScanReader::RemapFileNames(const std::map<std::string, std::string>& renames) {
  for (auto& f : files_list) {
    const auto it = renames.find(f.filename);
    if (it != renames.end()) f.filename = it->second;
  }
}

void CatalogScanReader::AppendListedFiles(SystemTables& tables) const {
  if (files_list.empty()) {
    Log().info("There was only 1 file in a database");
    return;
  }
  Log().debug("  appending list of DB files");
  for (const auto& f : files_list) {
    if (f.status & 0x40) continue;   // the log
    Sysfiles s;
    s.fileid = f.fileid;
    // Name and extension of a path written by Windows (either separator).
    const size_t cut = f.filename.find_last_of("\\/:");
    s.name = cut == std::string::npos ? f.filename : f.filename.substr(cut + 1);
    tables.files.push_back(std::move(s));
  }
}
