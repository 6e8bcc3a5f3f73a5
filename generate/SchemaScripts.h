// The schema scripts of a 7.0 to 2008 database: user types, rules and defaults, CREATE
// TABLE statements, keys, indexes, check constraints, foreign keys, views, procedures,
// triggers, functions and extended properties, written in a fixed sequence of phases.
//
// Every name and text comes from a possibly damaged catalog: names are bracket-quoted
// with "]" doubled, string arguments have "'" doubled, and a statement is handed to the
// writers only once it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "output/RecoveryReport.h"
#include "output/ScriptOutput.h"
#include "format/PageStream.h"
#include "model/SystemTables.h"

struct GeneratorContext;

// Answers of the schema generator. A stop, a write failure and a missing fkey.sql end it;
// the item answers say that some object could not be written whole (the last one met is
// answered) while everything else was written. The numbers are those the log shows and
// the run maps.
enum SchemaResult : int {
  SCHEMA_OK = 0,
  SCHEMA_FKEY_FILE_FAILED = -1,        // fkey.sql could not be created
  SCHEMA_WRITE_FAILED = -3,            // a script file could not be written
  SCHEMA_TEXT_MISSING = -10,           // a rule, default, view, procedure, function or trigger without its text
  SCHEMA_USER_TYPE_INVALID = -11,      // a user type without its base type, rule or default
  SCHEMA_COLUMN_DEFAULT_MISSING = -13, // a column's default not found
  SCHEMA_PRIMARY_KEY_INVALID = -14,    // a primary key column not found
  SCHEMA_UNIQUE_KEY_INVALID = -15,     // a unique key column not found
  SCHEMA_INDEX_INVALID = -16,          // an index column not found
  SCHEMA_CHECK_TEXT_MISSING = -17,     // a check constraint without its text
  SCHEMA_FOREIGN_KEY_INVALID = -18,    // a foreign key's table or column not found
  SCHEMA_COLUMN_RULE_MISSING = -21,    // a column's rule not found
  SCHEMA_TABLE_IDENTITY_LEFT_OUT = -32,  // a table written without a column's IDENTITY clause
  SCHEMA_TABLE_FORMULA_MISSING = -33,    // a table written without a computed column's formula
  SCHEMA_STOPPED = -1000,              // the stop flag ended the work
};

// Answers of one CREATE TABLE statement.
enum TableResult : int {
  TABLE_OK = 0,
  TABLE_IDENTITY_LEFT_OUT = -2,   // a column's IDENTITY seed or increment could not be written
  TABLE_FORMULA_MISSING = -3,     // a computed column's formula text was not found
  TABLE_STOPPED = -1000,
};

// Why an IDENTITY seed or increment has no text.
enum IdentityFault : int { IDENTITY_TYPE_INVALID = 1, IDENTITY_NOT_CONVERTED = 2 };

// Writes the whole schema of the run's catalog (versions 2 to 5) into the run's script
// files: a SchemaResult.
int GenerateDDL_70(const GeneratorContext& run, int base, int span);

namespace schema {

// What the generator needs from its surroundings.
struct Hooks {
  std::function<std::string(int)> type_name;          // the reader's TypeName (may be empty)
  std::function<PageRead(uint32_t, uint8_t*)> read_page;   // one 8 KiB page
  std::function<bool()> stop;                         // true: the work must end
  std::function<void(int)> announce;                  // stage text id (4..8)
  std::function<void(size_t, size_t)> progress;       // after item i of n
};

// IDENTITY seed or increment of a column as text; false when the type has no identity
// or the stored value cannot be read (kind: an IdentityFault).
bool IdentityValueText(const Syscolumn& column, const uint8_t* value, std::string& out, int& kind);

// Reassembles the source text of an object from its syscomments pieces.
class ObjectText {
 public:
  ObjectText(const SystemTables& tables, std::function<PageRead(uint32_t, uint8_t*)> read_page);
  // The page buffer is reread on the next call.
  void Forget() { have_page_ = false; }
  // Clears out, appends the text; true when at least one piece was found. number 0
  // accepts the pieces of every number.
  bool Get(int32_t id, int number, std::string& out);
  // The distinct numbers of an object's pieces, ascending (a numbered procedure group
  // has one per procedure).
  std::vector<int> Numbers(int32_t id);

 private:
  bool ReadPiece(const Syscomment& piece, const uint8_t*& bytes);
  void Index();

  const SystemTables& tables_;
  std::function<PageRead(uint32_t, uint8_t*)> read_page_;
  std::vector<uint8_t> page_;
  uint32_t page_number_ = 0;
  bool have_page_ = false;
  size_t indexed_count_ = static_cast<size_t>(-1);
  std::unordered_map<int32_t, std::vector<uint32_t>> by_id_;
};

class SchemaGenerator {
 public:
  SchemaGenerator(SystemTables& tables, ScriptOutput& out, RecoveryCounters& counters, int version,
                  Hooks hooks);

  // The whole sequence (GenerateDDL_70 without the run): a SchemaResult.
  int Run();

  // One CREATE TABLE statement into text (nothing written): a TableResult. later: the
  // 2005-and-later writer.
  int BuildCreateTable(const Sysobject& table, bool later, std::string& text);
  // The writers: build, write to schema.sql, count.
  int SQL_CREATE_TABLE_70(const Sysobject& table);
  int SQL_CREATE_TABLE_80(const Sysobject& table);

  // Phases, usable one by one.
  int UserTypes();
  int ObjectPass();
  int TablePass();
  int ForeignKeys();                                    // fkey.sql must be open
  std::string PropertiesText();                         // the sp_addextendedproperty lines

  // Type name of a column as the writers name it ("" when none).
  std::string TypeNameOf(int type_id);
  ObjectText& Texts() { return texts_; }
  int code() const { return code_; }
  const std::string& IndexText() const { return index_text_; }

 private:
  struct TableLists {
    std::string defaults, primary, unique, checks, indexes;
  };
  bool Stopped(int& result);
  void Progress(size_t i, size_t n);
  void Announce(int text_id);
  void BuildIndexes();
  const Sysobject* FindObject(int32_t id) const;
  const Syscolumn* FindColumn(int32_t table_id, int colid) const;
  const std::vector<size_t>& ColumnsOf(int32_t table_id) const;
  void ColumnBindings(const Sysobject& table, TableLists& lists);
  void TableIndexes(const Sysobject& table, TableLists& lists);
  bool KeyList(const Sysobject& table, const Sysindex& ix, int kind, std::string& keys);
  void CheckConstraints(const Sysobject& table, TableLists& lists);
  void ProgramObject(const Sysobject& object);
  void RuleOrDefaultObject(const Sysobject& object);
  void AddColumn(const Sysobject& table, Syscolumn& column, bool later, bool& first, std::string& text,
                 int& result);

  SystemTables& tables_;
  ScriptOutput& out_;
  RecoveryCounters& counters_;
  int version_;
  Hooks hooks_;
  ObjectText texts_;
  int code_ = 0;
  std::string index_text_;
  std::unordered_map<int32_t, size_t> object_at_;
  std::unordered_map<int32_t, std::vector<size_t>> columns_of_;
  std::unordered_map<int32_t, std::vector<size_t>> indexes_of_;
  std::unordered_map<int32_t, std::vector<size_t>> checks_of_;
};

}  // namespace schema
