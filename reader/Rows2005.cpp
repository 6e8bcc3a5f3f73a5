// Row listing of the 2005/2008 readers: the rows of one listed data page.
#include <algorithm>

#include "support/Logger.h"
#include "reader/MDFParser2005.h"

namespace {
// Lists the rows of data pages in up to three passes that share one locator. The first goes by
// slot and marks rows live or deleted. If it finds the slots out of physical order, a second pass
// walks the records by position and checks that it meets every live row. Only then does a third
// pass replace the slot list with a physical one, where records between the live ones appear as
// deleted. The table routine joins the page lists of one object.
Logger& Log() { return Logger::Get(); }
}  // namespace

// A result of -3 means that some record was skipped, and the other rows are still returned. The
// physical listing also overwrites the slot count kept for this line, so a later call starts from
// the number of records met.
int MDFParser_2005::AllocTableLines(uint32_t line, const uint8_t* page, std::vector<RecInfo>& rows) {
  Log().debug((std::string("    running ") + ClassName() + "::AllocTableLines()").c_str());
  locator.Reset();
  rows.clear();
  if (line >= lines.size() || lines[line].slot_count == 0) return 0;
  LinesData& entry = lines[line];
  const uint32_t page_number = static_cast<uint32_t>(entry.page);
  const uint16_t slots = entry.slot_count;
  const uint16_t M = PageHeader(page).min_len();
  if (M < 4 || M > 4095) return -2;
  Log().debug("      checking all records");

  int result = 0;
  std::vector<int32_t> live;   // offsets taken through their slot entries
  live.reserve(slots);
  rows.reserve(slots);
  bool unordered = false;
  int32_t largest = 0;
  int16_t length = 0;
  for (uint32_t s = 0; s < slots; ++s) {
    const int16_t off = Locate(page, static_cast<uint16_t>(s), length);
    if (off <= 0) {
      result = -3;
      continue;
    }
    largest = std::max<int32_t>(largest, off);
    const uint16_t rt = RecStatus(page, static_cast<uint32_t>(off));
    if ((rt & 0x0C) != 0 || RecFixSize(page, static_cast<uint32_t>(off)) < M) {
      result = -3;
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
      ri.Del_flag = 1;
    } else if (unordered || locator.mode == 0) {
      ri.Del_flag = 0;
      live.push_back(off);
    } else {
      ri.Del_flag = 1;
    }
    // Modes 2 and 4 hold for one row only, so they go back to 1 after the flag has been chosen
    // from them.
    if (locator.mode == 4) locator.mode = 1;
    rows.push_back(ri);
    if (locator.mode == 2) locator.mode = 1;
  }
  if (!unordered) return result;

  // Consistency walk: the records of the page one after another from offset 96.
  std::sort(live.begin(), live.end());
  locator.mode = 2;
  size_t expected = 0;
  uint32_t met = 0;
  bool walk_failed = false;
  int16_t len = kLocateFirstRecord;
  // Bounds the walk by the number of 4-byte records that fit behind the header: (8192 - 96) / 4 =
  // 2024 turns.
  for (uint32_t s = 0; s < (kPageSize - kPageHeaderSize) / 4; ++s) {
    const int16_t off = Locate(page, static_cast<uint16_t>(s), len);
    if (off <= 0) {
      walk_failed = true;
      result = -3;
      break;
    }
    ++met;
    if (expected < live.size() && off == live[expected]) ++expected;
    if (off >= largest) break;
  }
  // The slot list stands when a live row was not met, which includes two slots sharing one offset,
  // since expected advances once per record.
  if (walk_failed || expected < live.size()) return result;
  locator.mode = 0;

  // Every live record was met on the way: list the page physically, so that rows still
  // present between the live ones come out as deleted rows.
  entry.slot_count = static_cast<uint16_t>(met);
  std::vector<RecInfo> physical;
  physical.reserve(met);
  locator.Reset();
  // The listing has to start in the same state as the check, mode 2 and kLocateFirstRecord, to
  // follow the same chain.
  locator.mode = 2;
  expected = 0;
  len = kLocateFirstRecord;
  for (uint32_t s = 0; s < met; ++s) {
    const int16_t off = Locate(page, static_cast<uint16_t>(s), len);
    if (off <= 0 || (RecStatus(page, static_cast<uint32_t>(off)) & 0x0C) != 0 || len < static_cast<int16_t>(M)) {
      result = -3;
      continue;
    }
    RecInfo ri;
    ri.page = page_number;
    ri.offset = off;
    ri.length = len;
    ri.line = line;
    // With live rows at 96 and 300 and another record at 200, met is 3 and the flags become 0, 1,
    // 0.
    if (expected < live.size() && off == live[expected]) {
      ri.Del_flag = 0;
      ++expected;
    } else {
      ri.Del_flag = 1;
    }
    // The locator's mode has the last word over the offset comparison.
    if (locator.mode == 1) ri.Del_flag = 1;
    if (locator.mode == 0) ri.Del_flag = 0;
    physical.push_back(ri);
  }
  rows.swap(physical);
  return result;
}

// Deleted rows are included, so callers must look at Del_flag. An unreadable page ends the listing
// with -6 and leaves the rows gathered so far; a page with a bad record only turns the result into
// -20.
int MDFParser_2005::GetTableRows(int32_t object_id, std::vector<RecInfo>& rows) {
  rows.clear();
  std::vector<uint8_t> buffer(kPageSize);
  std::vector<RecInfo> page_rows;
  int result = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].object_id != object_id) continue;
    if (ReadPageByNumber(static_cast<uint32_t>(lines[i].page), buffer.data()) != 0) {
      Log().error("    cannot read block from source file. Block number", static_cast<long>(lines[i].page));
      return -6;
    }
    const int r = AllocTableLines(static_cast<uint32_t>(i), buffer.data(), page_rows);
    if (r != 0) result = -20;
    rows.insert(rows.end(), page_rows.begin(), page_rows.end());
  }
  return result;
}
