// The one scan over every page, for every version (PageScanReader): pages classified by
// the reader, each catalog page class handed to its extractor, user data pages listed.
// What the 7.0+ readers share beyond it (CatalogScanReader): their record locator, the
// rows of a listed page. A reader says how its version differs through ScanRules,
// RowListRules, its locator rules and a few hooks; the scan and the row listing are
// written once here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalog/Catalog70Records.h"
#include "format/PageFormat.h"
#include "format/PageStream.h"
#include "reader/MDFParser.h"

class PageScanReader;

// The listed data pages by object id and signature, for the repeated-page check: an
// open-addressing table of line numbers, at most half full, whose keys are read from the
// lines themselves (which keep their page's object id and signature until the scan has
// ended and the table is no longer asked), so that it costs a few bytes a page however
// large the file.
class LineKeys {
 public:
  // The line listed under `key` (`key_of(line)` gives a line's key), or -1.
  template <class KeyOf>
  int64_t Find(uint64_t key, KeyOf key_of) const {
    if (slots_.empty()) return -1;
    for (size_t i = Home(key);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == 0) return -1;
      if (key_of(slots_[i] - 1) == key) return slots_[i] - 1;
    }
  }
  // Lists `line` under `key`, which Find did not find. False when memory runs out.
  template <class KeyOf>
  bool Insert(uint64_t key, uint32_t line, KeyOf key_of) {
    if (2 * (used_ + 1) > slots_.size() && !Grow(key_of)) return false;
    size_t i = Home(key);
    while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = line + 1;
    ++used_;
    return true;
  }
  void Clear() {
    std::vector<uint32_t>().swap(slots_);
    used_ = 0;
  }

 private:
  size_t Home(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (slots_.size() - 1);
  }
  template <class KeyOf>
  bool Grow(KeyOf key_of) {
    std::vector<uint32_t> old;
    try {
      old.assign(slots_.empty() ? 1024 : 2 * slots_.size(), 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    old.swap(slots_);
    for (uint32_t v : old) {
      if (v == 0) continue;
      size_t i = Home(key_of(v - 1));
      while (slots_[i] != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = v;
    }
    return true;
  }
  std::vector<uint32_t> slots_;   // line + 1; 0 an empty slot
  size_t used_ = 0;
};

// One extractor of the scan: the page class it reads, the reader's function for it,
// its name in the log and the scan's result when it refuses a page.
struct ScanExtractor {
  int page_class;
  WalkResult (*extract)(PageScanReader& reader, const uint8_t* page, uint32_t page_number);
  const char* name;
  int damage_code;
};

// Calls the extractor F of reader type R (for the tables of ScanExtractor).
template <class R, WalkResult (R::*F)(const uint8_t*, uint32_t)>
WalkResult CallExtractor(PageScanReader& reader, const uint8_t* page, uint32_t page_number) {
  return (static_cast<R&>(reader).*F)(page, page_number);
}

struct ScanRules {
  int ignored_class;
  int data_class;
  int text_class;
  int properties_class;              // its failure is logged under its own name
  const ScanExtractor* extractors;
  size_t extractor_count;
  // A catalog page whose rows were all removed is a normal sight in a sound database:
  // its extractor's refusal (kNotThisTable) does not mark the scan.
  bool empty_page_refusal_is_sound;
  // The locator's state is put back after a data page's signature was taken.
  bool signature_restores_locator;
  uint32_t page_size = kPageSize;
  // The header fields the scan reads of a data page.
  int32_t (*page_object)(const uint8_t* page) = [](const uint8_t* page) { return PageHeader(page).object_id(); };
  uint16_t (*page_slots)(const uint8_t* page) = [](const uint8_t* page) { return PageHeader(page).slot_count(); };
  // Catalog pages met before (by their own page number and file) are passed over.
  bool skips_repeated_pages = true;
  // A data page is listed with a signature of its rows, and one whose rows repeat those
  // of a listed page is not listed again (unless the uid check is off).
  bool signs_data_pages = true;
  // The host's messages are served every 4096 pages.
  bool pumps_messages = false;
};

// How the rows of a listed data page are listed and gathered per table.
struct RowListRules {
  // When the slots are out of order and a walk through the records meets every live
  // one, the page is listed physically, so that rows between them come out deleted.
  bool lists_physically;
  // GetTableRows keeps the deleted rows too.
  bool keeps_deleted_rows;
  // GetTableRows' result when a page's listing found damage (0: the listing's own).
  int damage_code;
};

// How a version reads the further files of its set when the catalog is left aside.
struct FurtherFileRules {
  // Files whose place the caller knows are read even where the catalog's list misses
  // them (a row lost to damage), as the run reads them later.
  bool reads_unlisted_paths;
  // A page that names no object is passed over.
  bool needs_object_id;
  // Only pages the file's own free-space map marks allocated (when the map can be read
  // at all): pages of units no catalog row names may be what a dropped table left.
  bool allocated_only;
  // Puts back what torn-page detection replaced on the pages of the map (with
  // allocated_only).
  void (*map_page_fixer)(uint8_t* page);
};

// A reader that reads every page of its file once (the scan) and lists the user data
// pages it meets.
class PageScanReader : public MDFParser {
 public:
  size_t LineCount() const override { return lines.size(); }
  bool GetLine(size_t index, LinesData& out) const override;

  // Name in the log texts.
  virtual const char* ClassName() const = 0;
  // Page classifier (bl_type).
  virtual int ClassifyPage(const uint8_t* page) const = 0;

  // Lists one user data page (object id and, as the rules say, signature).
  int AppendLinesData(const uint8_t* page, uint32_t page_number);
  // What listing a data page met; the number is the code the log shows. Out of memory
  // the 6.5 reader has always shown -1, the later ones -6.
  enum LinesResult : int { kLinesListed = 0, kLinesOutOfMemory = -1, kLinesRepeatedPage = -3, kLinesNoMemory = -6 };

  // State.
  int fd = -1;
  int64_t file_size = 0;
  int version = 0;
  LocatorState locator;
  bool prepared = false;
  std::string progress_text;   // status text sent with the progress percentages
  // Object ids of the user data pages, in the order first met.
  std::vector<int32_t> DataObjectIds;
  std::vector<LinesData> lines;

 protected:
  explicit PageScanReader(const ScanRules& scan) : scan_rules_(&scan) {}

  // The scan over every page of the current file: 0 or the damage code of the last
  // extractor that refused a page; PREPARE_STOPPED, PREPARE_NO_MEMORY, the code of an
  // unreadable page (OnUnreadablePage) or that of a page list that cannot grow.
  int ScanPages(ProgressCallback progress, int user_value, int stages);
  void ClearLines();
  void ReportProgress(ProgressCallback progress, int user_value, uint64_t n, uint64_t pages, int stages);
  // The content signature of a data page, for the repeated-page check (signs_data_pages).
  virtual int32_t PageSignature(const uint8_t*, bool) { return 0; }

  // The page at byte `offset` (checked to lie inside the file) of listed line `line` with
  // number page_number, through the read-ahead window: with it, the run of the same
  // table's next listed pages that follow it closely in the file is read in one call.
  // False when the page cannot be read.
  bool ReadListedBytes(size_t line, uint32_t page_number, int64_t offset, uint8_t* buffer);

  // Hooks of the scan.
  // Every page as read, before it is classified; false when what it keeps of the page
  // cannot grow (the scan ends with PREPARE_NO_MEMORY).
  virtual bool OnPageRead(const uint8_t* page, uint32_t page_number) { (void)page; (void)page_number; return true; }
  // Puts back what torn-page detection replaced, as the version needs it.
  virtual void RepairScannedPage(uint8_t* page) { (void)page; }
  // Logs a page that could not be read; the scan ends with the result given.
  virtual int OnUnreadablePage(uint64_t page_number);
  // Logs the number of a page that could not be read.
  virtual bool LogsFailedPageNumber() const { return true; }
  // Logs an extractor that could not finish its page; the scan's result given.
  virtual int OnExtractorFailed(const ScanExtractor& extractor, int page_class, uint32_t page_number,
                                const std::exception& e);
  // Logs that the list of data pages cannot grow; the LinesResult given.
  virtual int OnPageListFull();
  // Every page the scan keeps (after the repeated-page check), before its extractor.
  virtual void OnScannedPage(int page_class, const uint8_t* page, uint32_t page_number) {
    (void)page_class; (void)page; (void)page_number;
  }
  // Whether a catalog page of this class is read (catalog-free recovery reads only what
  // it still needs); data pages are always read.
  virtual bool ReadsPageClass(int page_class) const { (void)page_class; return true; }
  // A user data page before it is listed.
  virtual void OnDataPage(const uint8_t* page, uint32_t page_number) { (void)page; (void)page_number; }
  // After a page was listed: what the reader keeps beside the list.
  virtual void OnPageListed(const PageHeader& header) { (void)header; }
  virtual void OnLinesCleared() {}
  // A page whose rows repeat those of the listed page at `listed_line`.
  virtual void OnRepeatedPage(size_t listed_line, uint32_t page_number) { (void)listed_line; (void)page_number; }
  // Once every page was read.
  virtual void AfterScan() {}

  const ScanRules* scan_rules_;
  std::unordered_set<int32_t> data_object_seen_;
  LineKeys line_keys_;   // object id and signature of listed pages -> line
  PageWindow listed_window_;   // the row pass's read-ahead over the listed pages
  int scan_stages_ = 1;   // the stages of the scan running (2: a further file of the set)
  int last_progress_ = -1;
};

// The 7.0/2000 and 2005+ readers: the scan with their record locator, the signature of a
// data page, the rows of a listed page and the files the catalog lists.
class CatalogScanReader : public PageScanReader {
 public:
  int GetTableRows(int32_t object_id, std::vector<RecInfo>& rows) override;
  int AllocTableLines(uint32_t line, const uint8_t* page_buffer, std::vector<RecInfo>& rows) override;

  // The reader's record locator (on the reader's own locator state).
  int16_t Locate(const uint8_t* page, uint16_t slot, int16_t& length) {
    return LocateRecordBy(*locator_rules_, locator, page, slot, length);
  }
  // Content signature of a data page (header counts and the bytes of its records); 0
  // without with_crc, when the records are only walked.
  int32_t PageSignature(const uint8_t* page, bool with_crc) override;
  // The sysfiles1 extractor (the same table from 7.0 on): appends to files_list.
  WalkResult AppendFilesList(const uint8_t* page, uint32_t page_number);
  void RemapFileNames(const std::map<std::string, std::string>& renames) override;

  // The files of the set as the catalog lists them.
  std::vector<FilesInfo_70> files_list;

 protected:
  CatalogScanReader(const LocatorRules& locator_rules, const ScanRules& scan, const RowListRules& rows)
      : PageScanReader(scan), locator_rules_(&locator_rules), row_rules_(&rows) {}

  // The data files of the catalog's list (log files left out) into the neutral catalog,
  // each by the name and extension of its path.
  void AppendListedFiles(SystemTables& tables) const;
  // Every user data page with rows of the set's further files, its torn bits put back,
  // in its own place (stale bytes of another file or database are not rows) and, as the
  // rules say, allocated, handed to `take`. The files are reached as the
  // run reaches them later.
  void ReadFurtherDataPages(const FurtherFileRules& rules, const std::function<void(uint8_t* page)>& take);

  const LocatorRules* locator_rules_;
  const RowListRules* row_rules_;
};
