// Records of text/image pages (7.0 and later) and the pointers and links that lead to
// them: the shapes shared by every reader of large values (text, ntext, image, and in
// 2005/2008 the values pushed out of a row). Everything here only reads inside the
// bytes it is given; a field that would lie outside is a failure, never a value.
#pragma once

#include <cstdint>

#include "format/PageFormat.h"

// Record types of a text record (u16 at offset 12).
enum TextRecordType : uint16_t {
  TR_SMALL_ROOT = 0,   // value up to a few dozen bytes kept in the root itself
  TR_LINK_NODE = 2,    // internal node: 16-byte links to further records
  TR_DATA = 3,         // a piece of the value's bytes
  TR_LARGE_ROOT = 4,   // root with 12-byte links (7.0/2000 layout, also found in later files)
  TR_LARGE_ROOT_2005 = 5,
  TR_EMPTY = 8,        // the value exists and is empty
};

constexpr uint32_t kTextRecordHeader = 14;   // data of a data record starts here
constexpr uint32_t kSmallRootData = 20;      // data of a small root starts here
constexpr uint32_t kMaxSlot = 1365;          // no page holds more records than this

// A text record located on a page: offset and length as the record locator measured
// them, and the header fields read through bounds checks.
struct TextRecordView {
  const uint8_t* rec = nullptr;   // first byte of the record (inside the page)
  uint32_t size = 0;              // bytes available from rec to the end of the record
  uint16_t status = 0;
  uint16_t length = 0;            // record length field (header included)
  uint16_t zero_word = 0;         // u16 at 4: 0 in every sound record
  uint32_t identifier = 0;        // u32 at 6: the same in every record of one value
  uint16_t type = 0;              // TextRecordType

  // Reads the header of the record at page offset `off` whose measured size is `size`
  // (clipped to the page). False when the header does not fit.
  bool Read(const uint8_t* page, uint32_t off, uint32_t measured) {
    if (off < kPageHeaderSize || off >= kPageSize) return false;
    const uint32_t room = kPageSize - off;
    size = measured < room ? measured : room;
    if (size < kTextRecordHeader) return false;
    rec = page + off;
    status = FixedU16<kTextRecordHeader, 0>(rec);
    length = FixedU16<kTextRecordHeader, 2>(rec);
    zero_word = FixedU16<kTextRecordHeader, 4>(rec);
    identifier = FixedU32<kTextRecordHeader, 6>(rec);
    type = FixedU16<kTextRecordHeader, 12>(rec);
    return true;
  }
  // The record's stated length, trusted only as far as the page goes.
  uint32_t StatedEnd() const { return length < size ? length : size; }
  // Data of a data record: length - 14 bytes from offset 14 (false when the stated
  // length runs past the page or is shorter than the header).
  bool DataBytes(const uint8_t*& data, uint32_t& count) const {
    if (length < kTextRecordHeader || length > size) return false;
    data = rec + kTextRecordHeader;
    count = length - kTextRecordHeader;
    return true;
  }
  // The word at `at` inside the record's bytes; false past them. 0 is a value a record
  // may hold, so a read past the record must not look like one: the caller decides.
  bool U16(uint32_t at, uint32_t& out) const {
    const auto word = ReadLeU16(rec, size, at);
    if (!word) return false;
    out = *word;
    return true;
  }
  bool U32(uint32_t at, uint32_t& out) const {
    const auto word = ReadLeU32(rec, size, at);
    if (!word) return false;
    out = *word;
    return true;
  }
};

// 12-byte link of a large root (and of 2005 in-row roots): {size or end offset, page,
// file id, slot}.
struct TextLink12 {
  uint32_t size_or_end = 0;
  uint32_t page = 0;
  uint16_t file_id = 0;
  uint16_t slot = 0;
};
// 16-byte link of a link node: {end offset, 4 bytes not used, page, file id, slot}.
struct TextLink16 {
  uint32_t end = 0;
  uint32_t page = 0;
  uint16_t file_id = 0;
  uint16_t slot = 0;
};

// Reads a link at `at` inside a block of `size` bytes; false when it does not fit.
inline bool ReadLink12(const uint8_t* base, uint32_t size, uint32_t at, TextLink12& link) {
  if (!le::Fits(size, at, 12)) return false;
  const uint8_t* p = base + at;
  link.size_or_end = FixedU32<12, 0>(p);
  link.page = FixedU32<12, 4>(p);
  link.file_id = FixedU16<12, 8>(p);
  link.slot = FixedU16<12, 10>(p);
  return true;
}
inline bool ReadLink16(const uint8_t* base, uint32_t size, uint32_t at, TextLink16& link) {
  if (!le::Fits(size, at, 16)) return false;
  const uint8_t* p = base + at;
  link.end = FixedU32<16, 0>(p);
  link.page = FixedU32<16, 8>(p);
  link.file_id = FixedU16<16, 12>(p);
  link.slot = FixedU16<16, 14>(p);
  return true;
}

// The 16-byte text pointer a row holds for a text, ntext or image value.
struct TextPointer {
  uint32_t identifier = 0;   // u32 at 2
  uint32_t page = 0;         // u32 at 8
  uint16_t file_id = 0;      // u16 at 12
  uint16_t slot = 0;         // u16 at 14
};
inline bool ReadTextPointer16(const uint8_t* p, uint32_t size, TextPointer& ptr) {
  if (size < 16) return false;
  ptr.identifier = FixedU32<16, 2>(p);
  ptr.page = FixedU32<16, 8>(p);
  ptr.file_id = FixedU16<16, 12>(p);
  ptr.slot = FixedU16<16, 14>(p);
  return true;
}
