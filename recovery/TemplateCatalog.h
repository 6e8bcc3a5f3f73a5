// Table and column definitions taken from a template folder (ini.ini and the schema
// scripts of a healthy file of the same database) when a file's catalog is lost: the
// object ids seen on the data pages are put in creation order along the id chain and
// matched against the template's tables by the gaps between consecutive ids.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/SystemTables.h"

namespace templatecat {

// The server hands out object ids along a fixed chain, modulo 2^31.
constexpr uint32_t kChainStep = 16000057;
uint32_t ChainSuccessor(uint32_t v);
uint32_t ChainPredecessor(uint32_t v);

// Sorts ids ascending (unsigned) in place and answers the step number of each along the
// chain, from the earliest id whose predecessors (up to 1000 steps back) are none of the
// ids. Ids the walk never reaches come after every reached one, in id order.
std::vector<uint32_t> CreationOrder(std::vector<int32_t>& ids);

// What ini.ini holds.
struct Template {
  std::vector<Sysobject> objects;      // ids 0: given by the matching
  std::vector<int32_t> table_ids;      // "id_num" of each object (template ids)
  std::vector<Syscolumn> columns;      // table ids 0
  std::vector<int32_t> column_table;   // "id_num" of each column's table
};
// Reads "ini.ini" of the folder; a missing file gives an empty template.
Template ReadTemplate(const std::string& folder);

// Template positions matched to the file's ids: result[i] is the template table that
// gets the i-th id in creation order. `file_steps` are the file's step numbers in
// creation order, `template_steps` the template tables' step numbers in their order.
// Empty when either side is empty.
std::vector<size_t> MatchGaps(const std::vector<uint32_t>& file_steps,
                              const std::vector<uint32_t>& template_steps);

// Writes ini.ini into the folder from a catalog: every table above the system ids with
// its columns. False when a value cannot be written.
bool WriteTemplateIni(const std::string& folder, const SystemTables& tables);

// The schema scripts a template folder holds and the substitution copies.
extern const char* const kTemplateScripts[5];

}  // namespace templatecat
