// The reader interface every version-specific database reader implements.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mdfdll/SystemTables.h"
#include "tlxdll/tlxdll.h"

// One row location inside a listed data page.
struct RecInfo {
  uint32_t line = 0;       // index into the reader's lines list
  uint16_t offset = 0;     // record offset inside the page
  int32_t length = 0;      // record length
  uint8_t Del_flag = 0;    // 1 when the record is marked deleted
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
  // 4. Builds the shared catalog from the raw lists.
  virtual int AllocSystemTables(SystemTables& tables) = 0;
  // 5. Every live row of one table (object id).
  virtual int GetTableRows(int32_t object_id, std::vector<RecInfo>& rows) = 0;
  // 6. The rows of one listed data page, the page already read into page_buffer.
  virtual int AllocTableLines(uint32_t line, const uint8_t* page_buffer, std::vector<RecInfo>& rows) = 0;
  // 7.
  virtual bool IsKnownType(int type_id) = 0;
  // 8. Empty when the type has no name.
  virtual std::string TypeName(int type_id) = 0;
  // 9./10. value location and rendering are added with the data scripts.
  // 11. Physical file names renamed for the files of a set.
  virtual void RemapFileNames(const std::map<std::string, std::string>& renames) = 0;

  // State the recovery run sets on the reader.
  int current_file_number = 1;
  std::string output_folder;
  bool NotUnicode = false;
  bool NoFields = false;
  uint16_t plus_size = 0;
};

// Creates the reader for a detected version (nullptr when none exists for it yet).
MDFParser* CreateParser(int version);
// Name of the reader class for the log ("MDFParser_70" for 7.0 and 2000).
const char* ParserClassName(int version);
