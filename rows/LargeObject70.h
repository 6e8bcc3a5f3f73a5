// Large values of SQL Server 7.0 and 2000 (text, ntext, image): the row holds a 16-byte
// pointer to a root record on a text page; the root holds the value itself (small
// root) or links to the records that hold its pieces, each link with the end offset of
// its piece inside the value, directly or through link nodes. The value is assembled
// by that structure, piece after piece, and every piece must end where its link says:
// a value whose structure does not add up is damaged, never cut or reordered.
//
// The text-page index lists the text pages of every object in every file of the set;
// it lets a piece whose link no longer leads to it be found among the records of the
// table's text pages, taken only when exactly one record fits the place.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rows/FieldValue70.h"
#include "format/PageFormat.h"
#include "format/TextRecord.h"

class DatabaseFileSet;

// Text pages of each object, over every file of the set.
class TextPageIndex {
 public:
  struct PageRef {
    uint16_t file_id = 0;
    uint32_t page = 0;
  };
  void Clear();
  void Add(int32_t object_id, uint16_t file_id, uint32_t page);
  // nullptr when the object has no text page.
  const std::vector<PageRef>* Find(int32_t object_id) const;
  size_t ObjectCount() const { return pages_.size(); }
  size_t PageCount() const { return page_count_; }
  // Identity of the set of files the index was built from (empty: not built).
  std::string built_for;

 private:
  std::unordered_map<int32_t, std::vector<PageRef>> pages_;
  size_t page_count_ = 0;
};

// Reads every file of the set once, sequentially in large blocks, and lists its text
// pages by object id. A file that cannot be reached is left out (the others are still
// indexed). 0, -2 when a file could not be read to its end (its pages read so far are
// kept), or -1000 when the stop flag ended it. Not rebuilt when the set is unchanged.
// `current_file_pages`, when given, are the text pages (object id, page number) of the
// current file as its own scan found them: that file is not read again.
using TextPageList = std::vector<std::pair<int32_t, uint32_t>>;
int BuildTextPageIndex(DatabaseFileSet& files, TextPageIndex& index, const TextPageList* current_file_pages = nullptr);

// A text record found on a page through its slot (or, when the slot entry is damaged,
// by walking the records from the first one): false when none can be taken. The
// record lies whole inside the page, before the slot array, with a sound header.
bool LocateTextRecord(const uint8_t* page, uint16_t slot, bool allow_chain, TextRecordView& out,
                      bool* chained = nullptr);

// The large-value reading of the 7.0/2000 reader (its GetFDataPtr hands every text,
// ntext and image pointer here).
class LargeValueReader70 : public LargeValueReader {
 public:
  LargeValueReader70(DatabaseFileSet& files, const TextPageIndex& index) : files_(files), index_(index) {}

  int ReadLargeValue(const Syscolumn& column, const uint8_t* page, const uint8_t* row, uint32_t row_length,
                     const uint8_t* in_row, uint32_t in_row_length, const uint8_t*& value,
                     uint32_t& value_length) override;

  // Forgets the pages held from earlier calls (the file set changed).
  void Reset();
  // Set when the last value was assembled in the large-value buffer.
  bool big_flag = false;
  // Bytes one value may claim at most (the type's maximum).
  static constexpr uint32_t kMaxValue = 0x7FFFFFFFu;
  // Data bytes one text record can hold.
  static constexpr uint32_t kMaxPiece = kPageSize - kPageHeaderSize - kTextRecordHeader - 2;

 private:
  struct Place {
    uint16_t file_id = 0;
    uint32_t page = 0;
    uint16_t slot = 0;
  };
  struct Candidate {
    Place at;
    uint32_t data_length = 0;
  };
  // Reads a page of the set into buf: 0, -4 when the page lies past the end of its file
  // (nothing read), -6 when it cannot be read.
  int ReadPage(uint16_t file_id, uint32_t page, uint8_t* buf);
  // Appends the piece [start, end) of the value from the record the link names; a data
  // record must hold exactly that piece, a link node is followed. 0 or -4/-6.
  int Collect(const Place& at, uint32_t start, uint32_t end, int depth);
  // The table's data records of this identifier that could hold a piece whose link
  // failed; 0 when exactly one unused record fits and was appended.
  int CollectBySearch(uint32_t start, uint32_t end);
  const std::vector<Candidate>& Candidates(int32_t object_id, uint32_t identifier);

  DatabaseFileSet& files_;
  const TextPageIndex& index_;

  uint8_t root_page_[kPageSize] = {};
  bool root_valid_ = false;
  uint16_t root_file_ = 0;
  uint32_t root_number_ = 0;
  uint8_t link_page_[kPageSize] = {};

  std::vector<uint8_t> buffer_;     // the large-value buffer, reused between values
  // The value being read.
  uint32_t identifier_ = 0;
  bool search_allowed_ = true;      // the pointer confirms the root's identifier
  int32_t object_id_ = 0;
  uint64_t reachable_ = 0;          // data bytes the files of the set could hold
  uint32_t records_read_ = 0;
  std::vector<Place> used_;         // records taken for this value
  std::vector<TextLink12> root_links_;
  std::vector<std::vector<TextLink16>> node_links_;   // by depth below the root
  // Data records by object and identifier, gathered from the table's text pages the
  // first time a piece of that table has to be searched for.
  std::unordered_map<int32_t, std::unordered_map<uint32_t, std::vector<Candidate>>> search_;
};
