// The load batch files of a run: commit.bat (server login), commit_trust.bat (trusted
// connection) and scripts.txt (the scripts and data files in loading order).
#pragma once

#include <string>

#include "model/SystemTables.h"

class ScriptOutput;

struct LoadBatchInput {
  std::string folder;          // output folder; a separator is added when missing
  int dest_cnt = 0;            // number of the last counted data file
  int version = SV_UNKNOWN;    // ServerVersion
  bool not_unicode = false;
  const SystemTables* catalog = nullptr;
};

// Writes scripts.txt, commit.bat and commit_trust.bat. The password is accepted for the
// caller's convenience and never written anywhere: the batch files take the login and
// password as their parameters. 0 done, -1 a file cannot be created, -2 a short write.
int GenerateBat(const LoadBatchInput& in, const char* password);
// The same for the run's files: its output folder, last counted data file and encoding.
int GenerateBat(const ScriptOutput& out, const SystemTables& catalog, int version,
                const char* password);

// True when a table name can stand in a bulk-copy line of a batch file. The rows of a
// table whose name cannot are written as statements instead of a bulk-copy file.
bool BatchSafeTableName(const std::string& table_name);
// The bulk-copy line of a batch-safe table up to its switches: bcp "%2..[name]" in
// ".\file.bcp" followed by the switches (the login part is added by the caller).
std::string BcpLineHead(const std::string& table_name, const char* switches);

// Texts of the three files (scripts.txt as UTF-16 code units, mark included). The
// bulk-copy tables are those whose .bcp file exists in the folder.
struct LoadBatchTexts {
  std::string commit;
  std::string commit_trust;
  std::u16string scripts;
};
LoadBatchTexts BuildLoadBatchTexts(const LoadBatchInput& in);
