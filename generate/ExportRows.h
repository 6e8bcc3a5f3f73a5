// The rows of the row walk (generate/RowWalk.h) handed to the exports (export/RowSink.h):
// each table described once, each row's values passed on as bytes with their type, from
// the values the scripts located for the same row where there are scripts, located by the
// reader here otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "export/RowSink.h"
#include "model/SystemTables.h"

class MDFParser;
struct GeneratorContext;

namespace datascripts {

class ScriptRows;

// The table as the exports see it: the columns of the value list that store a value
// (computed ones have none), their types, NULL permission and primary key places, and
// names in UTF-8.
exportdb::ExportTable DescribeTable(const SystemTables& tables, const Sysobject& object,
                                    const std::vector<uint32_t>& index, int version);

class RowExporter {
 public:
  RowExporter(exportdb::RowSink& sink, MDFParser& reader, const SystemTables& tables, int version)
      : collector_(sink), reader_(reader), tables_(tables), version_(version) {}
  // A table with rows (index: its value list), or one without rows in this file
  // (table_columns: its catalog columns).
  void BeginTable(const Sysobject& object, const std::vector<uint32_t>& index);
  void EmptyTable(const Sysobject& object, const std::vector<uint32_t>& table_columns);
  // One row: every value passed on; deleted and script_damaged as the walk routed the
  // row. `located`: the scripts of the same row, whose located values are taken where
  // they have them (null: every value is located here).
  void Row(const uint8_t* page, const uint8_t* row, uint32_t row_length, bool deleted, bool script_damaged,
           const char* damage_reason = nullptr, const ScriptRows* located = nullptr);
  void EndTable();

 private:
  exportdb::RowCollector collector_;
  MDFParser& reader_;
  const SystemTables& tables_;
  int version_;
  exportdb::ExportTable table_;
  std::vector<uint32_t> positions_;   // catalog column of each exported column
  std::vector<uint32_t> places_;      // its place in the value list
};

// The rows of the current file of the run into run.sink, without any script: the row
// walk with the scripts off. Answers as GenerateData_70.
int ExportRowsOnly(const GeneratorContext& run, int base, int span);

}  // namespace datascripts
