// What the catalogs of SQL Server 2005 and of 2008 and later differ in, as one table of
// rules per version: the one 2005+ reader (reader/MDFParser2005) reads both by them.
// A new later version is a new table here (and its row lengths in LaterServers2008),
// not a new reader.
#pragma once

#include <cstdint>

#include "format/PageFormat.h"

// Page classes of the 2005+ catalog scan (bl_type in the log).
enum PageClass2005 {
  BL5_IGNORED = 0,
  BL5_OBJECTS = 1,
  BL5_COLUMNS = 2,
  BL5_INDEXES = 3,
  BL5_SKIPPED = 4,
  BL5_TEXTS = 5,
  BL5_FILES = 8,
  BL5_DATA = 9,
  BL5_TEXT_PAGE = 10,
  BL5_BOOT = 11,
  BL5_PROPERTIES = 12,
  BL5_CLASS13 = 13,       // 2005: object id 26; 2008: allocation units
  BL5_INDEX_KEYS = 14,
  BL5_DOP_INDEXES = 15,
  BL5_REFERENCES = 16,
  BL5_TEXT_TREE = 17,
  BL5_ROWSET_COLUMNS = 18,
  BL5_ROWSETS = 19,
  BL5_ALLOC_UNITS = 20,
  BL5_HOBT_COLUMNS = 21,  // 2005: hobt columns (object 13)
  BL5_TYPES = 22          // scalar types (object id 50)
};

struct LaterCatalogRules {
  const char* class_name;            // the reader's name in the log
  const LocatorRules* locator;
  int (*classify)(const uint8_t* page);
  // Objects and index-key rows of the lengths later servers write are read too
  // (LaterServerRowLength); otherwise only the version's own lengths.
  bool later_row_lengths;
  // Rowset, rowset-column and allocation-unit rows: the layouts of 2008 and later
  // (storage position 4 bytes wide, the column's place in the row itself) rather than
  // those of 2005 (place from the hobt columns).
  bool later_rowset_layouts;
  // Pages of class 13 hold allocation units (2008) rather than the rows of object 26.
  bool class13_is_alloc_units;
  // Source texts kept outside their rows are followed to their fragments.
  bool follows_texts_outside_row;
  // Data pages are tied to their tables through the first allocation unit of their
  // unit key (2008), not through the units whose owner is a listed rowset (2005).
  bool first_unit_ties_pages;
  // A rowset column no column row names is passed over (else the table is refused).
  bool missing_rowset_column_is_passed_over;
  // Index statuses come from the additional index records (2005).
  bool rewrite_index_status;
  // The index type byte of the index rows is kept.
  bool set_index_type;
  // The column scan logs its running counts.
  bool log_field_counts;
  const char* scan_end_text;         // logged when the scan ends
};

extern const LaterCatalogRules kCatalogRules2005;
// 2008 and every later server (their row lengths in LaterServers2008).
extern const LaterCatalogRules kCatalogRules2008;
