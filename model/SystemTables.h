// The assembled catalog shared by every reader and by the script generators.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "format/ServerVersion.h"
#include "model/ServerTypes.h"

// Classification of a catalog object.
enum ObjectKind {
  OK_NONE = 0,
  OK_TABLE = 1,
  OK_PROCEDURE = 2,
  OK_VIEW = 3,
  OK_DEFAULT_64 = 4,
  OK_DEFAULT = 5,
  OK_RULE = 6,
  OK_TRIGGER = 7,
  OK_PRIMARY_KEY = 8,
  OK_UNIQUE_KEY = 9,
  OK_CHECK = 10,
  OK_FOREIGN_KEY = 11,
  OK_FUNCTION = 12
};

// Where a column's value lies in a stored row, as the catalog of the column's server
// records it. Each reader fills it from its own catalog row; the row locators read it.
struct ColumnPlace {
  enum Kind : uint8_t {
    NOT_STORED = 0,   // no place in the row (computed, or the catalog does not say)
    FIXED = 1,        // in the fixed part, `offset` bytes from the start of the row
    VARIABLE = 2      // the variable-length column number `slot` (0 the first) of the row
  };
  Kind kind = NOT_STORED;
  int32_t offset = 0;
  int32_t slot = 0;

  static ColumnPlace Fixed(int32_t offset) { return {FIXED, offset, 0}; }
  static ColumnPlace Variable(int32_t slot) { return {VARIABLE, 0, slot}; }
  static ColumnPlace NotStored() { return {}; }
  bool stored() const { return kind != NOT_STORED; }
  bool fixed() const { return kind == FIXED; }
  bool variable() const { return kind == VARIABLE; }
  bool operator==(const ColumnPlace&) const = default;
};

// One key column of an index, by the column's id in its table.
struct IndexKey {
  int32_t colid = 0;
  bool descending = false;
  bool operator==(const IndexKey&) const = default;
};

// One extended property (sysproperties row).
struct PropInfo_70 {
  int32_t id = 0;
  int32_t minor_id = 0;
  uint8_t type = 0;
  int32_t name_length = 0;          // bytes of UTF-16LE name
  std::vector<uint8_t> name;        // the raw UTF-16LE bytes, all of them
  int32_t value_length = 0;
  std::vector<uint8_t> value;       // the value bytes
};

struct Sysobject {
  int32_t id = 0;
  int32_t kind = OK_NONE;
  int32_t parent_obj = 0;
  std::string name;
  int32_t fld_qnt = 0;
  uint8_t system_flag = 0;
  // The QUOTED_IDENTIFIER and ANSI_NULLS settings a view, procedure, function or trigger
  // was created with; its text means what it meant only under them. On when the file
  // does not say.
  bool quoted_identifier = true;
  bool ansi_nulls = true;
  // How a table came back when its catalog rows did not (RB_* below).
  uint8_t rebuilt = 0;
};

// Ways a table is recovered without its catalog rows.
enum RebuiltHow {
  RB_CATALOG = 0,      // from its own catalog rows
  RB_ADDITIONAL = 1,   // no object row: named by its id, columns from the surviving rows
  RB_DETECTED = 2,     // columns guessed from its stored rows
  RB_TEMPLATE = 3      // definition taken from a template
};

struct Syscolumn {
  int32_t id = 0;
  uint8_t xtype = 0;
  uint8_t typestat = 0;
  int16_t xusertype = 0;
  int16_t length = 0;
  uint8_t precision = 0;
  uint8_t scale = 0;
  int16_t colid = 0;
  ColumnPlace place;
  uint8_t bitpos = 0;
  int16_t colstat = 0;
  std::string name;
  uint8_t primary_key = 0;
  int32_t cdefault = 0;
  int32_t domain = 0;
  uint8_t ident_flag = 0;
  uint8_t ident_seed[20] = {};
  uint8_t ident_increment[20] = {};
  uint8_t ident_tmp[20] = {};
  uint8_t isusertype = 0;
  int32_t code_page = 0;
  // The column's bit in the row's null bitmap, 1-based; 0 when none is known (a guessed
  // column, or a 2005+ column its rowset does not list). 7.0/2000 and 6.5 number the bits
  // by column id, 2005 on by the column's position among the stored columns.
  int16_t null_bit = 0;
  int16_t table_column_count = 0;   // 2005/2008: columns of the column's table
  // 2008 on: place, bitpos and null bit come from the column's rowset row and
  // already count every column the row stores (a uniquifier, dropped columns).
  uint8_t place_from_rowset = 0;
  int32_t collationid = 0;
  // Guessed from the stored rows, no catalog row behind it: its place in the row is
  // known, its bit in the null bitmap is not, so the bitmap is not asked (1); or its
  // type is guessed while the rowset columns still give its null bit (2).
  uint8_t detected = 0;
};

struct Sysindex {
  int32_t id = 0;
  int32_t status = 0;
  int16_t indid = 0;
  int16_t keycnt = 0;               // key columns the catalog states
  uint8_t fill_factor = 0;
  std::string name;
  uint8_t index_type = 0;           // 2008: 1 clustered, 2 nonclustered
  // The key columns in key order; a stated key that names no column is left out.
  std::vector<IndexKey> keys;
};

struct Sysref {
  int32_t constid = 0;
  int32_t fkeyid = 0;
  int32_t rkeyid = 0;
  int16_t keycnt = 0;
  std::vector<int16_t> forkeys;
  std::vector<int16_t> refkeys;
};

struct Syscomment {
  int32_t id = 0;
  int16_t number = 0;
  int32_t page = 0;
  int32_t offset = 0;
  int32_t length = 0;
  int16_t value_class = 0;
  int16_t colid = 0;
};

struct Systype {
  uint8_t xtype = 0;
  uint8_t not_null = 0;
  int16_t xusertype = 0;
  int16_t length = 0;
  uint8_t precision = 0;
  uint8_t scale = 0;
  int32_t tdefault = 0;
  int32_t domain = 0;
  int16_t owner = 0;
  std::string name;
  uint8_t user_type_flag = 0;
};

// 6.5 only.
struct Sysconstr {
  int32_t constid = 0;
  int32_t id = 0;
  int16_t colid = 0;
  int32_t status = 0;
};

struct Sysfiles {
  int16_t fileid = 0;
  std::string name;                 // name and extension, without drive and folder
};

struct TableColumns {
  int32_t id = 0;
  int32_t first = 0;
  int32_t count = 0;
};

struct SystemTables {
  std::vector<Sysobject> objects;
  std::vector<Syscolumn> columns;
  std::vector<Sysindex> indexes;
  std::vector<Sysref> references;
  std::vector<Syscomment> comments;
  std::vector<Systype> types;
  std::vector<Sysconstr> constraints;
  std::vector<Sysfiles> files;
  std::vector<TableColumns> table_columns;
  std::vector<PropInfo_70> properties;

  void Clear() { *this = SystemTables(); }
};

