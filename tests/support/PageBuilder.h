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
