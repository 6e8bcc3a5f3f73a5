/*
 * Splits a device into databases and copies them out one at a time. PlanDevice65 cuts the pages
 * into stretches in one pass, deals the stretches into groups, then joins a group that has no
 * catalog page to a neighbour. WriteDeviceDatabase65 takes one entry of that plan. Stretches hold
 * page places counted from plus_size, so both calls need the same file and the same plus_size.
 */
#include "format/Device65.h"
#include "platform/Platform.h"


#include <algorithm>
#include <cstring>

#include "format/PageFormat.h"
#include "format/PageStream.h"

namespace {

constexpr uint32_t kPage = 2048;

uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool IsSysobjectsPage(const uint8_t* p) {
  return U32(p) != 0 && U32(p + 12) == 1 && p[23] == 0 && (p[30] | (p[31] << 8)) == 64 && p[20] != 0;
}

// Both ends are inclusive: 8..15 meets 15..20 but not 16..20. Every stretch of the database is
// compared, since their stored ranges need not rise in file order.
bool Overlaps(const DeviceDatabase65& db, const Stretch65& s) {
  for (const Stretch65& o : db.stretches)
    if (s.first_stored <= o.last_stored && o.first_stored <= s.last_stored) return true;
  return false;
}

}  // namespace

bool PlanDevice65(int fd, int64_t file_size, int32_t plus_size, DevicePlan65& plan) {
  plan = DevicePlan65();
  if (plus_size < 0 || file_size <= plus_size) return false;
  PageStream stream(fd, file_size, plus_size, kPage);
  std::vector<Stretch65> stretches;
  std::vector<uint64_t> catalogs;   // sysobjects pages per stretch
  bool open = false;
  int64_t delta = 0;
  for (uint64_t n = 0; n < stream.PageCount(); ++n) {
    const uint8_t* p = stream.Next();
    if (!p) return false;
    const uint32_t stored = U32(p);
    if (stored == 0) continue;   // unused pages belong to no stretch
    // Place minus stored number is constant along a stretch: places 10 and 11 with stored 2 and 3
    // both give 8, while place 12 with stored 2 gives 10 and opens a new one. Signed, as a stored
    // number can exceed its place.
    const int64_t d = static_cast<int64_t>(n) - static_cast<int64_t>(stored);
    if (!open || d != delta || stored < stretches.back().last_stored) {
      stretches.push_back(Stretch65{n, n, stored, stored});
      catalogs.push_back(0);
      open = true;
      delta = d;
    }
    // Unused pages between two used ones fall inside the stretch this way; those after its final
    // used page stay out.
    stretches.back().last = n;
    stretches.back().last_stored = stored;
    if (IsSysobjectsPage(p)) ++catalogs.back();
  }
  // Stretches go to the current database until one repeats stored numbers it has.
  std::vector<DeviceDatabase65> groups;
  // Stored runs 1..100, 200..300 and 1..50 give two groups, as the third run meets the first.
  for (size_t i = 0; i < stretches.size(); ++i) {
    if (groups.empty() || Overlaps(groups.back(), stretches[i])) groups.emplace_back();
    groups.back().stretches.push_back(stretches[i]);
    groups.back().catalog_pages += catalogs[i];
  }
  // A group without a catalog of its own cannot be read alone: it stays with the one
  // before it (or the one after, at the start).
  for (DeviceDatabase65& g : groups) {
    if (g.catalog_pages == 0 && !plan.databases.empty()) {
      plan.mixed_but_unseparated = true;
      DeviceDatabase65& prev = plan.databases.back();
      prev.stretches.insert(prev.stretches.end(), g.stretches.begin(), g.stretches.end());
      continue;
    }
    // Only the first database can still lack a catalog here, because later groups without one were
    // joined above. Adding the count lets the next group stand alone.
    if (!plan.databases.empty() && plan.databases.back().catalog_pages == 0) {
      plan.mixed_but_unseparated = true;
      DeviceDatabase65& prev = plan.databases.back();
      prev.stretches.insert(prev.stretches.end(), g.stretches.begin(), g.stretches.end());
      prev.catalog_pages += g.catalog_pages;
      continue;
    }
    plan.databases.push_back(g);
  }
  return true;
}

bool WriteDeviceDatabase65(int fd, int64_t file_size, int32_t plus_size, const DeviceDatabase65& db,
                           const std::string& path) {
  const int out = plat::OpenFile(path, plat::kOpenWrite | plat::kOpenCreate | plat::kOpenTruncate, 0600);
  if (out < 0) return false;
  std::vector<uint8_t> buffer(kPage, 0);
  buffer[4] = 7;   // page 0: the words 0 and 7 mark a 6.5 file
  bool ok = plat::WriteAll(out, buffer.data(), kPage);
  std::vector<Stretch65> order = db.stretches;
  std::sort(order.begin(), order.end(), [](const Stretch65& a, const Stretch65& b) { return a.first < b.first; });
  constexpr uint64_t kBlock = 2048;   // pages per read
  for (const Stretch65& s : order) {
    for (uint64_t n = s.first; ok && n <= s.last; n += kBlock) {
      const uint64_t count = std::min<uint64_t>(kBlock, s.last - n + 1);
      const int64_t at = plus_size + static_cast<int64_t>(n * kPage);
      if (at + static_cast<int64_t>(count * kPage) > file_size) {
        ok = false;
        break;
      }
      buffer.resize(count * kPage);
      ok = ReadExactAt(fd, at, buffer.data(), buffer.size()) && plat::WriteAll(out, buffer.data(), buffer.size());
    }
  }
  // Closing comes first so that the descriptor is released after a failure too; a partly written
  // file stays at path.
  return plat::CloseFile(out) && ok;
}
