// Tables without a catalog: the stored rows of a table are taken apart byte by byte, the
// type of each value is guessed, and the guesses of all rows of the table become one
// table record and its column records in the raw lists of the 7.0/2000 reader.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "catalog/Catalog70Records.h"
#include "format/PageFormat.h"
#include "format/PageStream.h"

// Type codes the detector guesses (system type ids).
enum DetectedType : uint8_t {
  DT_IMAGE = 34,
  DT_TEXT = 35,
  DT_TINYINT = 48,
  DT_SMALLINT = 52,
  DT_INT = 56,
  DT_SMALLDATETIME = 58,
  DT_REAL = 59,
  DT_DATETIME = 61,
  DT_FLOAT = 62,
  DT_VARBINARY = 165,
  DT_VARCHAR = 167,
  DT_BINARY = 173,
  DT_CHAR = 175,
  DT_NTEXT = 99,
  DT_NVARCHAR = 231,
  DT_NCHAR = 239
};

// Where a stored row lies (file, page, slot): one of its large values can be read again.
struct RowPlace {
  uint16_t file_id = 0;
  uint32_t page = 0;
  uint16_t slot = 0;
};

// One value place of a stored row as the record analysis saw it.
struct DetectedColumn {
  int16_t offset = 0;   // row offset of a fixed value, or -n for the n-th variable column
  int32_t length = 0;
  uint8_t type = 0;
};

// The type of the large values behind a column of text pointers, from the bytes of some
// of them: text when every byte is printable (or a tab or line break), ntext when every
// pair is such a byte and a zero, image otherwise (and for values of both kinds). The
// pointer itself cannot tell them apart; a value written as the wrong kind of text
// would not load back whole. 0 when no value had a byte to tell by.
uint8_t ClassifyLargeValues(const std::vector<std::pair<const uint8_t*, uint32_t>>& values);

// The type of the large values a guessed column of text pointers (`column`, typed text)
// holds, read through `reader` from the rows given; `read` fetches a row's page (0 when
// read). 0 when no value could be read or told apart.
class MDFParser;
struct Syscolumn;
uint8_t GuessLargeValueType(MDFParser& reader, const Syscolumn& column, const std::vector<RowPlace>& rows,
                            const std::function<int(const RowPlace&, uint8_t*)>& read);

// A byte is printable when it is a letter, a digit, punctuation or a blank (C locale).
bool IsPrintableByte(uint8_t b);
// Guess for the bytes of a variable column; 0 when nothing is to be recorded (a 16-byte
// value that fails the text pointer test).
uint8_t ClassifyVariable(const uint8_t* bytes, uint32_t n, uint64_t page_count);
// The fixed part [4, fixed_end) of one row cut into typed places (recognizers, then the
// leftover ranges); every byte of the range lands in exactly one place.
void ClassifyFixedPart(const uint8_t* row, uint32_t fixed_end, std::vector<DetectedColumn>& out);
// The same over the given undetermined ranges [first, second) of the row only.
void ClassifyFixedRanges(const uint8_t* row, const std::pair<uint32_t, uint32_t>* undetermined, size_t count,
                         std::vector<DetectedColumn>& out);

// Whether a page read at `place` of a file is that file's own page: its header names
// that page number and, when the file's id is known (not 0), that file. Pages copied
// from elsewhere (stale disk bytes of another database, a backup's pages) fail.
bool PageInPlace(const uint8_t* page, uint32_t place, uint16_t file_id);
// The file id page 0 of a data file names when it is the file's header page (page type
// 15 with page number 0), else 0.
uint16_t FileIdOfHeaderPage(const uint8_t* page0);

// Whether the free-space map (PFS pages: page 1, then every 8088th page; one byte per page
// from byte 100, bit 0x40 allocated) marks a page allocated. A map page that cannot be
// read or is not one answers yes: then nothing tells a live page from a left-over one.
class AllocationMap {
 public:
  // read(page number, buffer of 8 KiB) -> 0 when read.
  explicit AllocationMap(std::function<PageRead(uint32_t, uint8_t*)> read) : read_(std::move(read)), page_(kPageSize) {}
  bool Allocated(uint32_t page_number);

 private:
  std::function<PageRead(uint32_t, uint8_t*)> read_;
  std::vector<uint8_t> page_;
  int64_t at_ = -1;
  bool sound_ = false;
};

class Finder70 {
 public:
  // Pages of the file being read (for the text pointer test).
  void SetPageCount(uint64_t pages) { page_count_ = pages; }
  // Pages with a lower object id hold the catalog's own tables and are not analysed
  // (7.0/2000: 1000). Pages of 2005 and later name their allocation unit, not the
  // table: the caller has sorted them already (0).
  void SetFirstUserObject(int32_t id) { first_user_object_ = id; }
  // Every record of one data page: kOk, kNotThisTable (no slots, or more slots than fit)
  // or kBadRecordOffset (a slot could not be located; the other rows are analysed).
  WalkResult DetectFields(const uint8_t* page);
  // One stored row of a table; `place` (when given) is kept for the first rows whose
  // variable columns hold text pointers.
  void AnalyseRecord(int32_t object_id, const uint8_t* row, uint32_t length, const RowPlace* place = nullptr);

  // Makes a table record ("table_%i", or the name the surviving object row gives) and
  // its column records for every table the detector saw rows of (only those of `only`
  // when given); returns the number of tables made. Columns: one per fixed place the
  // rows agree on most, a binary column for every byte range no place covers, one per
  // variable column.
  int BuildTables(int version, std::vector<SysobjInfo_70>& objects, std::vector<FieldInfo_70>& fields,
                  const std::unordered_set<int32_t>* only = nullptr);

  bool Saw(int32_t object_id) const { return index_.count(object_id) != 0; }
  size_t TableCount() const { return tables_.size(); }
  void Clear();

  // The columns a table would get, in column order (for the log and the tests).
  std::vector<DetectedColumn> Columns(int32_t object_id) const;
  // Rows (at most kPointerRows) whose variable column `n` (1 for the first) held a text
  // pointer, in the order they were met.
  static constexpr size_t kPointerRows = 3;
  std::vector<RowPlace> PointerRows(int32_t object_id, int n) const;

 private:
  struct Votes {
    uint32_t total = 0;
    uint32_t first_seen = 0;
    std::vector<std::pair<uint8_t, uint32_t>> by_type;   // in order of first sight
    int32_t max_length = 0;
    RowPlace pointer_rows[kPointerRows];
    uint8_t pointer_row_count = 0;
    void Add(uint8_t type, int32_t length, uint32_t order);
    uint8_t Winner() const;
  };
  struct TableGuess {
    int32_t object_id = 0;
    uint32_t rows = 0;
    uint32_t fixed_end = 4;   // the longest fixed part seen
    std::vector<uint8_t> sample;   // fixed parts of the first rows: length (u16), bytes
    uint32_t sample_rows = 0;
    std::vector<Votes> variable;                 // by variable column number - 1
    // By row offset, over the rows whose fixed part reaches it: how many rows hold a
    // printable byte there, and how many a printable byte followed by a zero byte. Text
    // columns show as runs that (nearly) every row fills, wherever the per-row
    // recognizers cut them. `ends` counts the rows by the end of their fixed part (how
    // many reach an offset follows from it).
    std::vector<uint32_t> ends, printable, wide;
  };
  TableGuess& Table(int32_t object_id);
  void Analyse(TableGuess& t, const uint8_t* row, uint32_t length, const RowPlace* place);

  uint64_t page_count_ = 0;
  int32_t first_user_object_ = 1000;
  uint32_t order_ = 0;
  std::vector<TableGuess> tables_;
  std::unordered_map<int32_t, size_t> index_;
  LocatorState locator_;
};
