/*
 * Loads the descriptor blocks of a backup one at a time, replaces header fields whose values
 * cannot be used, and logs the result. CreateBlockReader picks a reader by tag; the load of a
 * known kind first runs load_dblk, which puts the raw block into data_, then works on a
 * zero-padded copy from normalised_copy and takes names and ids by way of it. The dump methods
 * print mostly from data_, so they follow a load and show the bytes as read. Copies also go into
 * one history shared by the readers, from which a FILE block derives ids it lacks, so blocks must
 * be loaded in their order in the file, after SetScannedFileSize.
 */
#include "backup/mtf_block_reader.h"

#include <exception>
#include <cstring>
#include <new>

#include "backup/mtf_stream_reader.h"
#include "support/Logger.h"
#include "support/vx_string.h"

using mtf::mtf_date_time;
using mtf::mtf_tape_address;
using mtf::U16;
using mtf::U32;
using mtf::U64;

namespace {

Logger& Log() { return Logger::Get(); }

// Normalised headers in load order, each with its kind and position. Kinds are 0 TAPE, 1 SSET, 2
// VOLB, 3 DIRB, 4 FILE, 5 SFMB, 6 ESET; the numbers passed to normalised_copy and the searches in
// the FILE reader must agree.
std::vector<dblk_history_entry> g_history;
int g_errname = 0;
// Upper limit for plausible ids, sizes and addresses in FILE blocks. It must be set before they
// load: while it is 0, any nonzero value counts as out of range and is replaced.
uint64_t g_file_size = 0;

struct Bit {
  uint32_t bit;
  const char* name;
};
// Joins the names of the set bits in table order, not bit order, with a blank after each. For
// example 0x12 with kSetBits gives "copy incremental "; bits without an entry leave no trace,
// which is why the SSET dump prints the raw word too.
std::string Names(uint32_t word, std::initializer_list<Bit> bits) {
  std::string s;
  for (const Bit& b : bits)
    if (word & b.bit) s += std::string(b.name) + " ";
  return s;
}
const std::initializer_list<Bit> kSetBits = {{0x2, "copy"},        {0x20, "daily"}, {0x8, "differential"},
                                             {0x10, "incremental"}, {0x4, "normal"}, {0x1, "transfer"}};
// Serves both DIRB and FILE dumps. Bit 0x20000 is more than a label: both loads test it to learn
// that the name is not stored in the block itself.
const std::initializer_list<Bit> kDirBits = {{0x40000, "corrupt"}, {0x10000, "empty"},     {0x200, "hidden"},
                                             {0x800, "modified"},  {0x20000, "path_in_stream"}, {0x100, "read_only"},
                                             {0x400, "system"}};

// A failed conversion is logged and gives an empty string instead of an exception, so a bad name
// can stop neither a load nor a dump.
std::string Narrow(const std::u16string& w) {
  try {
    return vx_string(w).narrow();
  } catch (const std::exception& e) {
    Log().error("[BKF] a name that cannot be converted:", e.what());
    return std::string();
  }
}

// The Put functions write little-endian, the mirror of U16, U32 and U64, and do not check the
// range: the caller's copy must reach past off by the width of the value.
void Put16(std::vector<uint8_t>& c, size_t off, uint16_t v) {
  c[off] = static_cast<uint8_t>(v);
  c[off + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& c, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) c[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(std::vector<uint8_t>& c, size_t off, uint64_t v) {
  for (int i = 0; i < 8; ++i) c[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Last history entry of a kind, or null.
const dblk_history_entry* LastOf(int kind) {
  for (auto it = g_history.rbegin(); it != g_history.rend(); ++it)
    if (it->kind == kind) return &*it;
  return nullptr;
}

}  // namespace

// Hands out the live vector, not a copy. The readers here only append to it or rewrite its last
// entry, so entries carry over from one scan to the next unless the caller empties it.
std::vector<dblk_history_entry>& dblk_history() { return g_history; }
// Makes a placeholder for a name that cannot be taken from its block: errname0, errname1 and so
// on. Placeholders stay distinct until ResetErrNames starts the count again.
std::u16string NextErrName() {
  const std::string n = "errname" + std::to_string(g_errname++);
  return std::u16string(n.begin(), n.end());
}
void ResetErrNames() { g_errname = 0; }
void SetScannedFileSize(uint64_t size) { g_file_size = size; }

mtf_block_reader::mtf_block_reader(mtf_source* owner, uint64_t position) : owner_(owner), position_(position) {}

// A block of a kind without its own reader gets only the common part: raw bytes and OS data, with
// no normalised copy and no history entry.
bool mtf_block_reader::load() { return load_dblk(); }

// Fills data_ with exactly the block's own bytes, from its tag to where its streams begin.
// Failures here also clear valid_; a derived load that fails later, over a name, reports that only
// through its return value.
bool mtf_block_reader::load_dblk() {
  uint8_t first[512];
  uint64_t got = owner_->read_at(position_, sizeof first, first);
  // A short read is tried once more from the same position before the load gives up. A full 512
  // bytes are required even when the block itself is smaller.
  if (got < sizeof first) got = owner_->read_at(position_, sizeof first, first);
  if (got < sizeof first) {
    Log().error("[BKF] mtf_block_reader::load_dblk failed : can't read first 512 b");
    valid_ = false;
    return false;
  }
  mtf::mtf_dblk_header h;
  // Decode accepts a first-event offset only from 52 up to below the file size, so the allocation
  // that follows is at least a whole common header and, as a 16-bit value, at most 65535 bytes.
  if (h.Decode(first, sizeof first, owner_->file_size()) != mtf::Status::ok) {
    Log().error("[BKF] mtf_block_reader::load_dblk failed : error in m_data_size");
    valid_ = false;
    return false;
  }
  m_data_size = h.first_event_offset;
  try {
    data_.assign(m_data_size, 0);
  } catch (const std::bad_alloc&) {
    Log().errorf("mtf_block_reader::load_dblk(): error allocating %d bytes", static_cast<int>(m_data_size));
    valid_ = false;
    return false;
  }
  // A block of 1024 bytes is read again in full from its start, while one of 180 bytes is copied
  // out of the 512 already held.
  if (m_data_size > sizeof first) {
    if (owner_->read_at(position_, m_data_size, data_.data()) < m_data_size) {
      Log().error("[BKF] mtf_block_reader::load_dblk failed : can't read dblk data");
      valid_ = false;
      return false;
    }
  } else {
    std::memcpy(data_.data(), first, m_data_size);
  }
  // Only string types 1 and 2 are read here. With another type os_data_ is left as it was and the
  // load goes on, although normalised_copy will later treat that type as Unicode for the other
  // names.
  if (h.os_data.size != 0) {
    bool ok = true;
    if (h.string_type == 1)
      ok = read_ansi_wide(h.os_data, os_data_);
    else if (h.string_type == 2)
      ok = read_unicode(h.os_data, os_data_);
    if (!ok) {
      valid_ = false;
      return false;
    }
  }
  return true;
}

bool mtf_block_reader::read_ansi(mtf_tape_address a, std::string& out, bool path) const {
  out.clear();
  // The sum is taken in 32 bits, so two large 16-bit values cannot wrap round. In a block of 110
  // bytes, offset 100 with size 20 ends at 120 and is refused; size 0 inside the block is accepted
  // and gives an empty string.
  if (!a.Within(m_data_size) || a.offset + size_t{a.size} > data_.size()) {
    Log().debug("[BKF] ... attempt to read string without dblk range");
    return false;
  }
  out.assign(reinterpret_cast<const char*>(data_.data() + a.offset), a.size);
  // Path components are separated by zero characters in the block. With path set each becomes a
  // backslash, a closing zero included, so the result may end in one.
  if (path)
    for (char& c : out)
      if (c == 0) c = '\\';
  return true;
}

// The size counts bytes, not characters. The range check is that of read_ansi, and failure leaves
// the output empty.
bool mtf_block_reader::read_unicode(mtf_tape_address a, std::u16string& out, bool path) const {
  out.clear();
  if (!a.Within(m_data_size) || a.offset + size_t{a.size} > data_.size()) {
    Log().debug("[BKF] ... attempt to read string without dblk range");
    return false;
  }
  // Takes whole 16-bit units only: a size of 7 gives three characters and the odd last byte is
  // dropped.
  for (size_t i = 0; i + 2 <= a.size; i += 2) {
    char16_t c = U16(data_.data() + a.offset + i);
    out.push_back(path && c == 0 ? u'\\' : c);
  }
  return true;
}

bool mtf_block_reader::read_ansi_wide(mtf_tape_address a, std::u16string& out, bool path) const {
  std::string n;
  if (!read_ansi(a, n, path)) return false;
  try {
    out = vx_string(n).wide();
  } catch (const std::exception& e) {
    Log().error("[BKF] a name that cannot be converted:", e.what());
    // When conversion fails the bytes are widened one by one, so the name keeps its length and the
    // call still succeeds. Only a range error makes it return false.
    out.assign(n.begin(), n.end());
  }
  return true;
}

bool mtf_block_reader::read_unicode_narrow(mtf_tape_address a, std::string& out, bool path) const {
  std::u16string w;
  if (!read_unicode(a, w, path)) return false;
  // An unconvertible name comes out empty yet counts as read, so callers do not put their fallback
  // names in its place.
  out = Narrow(w);
  return true;
}

bool mtf_block_reader::read_text(int string_type, mtf_tape_address a, std::string& out, bool path) const {
  // Everything other than 1 is read as Unicode. That suits the normalised type, which is 1 or 2; a
  // raw type byte of 0 would also be read as Unicode.
  return string_type == 1 ? read_ansi(a, out, path) : read_unicode_narrow(a, out, path);
}

// Returns the first size bytes of the block, zero-filled where the block is shorter, with the
// expected tag written in. The size must exceed 48, as the string type byte is examined. The raw
// data_ stays untouched, and string addresses found in the copy still refer to it.
std::vector<uint8_t> mtf_block_reader::normalised_copy(size_t size, uint32_t own_tag, int kind) {
  std::vector<uint8_t> c(size, 0);
  std::memcpy(c.data(), data_.data(), std::min(size, data_.size()));
  Put32(c, 0, own_tag);
  // Any type but ANSI becomes Unicode, so later code has just two cases to handle. The result is
  // also kept for normalised_string_type.
  if (c[48] != 1) c[48] = 2;
  string_type_ = c[48];
  const bool tape = kind == 0;
  // Only the first TAPE block is recorded, while other kinds add an entry at each load. After this
  // call back() is therefore the caller's own entry for kinds 1 to 6, but not necessarily for
  // TAPE. The entry is a separate copy made before the caller's repairs, and it stays even if the
  // load fails afterwards.
  if (!tape || LastOf(0) == nullptr) g_history.push_back({c, kind, position_});
  return c;
}

void mtf_block_reader::dump_common() const {
  if (data_.size() < mtf::mtf_dblk_header::kSize) return;
  const uint8_t* p = data_.data();
  static const char* const kStringTypes[] = {"None", "ANSI", "Unicode"};
  const uint32_t attr = U32(p + 4);
  std::string names = Names(attr, {{0x1, "continuation"}, {0x4, "compression"}, {0x8, "eos_of_eom"}});
  const uint32_t t = U32(p);
  // Bits from 0x10000 up depend on the block type: 0x10000 alone is set_map_exist on TAPE and
  // SSET, fdd_aborted on ESET and no_eset_pba on EOTM. They are named only after the tag is known.
  if (t == mtf::kTAPE || t == mtf::kSSET) names += Names(attr, {{0x10000, "set_map_exist"}, {0x20000, "fdd_allowed"}});
  if (t == mtf::kESET)
    names += Names(attr, {{0x10000, "fdd_aborted"}, {0x20000, "end_of_family"}, {0x40000, "aborted_set"}});
  if (t == mtf::kEOTM) names += Names(attr, {{0x10000, "no_eset_pba"}, {0x20000, "invalid_eset_pba"}});
  Log().debugf("[BKF] ... start dump dblk header ( offset = %8llX )", static_cast<unsigned long long>(position_));
  Log().debugf("[BKF]     signature              :  %s", mtf::TagText(t).c_str());
  Log().debugf("[BKF]     attribytes             :  0x%08X (%s)", attr, names.c_str());
  Log().debugf("[BKF]     first event offset     :  0x%04X", U16(p + 8));
  Log().debugf("[BKF]     os id                  :  %d", p[10]);
  Log().debugf("[BKF]     os version             :  %d", p[11]);
  Log().debugf("[BKF]     displayable size       :  %lld", static_cast<long long>(U64(p + 12)));
  Log().debugf("[BKF]     format logical address :  0x%llX", static_cast<unsigned long long>(U64(p + 20)));
  Log().debugf("[BKF]     reserved for mbc       :  0x%04X", U16(p + 28));
  Log().debugf("[BKF]     control block id       :  %d", static_cast<int>(U32(p + 36)));
  Log().debugf("[BKF]     os specific data       :  %s [%d]", Narrow(os_data_).c_str(), static_cast<int>(os_data_.size()));
  // This is the raw byte, so it can show None where the load went on with Unicode. The test keeps
  // values above 2 from indexing past the three names.
  Log().debugf("[BKF]     string type            :  %s", p[48] <= 2 ? kStringTypes[p[48]] : "Unknown");
  Log().debugf("[BKF]     header checksum        :  0x%04X", U16(p + 50));
}

void mtf_block_reader::dump_header() { dump_common(); }

// ---- TAPE ------------------------------------------------------------------------------
bool mtf_tape_reader::load() {
  if (!load_dblk()) return false;
  std::vector<uint8_t> c = normalised_copy(94, mtf::kTAPE, 0);
  if (U32(c.data() + 36) != 0) Put32(c, 36, 0);
  if (U64(c.data() + 20) != 0) Put64(c, 20, 0);
  if (U16(c.data() + 60) == 0) Put16(c, 60, 1);
  // Values 0 to 2 are kept and larger ones become 1. The block size that follows may be 512 or
  // 1024; anything else becomes 512.
  if (U16(c.data() + 66) > 2) Put16(c, 66, 1);
  if (U16(c.data() + 84) != 512 && U16(c.data() + 84) != 1024) Put16(c, 84, 512);
  if (c[93] == 0) c[93] = 1;
  const int st = normalised_string_type();
  const struct {
    size_t off;
    std::string* out;
  } strings[] = {{68, &media_name}, {72, &media_description}, {76, &media_password}, {80, &software_name}};
  for (const auto& s : strings) {
    mtf_tape_address a = mtf_tape_address::At(c.data() + s.off);
    // An absent string has size 0 and leaves its member unchanged. The same happens for an address
    // beyond the end of a short block, since the padding reads as 0. A string that is present but
    // out of range fails the whole load.
    if (a.size != 0 && !read_text(st, a, *s.out)) return false;
  }
  return true;
}

void mtf_tape_reader::dump_header() {
  dump_common();
  // The raw block may be shorter than the 94 bytes of the normalised copy, so its size is checked
  // before the fixed offsets are read.
  if (data_.size() < 94) return Log().debug("[BKF] ... end dump");
  const uint8_t* p = data_.data();
  Log().debugf("[BKF]     tape attribytes        :  %s", Names(U32(p + 56), {{0x2, "media_label"}, {0x1, "soft_filemark"}}).c_str());
  Log().debugf("[BKF]     media family id        :  %d", static_cast<int>(U32(p + 52)));
  Log().debugf("[BKF]     media sequence number  :  %d", U16(p + 60));
  Log().debugf("[BKF]     pass encryption alg    :  %d", U16(p + 62));
  Log().debugf("[BKF]     SFMB size              :  %d", U16(p + 64));
  Log().debugf("[BKF]     MBC type               :  %d", U16(p + 66));
  Log().debugf("[BKF]     media name             :  %s", media_name.c_str());
  Log().debugf("[BKF]     media description      :  %s", media_description.c_str());
  // A stored password is never written to the log.
  Log().debugf("[BKF]     media password         :  %s", media_password.empty() ? "" : "********");
  Log().debugf("[BKF]     software name          :  %s", software_name.c_str());
  Log().debugf("[BKF]     logical_block_size     :  %d", U16(p + 84));
  Log().debugf("[BKF]     software_vendor_id     :  %d", U16(p + 86));
  Log().debugf("[BKF]     media date             :  %s", mtf_date_time::At(p + 88).DumpText().c_str());
  Log().debugf("[BKF]     mtf_major_version      :  %d", p[93]);
  Log().debug("[BKF] ... end dump");
}

// ---- SSET ------------------------------------------------------------------------------
bool mtf_sset_reader::load() {
  if (!load_dblk()) return false;
  std::vector<uint8_t> c = normalised_copy(98, mtf::kSSET, 1);
  if (U32(c.data() + 36) != 1) Put32(c, 36, 1);
  if (U64(c.data() + 20) != 1) Put64(c, 20, 1);
  physical_block_address = U64(c.data() + 80);
  sset_attributes = U32(c.data() + 52);
  data_set_number = U16(c.data() + 62);
  media_write_date = mtf_date_time::At(c.data() + 88);
  const int st = normalised_string_type();
  const struct {
    size_t off;
    std::string* out;
    const char* fallback;
  } strings[] = {{68, &data_set_description, ""}, {64, &data_set_name, "data_set"}, {72, &data_set_password, ""},
                 {76, &user_name, "user"}};
  for (const auto& s : strings) {
    mtf_tape_address a = mtf_tape_address::At(c.data() + s.off);
    if (a.size == 0) continue;
    if (!read_text(st, a, *s.out)) {
      // An ANSI string out of range fails the load, whereas a Unicode one gets the fallback from
      // the table. An absent string was skipped above and gets no fallback.
      if (st == 1) return false;
      *s.out = s.fallback;
    }
  }
  return true;
}

void mtf_sset_reader::dump_header() {
  dump_common();
  if (data_.size() < 98) return Log().debug("[BKF] ... end dump");
  const uint8_t* p = data_.data();
  Log().debugf("[BKF]     sset attribytes        :  %s (%08x)", Names(U32(p + 52), kSetBits).c_str(), U32(p + 52));
  Log().debugf("[BKF]     password ecryption alg :  %d", U16(p + 56));
  Log().debugf("[BKF]     soft compression alg   :  %d", U16(p + 58));
  Log().debugf("[BKF]     software vendor id     :  %d", U16(p + 60));
  Log().debugf("[BKF]     data set number        :  %d", U16(p + 62));
  Log().debugf("[BKF]     data set name          :  %s", data_set_name.c_str());
  Log().debugf("[BKF]     data set description   :  %s", data_set_description.c_str());
  Log().debugf("[BKF]     data set password      :  %s", data_set_password.empty() ? "" : "********");
  Log().debugf("[BKF]     user name              :  %s", user_name.c_str());
  Log().debugf("[BKF]     pba                    :  %llX", static_cast<unsigned long long>(U64(p + 80)));
  Log().debugf("[BKF]     media write date       :  %s", mtf_date_time::At(p + 88).DumpText().c_str());
  Log().debugf("[BKF]     software major version :  %d", p[93]);
  Log().debugf("[BKF]     software minor version :  %d", p[94]);
  // The cast makes the byte signed: 0xFF is logged as -1, not 255.
  Log().debugf("[BKF]     timezone               :  %d", static_cast<int8_t>(p[95]));
  Log().debugf("[BKF]     mtf minor version      :  %d", p[96]);
  Log().debugf("[BKF]     media catalog version  :  %d", p[97]);
  Log().debug("[BKF] ... end dump");
}

// ---- VOLB ------------------------------------------------------------------------------
bool mtf_volume_reader::load() {
  if (!load_dblk()) return false;
  std::vector<uint8_t> c = normalised_copy(73, mtf::kVOLB, 2);
  const int st = normalised_string_type();
  const struct {
    size_t off;
    std::string* out;
    const char* fallback;
  } strings[] = {{56, &device_name, "DATA"}, {60, &volume_name, "C"}, {64, &machine_name, "MACHINE"}};
  for (const auto& s : strings) {
    // Size 0 is not skipped here: inside the block it gives an empty name. The fallbacks serve
    // only Unicode addresses that run out of the block; an ANSI one fails the load.
    if (!read_text(st, mtf_tape_address::At(c.data() + s.off), *s.out)) {
      if (st == 1) return false;
      *s.out = s.fallback;
    }
  }
  return true;
}

void mtf_volume_reader::dump_header() {
  dump_common();
  if (data_.size() >= 73) {
    const uint8_t* p = data_.data();
    Log().debugf("[BKF]     volb attribytes        :  %s",
                 Names(U32(p + 52), {{0x4, "dev_drive"}, {0x10, "dev_os_spec"}, {0x8, "dev_unc"}, {0x20, "dev_ven_spec"},
                                     {0x1, "no_redirect_restore"}, {0x2, "non_volume"}})
                     .c_str());
    Log().debugf("[BKF]     media write date       :  %s", mtf_date_time::At(p + 68).DumpText().c_str());
    Log().debugf("[BKF]     device  name           :  %s", device_name.c_str());
    Log().debugf("[BKF]     volume  name           :  %s", volume_name.c_str());
    Log().debugf("[BKF]     machine name           :  %s", machine_name.c_str());
  }
  Log().debug("[BKF] ... end dump");
}

// ---- DIRB ------------------------------------------------------------------------------
bool mtf_directory_reader::load() {
  if (!load_dblk()) return false;
  std::vector<uint8_t> c = normalised_copy(84, mtf::kDIRB, 3);
  attributes = U32(c.data() + 52);
  directory_id = U32(c.data() + 76);
  const mtf_tape_address a = mtf_tape_address::At(c.data() + 80);
  const bool in_stream = (attributes & 0x20000) != 0;
  if (normalised_string_type() == 1) {
    if (in_stream) {
      directory_name = NextErrName();
      Log().info("Имя дира должно читаться из потока");
      return true;
    }
    return a.size != 0 && read_ansi_wide(a, directory_name, true);
  }
  if (in_stream) {
    // The block's streams begin right after its m_data_size bytes, so a block at 4096 with size
    // 512 has its name stream header at 4608. A header that does not load fails the directory.
    vx_ref<mtf_stream_reader> s(new mtf_stream_reader(owner_, position_ + m_data_size));
    if (!s->load_header()) return false;
    uint8_t buf[512];
    // Buffer first and offset last here, the reverse of owner_->read_at. An empty stream is not
    // read and gives an empty name; otherwise at most 512 bytes, or 256 characters, are taken.
    const uint64_t got = s->size() == 0 ? 0 : s->read_at(buf, sizeof buf, 0);
    directory_name.clear();
    for (uint64_t i = 0; i + 2 <= got; i += 2) {
      char16_t ch = U16(buf + i);
      directory_name.push_back(ch == 0 ? u'\\' : ch);
    }
    return true;
  }
  // Unlike NextErrName this text is the same each time, so several directories can share the name.
  if (a.size == 0 || !read_unicode(a, directory_name, true)) directory_name = u"Random_Name";
  return true;
}

void mtf_directory_reader::dump_header() {
  dump_common();
  if (data_.size() >= 84) {
    const uint8_t* p = data_.data();
    Log().debugf("[BKF]     folder attribytes      :  %s", Names(U32(p + 52), kDirBits).c_str());
    Log().debugf("[BKF]     last modification time :  %s", mtf_date_time::At(p + 56).DumpText().c_str());
    Log().debugf("[BKF]     creation time          :  %s", mtf_date_time::At(p + 61).DumpText().c_str());
    Log().debugf("[BKF]     backup date            :  %s", mtf_date_time::At(p + 66).DumpText().c_str());
    Log().debugf("[BKF]     last access_date       :  %s", mtf_date_time::At(p + 71).DumpText().c_str());
    Log().debugf("[BKF]     directory id           :  %d", static_cast<int>(directory_id));
    Log().debugf("[BKF]     directory name         :  %s", Narrow(directory_name).c_str());
  }
  Log().debug("[BKF] ... end dump");
}

// ---- FILE ------------------------------------------------------------------------------
bool mtf_file_reader::load() {
  if (!load_dblk()) return false;
  std::vector<uint8_t> c = normalised_copy(88, mtf::kFILE, 4);
  if (U64(c.data() + 20) > g_file_size) Put64(c, 20, 1);
  if (U64(c.data() + 12) > g_file_size) Put64(c, 12, 512);
  // Directory id 0 or one above the file size is replaced by that of the nearest earlier DIRB
  // entry, the directory being listed when this file was met. Without such an entry the value
  // stays as it is.
  if (U32(c.data() + 76) == 0 || U32(c.data() + 76) > g_file_size) {
    // The history already holds this block's own copy: look before it.
    for (auto it = g_history.rbegin() + 1; it != g_history.rend(); ++it)
      if (it->kind == 3 && it->header.size() >= 80) {
        Put32(c, 76, U32(it->header.data() + 76));
        break;
      }
  }
  if (U32(c.data() + 80) == 0 || U32(c.data() + 80) > g_file_size) {
    uint32_t id = 1;
    for (auto it = g_history.rbegin() + 1; it != g_history.rend(); ++it)
      if (it->kind == 4 && it->header.size() >= 84) {
        // Counts on from the previous FILE entry, which already holds its repaired id. Three files
        // in a row with id 0 thus get 1, 2 and 3.
        id = U32(it->header.data() + 80) + 1;
        break;
      }
    Put32(c, 80, id);
  }
  // The history got its copy before the repairs, so they are written back. Without this the next
  // FILE block would count on from the unrepaired id.
  g_history.back().header = c;
  attributes = U32(c.data() + 52);
  directory_id = U32(c.data() + 76);
  file_id = U32(c.data() + 80);
  const mtf_tape_address a = mtf_tape_address::At(c.data() + 84);
  // Names kept in a stream are not read for files, whatever the string type: the load succeeds
  // with a placeholder.
  if (attributes & 0x20000) {
    file_name = NextErrName();
    Log().error("Имя файла должно читаться из потока.");
    return true;
  }
  if (normalised_string_type() == 1) return read_ansi_wide(a, file_name, true);
  // A Unicode name out of range fails the load, where a directory would get a substitute. Only
  // size 0 leads on to the placeholder.
  if (a.size != 0) return read_unicode(a, file_name, true);
  file_name = NextErrName();
  Log().error("Длина имени файла 0.");
  return true;
}

void mtf_file_reader::dump_header() {
  dump_common();
  if (data_.size() >= 88) {
    const uint8_t* p = data_.data();
    Log().debugf("[BKF]     file attribytes        :  %s", Names(U32(p + 52), kDirBits).c_str());
    Log().debugf("[BKF]     last modification time :  %s", mtf_date_time::At(p + 56).DumpText().c_str());
    Log().debugf("[BKF]     creation time          :  %s", mtf_date_time::At(p + 61).DumpText().c_str());
    Log().debugf("[BKF]     backup date            :  %s", mtf_date_time::At(p + 66).DumpText().c_str());
    Log().debugf("[BKF]     last access_date       :  %s", mtf_date_time::At(p + 71).DumpText().c_str());
    // Both ids come from the members, so they show the repaired values, while the fields above are
    // the raw bytes.
    Log().debugf("[BKF]     directory id           :  %d", static_cast<int>(directory_id));
    Log().debugf("[BKF]     file id                :  %d", static_cast<int>(file_id));
    Log().debugf("[BKF]     file name              :  %s", Narrow(file_name).c_str());
  }
  Log().debug("[BKF] ... end dump");
}

// ---- SFMB, ESET ------------------------------------------------------------------------
bool mtf_soft_filemark_reader::load() {
  if (!load_dblk()) return false;
  std::vector<uint8_t> c = normalised_copy(60, mtf::kSFMB, 5);
  if (U32(c.data() + 56) == 0) Put32(c, 56, 1);
  if (U32(c.data() + 36) == 0) Put32(c, 36, 1);
  // back() is this block's own entry, because normalised_copy adds one for each block other than
  // TAPE; the repaired header replaces it.
  g_history.back().header = c;
  return true;
}

bool mtf_eset_reader::load() {
  if (!load_dblk()) return false;
  std::vector<uint8_t> c = normalised_copy(85, mtf::kESET, 6);
  if (U16(c.data() + 78) == 0) Put16(c, 78, 1);
  // Only 1 and 2 are accepted at offset 76; a block holding 0 or 3 there is recorded with 1.
  if (U16(c.data() + 76) == 0 || U16(c.data() + 76) > 2) Put16(c, 76, 1);
  if (U64(c.data() + 20) != 0) Put64(c, 20, 0);
  g_history.back().header = c;
  return true;
}

void mtf_eset_reader::dump_header() {
  dump_common();
  if (data_.size() >= 85) {
    const uint8_t* p = data_.data();
    Log().debugf("[BKF]     eset attribytes        :  %s", Names(U32(p + 52), kSetBits).c_str());
    Log().debugf("[BKF]     media write date       :  %s", mtf_date_time::At(p + 80).DumpText().c_str());
    Log().debugf("[BKF]     number of cfil         :  %d", static_cast<int>(U32(p + 56)));
    Log().debugf("[BKF]     fdd media seq number   :  %d", U16(p + 76));
    Log().debugf("[BKF]     data set number        :  %d", U16(p + 78));
    Log().debugf("[BKF]     reserved1 for mbc      :  %X", U32(p + 60));
    Log().debugf("[BKF]     reserved2 for mbc      :  %X", U32(p + 68));
  }
  Log().debug("[BKF] ... end dump");
}

// Returns a new reader that has read nothing yet; the caller must run load before using its
// fields. The result is not null: an unknown tag gets the plain block reader.
mtf_block_reader* CreateBlockReader(uint32_t tag, mtf_source* owner, uint64_t position) {
  const char* name = nullptr;
  mtf_block_reader* r = nullptr;
  switch (tag) {
    case mtf::kTAPE: name = "mtf_tape_reader"; break;
    case mtf::kSSET: name = "mtf_sset_reader"; break;
    case mtf::kVOLB: name = "mtf_volume_reader"; break;
    case mtf::kDIRB: name = "mtf_directory_reader"; break;
    case mtf::kFILE: name = "mtf_file_reader"; break;
    case mtf::kSFMB: name = "mtf_soft_filemark_reader"; break;
    default: break;
  }
  // The first switch exists only for these log lines around construction. ESET and unknown tags
  // have no name there and are created without a log entry.
  if (name) Log().infof("%s constructor", name);
  switch (tag) {
    case mtf::kTAPE: r = new mtf_tape_reader(owner, position); break;
    case mtf::kSSET: r = new mtf_sset_reader(owner, position); break;
    case mtf::kVOLB: r = new mtf_volume_reader(owner, position); break;
    case mtf::kDIRB: r = new mtf_directory_reader(owner, position); break;
    case mtf::kFILE: r = new mtf_file_reader(owner, position); break;
    case mtf::kSFMB: r = new mtf_soft_filemark_reader(owner, position); break;
    case mtf::kESET: r = new mtf_eset_reader(owner, position); break;
    default: r = new mtf_block_reader(owner, position); break;
  }
  if (name) Log().infof("%s constructed", name);
  return r;
}
