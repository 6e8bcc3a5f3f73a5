// The fixed structures of Microsoft Tape Format as a SQL Server backup holds them: tags,
// the common descriptor-block header, stream headers and their checksum, packed dates, and
// the two SQL Server records the backup reader needs (stripe numbers, server version).
// Each structure is one small type whose decode checks the bounds of the bytes it is given
// and answers with a status; nothing here trusts a length read from the file. The byte
// layouts are repeated in docs/FORMAT.md, section 8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mtf {

// Answer of every decode.
enum class Status {
  ok,
  short_input,   // fewer bytes than the structure needs
  bad_size,      // a size or offset field that cannot be right
  bad_checksum,  // the stream header's 16-bit checksum does not cancel out
  bad_tag,       // not the tag the structure must carry
};
const char* StatusText(Status s);

// A 4-letter tag as the 32-bit little-endian value it is compared as.
constexpr uint32_t Tag(const char (&t)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}
std::string TagText(uint32_t tag);  // the four letters, '?' for a byte that is not printable

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t U64(const uint8_t* p) { return U32(p) | static_cast<uint64_t>(U32(p + 4)) << 32; }

}  // namespace mtf

// The tag sets every reader and the scanner consult (built once, sorted; membership is a
// binary search), and the hooks the scanner reports through.
struct bkf_gl_t {
  std::vector<uint32_t> dblk_ids;    // 14 descriptor-block tags
  std::vector<uint32_t> stream_ids;  // 32 stream tags
  std::vector<uint32_t> all_ids;     // both
  // Progress of a scan: (tag "", percent 1..100, user value). Null: not reported.
  void (*progress)(const char*, int, int) = nullptr;
  // Lines for the host's status display. Null: not reported.
  void (*text)(const char*, int) = nullptr;
  int user_value = 0;

  bkf_gl_t();
  bool is_dblk(uint32_t tag) const;
  bool is_stream(uint32_t tag) const;
  bool is_any(uint32_t tag) const;
};
extern const bkf_gl_t& bkf_gl;
// The hooks are the only part of bkf_gl that changes.
void SetBackupCallbacks(void (*progress)(const char*, int, int), void (*text)(const char*, int),
                        int user_value);
void BackupText(const char* line);

namespace mtf {

constexpr uint32_t kTAPE = Tag("TAPE"), kSSET = Tag("SSET"), kVOLB = Tag("VOLB"),
                   kDIRB = Tag("DIRB"), kFILE = Tag("FILE"), kCFIL = Tag("CFIL"),
                   kESPB = Tag("ESPB"), kESET = Tag("ESET"), kEOTM = Tag("EOTM"),
                   kSFMB = Tag("SFMB"), kMSCI = Tag("MSCI"), kMSDA = Tag("MSDA"),
                   kMSLS = Tag("MSLS"), kMSTL = Tag("MSTL");
constexpr uint32_t kCSUM = Tag("CSUM"), kTFDD = Tag("TFDD"), kMQDA = Tag("MQDA"),
                   kMQCI = Tag("MQCI"), kMQTL = Tag("MQTL"), kSPAD = Tag("SPAD"),
                   kAPAD = Tag("APAD"), kRAID = Tag("RAID");

// mtf_tape_address (4 bytes): where a string lies inside its block.
//   | 0 | u16 | size in bytes |
//   | 2 | u16 | offset from the block's first byte |
struct mtf_tape_address {
  uint16_t size = 0;
  uint16_t offset = 0;
  static mtf_tape_address At(const uint8_t* p) { return {U16(p), U16(p + 2)}; }
  // The string lies inside the first `limit` bytes of the block.
  bool Within(uint32_t limit) const { return uint32_t{offset} + size <= limit; }
};

// mtf_date_time (5 bytes, packed from the most significant bit of byte 0):
// year 14 bits, month 4, day 5, hour 5, minute 6, second 6.
struct mtf_date_time {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  static mtf_date_time At(const uint8_t* p);
  bool Valid() const;
  // " 5.03.2009 07:02:09" (the day padded with a blank); the zero time when invalid.
  std::string DumpText() const;
  // "2009-03-05 07:02:09"; "unknown date" when invalid.
  std::string IsoText() const;
};

// mtf_dblk_header: the first 52 bytes of every descriptor block.
//   | off | width | field |
//   |   0 | 4 | block type (tag) |
//   |   4 | 4 | block attributes |
//   |   8 | 2 | offset to the first event: the block's size, where its streams begin |
//   |  10 | 1 | OS id |            |  11 | 1 | OS version |
//   |  12 | 8 | displayable size | |  20 | 8 | format logical address |
//   |  28 | 2 | reserved for MBC | |  36 | 4 | control block id |
//   |  44 | 4 | OS specific data (mtf_tape_address) |
//   |  48 | 1 | string type: 0 none, 1 ANSI, 2 Unicode |
//   |  50 | 2 | header checksum (never verified) |
struct mtf_dblk_header {
  static constexpr size_t kSize = 52;
  uint32_t type = 0;
  uint32_t attributes = 0;
  uint16_t first_event_offset = 0;
  uint8_t os_id = 0, os_version = 0;
  uint64_t displayable_size = 0;
  uint64_t format_logical_address = 0;
  uint16_t reserved_mbc = 0;
  uint32_t control_block_id = 0;
  mtf_tape_address os_data;
  uint8_t string_type = 0;
  uint16_t checksum = 0;
  // ok; short_input below 52 bytes; bad_size when the first-event offset is below 52 or
  // not smaller than the file.
  Status Decode(const uint8_t* p, size_t n, uint64_t file_size);
};

// mtf_stream_header (22 bytes); the data follows at header + 22, the next header at
// header + 22 + length rounded up to 4.
//   |  0 | 4 | stream id (tag) |
//   |  4 | 2 | file system attributes |  6 | 2 | media format attributes |
//   |  8 | 8 | stream length (data bytes) |
//   | 16 | 2 | encryption algorithm | 18 | 2 | compression algorithm |
//   | 20 | 2 | checksum: the XOR of all eleven words of the header is 0 |
struct mtf_stream_header {
  static constexpr size_t kSize = 22;
  uint32_t id = 0;
  uint16_t fs_attributes = 0;
  uint16_t media_attributes = 0;
  uint64_t length = 0;
  uint16_t encryption = 0;
  uint16_t compression = 0;
  uint16_t checksum = 0;
  // ok; short_input; bad_checksum. An unknown id alone is no failure.
  Status Decode(const uint8_t* p, size_t n);
};

// XOR of the 16-bit little-endian words of the range; an odd last byte is the low byte of
// a final word.
uint16_t compute_xor16(const uint8_t* p, size_t n);

// RAID stream data (after the TAPE block of 2005+ backups), the part read here:
//   | 20 | u16 | number of stripes in the media set |
//   | 24 | u16 | this file's stripe number, from 1 |
struct RaidInfo {
  static constexpr size_t kSize = 26;
  uint16_t stripe_count = 1;
  uint16_t stripe_number = 1;
  Status Decode(const uint8_t* p, size_t n);
};

// SCIN record at the start of the MQCI stream data, the part read here:
//   |  0 | 4 | "SCIN" |
//   | 24 | u16 | server build |  26 | u8 | minor version |  27 | u8 | major version |
// (8 = 2000, 9 = 2005, 10 = 2008 and 2008 R2, 11 = 2012, ... 16 = 2022).
struct ScinInfo {
  static constexpr size_t kSize = 28;
  uint16_t build = 0;
  uint8_t minor = 0, major = 0;
  Status Decode(const uint8_t* p, size_t n);
};

// SQL Server page header fields that place a page (see docs/FORMAT.md, section 2.1):
//   |  0 | u8  | header version (1) |  1 | u8 | page type |
//   | 32 | u32 | page number |        36 | u16 | file id |
//   | 40 | u32, u32, u16 | log sequence number of the last change |
struct PagePlace {
  static constexpr size_t kPageSize = 8192;
  uint32_t page = 0;
  uint16_t file = 0;
  uint8_t header_version = 0, type = 0;
  uint32_t lsn_file = 0, lsn_offset = 0;
  uint16_t lsn_slot = 0;
  Status Decode(const uint8_t* p, size_t n);
  // A header whose own place can be believed: version 1, a known page type, a file id
  // of a data file (1..32767; 2 is the log), and a page number whose place inside its
  // extent is `slot_in_extent`.
  bool Sound(uint32_t slot_in_extent) const;
  // Ordering of the log sequence numbers: the later change is the greater.
  bool NewerThan(const PagePlace& o) const;
};
bool AllZero(const uint8_t* p, size_t n);

// "MSSQLBAK" at the start of a file: a compressed backup, unreadable without
// decompression.
bool IsCompressedBackup(const uint8_t* p, size_t n);

}  // namespace mtf
