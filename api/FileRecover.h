// The order in which a damaged file is tried: as the detected version, as each version
// in turn, then as a backup holding databases.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "backup/tlx_backup_recovery.h"  // FileMap
#include "platform/Platform.h"
#include "reader/CatalogDump.h"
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
// A backup file that is one stripe of a striped backup: what it holds was recovered, the
// rest of the database is in the other stripes.
constexpr int kResultPartialStripe = -23;
constexpr int kResultExportFailed = -24;         // a chosen SQLite database or CSV files

// Run results from the answers of MDFRecover::Open and MDFRecover::Recover.
int MapOpenResult(int open_result);
int MapRecoverResult(int recover_result);
// ... and from what printing a file's catalog met, in the same terms.
int MapCatalogPrintResult(CatalogPrintResult print_result);

// One recovery run of the file set in the map into the folder, as the given version
// (0 = detect). A part: the map is database #number of several in the file `source`
// (a backup, a device), recovered into the folder `name`; its exports are set apart by
// that and name that file as their source.
struct SourcePart {
  int number = -1;
  std::string name, source;
};
int RecoverOneFile(const FileMap& map, const std::string& folder, const char* password,
                   TextCallback text_cb, ProgressCallback progress_cb, int user_value,
                   int version, const SourcePart& part = SourcePart());

// What the backup step needs from a backup reader.
class BackupDatabases {
 public:
  virtual ~BackupDatabases() = default;
  // The scan of the whole file for blocks and streams (how it ended, the blocks found).
  virtual ScanResult search_dblk(bool full, void* writer) = 0;
  // Clear and refill the map with the first / next database; false when there is none.
  virtual bool first(FileMap& map) = 0;
  virtual bool next(FileMap& map) = 0;
  // What the backup says about the database last produced (null when nothing is known).
  virtual const BackupDatabaseInfo* info() const { return nullptr; }
  // A compressed backup: nothing in it can be read.
  virtual bool compressed() const { return false; }
  // This file's stripe of a striped backup (1 of 1 when it is not striped).
  virtual int stripe_number() const { return 1; }
  virtual int stripe_count() const { return 1; }
  // Backup sets that hold no database to recover, one line each.
  virtual std::vector<std::string> skipped_sets() const { return {}; }
  // The backup file (named as the source of the exports).
  virtual std::string source() const { return std::string(); }
};

// Recovers every database the backup yields into "<out>/Backed up database #<n>" (a note
// "backup_set.txt" there says which backup set and date it is) and deletes its image files
// afterwards. 0 when some database gave tables or rows (kResultPartialStripe when the file
// is one stripe of several), else the first failure other than -3, else -3.
int RecoverBackupDatabases(BackupDatabases& backup, const std::string& out_folder, const char* password,
                           TextCallback text_cb, ProgressCallback progress_cb, int user_value);

// A 6.5 device file whose pages belong to several databases: each is recovered into
// "<out>/Device database #<n>" and `handled` is set; otherwise nothing is done (-3).
int RecoverDeviceDatabases65(const std::string& source, const std::string& out_folder, const char* password,
                             TextCallback text_cb, ProgressCallback progress_cb, int user_value, bool& handled);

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
// Writes ini.ini and the schema scripts of a healthy data file into the folder (created
// when missing), for the template substitution of a later recovery: 0, or the run
// results of FileRecover (-4: the file holds no table to describe).
int MakeTemplateFolder(const std::string& source, const std::string& folder);
// Prints the version and the assembled catalog of a data file (PrintCatalog): 0, or the
// result code a recovery of the file would give for the same failure.
int PrintCatalogOf(const std::string& source, std::FILE* out);
