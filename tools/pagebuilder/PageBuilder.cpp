/*
 * Builds SQL Server 7.0 and 2000 data pages byte by byte, for use as fixtures. The Rows70 methods
 * fill a Record with the fields of a catalog row, Record::Build turns it into bytes, and
 * PageBuilder places those on an 8192-byte page with records growing from the front and the slot
 * table from the back. The Text functions make finished text records directly. Header setters and
 * record placement write to the same page buffer, so deliberate header overrides belong after the
 * last record. TempFile puts the bytes on disk for the lifetime of an object.
 */
#include "tools/pagebuilder/PageBuilder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace fixture {

// Writes the low byte first and grows the buffer when needed, filling a gap with zeros. An offset
// past the end therefore lengthens the buffer instead of failing.
void PutU16(Bytes& b, size_t off, uint16_t v) {
  if (b.size() < off + 2) b.resize(off + 2);
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(Bytes& b, size_t off, uint32_t v) {
  PutU16(b, off, static_cast<uint16_t>(v));
  PutU16(b, off + 2, static_cast<uint16_t>(v >> 16));
}
void AddU8(Bytes& b, uint8_t v) { b.push_back(v); }
void AddU16(Bytes& b, uint16_t v) { PutU16(b, b.size(), v); }
void AddU32(Bytes& b, uint32_t v) { PutU32(b, b.size(), v); }
// Widens each byte to one 16-bit unit and does not decode UTF-8. The unsigned type matters: byte
// 0xE9 becomes E9 00, with no sign extension.
Bytes Utf16(const std::string& text) {
  Bytes b;
  for (unsigned char c : text) AddU16(b, c);
  return b;
}

// Writes status, end of the fixed part, fixed bytes, column count, null bitmap and, if status has
// bit 0x20, the variable columns. Without that bit `vars` is ignored.
Bytes Record::Build() const {
  Bytes b;
  AddU16(b, status);
  // Counts the four header bytes too, so 38 fixed bytes give 42. An override changes this number
  // but not the bytes that follow.
  AddU16(b, static_cast<uint16_t>(fix_size_override >= 0 ? fix_size_override : 4 + static_cast<int>(fixed.size())));
  b.insert(b.end(), fixed.begin(), fixed.end());
  AddU16(b, columns);
  // By default no column is NULL, with the bitmap rounded up to whole bytes: 20 columns take 3. A
  // bitmap from the caller is used as it is, whatever its length.
  if (null_bitmap.empty())
    b.insert(b.end(), (columns + 7) / 8, 0);
  else
    b.insert(b.end(), null_bitmap.begin(), null_bitmap.end());
  if (status & 0x20) {
    AddU16(b, static_cast<uint16_t>(vars.size()));
    // End offsets count from the start of the record and must allow for the offset array itself.
    // With 38 fixed bytes, 20 columns and one 4-byte value, 49 bytes precede the array, data
    // starts at 51 and the stored end is 55.
    size_t end = b.size() + 2 * vars.size();
    for (const auto& v : vars) {
      end += v.size();
      AddU16(b, static_cast<uint16_t>(end));
    }
    for (const auto& v : vars) b.insert(b.end(), v.begin(), v.end());
  }
  return b;
}

PageBuilder::PageBuilder(uint16_t w0) : page_(8192, 0) {
  PutU16(page_, 0, w0);
  PutU16(page_, 30, free_);
}
PageBuilder& PageBuilder::Type(uint16_t w0) { PutU16(page_, 0, w0); return *this; }
PageBuilder& PageBuilder::FlagBits(uint16_t v) { PutU16(page_, 4, v); return *this; }
PageBuilder& PageBuilder::MinLen(uint16_t v) { PutU16(page_, 14, v); return *this; }
PageBuilder& PageBuilder::ObjectId(int32_t v) { PutU32(page_, 24, static_cast<uint32_t>(v)); return *this; }
PageBuilder& PageBuilder::IndexId(uint16_t v) { PutU16(page_, 6, v); return *this; }
// Written as given; Place and Add do not keep this field up to date.
PageBuilder& PageBuilder::FreeCount(uint16_t v) { PutU16(page_, 28, v); return *this; }
PageBuilder& PageBuilder::TornBits(uint32_t v) { PutU32(page_, 60, v); return *this; }

// Stores a record without a slot, so its bytes are on the page but not listed. Throws before
// changing anything if it doesn't fit.
uint16_t PageBuilder::Place(const Bytes& record) {
  const uint16_t at = free_;
  // Keeps room for one more slot than exists: with 3 slots, a record must end by 8192 - 8 = 8184.
  if (at + record.size() > 8192u - 2u * (slots_ + 1u)) throw std::runtime_error("page full");
  std::memcpy(page_.data() + at, record.data(), record.size());
  free_ = static_cast<uint16_t>(at + record.size());
  PutU16(page_, 30, free_);
  return at;
}
uint16_t PageBuilder::Add(const Bytes& record) {
  const uint16_t at = Place(record);
  Slot(slots_, at);
  return at;
}
// Slots run backwards from the page end: slot 0 is at 8190, slot 1 at 8188. Setting an existing
// slot redirects it, and the count grows to s + 1 but does not shrink.
PageBuilder& PageBuilder::Slot(uint16_t s, uint16_t offset) {
  PutU16(page_, 8192 - 2 - 2 * s, offset);
  if (s + 1 > slots_) slots_ = static_cast<uint16_t>(s + 1);
  PutU16(page_, 22, slots_);
  return *this;
}
// Changes the header but not `slots_`, so a later Slot or Add writes the real count again.
// FreeData is overwritten by the next Place in the same way.
PageBuilder& PageBuilder::SlotCount(uint16_t n) { PutU16(page_, 22, n); return *this; }
PageBuilder& PageBuilder::FreeData(uint16_t off) { PutU16(page_, 30, off); return *this; }

Bytes TextRecord(uint32_t identifier, uint16_t type, const Bytes& body) {
  Bytes b;
  AddU16(b, 0x0008);
  // The length includes the header: 2 + 2 + 2 + 4 + 2 + 2 = 14 bytes before the body.
  AddU16(b, static_cast<uint16_t>(14 + body.size()));
  AddU16(b, 0);
  AddU32(b, identifier);
  AddU16(b, 0);
  AddU16(b, type);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

Bytes TextData(uint32_t identifier, const Bytes& data) { return TextRecord(identifier, 3, data); }

Bytes TextSmallRoot(uint32_t identifier, const Bytes& data) {
  Bytes body;
  AddU16(body, static_cast<uint16_t>(data.size()));
  AddU32(body, 0);
  body.insert(body.end(), data.begin(), data.end());
  return TextRecord(identifier, 0, body);
}

Bytes TextLargeRoot(uint32_t identifier, const std::vector<TextLinkSpec>& links, uint16_t level) {
  Bytes body;
  AddU16(body, 5);
  AddU16(body, static_cast<uint16_t>(links.size()));
  AddU16(body, level);
  AddU32(body, 0);
  for (const auto& l : links) {
    AddU32(body, l.end);
    AddU32(body, l.page);
    AddU16(body, l.file_id);
    AddU16(body, l.slot);
  }
  // Ten header bytes and five links of 12 bytes make 70, so a root with fewer links is padded to
  // that size and one with more is left longer.
  if (body.size() < 70) body.resize(70, 0);
  return TextRecord(identifier, 4, body);
}

Bytes TextLinkNode(uint32_t identifier, const std::vector<TextLinkSpec>& links, uint32_t count_override) {
  Bytes body;
  AddU16(body, 501);
  // An override of 0 means none, so a count of zero can be had just from an empty list.
  AddU32(body, count_override != 0 ? count_override : static_cast<uint32_t>(links.size()));
  for (const auto& l : links) {
    AddU32(body, l.end);
    AddU32(body, 0);
    AddU32(body, l.page);
    AddU16(body, l.file_id);
    AddU16(body, l.slot);
  }
  return TextRecord(identifier, 2, body);
}

// The 16-byte value a row holds to find its text: identifier, page, file and slot; the bytes
// between stay zero.
Bytes TextPointerBytes(uint32_t identifier, uint32_t page, uint16_t file_id, uint16_t slot) {
  Bytes b(16, 0);
  PutU32(b, 2, identifier);
  PutU32(b, 8, page);
  PutU16(b, 12, file_id);
  PutU16(b, 14, slot);
  return b;
}

PageBuilder TextPage(int32_t object_id, uint32_t page_number) {
  PageBuilder p(0x0301);
  p.ObjectId(object_id);
  // The page's own number goes in through bytes(), as there is no setter for it.
  PutU32(p.bytes(), 32, page_number);
  PutU16(p.bytes(), 36, 1);
  return p;
}

// Offsets into `fixed` are four less than in the finished record, because Build puts four bytes in
// front. The id at 0 here ends up at byte 4.
Record Rows70::Sysobject(int32_t id, const char* xtype, int32_t status, int32_t parent, const std::string& name) const {
  Record r;
  r.status = 0x30;
  r.fixed.assign(38, 0);
  PutU32(r.fixed, 0, static_cast<uint32_t>(id));
  r.fixed[4] = static_cast<uint8_t>(xtype[0]);
  // A one-letter type is padded with a space, so "U" is stored as "U ".
  r.fixed[5] = static_cast<uint8_t>(xtype[1] ? xtype[1] : ' ');
  PutU32(r.fixed, 12, static_cast<uint32_t>(status));
  PutU32(r.fixed, 24, static_cast<uint32_t>(parent));
  r.columns = 20;
  r.vars = {Utf16(name)};
  return r;
}

Record Rows70::Syscolumn(int32_t table_id, uint8_t xtype, uint8_t typestat, int16_t xusertype, int16_t length,
                         uint8_t prec, uint8_t scale, int16_t colid, int16_t xoffset, int16_t colstat,
                         int32_t collationid, const std::string& name, const Bytes* identity) const {
  Record r;
  r.status = 0x30;
  r.fixed.assign(ColumnsMinLen() - 4, 0);
  PutU32(r.fixed, 0, static_cast<uint32_t>(table_id));
  r.fixed[4] = xtype;
  r.fixed[5] = typestat;
  PutU16(r.fixed, 6, static_cast<uint16_t>(xusertype));
  PutU16(r.fixed, 8, static_cast<uint16_t>(length));
  r.fixed[10] = prec;
  r.fixed[11] = scale;
  PutU16(r.fixed, 12, static_cast<uint16_t>(colid));
  PutU16(r.fixed, 14, static_cast<uint16_t>(xoffset));
  PutU16(r.fixed, 18, static_cast<uint16_t>(colstat));
  // Written for 2000 alone; on a shorter fixed part PutU32 would lengthen the row.
  if (is2000) PutU32(r.fixed, 34, static_cast<uint32_t>(collationid));
  r.columns = 21;
  r.vars = {Utf16(name)};
  // The identity value must come after the name, as variable columns are told apart by position.
  if (identity) r.vars.push_back(*identity);
  return r;
}

Record Rows70::Sysindex(int32_t table_id, int32_t status, int16_t indid, const std::vector<Key>& keys,
                        const std::string& name) const {
  Record r;
  r.status = 0x30;
  r.fixed.assign(78, 0);
  PutU32(r.fixed, 0, static_cast<uint32_t>(table_id));
  PutU32(r.fixed, 4, static_cast<uint32_t>(status));
  PutU16(r.fixed, 14, static_cast<uint16_t>(indid));
  PutU16(r.fixed, 24, static_cast<uint16_t>(keys.size()));
  r.columns = 26;
  Bytes keylist;
  for (const Key& k : keys) {
    // Entries have a fixed size per format, so two keys take 64 bytes for 2000 and 48 otherwise.
    Bytes e(is2000 ? 32 : 24, 0);
    e[0] = k.xtype;
    e[1] = k.typestat;
    PutU16(e, 4, static_cast<uint16_t>(k.length));
    PutU16(e, is2000 ? 16 : 8, static_cast<uint16_t>(k.colid));  // 2000 entries have 8 more bytes before colid
    keylist.insert(keylist.end(), e.begin(), e.end());
  }
  r.vars = {keylist, Utf16(name)};
  return r;
}

Record Rows70::Systype(uint8_t xtype, uint8_t status, int16_t xusertype, int16_t length, const std::string& name) const {
  Record r;
  r.status = 0x30;
  r.fixed.assign(TypesMinLen() - 4, 0);
  r.fixed[0] = xtype;
  r.fixed[1] = status;
  PutU16(r.fixed, 2, static_cast<uint16_t>(xusertype));
  PutU16(r.fixed, 4, static_cast<uint16_t>(length));
  r.columns = 15;
  r.vars = {Utf16(name)};
  return r;
}

Record Rows70::Sysreference(int32_t constid, int32_t fkeyid, int32_t rkeyid, const std::vector<int16_t>& fk,
                            const std::vector<int16_t>& rk) const {
  Record r;
  r.status = 0x30;
  r.fixed.assign(16, 0);
  PutU32(r.fixed, 0, static_cast<uint32_t>(constid));
  PutU32(r.fixed, 4, static_cast<uint32_t>(fkeyid));
  PutU32(r.fixed, 8, static_cast<uint32_t>(rkeyid));
  // The count comes from `fk`, so `rk` must have the same number of columns.
  PutU16(r.fixed, 14, static_cast<uint16_t>(fk.size()));
  r.columns = 7;
  Bytes a, b;
  for (int16_t v : fk) AddU16(a, static_cast<uint16_t>(v));
  for (int16_t v : rk) AddU16(b, static_cast<uint16_t>(v));
  r.vars = {a, b};
  return r;
}

Record Rows70::Syscomment(int32_t id, int16_t number, int16_t colid, const std::string& text) const {
  Record r;
  r.status = 0x30;
  r.fixed.assign(10, 0);
  PutU32(r.fixed, 0, static_cast<uint32_t>(id));
  PutU16(r.fixed, 4, static_cast<uint16_t>(number));
  PutU16(r.fixed, 6, static_cast<uint16_t>(colid));
  r.columns = 5;
  // One byte per character, unlike object names, which go through Utf16.
  r.vars = {Bytes(text.begin(), text.end())};
  return r;
}

// The increment comes before the seed: seed 100 and increment 5 put 5 at byte 4 and 100 at byte 8.
Bytes IntIdentity(int32_t seed, int32_t increment) {
  Bytes b(13, 0);
  PutU32(b, 4, static_cast<uint32_t>(increment));
  PutU32(b, 8, static_cast<uint32_t>(seed));
  return b;
}

// Records get slots in list order; a list too long for one page throws from Place.
PageBuilder CatalogPage(uint16_t min_len, const std::vector<Record>& records, int32_t object_id) {
  PageBuilder p(0x0101);
  p.FlagBits(2).MinLen(min_len).ObjectId(object_id);
  for (const auto& r : records) p.Add(r);
  return p;
}

TempFile::TempFile(const Bytes& contents) {
  // A writable array, because mkstemp replaces the X's in place with the name it chose.
  char name[] = "/tmp/tlx_fixture_XXXXXX";
  const int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp");
  size_t done = 0;
  while (done < contents.size()) {
    // A write may take fewer bytes than asked, so the loop goes on from where the last one
    // stopped.
    const ssize_t w = ::write(fd, contents.data() + done, contents.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  ::close(fd);
  path_ = name;
}
// Deletes the file, so the object must outlive whatever opens it by path.
TempFile::~TempFile() { ::unlink(path_.c_str()); }

}  // namespace fixture
