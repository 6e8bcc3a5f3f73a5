// A whole recovery of a real database file into a scratch folder, read back: every row
// of the data scripts and bulk-copy files by table, with its values in the comparable
// forms of ScriptValues.h, and the rows that went to corrupted.sql or to a deleted-rows
// file.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace lvtruth {

struct OutputRow {
  std::string file;                            // the output file that holds the row
  std::map<std::string, std::string> values;   // by lower-case column name
};

struct RecoveredOutput {
  int result = -1;                             // FileRecover's answer
  std::vector<std::string> problems;           // what could not be read back
  std::map<std::string, std::vector<OutputRow>> rows;   // by lower-case table name
  std::map<std::string, size_t> damaged;       // statements in corrupted.sql by table
  std::map<std::string, size_t> deleted;       // rows in <table>_deleted.sql/.bcp by table
};

// Recovers the file into a folder of its own under the temporary folder, reads the
// output back and removes the folder.
RecoveredOutput RecoverAndRead(const std::string& source);

// The rows of one output folder (the scripts of one recovery run) added to `out`.
void ReadOutputFolder(const std::string& folder, RecoveredOutput& out);

// A recovery kept on disk: FileRecover into a fresh folder under the temporary folder,
// the output folder it made, the folders of the backed-up databases in it, and the
// lines the text callback received. The folder is removed with the object.
struct KeptRecovery {
  explicit KeptRecovery(const std::string& source);
  ~KeptRecovery();
  KeptRecovery(const KeptRecovery&) = delete;
  KeptRecovery& operator=(const KeptRecovery&) = delete;
  int result = -1;
  std::string target, folder;
  std::vector<std::string> databases;   // "Backed up database #n" folders, in number order
  std::vector<std::string> subfolders;  // every folder directly in the output folder
  std::vector<std::string> texts;
};

// Comparable form of one bulk-copy field of a column of the given type (as a script
// writes it: "int", "image", "nvarchar", ...).
std::string BcpComparable(const std::string& base_type, const std::string& field);

}  // namespace lvtruth
