// Reads the T-SQL scripts that created and filled the sample databases (the ground
// truth of the tests): the tables with their columns, keys and the number of rows the
// script inserts. UTF-16 (with byte-order mark), UTF-8 and single-byte 1252 scripts.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace truth {

struct Column {
  std::string name;
  std::string type;            // as written, lower case ("nvarchar", "id" for a user type)
  std::string base_type;       // the built-in type (user types resolved; "dec" -> "decimal")
  int length = -1;             // declared length in characters/bytes; -1 none, -2 max
  int precision = -1;
  int scale = -1;
  bool not_null = false;       // NOT NULL written, implied (identity, primary key) or from the user type
  bool identity = false;
  long long ident_seed = 0;
  long long ident_increment = 0;
  bool computed = false;
};

struct ForeignKey {
  std::string name;            // empty when the script gives none
  std::string table;
  std::vector<std::string> columns;
  std::string ref_table;
  std::vector<std::string> ref_columns;
};

struct KeyConstraint {
  std::string name;            // empty when the script gives none
  std::vector<std::string> columns;
  int clustered = -1;          // -1 not stated, 0 NONCLUSTERED, 1 CLUSTERED
};

struct Index {
  std::string name;
  std::string table;
  std::vector<std::string> columns;
  bool unique = false;
  int clustered = -1;          // -1 not stated, 0 NONCLUSTERED, 1 CLUSTERED
};

struct Table {
  std::string name;            // without schema
  std::vector<Column> columns;
  std::string primary_key_name;
  std::vector<std::string> primary_key;   // column names in key order
  int primary_key_clustered = -1;         // -1 not stated, 0 NONCLUSTERED, 1 CLUSTERED
  std::vector<KeyConstraint> uniques;     // UNIQUE constraints
  std::vector<std::string> checks;        // CHECK constraint names ("" when unnamed)
  std::vector<std::string> defaults;      // columns that have a DEFAULT
  long insert_rows = 0;        // rows of INSERT ... VALUES statements for this table
  const Column* FindColumn(const std::string& name) const;   // case-insensitive
};

struct UserType {
  std::string base_type;
  int length = -1, precision = -1, scale = -1;
  bool not_null = false;
};

struct Script {
  std::vector<Table> tables;   // in the order the script creates them
  std::vector<ForeignKey> foreign_keys;
  std::map<std::string, UserType> user_types;   // lower-case name
  std::vector<Index> indexes;  // CREATE INDEX statements
  const Table* FindTable(const std::string& name) const;     // case-insensitive
};

// Script text in UTF-8 from the file's bytes (byte-order marks honoured; bytes that are
// not valid UTF-8 are read as Windows-1252).
std::string DecodeScriptBytes(const std::string& bytes);
// Parses script text (UTF-8).
Script ParseScript(const std::string& utf8_text);
// Reads and parses a script file; false when it cannot be read.
bool LoadScript(const std::string& path, Script& out);

std::string Lower(const std::string& s);

}  // namespace truth
