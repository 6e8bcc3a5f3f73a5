/*
 * Builds text records, pages and rows byte by byte, then reads the values back through the parser.
 * Records go into a TextFile first, because the slot that Add returns is needed by the links and
 * pointers that refer to them, so a value is built from its data up to its root. The file's
 * contents are written through a Folder, and a Reader opens the resulting path. Read and Render
 * wrap the pointer or in-row root in the same two-column row before handing it on.
 */
#include "generate/FieldValueText.h"
#include "tests/rows/large_objects2005/text_pages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "reader/MDFParser2008.h"
#include "platform/Platform.h"

namespace textpages {

using fixture::AddU16;
using fixture::AddU32;
using fixture::AddU8;
using fixture::PutU16;

// Arithmetic wraps modulo 2^32, so a size and seed give the same bytes on every run, and a shorter
// pattern is a prefix of a longer one with the same seed.
Bytes Pattern(size_t size, uint32_t seed) {
  Bytes b(size);
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    // Bits 16 to 23 are used because the lowest bits of such a generator repeat after short
    // cycles.
    b[i] = static_cast<uint8_t>(x >> 16);
  }
  return b;
}

namespace {

Bytes Header(uint16_t type, uint32_t id) {
  Bytes b;
  AddU16(b, 0x0008);
  AddU16(b, 0);        // length, set when the record is complete
  AddU16(b, 0);
  AddU32(b, id);
  AddU16(b, 0);
  AddU16(b, type);
  return b;
}

// The length at offset 2 is written after padding and so counts it: TypedRoot has 14 header bytes
// but stores 84. A record longer than pad_to is not cut.
Bytes Finish(Bytes b, size_t pad_to = 0) {
  if (b.size() < pad_to) b.resize(pad_to, 0);
  PutU16(b, 2, static_cast<uint16_t>(b.size()));
  return b;
}

}  // namespace

Bytes DataRecord(uint32_t id, const Bytes& data) {
  Bytes b = Header(3, id);
  b.insert(b.end(), data.begin(), data.end());
  return Finish(b);
}

Bytes SmallRoot(uint32_t id, const Bytes& data) {
  Bytes b = Header(0, id);
  AddU16(b, static_cast<uint16_t>(data.size()));
  AddU32(b, 0);
  b.insert(b.end(), data.begin(), data.end());
  return Finish(b, 84);
}

Bytes LargeRoot(uint32_t id, const std::vector<Link>& links, uint16_t type, uint16_t level) {
  Bytes b = Header(type, id);
  // Five 12-byte links from offset 24 end exactly at 84; a sixth would lengthen the record while
  // this field stayed 5.
  AddU16(b, 5);                                     // links the root has room for
  AddU16(b, static_cast<uint16_t>(links.size()));
  AddU16(b, level);
  AddU32(b, 0);
  for (const Link& l : links) {
    AddU32(b, l.end);
    AddU32(b, l.page);
    AddU16(b, l.file);
    AddU16(b, l.slot);
  }
  return Finish(b, 84);
}

Bytes LinkNode(uint32_t id, const std::vector<Link>& links, uint16_t level) {
  Bytes b = Header(2, id);
  AddU16(b, 501);
  AddU16(b, static_cast<uint16_t>(links.size()));
  AddU16(b, level);
  for (const Link& l : links) {
    AddU32(b, l.end);
    // Widens the end offset to eight bytes, which makes these links 16 bytes long instead of 12.
    AddU32(b, 0);
    AddU32(b, l.page);
    AddU16(b, l.file);
    AddU16(b, l.slot);
  }
  return Finish(b);
}

Bytes TypedRoot(uint32_t id, uint16_t type) { return Finish(Header(type, id), 84); }

// The first eight bytes have the same layout as bytes 4 to 11 of a record header, so equal ids
// give equal bytes.
Bytes PointerBytes(uint32_t id, uint32_t page, uint16_t file, uint16_t slot) {
  Bytes b;
  AddU16(b, 0);
  AddU32(b, id);
  AddU16(b, 0);
  AddU32(b, page);
  AddU16(b, file);
  AddU16(b, slot);
  return b;
}

Bytes InRowRoot(uint8_t first, uint32_t id, const std::vector<Link>& links, uint8_t level) {
  Bytes b;
  AddU8(b, first);
  AddU8(b, level);
  AddU8(b, 0);
  AddU8(b, 0xff);
  AddU32(b, 1);
  AddU32(b, id);
  for (const Link& l : links) {
    AddU32(b, l.end);
    AddU32(b, l.page);
    AddU16(b, l.file);
    AddU16(b, l.slot);
  }
  return b;
}

TextFile::TextFile(uint32_t page_count) {
  for (uint32_t n = 0; n < page_count; ++n) {
    pages_.emplace_back(0x0301);
    fixture::PutU32(pages_.back().bytes(), 32, n);
    // File id 1 matches the current_file_number that Reader sets.
    PutU16(pages_.back().bytes(), 36, 1);
  }
}

fixture::PageBuilder& TextFile::Page(uint32_t n) { return pages_.at(n); }

uint16_t TextFile::Add(uint32_t n, const Bytes& record) {
  // Taken before the record is added, so the first record of a page gets slot 0.
  const uint16_t slot = pages_.at(n).slot_count();
  pages_.at(n).Add(record);
  return slot;
}

Bytes TextFile::Contents() const {
  Bytes out;
  for (const auto& p : pages_) out.insert(out.end(), p.data(), p.data() + 8192);
  return out;
}

Folder::Folder() {
  std::string tmpl = plat::TempFolder() + "/tlx_lob2005_XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = tmpl + "/";
}

Folder::~Folder() {
  // Files go first, since rmdir removes only an empty folder.
  for (const std::string& f : files_) ::unlink(f.c_str());
  ::rmdir(path_.c_str());
}

std::string Folder::Write(const std::string& name, const Bytes& contents) {
  const std::string p = path_ + name;
  // The temporary stream closes at the end of this statement, so the data is written out before
  // the path is returned.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(contents.data()),
                                           static_cast<std::streamsize>(contents.size()));
  files_.push_back(p);
  return p;
}

Reader::Reader(int version, const std::string& path, const std::string& folder) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("open " + path);
  const int64_t size = ::lseek(fd_, 0, SEEK_END);
  parser_.reset(version >= 5 ? new MDFParser_2008 : new MDFParser_2005);
  parser_->plus_size = 0;
  parser_->Init(fd_, size, version);
  parser_->current_file_number = 1;
  parser_->source_folder = folder;
}

void Reader::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  // Keeps the destructor from closing a descriptor number that may have been reused.
  fd_ = -1;
}

Reader::~Reader() {
  // The parser is destroyed before its descriptor is closed here.
  parser_.reset();
  if (fd_ >= 0) ::close(fd_);
}

Syscolumn Reader::Column(int xtype, int code_page) {
  Syscolumn c;
  c.id = 101;
  c.xtype = static_cast<uint8_t>(xtype);
  c.colid = 2;
  c.place = ColumnPlace::Variable(0);
  // 16 is the size of what PointerBytes builds.
  c.length = (xtype == 34 || xtype == 35 || xtype == 99) ? 16 : -1;
  c.null_bit = 2;
  c.table_column_count = 2;
  c.code_page = code_page;
  c.name = "v";
  return c;
}

Bytes Reader::Row(const Bytes& in_row, bool outside) {
  fixture::Record r;
  r.status = 0x30;
  r.fixed = {1, 0, 0, 0};
  r.columns = 2;
  r.vars = {in_row};
  Bytes row = r.Build();
  // fixed part 8 bytes, column count, 1 bitmap byte, variable count: the end offset of
  // the only variable column is at 13.
  if (outside) row[14] |= 0x80;
  return row;
}

int Reader::Read(int xtype, const Bytes& in_row, bool outside, Bytes& value, bool* null) {
  const Syscolumn c = Column(xtype);
  const Bytes row = Row(in_row, outside);
  const uint8_t* v = nullptr;
  uint32_t n = 0;
  const int r = parser_->GetFDataPtr(c, row.data(), row.data(), static_cast<uint32_t>(row.size()), v, n);
  value.assign(v == nullptr ? nullptr : v, v == nullptr ? nullptr : v + n);
  // A failed read is not reported as NULL, even though it may also leave v null.
  if (null) *null = (r == 0 && v == nullptr);
  return r;
}

int Reader::Render(int xtype, const Bytes& in_row, bool outside, std::string& text, std::u16string& wide,
                   int code_page) {
  const Syscolumn c = Column(xtype, code_page);
  const Bytes row = Row(in_row, outside);
  return RenderFieldText(*parser_, parser_->version, c, row.data(), row.data(), static_cast<uint32_t>(row.size()), text, wide);
}

}  // namespace textpages
