// The further files of a set read for the catalog-free path: one loop, per-version
// rules (FurtherFileRules).
#include <string>
#include <utility>
#include <vector>

#include "format/DatabaseFileSet.h"
#include "format/PageStream.h"
#include "reader/CatalogScanReader.h"
#include "reader/FieldFinder70.h"
#include "support/LibraryState.h"
#include "support/Logger.h"

// Feeds `take` the data pages of the set's files other than the current one, one file after
// another in page order. A page gets there only after passing the class, slot count, place and,
// when the rules ask for it, allocation tests.
void CatalogScanReader::ReadFurtherDataPages(const FurtherFileRules& rules,
                                             const std::function<void(uint8_t* page)>& take) {
  std::vector<std::pair<uint16_t, std::string>> listed;
  for (const FilesInfo_70& f : files_list)
    if (f.fileid > 0 && (f.status & 0x40) == 0) listed.emplace_back(static_cast<uint16_t>(f.fileid), f.filename);
  if (rules.reads_unlisted_paths)
    for (const auto& [id, path] : file_paths) {
      // Ids 0 and 1 count as listed and are never added from the paths. With files 2 listed and
      // paths for 1, 2 and 3, only 3 is added.
      bool in_list = id < 2;
      for (const auto& [listed_id, name] : listed) in_list = in_list || listed_id == id;
      if (!in_list) listed.emplace_back(id, std::string());
    }
  // Without a list the set holds the current file alone.
  if (listed.empty()) return;
  const uint16_t current = static_cast<uint16_t>(current_file_number);
  // A set of its own: the reader's set is made up when the scan is over.
  DatabaseFileSet set;
  set.SetCurrent(current, fd, file_size, plus_size);
  set.SetSearchFolder(source_folder);
  set.SetFilePaths(file_paths);
  set.SetFiles(listed);
  if (rules.map_page_fixer != nullptr) set.SetPageFixer(rules.map_page_fixer);
  for (uint16_t id : set.FileIds()) {
    if (id == current) continue;
    int other = -1;
    int64_t size = 0, start = 0;
    // A file that cannot be reached is skipped without ending the loop, so the remaining files are
    // still read.
    if (!set.Reach(id, other, size, start)) continue;
    PageStream stream(other, size, start, kPageSize);
    // The map belongs to this one file and reads into its own buffer, leaving the stream's page
    // untouched. An unreadable map page makes `Allocated` answer yes, so its pages are still fed.
    AllocationMap map([&set, id](uint32_t n, uint8_t* buffer) { return set.ReadFromFile(id, n, buffer) == SetPageRead::kRead ? PageRead::kRead : PageRead::kUnreadable; });
    const uint64_t pages = stream.PageCount();
    long fed = 0, elsewhere = 0, free_pages = 0;
    // `n` must advance once per `Next()`, also for skipped pages, because `PageInPlace` compares
    // it with the page number in the header.
    for (uint64_t n = 0; n < pages; ++n) {
      // A stop leaves the whole method, without this file's log line; pages already taken stay
      // taken.
      if (tlx::StopRequested()) return;
      uint8_t* page = stream.Next();
      if (page == nullptr) break;
      // Repair comes first because the class and header tests below read the page's bytes.
      RepairScannedPage(page);
      if (ClassifyPage(page) != scan_rules_->data_class) continue;
      const PageHeader h(page);
      if (h.slot_count() == 0 || (rules.needs_object_id && h.object_id() == 0)) continue;
      if (!PageInPlace(page, static_cast<uint32_t>(n), id)) {
        ++elsewhere;
        continue;
      }
      if (rules.allocated_only && !map.Allocated(static_cast<uint32_t>(n))) {
        ++free_pages;
        continue;
      }
      take(page);
      ++fed;
    }
    if (rules.allocated_only)
      Logger::Get().infof("Data pages of file %u read for the guessed tables: %ld (%ld naming another place, %ld free)",
                          static_cast<unsigned>(id), fed, elsewhere, free_pages);
    else
      Logger::Get().infof("Data pages of file %u read for the guessed tables: %ld (%ld naming another place)",
                          static_cast<unsigned>(id), fed, elsewhere);
  }
}
