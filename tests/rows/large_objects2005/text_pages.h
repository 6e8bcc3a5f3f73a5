// Small database files of text pages for the large-value tests: text records of every
// type, text pointers and in-row roots as 2005/2008 rows hold them, and a 2005 or 2008
// reader set up on files written into a fresh folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "reader/MDFParser2005.h"
#include "model/SystemTables.h"
#include "tools/pagebuilder/PageBuilder.h"

namespace textpages {

using fixture::Bytes;

// A link: end offset of its piece inside the value (or inside its node), page, file
// id, slot.
struct Link {
  uint32_t end;
  uint32_t page;
  uint16_t file;
  uint16_t slot;
};

// Bytes 0, 1, 2, ... of a value, varied by seed.
Bytes Pattern(size_t size, uint32_t seed);

// Text records: {status 8, length, 0, identifier, 0, type, ...}.
Bytes DataRecord(uint32_t id, const Bytes& data);
Bytes SmallRoot(uint32_t id, const Bytes& data);   // type 0, data length at 14, data at 20
// Large root of type 5 (or 4), links from offset 24, padded to 84 bytes as servers do.
Bytes LargeRoot(uint32_t id, const std::vector<Link>& links, uint16_t type = 5, uint16_t level = 0);
// Link node (type 2): 16-byte links from offset 20.
Bytes LinkNode(uint32_t id, const std::vector<Link>& links, uint16_t level = 0);
Bytes TypedRoot(uint32_t id, uint16_t type);       // a root of only its header (type 8 and others)

// What a row holds: the 16-byte text pointer, or an in-row root (12-byte header with
// the identifier at 8, then 12-byte links).
Bytes PointerBytes(uint32_t id, uint32_t page, uint16_t file, uint16_t slot);
Bytes InRowRoot(uint8_t first, uint32_t id, const std::vector<Link>& links, uint8_t level = 0);

// The pages of one database file; page n is pages[n]. Pages that are never asked for
// are plain text pages without records.
class TextFile {
 public:
  explicit TextFile(uint32_t page_count);
  fixture::PageBuilder& Page(uint32_t n);
  // Adds a record to page n; returns its slot.
  uint16_t Add(uint32_t n, const Bytes& record);
  Bytes Contents() const;

 private:
  std::vector<fixture::PageBuilder> pages_;
};

// A folder of its own for the files of one test; removed afterwards.
class Folder {
 public:
  Folder();
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string Write(const std::string& name, const Bytes& contents);
  const std::string& path() const { return path_; }   // with its trailing separator

 private:
  std::string path_;
  std::vector<std::string> files_;
};

// A reader of version 4 (2005) or 5 (2008) on the file `name` of `folder`, as the
// recovery run sets it up: file id 1, the folder as the source folder.
class Reader {
 public:
  Reader(int version, const std::string& path, const std::string& folder);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  MDFParser_2005& parser() { return *parser_; }
  // Closes the file as the run does when it moves on to the next file of a set.
  void CloseFile();

  // The value of a column whose row holds `in_row` as its only variable column
  // (`outside`: the column's end offset carries the bit of values kept outside the
  // row). Returns GetFDataPtr's result; `null` tells NULL from an empty value.
  int Read(int xtype, const Bytes& in_row, bool outside, Bytes& value, bool* null = nullptr);
  // The literal the renderer makes of that value.
  int Render(int xtype, const Bytes& in_row, bool outside, std::string& text, std::u16string& wide,
             int code_page = 1252);

  static Syscolumn Column(int xtype, int code_page = 1252);
  static Bytes Row(const Bytes& in_row, bool outside);

 private:
  int fd_ = -1;
  std::unique_ptr<MDFParser_2005> parser_;
};

}  // namespace textpages
