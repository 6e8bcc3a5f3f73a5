// Composes 8 KiB database pages of SQL Server 7.0 and later for tests: header fields,
// records in the row layout (fixed part, column count, null bitmap, variable columns)
// and the slot array, so that each page and record rule can be shown by a small page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<uint8_t>;

void PutU16(Bytes& b, size_t off, uint16_t v);
void PutU32(Bytes& b, size_t off, uint32_t v);
void AddU8(Bytes& b, uint8_t v);
void AddU16(Bytes& b, uint16_t v);
void AddU32(Bytes& b, uint32_t v);
// UTF-16LE bytes of an ASCII/Latin-1 text.
Bytes Utf16(const std::string& text);

// A record: status word, fixed part (after the 4-byte header), column count with a
// zero null bitmap, and the variable columns (when status has bit 0x20).
struct Record {
  uint16_t status = 0x30;
  Bytes fixed;                 // bytes 4.. of the fixed part
  uint16_t columns = 0;        // column count word
  Bytes null_bitmap;           // empty: (columns + 7) / 8 zero bytes
  std::vector<Bytes> vars;     // variable columns
  int fix_size_override = -1;  // writes this fix_size instead of 4 + fixed.size()
  Bytes Build() const;
};

class PageBuilder {
 public:
  explicit PageBuilder(uint16_t w0 = 0x0101);
  PageBuilder& Type(uint16_t w0);
  PageBuilder& FlagBits(uint16_t v);
  PageBuilder& MinLen(uint16_t v);
  PageBuilder& ObjectId(int32_t v);
  PageBuilder& IndexId(uint16_t v);
  PageBuilder& FreeCount(uint16_t v);
  PageBuilder& TornBits(uint32_t v);
  // Places the bytes at the free data offset and points the next slot at them.
  uint16_t Add(const Bytes& record);
  uint16_t Add(const Record& r) { return Add(r.Build()); }
  // Places bytes without giving them a slot (a record no slot lists).
  uint16_t Place(const Bytes& record);
  // Overwrites slot entry s (grows the slot count to include it).
  PageBuilder& Slot(uint16_t s, uint16_t offset);
  PageBuilder& SlotCount(uint16_t n);            // header field only
  PageBuilder& FreeData(uint16_t off);           // header field only
  uint16_t free_data() const { return free_; }
  uint16_t slot_count() const { return slots_; }
  Bytes& bytes() { return page_; }
  const uint8_t* data() const { return page_.data(); }
  uint8_t* data() { return page_.data(); }

 private:
  Bytes page_;
  uint16_t free_ = 96;
  uint16_t slots_ = 0;
};

// Catalog rows of SQL Server 7.0/2000 in their stored layout.
struct Rows70 {
  bool is2000 = true;
  Record Sysobject(int32_t id, const char* xtype, int32_t status, int32_t parent, const std::string& name) const;
  Record Syscolumn(int32_t table_id, uint8_t xtype, uint8_t typestat, int16_t xusertype, int16_t length, uint8_t prec,
                   uint8_t scale, int16_t colid, int16_t xoffset, int16_t colstat, int32_t collationid,
                   const std::string& name, const Bytes* identity = nullptr) const;
  // keys: (xtype, typestat, length, colid) of each key column.
  struct Key { uint8_t xtype; uint8_t typestat; int16_t length; int16_t colid; };
  Record Sysindex(int32_t table_id, int32_t status, int16_t indid, const std::vector<Key>& keys,
                  const std::string& name) const;
  Record Systype(uint8_t xtype, uint8_t status, int16_t xusertype, int16_t length, const std::string& name) const;
  Record Sysreference(int32_t constid, int32_t fkeyid, int32_t rkeyid, const std::vector<int16_t>& fk,
                      const std::vector<int16_t>& rk) const;
  Record Syscomment(int32_t id, int16_t number, int16_t colid, const std::string& text) const;
  uint16_t ColumnsMinLen() const { return is2000 ? 46 : 38; }
  uint16_t TypesMinLen() const { return is2000 ? 28 : 24; }
};

// Identity description of a syscolumns row: the bytes from which seed and increment
// are taken, for an int column (13 bytes).
Bytes IntIdentity(int32_t seed, int32_t increment);

// A catalog page holding the records (flag byte 2, minimum length given).
PageBuilder CatalogPage(uint16_t min_len, const std::vector<Record>& records, int32_t object_id = 1);

// Records of text/image pages (large values of 7.0 and later): status 0x0008, the
// record length, a zero word, the identifier at 6 and the record type at 12, then
// `body` from offset 14.
Bytes TextRecord(uint32_t identifier, uint16_t type, const Bytes& body);
// Type 3: a piece of a value.
Bytes TextData(uint32_t identifier, const Bytes& data);
// Type 0: the whole value in the root (length at 14, data from 20).
Bytes TextSmallRoot(uint32_t identifier, const Bytes& data);
// A link to a record: end offset of its piece inside the value, page, file id, slot.
struct TextLinkSpec {
  uint32_t end;
  uint32_t page;
  uint16_t file_id;
  uint16_t slot;
};
// Type 4 large root: link count at 16, level at 18, 12-byte links from 24, padded to the
// 84 bytes servers give it when the links fit.
Bytes TextLargeRoot(uint32_t identifier, const std::vector<TextLinkSpec>& links, uint16_t level = 0);
// Type 2 link node: count at 16 (32-bit), 16-byte links from 20 (64-bit end offset).
Bytes TextLinkNode(uint32_t identifier, const std::vector<TextLinkSpec>& links, uint32_t count_override = 0);
// The 16-byte pointer a row holds: identifier at 2, page at 8, file id at 12, slot at 14.
Bytes TextPointerBytes(uint32_t identifier, uint32_t page, uint16_t file_id, uint16_t slot);
// An empty text page of an object (page type 3), page number in its header.
PageBuilder TextPage(int32_t object_id, uint32_t page_number = 0);

// Writes pages (and optional raw bytes) into a temporary file; removed on destruction.
class TempFile {
 public:
  explicit TempFile(const Bytes& contents);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }
 private:
  std::string path_;
};

}  // namespace fixture
