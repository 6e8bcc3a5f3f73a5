/*
 * Recognises repeated catalog pages by a key and a signature. Repeats() files each distinct
 * content under its page's own ids and counts later matches; LogAndClear() reports those counts
 * and starts afresh, while the running total in repeated_ stays.
 */
#include "format/RepeatedPages.h"

#include <algorithm>

#include "format/Crc32.h"
#include "format/PageFormat.h"
#include "support/Logger.h"

bool RepeatedPages::Repeats(const uint8_t* page) {
  const PageHeader h(page);
  // File id in the high half, page id in the low: file 1, page 9 gives 0x0000000100000009.
  const uint64_t key = (static_cast<uint64_t>(h.file_id()) << 32) | h.page_id();
  // Two CRCs over the halves make a 64-bit signature; a page that matches an earlier one
  // in both is taken for its copy.
  const uint64_t signature = (static_cast<uint64_t>(Crc32(0, page, kPageSize / 2)) << 32) |
                             Crc32(0, page + kPageSize / 2, kPageSize / 2);
  std::vector<Seen>& versions = seen_[key];
  for (Seen& s : versions) {
    if (s.signature == signature) {
      ++s.copies;
      ++repeated_;
      return true;
    }
  }
  versions.push_back(Seen{signature, 0});
  return false;
}

void RepeatedPages::LogAndClear() {
  Logger& log = Logger::Get();
  // The map has no order, so sorting the keys makes the log run by file, then by page.
  std::vector<uint64_t> keys;
  for (const auto& entry : seen_) keys.push_back(entry.first);
  std::sort(keys.begin(), keys.end());
  for (uint64_t key : keys) {
    for (const Seen& s : seen_[key]) {
      if (s.copies == 0) continue;
      log.errorf("Catalog page %u of file %u repeated %u more times, copies skipped",
                 static_cast<unsigned>(key & 0xFFFFFFFFu), static_cast<unsigned>(key >> 32),
                 static_cast<unsigned>(s.copies));
    }
  }
  seen_.clear();
}
