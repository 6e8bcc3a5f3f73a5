// Catalog pages written many times over a file (a common damage pattern): the first copy
// is read, every later byte-identical copy of the same page is counted and skipped, so
// that the catalog lists and the log grow with the distinct pages only.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

class RepeatedPages {
 public:
  // True when the page (kPageSize bytes) repeats, byte for byte, a page seen before with
  // the same own page id and file id.
  bool Repeats(const uint8_t* page);
  // One log line per repeated page with its number of extra copies; then forgets them.
  void LogAndClear();
  uint64_t repeated() const { return repeated_; }

 private:
  struct Seen {
    uint64_t signature = 0;
    uint32_t copies = 0;     // extra copies met
  };
  std::unordered_map<uint64_t, std::vector<Seen>> seen_;   // by file and page id
  uint64_t repeated_ = 0;
};
