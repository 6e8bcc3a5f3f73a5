// Row locations on the listed data pages of a 7.0/2000 table.
#include <algorithm>
#include <new>

#include "support/Logger.h"
#include "reader/MDFParser70.h"

// Lists the rows of a table's data pages slot by slot and marks each one live or deleted. The page
// routine resets the shared locator and then goes by its mode, which can change from record to
// record. Where the slots turn out not to follow the physical order, a second walk along the
// records checks the live ones but leaves the row list as it is. The table routine applies this
// page by page to one object and keeps the live rows. A negative code can still come with rows.
int MDFParser_70::AllocTableLines(uint32_t line, const uint8_t* page, std::vector<RecInfo>& rows) {
  Logger& log = Logger::Get();
  log.debug("    running MDFParser_70::AllocTableLines()");
  locator.Reset();
  rows.clear();
  if (line >= lines.size() || page == nullptr) return 0;
  const LinesData& e = lines[line];
  const uint32_t C = e.slot_count;
  if (C == 0) return 0;
  const PageHeader h(page);
  const uint16_t M = h.min_len();
  // This value is also the floor for the fixed-size test on the records below; outside 4 to 4095
  // the page gives no rows at all.
  if (M < 4 || M > 4095) return -2;

  std::vector<int32_t> live;
  try {
    rows.reserve(C);
    live.reserve(C);
  } catch (const std::bad_alloc&) {
    log.error("    cannot allocate memory for the rows of a page. Size =", static_cast<long>(C));
    return -2;
  }
  log.debug("      checking all records");
  int result = 0;
  bool unordered = false;
  int32_t max_off = 0;
  int16_t length = 0;
  for (uint32_t s = 0; s < C; ++s) {
    const int16_t off = LocateRecord(locator, page, static_cast<uint16_t>(s), length);
    if (off <= 0) {
      result = -3;
      continue;
    }
    // Taken before the record is judged, so the physical walk below reaches as far as a rejected
    // record at the highest offset.
    if (off > max_off) max_off = off;
    const uint16_t status = RecStatus(page, static_cast<uint32_t>(off));
    if ((status & 0x0C) != 0 || RecFixSize(page, static_cast<uint32_t>(off)) < M) {
      result = -3;
      continue;
    }
    if (locator.mode == 2 || locator.mode == 3) {
      unordered = true;
      locator.mode = 2;
    }
    // The flag stays set for the rest of the page: with slot 0 at offset 300, later rows count as
    // live even when the mode is back at 1, except those found in mode 4.
    if (s == 0 && off != static_cast<int16_t>(kPageHeaderSize)) unordered = true;
    RecInfo ri;
    ri.page = static_cast<uint32_t>(e.page);
    ri.line = line;
    ri.offset = off;
    ri.length = length;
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

  if (unordered) {
    // Walk the records physically from the header on and check that every record
    // taken through its slot lies on that chain.
    std::sort(live.begin(), live.end());
    locator.mode = 2;
    size_t next = 0;
    int16_t len = kLocateFirstRecord;
    int16_t off = LocateRecord(locator, page, 0, len);
    for (uint32_t s = 1; s <= kPageSize; ++s) {
      if (off <= 0) {
        result = -3;
        break;
      }
      if (next < live.size() && off == live[next]) ++next;
      if (off >= max_off) break;
      off = LocateRecord(locator, page, static_cast<uint16_t>(s), len);
    }
    // Two slots with the same offset fail this test: for 96, 96, 200 the walk meets 96 once and
    // next stays at 1.
    if (next == live.size()) locator.mode = 0;
  }
  return result;
}

int MDFParser_70::GetTableRows(int32_t object_id, std::vector<RecInfo>& out) {
  out.clear();
  std::vector<uint8_t> page(kPageSize);
  std::vector<RecInfo> rows;
  int result = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].object_id != object_id) continue;
    if (ReadPageByNumber(static_cast<uint32_t>(lines[i].page), page.data()) != 0) {
      Logger::Get().error("    cannot read block from source file. Block number", static_cast<long>(lines[i].page));
      return -6;
    }
    const int r = AllocTableLines(static_cast<uint32_t>(i), page.data(), rows);
    // A damaged page does not end the listing; the last nonzero code is the one returned.
    if (r != 0) result = r;
    for (const RecInfo& ri : rows)
      if (ri.Del_flag == 0) out.push_back(ri);
  }
  return result;
}
