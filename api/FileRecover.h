// The order in which a damaged file is tried: as the detected version, as each version
// in turn, then as a backup holding databases.
#pragma once

#include <map>
#include <string>

#include "backup/tlx_backup_recovery.h"  // FileMap
#include "platform/Platform.h"
#include "api/tlxdll.h"

class MDFRecover;
namespace exportdb { struct Listing; }

// English month abbreviation of month 1..12 ("" otherwise).
const char* MonthAbbreviation(int month);
// "<target>/Recovered <name><ext> <d>-<Mon>-<yy> <hh>.<mm>.<ss>".
std::string OutputFolderName(const std::string& target, const std::string& source,
                             const plat::TimeParts& now);

// Results of a run that recovered something but left part of its output unwritten.
constexpr int kResultLoadBatchNotWritten = -21;  // commit.bat, commit_trust.bat, scripts.txt
constexpr int kResultLogNotWritten = -22;        // the log file the host asked for
constexpr int kResultExportFailed = -23;         // a chosen SQLite database or CSV files

// Run results from the answers of MDFRecover::Open and MDFRecover::Recover.
int MapOpenResult(int open_result);
int MapRecoverResult(int recover_result);

// One recovery run of the file set in the map into the folder, as the given version
// (0 = detect).
int RecoverOneFile(const FileMap& map, const std::string& folder, const char* password,
                   TextCallback text_cb, ProgressCallback progress_cb, int user_value,
                   int version);

// What the backup step needs from a backup reader.
class BackupDatabases {
 public:
  virtual ~BackupDatabases() = default;
  // 0 when no descriptor block was found.
  virtual int64_t search_dblk(bool full, void* writer) = 0;
  // Clear and refill the map with the first / next database; false when there is none.
  virtual bool first(FileMap& map) = 0;
  virtual bool next(FileMap& map) = 0;
};

// Recovers every database the backup yields into "<out>/Backed up database #<n>" and
// deletes each extracted file afterwards. -3 when none; with one database its run's
// result; with more, 0.
int RecoverBackupDatabases(BackupDatabases& backup, const std::string& out_folder, const char* password,
                           TextCallback text_cb, ProgressCallback progress_cb, int user_value);

// The library-wide recovery object (created on first use, destroyed at unload).
MDFRecover& TheRecoveryObject();

int FileRecoverImpl(const char* source, const char* target, const char* password,
                    TextCallback text_cb, ProgressCallback progress_cb, int user_value,
                    const char* log_path);

// Recorded log destination (SetLogDest); cleared at the end of every single-file run.
const char* RecordedLogDest();
void RecordLogDest(const char* path);

// The tables of a data file with their columns and the rows a recovery would write,
// read once and written nowhere: 0, or a result of FileRecover (-3 for a file that is
// no data file of a known version, a backup among them).
int ListTables(const std::string& source, exportdb::Listing& listing);
