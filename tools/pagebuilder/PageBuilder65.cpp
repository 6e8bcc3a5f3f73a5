/*
 * Builds rows, pages and whole files as plain byte vectors, with integers stored low byte first.
 * The catalog functions fill a fixed part at set offsets and, where a row has variable columns,
 * let Row::Build append them with their offset table; the finished bytes go to Page::Add. A Page
 * keeps its own free offset and slot count beside the header copies, so header-only setters must
 * come after the last Add, Place or Slot call that would rewrite the same field. File then lays
 * the pages out behind page 0.
 */
#include "tools/pagebuilder/PageBuilder65.h"

#include <algorithm>
#include <cstring>

namespace fixture65 {

// Grows the buffer with zeros when the word lies past its end, so a wrong offset lengthens a row
// instead of failing.
void Put16(Bytes& b, size_t off, uint16_t v) {
  if (b.size() < off + 2) b.resize(off + 2);
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(Bytes& b, size_t off, uint32_t v) {
  Put16(b, off, static_cast<uint16_t>(v));
  Put16(b, off + 2, static_cast<uint16_t>(v >> 16));
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// With 4 fixed bytes and the columns "ab" and "c", the data starts at 6 and 8 and ends at 9. The
// tail is then 3, 9, 8, 6, and the word at 4 becomes 13.
Bytes Row::Build() const {
  Bytes row = fixed;
  if (row.empty()) row.resize(1);
  row[0] = static_cast<uint8_t>(vars.size());
  if (vars.empty()) return row;
  const size_t min_len = fixed.size();
  row.resize(min_len + 2);
  std::vector<size_t> starts;
  for (const Bytes& v : vars) {
    starts.push_back(row.size());
    row.insert(row.end(), v.begin(), v.end());
  }
  const size_t end = row.size();
  row.push_back(static_cast<uint8_t>(vars.size() + 1));
  row.push_back(static_cast<uint8_t>(end));
  for (size_t k = vars.size(); k-- > 0;) row.push_back(static_cast<uint8_t>(starts[k]));
  // The length counts the offset table too, so it can only be filled in once the tail is complete.
  Put16(row, min_len, static_cast<uint16_t>(row.size()));
  return row;
}

Page::Page(uint32_t number, int32_t object, uint16_t min_len, uint8_t index_id) : page_(2048, 0) {
  Put32(page_, 0, number);
  Put32(page_, 12, static_cast<uint32_t>(object));
  page_[23] = index_id;
  Put16(page_, 26, free_);
  Put16(page_, 30, min_len);
}

// The page does not grow here: the caller must keep the row between the free offset and the slot
// array, which comes down from the page's end.
uint16_t Page::Place(const Bytes& row) {
  const uint16_t at = free_;
  std::memcpy(page_.data() + at, row.data(), row.size());
  free_ = static_cast<uint16_t>(free_ + row.size());
  Put16(page_, 26, free_);
  return at;
}

uint16_t Page::Add(const Bytes& row) {
  const uint16_t at = Place(row);
  Slot(slots_, at);
  return at;
}

// Slot 0 lies at 2046, slot 1 at 2044. The count never shrinks, and byte 20 is rewritten from it
// each time, which undoes an earlier SlotCount.
Page& Page::Slot(int s, uint16_t offset) {
  Put16(page_, static_cast<size_t>(2046 - 2 * s), offset);
  if (s + 1 > slots_) slots_ = static_cast<uint8_t>(s + 1);
  page_[20] = slots_;
  return *this;
}

Page& Page::SlotCount(uint8_t n) {
  page_[20] = n;
  return *this;
}

Page& Page::Next(uint32_t page) {
  Put32(page_, 8, page);
  return *this;
}

// Leaves free_ alone, so the next row still goes where it would have gone, and placing it
// overwrites this value.
Page& Page::DataEnd(uint16_t end) {
  Put16(page_, 26, end);
  return *this;
}

Page& Page::Number(uint32_t n) {
  Put32(page_, 0, n);
  return *this;
}

std::vector<Page> TextPages(int32_t object, uint32_t first, const Bytes& value) {
  std::vector<Page> pages;
  size_t at = 0;
  // The body runs at least once, so an empty value still gets one page, with data end 32. A value
  // of 5000 bytes splits into 2016, 2016 and 968.
  do {
    Page p(first + static_cast<uint32_t>(pages.size()), object, 0, 255);
    const size_t n = std::min<size_t>(2048 - 32, value.size() - at);
    std::memcpy(p.bytes().data() + 32, value.data() + at, n);
    p.DataEnd(static_cast<uint16_t>(32 + n));
    at += n;
    pages.push_back(p);
  } while (at < value.size());
  // The last page keeps next page 0, which ends the chain.
  for (size_t i = 0; i + 1 < pages.size(); ++i) pages[i].Next(first + static_cast<uint32_t>(i) + 1);
  return pages;
}

Bytes Sysobject(int32_t id, const char type[2], const std::string& name, int32_t default_flag) {
  Row r;
  r.fixed.assign(kSysobjectsMin, 0);
  Put32(r.fixed, 4, static_cast<uint32_t>(id));
  Put32(r.fixed, 36, static_cast<uint32_t>(default_flag));
  r.fixed[60] = static_cast<uint8_t>(type[0]);
  r.fixed[61] = static_cast<uint8_t>(type[1]);
  r.vars.push_back(Text(name));
  return r.Build();
}

Bytes Syscolumn(const ColumnSpec& c) {
  Row r;
  r.fixed.assign(kSyscolumnsMin, 0);
  Put32(r.fixed, 4, static_cast<uint32_t>(c.table_id));
  r.fixed[8] = c.colid;
  r.fixed[9] = c.status;
  r.fixed[10] = c.type;
  r.fixed[11] = c.length;
  Put16(r.fixed, 12, static_cast<uint16_t>(c.offset));
  Put16(r.fixed, 14, c.usertype);
  Put32(r.fixed, 16, static_cast<uint32_t>(c.cdefault));
  Put32(r.fixed, 20, static_cast<uint32_t>(c.domain));
  r.vars.push_back(Text(c.name));
  if (c.precision_scale || c.identity_in_row) {
    // Column 2 holds what lies between the name and the precision; with an identity it
    // is long enough to reach the increment (28 bytes on) and the seed (100 bytes on).
    Bytes filler;
    // The filler starts at 26 plus the name length (24 fixed bytes and the length word), which
    // puts the increment at 54 and the seed at 126 plus that length. The increment must fit in the
    // filler's bytes from 28 on.
    if (c.identity_in_row) {
      filler.assign(100 + c.seed.size(), 0);
      std::memcpy(filler.data() + 28, c.increment.data(), c.increment.size());
      std::memcpy(filler.data() + 100, c.seed.data(), c.seed.size());
    }
    // Pushed even when empty, so that precision stays column 3 and scale column 4.
    r.vars.push_back(filler);
    r.vars.push_back(Bytes{c.precision});
    r.vars.push_back(Bytes{c.scale});
  }
  return r.Build();
}

Bytes Sysindex(int32_t table_id, int16_t indid, uint16_t status, const std::vector<KeySpec>& keys,
               const std::string& name, uint8_t fill_factor) {
  Row r;
  r.fixed.assign(kSysindexesMin, 0);
  Put16(r.fixed, 2, static_cast<uint16_t>(indid));
  Put32(r.fixed, 4, static_cast<uint32_t>(table_id));
  r.fixed[42] = fill_factor;
  Put16(r.fixed, 46, status);
  Put16(r.fixed, 56, static_cast<uint16_t>(keys.size()));
  Bytes k;
  for (const KeySpec& s : keys) {
    // Each key takes 16 bytes, so the second key's colid is at byte 18 of the column.
    Bytes e(16, 0);
    e[2] = s.colid;
    e[4] = s.type;
    e[5] = s.length;
    k.insert(k.end(), e.begin(), e.end());
  }
  r.vars.push_back(k);
  r.vars.push_back(Text(name));
  r.vars.push_back(Bytes{});
  return r.Build();
}

Bytes Systype(uint16_t usertype, uint8_t type, uint8_t length, uint8_t status, const std::string& name,
              int32_t tdefault, int32_t domain, bool precision_scale, uint8_t precision, uint8_t scale,
              int16_t owner) {
  Row r;
  r.fixed.assign(kSystypesMin, 0);
  Put16(r.fixed, 2, static_cast<uint16_t>(owner));
  Put16(r.fixed, 4, usertype);
  r.fixed[6] = status;
  r.fixed[7] = type;
  Put32(r.fixed, 8, static_cast<uint32_t>(tdefault));
  Put32(r.fixed, 12, static_cast<uint32_t>(domain));
  r.fixed[16] = length;
  r.vars.push_back(Text(name));
  if (precision_scale) {
    r.vars.push_back(Bytes{precision});
    // An empty column 3 keeps the scale in column 4.
    r.vars.push_back(Bytes{});
    r.vars.push_back(Bytes{scale});
  }
  return r.Build();
}

// A text of 300 characters starts at 16 and ends at 316, which the offset table stores as 60.
Bytes Syscomment(int32_t id, uint8_t number, const std::string& text) {
  Row r;
  r.fixed.assign(kSyscommentsMin, 0);
  Put32(r.fixed, 4, static_cast<uint32_t>(id));
  r.fixed[8] = number;
  r.vars.push_back(Text(text));
  return r.Build();
}

Bytes Sysreference(int32_t constid, int32_t fkeyid, int32_t rkeyid, const std::vector<uint8_t>& fk,
                   const std::vector<uint8_t>& rk) {
  // There are no variable columns, so the row is the fixed part alone and byte 0 stays zero.
  Bytes row(kSysreferencesMin, 0);
  Put32(row, 2, static_cast<uint32_t>(constid));
  Put32(row, 6, static_cast<uint32_t>(fkeyid));
  Put32(row, 12, static_cast<uint32_t>(rkeyid));
  Put16(row, 20, static_cast<uint16_t>(fk.size()));
  // Each list has 16 one-byte places, 22 to 37 and 38 to 53, which fill the row to its end;
  // further entries are dropped, though the count word still includes those of fk.
  for (size_t i = 0; i < fk.size() && i < 16; ++i) row[22 + i] = fk[i];
  for (size_t i = 0; i < rk.size() && i < 16; ++i) row[38 + i] = rk[i];
  return row;
}

Bytes Sysconstraint(int32_t constid, int32_t table_id, uint8_t colid, int32_t status) {
  Bytes row(kSysconstraintsMin, 0);
  Put32(row, 2, static_cast<uint32_t>(constid));
  Put32(row, 6, static_cast<uint32_t>(table_id));
  row[10] = colid;
  Put32(row, 12, static_cast<uint32_t>(status));
  return row;
}

// Position comes from the list order alone; the number stored in a page is neither checked nor
// changed, so the first page should carry number 1.
Bytes File(const std::vector<Page>& pages) {
  Bytes file(2048 * (pages.size() + 1), 0);
  Put32(file, 4, 7);   // page 0: the words 0 and 7 mark a 6.5 file
  for (size_t i = 0; i < pages.size(); ++i)
    std::memcpy(file.data() + 2048 * (i + 1), pages[i].bytes().data(), 2048);
  return file;
}

}  // namespace fixture65
