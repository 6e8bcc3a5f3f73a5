/*
 * Works out where page 0 starts and which server version wrote a file. DetectPlusSize() comes
 * first, because DetectServerVersion() needs both the offset and the eight header bytes it leaves
 * behind. The rules then run in turn: the boot page's database number, the header words, and a
 * vote over page headers, with a later rule tried only when the earlier ones gave no version.
 * Has65CatalogPage() stands apart and looks for one convincing 6.5 catalog page.
 */
#include "format/VersionDetect.h"
#include "platform/Platform.h"


#include <algorithm>
#include <cstring>

#include "support/Logger.h"
#include "format/PageFormat.h"
#include "format/PageStream.h"
#include "format/ServerVersion.h"

namespace {

// Reads exactly n bytes at off; false on a short read or an error.
bool ReadAt(int fd, int64_t off, void* buf, size_t n) {
  if (off < 0) return false;
  return plat::ReadFullAt(fd, buf, n, off) == static_cast<int64_t>(n);
}

// The first eight bytes of the file, and the header of a page, read at constant places.
constexpr size_t kFileHead = 8;
constexpr size_t kHeadRead = 96;
template <size_t Off>
uint32_t Word(const uint8_t* header) { return FixedU32<kFileHead, Off>(header); }

constexpr int64_t kBootPage = 9;
constexpr int kBootVersionOffset = 100;

}  // namespace

const char* DetectFailureName(DetectFailure failure) {
  switch (failure) {
    case DetectFailure::kNone: return "none";
    case DetectFailure::kFileTooShort: return "file too short";
    case DetectFailure::kReadFailed: return "read failed";
    case DetectFailure::kNotBootPage: return "not a boot page";
    case DetectFailure::kBootPageUnreadable: return "boot page unreadable";
    case DetectFailure::kPageHeadersUnreadable: return "page headers unreadable";
  }
  return "read failed";
}

// The second test sees the header as the first one left it, so a file that begins with "MSSQL" can
// move on from 2130 to 8192. The offsets replace each other and are not added.
void DetectPlusSize(int fd, uint8_t header[8], int32_t& plus_size) {
  plus_size = 0;
  if (std::memcmp(header, "MSSQL", 5) == 0) {
    plus_size = 2130;
    if (!ReadAt(fd, plus_size, header, 8)) {
      Logger::Get().error("Cannot read header of file");
      TLX_ASSERT_FAILED("Crash while detecting the plus_size", "VersionDetect.cpp");
      return;
    }
  }
  if (Word<0>(header) == 2048 && Word<4>(header) == 1) {
    plus_size = 8192;
    if (!ReadAt(fd, plus_size, header, 8)) {
      Logger::Get().error("Cannot read header of file");
      TLX_ASSERT_FAILED("Crash while detecting the plus_size", "VersionDetect.cpp");
      return;
    }
  }
}

BootVersionRead ReadBootDatabaseVersion(int fd, int64_t file_size, int32_t plus_size) {
  const int64_t at = static_cast<int64_t>(plus_size) + kBootPage * kPageSize;
  uint8_t head[kBootVersionOffset + 2];
  BootVersionRead r;
  // The length is tested before reading, which keeps a file that is too short apart from a failing
  // read, and the page type is tested before the number is taken.
  if (file_size < at + static_cast<int64_t>(sizeof head)) r.failure = DetectFailure::kFileTooShort;
  else if (!ReadAt(fd, at, head, sizeof head)) r.failure = DetectFailure::kReadFailed;
  else if (FixedU16<sizeof head, 0>(head) != kPageBoot) r.failure = DetectFailure::kNotBootPage;
  else r.value = FixedU16<sizeof head, kBootVersionOffset>(head);
  return r;
}

// Numbers between the ranges, 613 for example, give SV_UNKNOWN, which sends DetectServerVersion()
// on to the header rule.
int VersionFromDatabaseVersion(int dbver) {
  if (dbver == 515) return SV_70;
  if (dbver == 539) return SV_2000;
  if (dbver >= 590 && dbver <= 612) return SV_2005;
  if (dbver == 654 || dbver == 655) return SV_2008;
  if (dbver >= 661) return SV_2008;  // later servers keep the 2008 catalog layout closely enough
  return SV_UNKNOWN;
}

// These two flag words occur with both 2005 and 2008, so only the boot page's number can tell them
// apart.
bool HeaderRuleNeedsBoot(const uint8_t header[8]) {
  const uint32_t d0 = Word<0>(header), d1 = Word<4>(header);
  return d0 == 0x00000F01 && (d1 == 0x00000208 || d1 == 0x00000200);
}

int HeaderRuleVersion(const uint8_t header[8], uint16_t boot_value) {
  const uint32_t d0 = Word<0>(header), d1 = Word<4>(header);
  if (d0 == 0 && d1 == 7) return SV_65;
  if (d0 != 0x00000F01) return SV_UNKNOWN;
  if (d1 == 0) return SV_70;
  if (d1 == 0x00000108) return SV_2000;
  if (d1 == 0x00000208 || d1 == 0x00000200) {
    // Narrower than VersionFromDatabaseVersion(): 661 is 2008 there but unknown here.
    if (boot_value == 611 || boot_value == 612) return SV_2005;
    if (boot_value == 654 || boot_value == 655) return SV_2008;
  }
  return SV_UNKNOWN;
}

VersionDetection ScanRuleVersion(int fd, int64_t file_size, int32_t plus_size) {
  VersionDetection unknown;
  if (file_size <= plus_size) return unknown;
  // Steps of 2 KiB meet the headers of 8 KiB pages too, at every fourth step; the cap of 4096
  // steps limits the scan to 8 MiB.
  int64_t steps = (file_size - plus_size) / kPageSize65;
  if (steps > 4096) steps = 4096;
  int vote = SV_UNKNOWN;
  int count_2005 = 0;
  uint8_t h[kHeadRead];
  for (int64_t j = 0; j < steps; ++j) {
    const int64_t at = plus_size + kPageSize65 * j;
    if (!ReadAt(fd, at, h, sizeof h)) {
      Logger::Get().error("Cannot read block header from source file. Block offset =", static_cast<long>(at));
      TLX_ASSERT_FAILED("Unknown MSSQL version! Low-level algorithm crashed", "VersionDetect.cpp");
      return {SV_UNKNOWN, DetectFailure::kPageHeadersUnreadable};
    }
    if (j == 0) {
      if (std::memcmp(h, "TAPE", 4) == 0) return unknown;  // a backup, no vote
      continue;
    }
    int this_vote = SV_UNKNOWN;
    const uint16_t flags = FixedU16<kHeadRead, 4>(h);
    const uint16_t min_len = FixedU16<kHeadRead, 14>(h);
    const int32_t object_id = FixedI32<kHeadRead, 24>(h);
    // A 6.5 page carries its own number in its first four bytes, so step 5 must find 5 there.
    if (FixedU32<kHeadRead, 0>(h) == static_cast<uint32_t>(j)) {
      if (FixedU32<kHeadRead, 12>(h) == 1 && FixedU16<kHeadRead, 30>(h) == 64) this_vote = SV_65;
    } else if (object_id == 3 && (flags & 0x0002)) {
      // With min_len 46 the 0x0200 flag decides: flags 0x0202 vote for 2008, flags 0x0002 for
      // 2000.
      if (flags & 0x0200) {
        if (min_len == 0 || min_len == 46) this_vote = SV_2008;
      } else {
        if (min_len == 0) this_vote = SV_2008;
        else if (min_len == 38) this_vote = SV_70;
        else if (min_len == 46) this_vote = SV_2000;
      }
    }
    if (object_id == 1) {
      const uint16_t w0 = FixedU16<kHeadRead, 0>(h), w2 = FixedU16<kHeadRead, 2>(h), w6 = FixedU16<kHeadRead, 6>(h);
      if ((w0 == 0x0A01 && w2 == 0 && w6 == 0x0100 && min_len == 90) ||
          (w0 == 0x0101 && w2 == 4 && w6 == 0x0100 && min_len == 39)) {
        // A single match casts no vote; the second settles 2005 at once, even over votes already
        // cast for another version.
        if (++count_2005 >= 2) return {SV_2005, DetectFailure::kNone};
      }
    }
    if (this_vote != SV_UNKNOWN) {
      // Pages without a vote change nothing, but two different votes end the scan without an
      // answer.
      if (vote == SV_UNKNOWN) vote = this_vote;
      else if (vote != this_vote) return unknown;
    }
  }
  return {vote, DetectFailure::kNone};
}

VersionDetection DetectServerVersion(int fd, int64_t file_size, const uint8_t header[8], int32_t plus_size) {
  // Page 0 of a 7.0-or-later file: the boot page knows the database version; the flags
  // of page 0 only tell how pages are verified, which an attached older database keeps.
  if (Word<0>(header) == 0x00000F01) {
    const BootVersionRead boot = ReadBootDatabaseVersion(fd, file_size, plus_size);
    if (boot.ok()) {
      Logger::Get().info("Database version in boot page =", static_cast<long>(boot.value));
      const int v = VersionFromDatabaseVersion(boot.value);
      if (v != SV_UNKNOWN) return {v, DetectFailure::kNone};
    }
  }
  uint16_t boot_value = 0;
  if (HeaderRuleNeedsBoot(header)) {
    uint8_t two[2];
    if (!ReadAt(fd, static_cast<int64_t>(plus_size) + kBootPage * kPageSize + kBootVersionOffset, two, 2))
      return {SV_UNKNOWN, DetectFailure::kBootPageUnreadable};
    // Low byte first: 0x63, 0x02 becomes 0x0263, which is 611.
    boot_value = static_cast<uint16_t>(two[0] | (two[1] << 8));
  }
  const int v = HeaderRuleVersion(header, boot_value);
  if (v != SV_UNKNOWN) return {v, DetectFailure::kNone};
  return ScanRuleVersion(fd, file_size, plus_size);
}

bool Has65CatalogPage(int fd, int64_t file_size, int32_t plus_size) {
  if (plus_size < 0 || file_size <= plus_size) return false;
  PageStream stream(fd, file_size, plus_size, kPageSize65, 1u << 20);
  const uint64_t pages = std::min<uint64_t>(stream.PageCount(), 32768);
  for (uint64_t n = 0; n < pages; ++n) {
    const uint8_t* p = stream.Next();
    // The loop stays within PageCount(), so a null page here means a failed read, not the end.
    if (!p) return false;
    const uint32_t slots = p[20];
    if (FixedU32<kPageSize65, 0>(p) == 0 || FixedU32<kPageSize65, 12>(p) != 1 || p[23] != 0 || FixedU16<kPageSize65, 30>(p) != 64) continue;
    if (slots == 0 || slots > 28) continue;
    // The row offsets sit at the page's end, two bytes a slot, with the first row's in the last
    // two bytes: 10 slots leave the rows the space below 2048 - 20 = 2028.
    const uint32_t table = kPageSize65 - 2 * slots;
    const uint32_t off = FixedU16<kPageSize65, kPageSize65 - 2>(p);
    if (off < 32 || off + 66 > table || p[off] != 1) continue;
    const auto row_length = ReadLeU16(p, kPageSize65, off + 64);
    if (!row_length) continue;
    const uint32_t length = *row_length;
    if (length < 66 || off + length > table) continue;
    // The object's name: a count byte and offsets that name it inside the row.
    const uint8_t* row = p + off;
    // From the row's end backwards: where the name starts (66), where it ends, and the count (2).
    // In a 75-byte row with 72 as the end, the name fills bytes 66 to 71 and the count sits at
    // byte 72.
    if (row[length - 3] != 2 || row[length - 1] != 66 || row[length - 2] <= 66 || row[length - 2] > length - 3)
      continue;
    return true;
  }
  return false;
}
