/*
 * Turns raw bytes of a backup file into plain fields and judges whether they can be believed. Each
 * Decode checks the length before it reads, then answers with a Status. BackupImage uses PagePlace
 * to learn where a page belongs and which of two copies stays. One shared object holds the sorted
 * tag lists and the host's callbacks, so BackupText is silent until SetBackupCallbacks has
 * supplied a text function.
 */
#include "backup/MtfFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Tags are read with the same U32 as the file's bytes, so both compare as numbers. Sorting is
// required by the binary search in Has; leftover characters short of four are dropped.
std::vector<uint32_t> CutTags(const char* text) {
  std::vector<uint32_t> tags;
  for (size_t i = 0; i + 4 <= std::strlen(text); i += 4) tags.push_back(mtf::U32(reinterpret_cast<const uint8_t*>(text + i)));
  std::sort(tags.begin(), tags.end());
  return tags;
}

bool Has(const std::vector<uint32_t>& set, uint32_t tag) { return std::binary_search(set.begin(), set.end(), tag); }

// Built on first use, so the reference below can bind to it during static initialization.
bkf_gl_t& Global() {
  static bkf_gl_t g;
  return g;
}

}  // namespace

bkf_gl_t::bkf_gl_t()
    : dblk_ids(CutTags("TAPESSETVOLBDIRBFILECFILESPBESETEOTMSFMBMSCIMSDAMSLSMSTL")),
      stream_ids(CutTags("STANPNAMFNAMCSUMCRPTSPADSPARTSMPTFDDMAP2FDD2ADATNTEANACLNTEDNTQUNTPRNTOIGERCN386"
                         "NBNDSMSDOACLO2EAMRSCMPRVMINFMQDAMQCIMQTLAPADOTCP")) {
  all_ids = dblk_ids;
  all_ids.insert(all_ids.end(), stream_ids.begin(), stream_ids.end());
  // Two sorted lists joined end to end are not sorted, hence the second sort.
  std::sort(all_ids.begin(), all_ids.end());
}
bool bkf_gl_t::is_dblk(uint32_t tag) const { return Has(dblk_ids, tag); }
bool bkf_gl_t::is_stream(uint32_t tag) const { return Has(stream_ids, tag); }
bool bkf_gl_t::is_any(uint32_t tag) const { return Has(all_ids, tag); }

const bkf_gl_t& bkf_gl = Global();

void SetBackupCallbacks(void (*progress)(const char*, int, int), void (*text)(const char*, int), int user_value) {
  Global().progress = progress;
  Global().text = text;
  Global().user_value = user_value;
}

void BackupText(const char* line) {
  if (bkf_gl.text) bkf_gl.text(line, bkf_gl.user_value);
}

namespace mtf {

const char* StatusText(Status s) {
  switch (s) {
    case Status::ok: return "ok";
    case Status::short_input: return "short input";
    case Status::bad_size: return "bad size";
    case Status::bad_checksum: return "bad checksum";
    case Status::bad_tag: return "bad tag";
  }
  return "?";
}

std::string TagText(uint32_t tag) {
  std::string s(4, '?');
  // The low byte is the first character, the order in which the tag stood in the file.
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
    if (c >= 0x20 && c < 0x7F) s[i] = c;
  }
  return s;
}

mtf_date_time mtf_date_time::At(const uint8_t* p) {
  uint64_t v = 0;
  // Five bytes, high byte first, make 40 bits: year 14, month 4, day 5, hour 5, minute 6, second
  // 6. For example 1F 90 DE A7 80 gives 2020-03-15 10:30:00.
  for (int i = 0; i < 5; ++i) v = v << 8 | p[i];
  mtf_date_time d;
  d.second = static_cast<int>(v & 0x3F);
  d.minute = static_cast<int>((v >> 6) & 0x3F);
  d.hour = static_cast<int>((v >> 12) & 0x1F);
  d.day = static_cast<int>((v >> 17) & 0x1F);
  d.month = static_cast<int>((v >> 22) & 0x0F);
  d.year = static_cast<int>((v >> 26) & 0x3FFF);
  return d;
}

bool mtf_date_time::Valid() const {
  return year >= 1601 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 &&
         minute < 60 && second < 60;
}

std::string mtf_date_time::DumpText() const {
  mtf_date_time d = Valid() ? *this : mtf_date_time{1601, 1, 1, 0, 0, 0};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%2d.%02d.%04d %02d:%02d:%02d", d.day, d.month, d.year, d.hour, d.minute, d.second);
  return buf;
}

std::string mtf_date_time::IsoText() const {
  if (!Valid()) return "unknown date";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return buf;
}

Status mtf_dblk_header::Decode(const uint8_t* p, size_t n, uint64_t file_size) {
  if (n < kSize) return Status::short_input;
  type = U32(p);
  attributes = U32(p + 4);
  first_event_offset = U16(p + 8);
  os_id = p[10];
  os_version = p[11];
  displayable_size = U64(p + 12);
  format_logical_address = U64(p + 20);
  reserved_mbc = U16(p + 28);
  control_block_id = U32(p + 36);
  os_data = mtf_tape_address::At(p + 44);
  string_type = p[48];
  checksum = U16(p + 50);
  // The fields are already filled when this fails. The checksum is only stored here, not compared.
  if (first_event_offset < kSize || first_event_offset >= file_size) return Status::bad_size;
  return Status::ok;
}

uint16_t compute_xor16(const uint8_t* p, size_t n) {
  uint16_t x = 0;
  size_t i = 0;
  for (; i + 2 <= n; i += 2) x ^= U16(p + i);
  // An odd last byte counts as the low half of a word.
  if (i < n) x ^= p[i];
  return x;
}

Status mtf_stream_header::Decode(const uint8_t* p, size_t n) {
  if (n < kSize) return Status::short_input;
  id = U32(p);
  fs_attributes = U16(p + 4);
  media_attributes = U16(p + 6);
  length = U64(p + 8);
  encryption = U16(p + 16);
  compression = U16(p + 18);
  checksum = U16(p + 20);
  // The stored checksum takes part in the sum: if the other words give 0x1234 and 0x1234 is
  // stored, the result is 0.
  return compute_xor16(p, kSize) == 0 ? Status::ok : Status::bad_checksum;
}

Status RaidInfo::Decode(const uint8_t* p, size_t n) {
  if (n < kSize) return Status::short_input;
  stripe_count = U16(p + 20);
  stripe_number = U16(p + 24);
  // A media set of up to 64 devices; the number counts from 1.
  if (stripe_count < 1 || stripe_count > 64 || stripe_number < 1 || stripe_number > stripe_count)
    return Status::bad_size;
  return Status::ok;
}

Status ScinInfo::Decode(const uint8_t* p, size_t n) {
  if (n < kSize) return Status::short_input;
  if (U32(p) != Tag("SCIN")) return Status::bad_tag;
  build = U16(p + 24);
  minor = p[26];
  major = p[27];
  if (major < 7 || major > 40) return Status::bad_size;
  return Status::ok;
}

Status PagePlace::Decode(const uint8_t* p, size_t n) {
  // The last field read ends at byte 50. Success means only that the bytes were there; Sound
  // judges their values.
  if (n < 50) return Status::short_input;
  header_version = p[0];
  type = p[1];
  page = U32(p + 32);
  file = U16(p + 36);
  lsn_file = U32(p + 40);
  lsn_offset = U32(p + 44);
  lsn_slot = U16(p + 48);
  return Status::ok;
}

// Page 19 is accepted only in slot 3, since 19 % 8 = 3. A caller that does not know the slot
// passes page % 8, which leaves the other tests to decide.
bool PagePlace::Sound(uint32_t slot_in_extent) const {
  return header_version == 1 && type >= 1 && type <= 20 && file >= 1 && file != 2 && file <= 32767 &&
         page % 8 == slot_in_extent && page < 0x7FFFFFF8u;
}

// The first differing part decides: 5:100:2 is newer than 5:90:7. Equal numbers give false, and
// BackupImage::Write relies on that to let the later copy replace the first.
bool PagePlace::NewerThan(const PagePlace& o) const {
  if (lsn_file != o.lsn_file) return lsn_file > o.lsn_file;
  if (lsn_offset != o.lsn_offset) return lsn_offset > o.lsn_offset;
  return lsn_slot > o.lsn_slot;
}

bool AllZero(const uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // memcpy lets p have any alignment.
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w) return false;
  }
  for (; i < n; ++i)
    if (p[i]) return false;
  return true;
}

bool IsCompressedBackup(const uint8_t* p, size_t n) { return n >= 8 && std::memcmp(p, "MSSQLBAK", 8) == 0; }

}  // namespace mtf
