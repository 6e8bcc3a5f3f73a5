// The rows of the data generator handed to the exports (export/RowSink.h): each table
// described once, each row's values located by the reader and passed on as bytes with
// their type. With scripts, the data generator calls this beside its INSERT writer;
// without (an export or a listing only), ExportRowsOnly walks the rows alone.
#pragma once

#include <cstdint>
#include <vector>

#include "export/RowSink.h"
#include "model/SystemTables.h"

class MDFParser;
struct GeneratorContext;

namespace datascripts {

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
  // One row: every value located and passed on; deleted and script_damaged as the
  // script writer saw the row.
  void Row(const uint8_t* page, const uint8_t* row, uint32_t row_length, bool deleted, bool script_damaged,
           const char* damage_reason = nullptr);
  void EndTable();

 private:
  exportdb::RowCollector collector_;
  MDFParser& reader_;
  const SystemTables& tables_;
  int version_;
  exportdb::ExportTable table_;
  std::vector<uint32_t> positions_;   // catalog column of each exported column
};

// The rows of the current file of the run into run.sink, without any script: the same
// pages, rows and checks as GenerateData_70. Answers as GenerateData_70.
int ExportRowsOnly(const GeneratorContext& run, int base, int span);

}  // namespace datascripts
