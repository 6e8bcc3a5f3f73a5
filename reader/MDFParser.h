// The reader interface every version-specific database reader implements.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "format/DatabaseFileSet.h"
#include "format/PageStream.h"
#include "model/SystemTables.h"
#include "reader/AssemblyResult.h"
#include "support/Progress.h"

// One row location inside a listed data page.
struct RecInfo {
  uint32_t page = 0;       // page number the row is on
  int32_t offset = 0;      // record offset inside the page
  int16_t length = 0;      // record length as measured by the record locator
  int16_t Del_flag = 0;    // 1: present in the page but not listed by a valid slot (deleted)
  uint32_t line = 0;       // index into the reader's lines list
};

// One listed data page: which object it belongs to and what it held when listed.
struct LinesData {
  int32_t object_id = 0;
  int32_t page = 0;
  uint16_t slot_count = 0;
  int32_t signature = 0;   // content signature; 0 when repeated pages are kept (no check)
};

// What preparing a file met (Prepare); the number is the code the log shows and the run
// reads. A catalog table some page of which could not be read whole marks the result
// with its code, and the scan goes on.
enum PrepareResult : int {
  PREPARE_DONE = 0,
  PREPARE_NO_MEMORY = -1,
  PREPARE_READ_FAILED = -2,
  // 6.5: a page could not be read; the pages before it are kept and the catalog is
  // marked damaged.
  PREPARE_PAGE_UNREADABLE = -3,
  PREPARE_PAGE_LIST_FULL = -6,     // no memory for the list of data pages
  // The objects table; also the properties and, from 2005 on, the types and the rowset
  // tables, which the log has always shown under this code.
  PREPARE_CATALOG_DAMAGED = -10,
  PREPARE_COLUMNS_DAMAGED = -11,
  // The index keys could not all be tied to their columns; the log has always shown the
  // columns' code for it.
  PREPARE_INDEX_KEYS_DAMAGED = -11,
  PREPARE_INDEXES_DAMAGED = -12,
  PREPARE_REFERENCES_DAMAGED = -13,
  PREPARE_TEXTS_DAMAGED = -14,
  PREPARE_TYPES_DAMAGED = -15,     // 6.5, 7.0/2000
  PREPARE_DATA_PAGES_DAMAGED = -16,
  // 6.5; the log has always shown the data pages' code for it.
  PREPARE_CONSTRAINTS_DAMAGED = -16,
  PREPARE_FILES_DAMAGED = -17,
  PREPARE_STOPPED = -1000,
};

// What listing the rows of a page met (AllocTableLines, GetTableRows); the number is
// the code the log shows.
enum RowListResult : int {
  ROWS_LISTED = 0,
  ROWS_NO_MEMORY = -1,       // 6.5: no memory for the list of a page's rows
  ROWS_PAGE_UNUSABLE = -2,   // a minimum record length no row can have, or no memory for the list
  ROWS_DAMAGED = -3,         // some records could not be taken; the others are listed
  ROWS_UNREADABLE = -6,      // a listed page could not be read again
  // A reader that lists rows page by page only (6.5) has no listing by table.
  ROWS_NOT_BY_TABLE = -1234,
};

class MDFParser {
 public:
  virtual ~MDFParser() = default;

  // 1. Takes the next file of the set; clears the lines list and the prepared flag.
  virtual void Init(int fd, int64_t file_size, int version) = 0;
  // 2. Releases every raw list.
  virtual void Clear() = 0;
  // 3. Scans every page once and builds the raw catalog lists.
  virtual int Prepare(ProgressCallback progress, int user_value, int stages) = 0;
  // 4. Builds the shared catalog from the raw lists: kOk, the name of the table some
  // of whose rows were refused (the catalog holds the others), or kNoMemory, which ends
  // the run.
  virtual AssemblyResult AllocSystemTables(SystemTables& tables) = 0;
  // 5. Every row of one table (object id), read from the table's listed pages.
  virtual int GetTableRows(int32_t object_id, std::vector<RecInfo>& rows) = 0;
  // 6. The rows of one listed data page, the page already read into page_buffer.
  virtual int AllocTableLines(uint32_t line, const uint8_t* page_buffer, std::vector<RecInfo>& rows) = 0;
  // 7.
  virtual bool IsKnownType(int type_id) = 0;
  // 8. Empty when the type has no name.
  virtual std::string TypeName(int type_id) = 0;
  // 9. Where the bytes of one column's value lie in a row: 0 with value/length (value
  // null and length 0 for NULL), or a negative result.
  virtual int GetFDataPtr(const Syscolumn& column, const uint8_t* page, const uint8_t* row,
                          uint32_t row_length, const uint8_t*& value, uint32_t& value_length) {
    (void)column; (void)page; (void)row; (void)row_length;
    value = nullptr;
    value_length = 0;
    return -1;
  }
  // 10. Physical file names renamed for the files of a set.
  virtual void RemapFileNames(const std::map<std::string, std::string>& renames) = 0;

  // The listed data pages of the current file, in file order.
  virtual size_t LineCount() const { return 0; }
  virtual bool GetLine(size_t index, LinesData& out) const {
    (void)index; (void)out;
    return false;
  }
  // Reads page n of the current file (plus_size applied, torn bits put back where the
  // version needs it) into an 8 KiB buffer.
  virtual PageRead ReadPageByNumber(uint32_t page_number, uint8_t* buffer) {
    (void)page_number; (void)buffer;
    return PageRead::kUnreadable;
  }
  // The page of listed line `line` (page_number, as GetLine gives it), read as
  // ReadPageByNumber reads it, for a pass over one table's listed pages in list order: a
  // reader may read the run of the table's next listed pages with it in one go.
  virtual PageRead ReadListedPage(size_t line, uint32_t page_number, uint8_t* buffer) {
    (void)line;
    return ReadPageByNumber(page_number, buffer);
  }

  // The object ids of the user tables' data pages, in the order the reader keeps them
  // (the template substitution sorts them); null where pages do not name their table.
  virtual std::vector<int32_t>* DataPageObjectIds() { return nullptr; }
  // Gives back to the listed tables the pages of these object ids that were set aside
  // because no catalog row named them and the free-space map marks them free (a table
  // defined by a template is known to exist); the number of pages given back.
  virtual size_t RestoreFreePagesOf(const std::vector<int32_t>& ids) {
    (void)ids;
    return 0;
  }

  // The own check of the page ReadPageByNumber read last (PageCheck: 0 sound).
  int last_page_check = 0;

  // State the recovery run sets on the reader.
  int current_file_number = 1;
  std::string output_folder;
  // Folder of the primary file of the set (with its separator), where the other files
  // of the set are looked for.
  std::string source_folder;
  // Files of the set whose place the run knows by id (the images of a backup's files);
  // files not named here are looked for in source_folder.
  FilePaths file_paths;
  bool NotUnicode = false;
  bool NoFields = false;
  uint16_t plus_size = 0;
};

// Creates the reader for a detected version (nullptr when none exists for it yet).
MDFParser* CreateParser(int version);
// Name of the reader class for the log ("MDFParser_70" for 7.0 and 2000).
const char* ParserClassName(int version);
