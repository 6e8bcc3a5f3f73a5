// Values that SQL Server 2005 and 2008 keep outside the row: text, ntext and image
// values (the row holds a 16-byte text pointer to a root record on a text page) and the
// values pushed out of the row (row-overflow varchar(n)/varbinary(n) and the max types,
// whose row holds an in-row root: a 12-byte header and up to five 12-byte links).
//
// Every record met on the way is checked before its bytes are used: its identifier must
// be the value's, a piece must fill exactly the part of the value its link says, the
// pieces must follow each other without gap or overlap from offset 0, and the total must
// be what the root states. A value that does not hold up is reported damaged, never cut
// or patched. Pages come from the file of the database set the link names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/DatabaseFileSet.h"
#include "rows/FieldValue70.h"
#include "format/TextRecord.h"

// The file a 2005/2008 reader is reading and the files its catalog lists: what the
// large-value reader needs to reach the pages a value lies on. The reader answers from
// its own state, which the recovery run moves on from file to file.
class LargeValueFiles {
 public:
  struct Entry {
    uint16_t file_id = 0;
    const std::string* name = nullptr;
    int32_t status = 0;   // 0x40: a log file
  };
  virtual ~LargeValueFiles() = default;
  virtual int CurrentFd() const = 0;
  virtual int64_t CurrentFileSize() const = 0;
  virtual int CurrentFileNumber() const = 0;
  virtual int PageOffset() const = 0;            // plus_size of the current file
  virtual int ServerVersion() const = 0;
  virtual const std::string& SourceFolder() const = 0;
  // Files of the set whose place is known by id (none unless the run names some).
  virtual const FilePaths& KnownFilePaths() const {
    static const FilePaths none;
    return none;
  }
  virtual size_t ListedFileCount() const = 0;
  virtual Entry ListedFile(size_t i) const = 0;
};

class LargeObject2005 : public LargeValueReader {
 public:
  explicit LargeObject2005(const LargeValueFiles& files);
  ~LargeObject2005() override;
  LargeObject2005(const LargeObject2005&) = delete;
  LargeObject2005& operator=(const LargeObject2005&) = delete;

  int ReadLargeValue(const Syscolumn& column, const uint8_t* page, const uint8_t* row, uint32_t row_length,
                     const uint8_t* in_row, uint32_t in_row_length, const uint8_t*& value,
                     uint32_t& value_length) override;

  // Forgets the pages kept from earlier values and the files of the set (a new file is
  // being read, or the reader is cleared).
  void Reset();

  // Largest value one root may claim: the types' maximum.
  static constexpr uint64_t kMaxValue = 0x7FFFFFFF;
  // Deepest tree of link nodes followed below a root.
  static constexpr int kMaxDepth = 8;

 private:
  // One piece of the value still to be read: the record a link names and the part
  // [start, end) of the value it must fill.
  struct Piece {
    uint32_t page = 0;
    uint16_t file_id = 0;
    uint16_t slot = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    int depth = 0;
  };
  struct CachedPage {
    uint16_t file_id = 0;
    uint32_t page = 0;
    bool valid = false;
    uint64_t used = 0;
    std::vector<uint8_t> bytes;
  };

  void SyncFiles();
  // Page `page` of file `file_id`, from the kept pages or read now; nullptr with
  // `result` -4 (the page lies outside its file, the file is not in the set) or -6 (it
  // cannot be read).
  const uint8_t* Page(uint16_t file_id, uint32_t page, int& result);
  // Record `slot` of a text page: the slot entry with the record's own stated length;
  // when the entry is unusable, the slot-th record met walking the page from its first
  // record. False when neither gives a whole record on the page. `walked` tells which.
  static bool LocateText(const uint8_t* page, uint16_t slot, TextRecordView& rec, bool* walked = nullptr);
  // The record a link or pointer names, checked against the page count and slot limit.
  int Record(uint16_t file_id, uint32_t page, uint16_t slot, TextRecordView& rec, bool* walked = nullptr);

  bool IsInRowRoot(const uint8_t* in_row, uint32_t n) const;
  // True when one record was taken twice for the pieces read so far (sorts them).
  bool RecordUsedTwice();
  int FromTextPointer(const Syscolumn& column, const uint8_t* in_row, uint32_t n);
  int FromInRowRoot(const uint8_t* in_row, uint32_t n);
  // Queues the 12-byte links of a root (in-row or on a page) found at `links` in a block
  // of `size` bytes; the pieces they name must cover [0, total) in order.
  int QueueLinks12(const uint8_t* base, uint32_t size, uint32_t at, uint32_t count, uint64_t& total);
  // Reads the queued pieces in value order into the value buffer.
  int Assemble(uint32_t identifier, uint64_t total);
  int Damaged(const char* why);

  const LargeValueFiles& source_;
  DatabaseFileSet files_;
  std::vector<CachedPage> cache_;
  uint64_t cache_clock_ = 0;
  std::vector<Piece> pending_;       // pieces still to read, the next one last
  std::vector<uint8_t> buffer_;      // the value assembled last
  uint64_t filled_ = 0;              // bytes of buffer_ in use
  std::vector<uint64_t> visited_;    // records read for the value (file, page, slot)
  // What the file set was last set up from.
  int synced_fd_ = -1;
  int64_t synced_size_ = -1;
  int synced_id_ = -1;
  int synced_plus_ = -1;
  std::vector<std::pair<uint16_t, std::string>> synced_list_;
  std::vector<uint16_t> synced_status_;
  bool synced_list_set_ = false;
  std::string synced_folder_;
  FilePaths synced_paths_;
  bool synced_ = false;
};
