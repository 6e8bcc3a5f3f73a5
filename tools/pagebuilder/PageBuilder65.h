// Composes 2 KiB pages of SQL Server 6.5 for tests and for the 6.5 demo database: the
// 32-byte page header, rows with their offset table at the end, the slot array, the
// catalog rows of the 6.5 system tables, text pages and whole files.
//
// A 6.5 row as composed here: the fixed part (min_len bytes, byte 0 the number of
// variable columns); when there are variable columns, the row length as a word at
// min_len, their data, a count byte (columns + 1) and the offset bytes, read backwards
// from the row's end: the last byte is where column 1 starts, the one before where
// column 2 starts (column 1 ends), and so on; the first offset byte names the count
// byte. Offsets are kept modulo 256.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixture65 {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t off, uint16_t v);
void Put32(Bytes& b, size_t off, uint32_t v);
Bytes Text(const std::string& s);

struct Row {
  Bytes fixed;               // min_len bytes; byte 0 is set to the number of variable columns
  std::vector<Bytes> vars;   // the variable columns, in column order
  Bytes Build() const;
};

class Page {
 public:
  // A page with its stored number, owning object, minimum record length and index id.
  Page(uint32_t number, int32_t object, uint16_t min_len, uint8_t index_id = 0);
  // Places the row at the free offset and gives it the next slot; its offset.
  uint16_t Add(const Bytes& row);
  // Places the row without a slot (a deleted row behind the listed ones).
  uint16_t Place(const Bytes& row);
  Page& Slot(int s, uint16_t offset);    // overwrites slot s (the slot count grows to hold it)
  Page& SlotCount(uint8_t n);            // header field only
  Page& Next(uint32_t page);
  Page& DataEnd(uint16_t end);
  Page& Number(uint32_t n);
  uint16_t free_offset() const { return free_; }
  Bytes& bytes() { return page_; }
  const Bytes& bytes() const { return page_; }

 private:
  Bytes page_;
  uint16_t free_ = 32;
  uint8_t slots_ = 0;
};

// A text or image value on a chain of text pages (index id 255) of an object, starting
// at stored page `first`; the pages are numbered first, first + 1, ...
std::vector<Page> TextPages(int32_t object, uint32_t first, const Bytes& value);

// Catalog rows in their stored 6.5 layout.
Bytes Sysobject(int32_t id, const char type[2], const std::string& name, int32_t default_flag = 0);
struct ColumnSpec {
  int32_t table_id = 0;
  uint8_t colid = 0;
  uint8_t status = 0;        // 0x08 allows NULL, 0x80 identity
  uint8_t type = 0;          // 6.5 type byte
  uint8_t length = 0;
  int16_t offset = 0;        // > 0 fixed at that row offset, -k variable column k
  uint16_t usertype = 0;
  int32_t cdefault = 0;
  int32_t domain = 0;
  std::string name;
  bool precision_scale = false;
  uint8_t precision = 0, scale = 0;
  // Identity seed and increment written inside the row (at 126 and 54 plus the name
  // length); when false the row has no room for them.
  bool identity_in_row = false;
  Bytes seed, increment;
};
Bytes Syscolumn(const ColumnSpec& c);
struct KeySpec {
  uint8_t colid, type, length;
};
Bytes Sysindex(int32_t table_id, int16_t indid, uint16_t status, const std::vector<KeySpec>& keys,
               const std::string& name, uint8_t fill_factor = 0);
Bytes Systype(uint16_t usertype, uint8_t type, uint8_t length, uint8_t status, const std::string& name,
              int32_t tdefault = 0, int32_t domain = 0, bool precision_scale = false, uint8_t precision = 0,
              uint8_t scale = 0, int16_t owner = 1);
Bytes Syscomment(int32_t id, uint8_t number, const std::string& text);
Bytes Sysreference(int32_t constid, int32_t fkeyid, int32_t rkeyid, const std::vector<uint8_t>& fk,
                   const std::vector<uint8_t>& rk);
Bytes Sysconstraint(int32_t constid, int32_t table_id, uint8_t colid, int32_t status);

// Minimum record lengths of the catalog pages.
constexpr uint16_t kSysobjectsMin = 64, kSysindexesMin = 58, kSyscolumnsMin = 24, kSystypesMin = 18,
                   kSyscommentsMin = 14, kSysreferencesMin = 54, kSysconstraintsMin = 24;
constexpr int32_t kSysobjectsId = 1, kSysindexesId = 2, kSyscolumnsId = 3, kSystypesId = 4,
                  kSyscommentsId = 6, kSysreferencesId = 14, kSysconstraintsId = 15;

// A whole file: page 0 (the 6.5 file mark), then the pages at the file positions given
// by their place in the list (index 1 onward), so page i of the list belongs at stored
// page number i + 1.
Bytes File(const std::vector<Page>& pages);

}  // namespace fixture65
