// One recovery run: opens a damaged database file set, lets the reader of its server
// version prepare it, drives the script generators and closes everything again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reader/MDFParser.h"
#include "output/RecoveryReport.h"
#include "output/ScriptOutput.h"
#include "model/SystemTables.h"
#include "generate/GeneratorContext.h"
#include "export/RowSink.h"
#include "export/TableListing.h"
#include "support/Progress.h"

// Registry key of the product settings under the current user's hive.
extern const char* const kSettingsKey;

// -1 when the database server is running, 0 when it is not, or a system error code of
// the failed query (which callers treat as "not running").
int DetectServiceAndAPP();

// ---- Settings ------------------------------------------------------------------------
// Every read falls back to fixed defaults; none of them can fail a run.
struct LineSettings {
  uint32_t max_lines = 500;
  bool no_fields = false;
};
// "NotUnicode": one byte of raw registry data, else "1" in the settings file.
bool ReadNotUnicodeSetting(const std::string& key, const std::string& settings_file);
// "MaxLines" and "NoFields" from one opening of the key (settings file as fallback).
// `current` supplies the values that stay when a source does not set them.
LineSettings ReadLineSettings(const std::string& key, const std::string& settings_file,
                              LineSettings current);
// Text of "DisableUidCheck" (empty when no source gives one).
std::string ReadDisableUidCheckText(const std::string& key, const std::string& settings_file);

// The exports for users without a server: "SqliteFile" (path of the SQLite database to
// write), "CsvFolder" (folder of the CSV files) and "NoScripts" (nonzero: the exports
// only, no script folder). Each value from the key when it holds it, else from the
// settings file's [Product] section.
struct ExportSettings {
  std::string sqlite_file;
  std::string csv_folder;
  bool no_scripts = false;
  bool Any() const { return !sqlite_file.empty() || !csv_folder.empty(); }
  // Only the exports are written (NoScripts counts only with an export chosen).
  bool ExportsOnly() const { return no_scripts && Any(); }
};
ExportSettings ReadExportSettings(const std::string& key, const std::string& settings_file);
// The exports of one of several databases of one source (a backup, a 6.5 device), by its
// number n and folder name ("Backed up database #n"): the CSV files go into that folder
// under the CSV folder, the SQLite database of n >= 1 is "<name>-<n+1><ext>" beside the
// one asked for. So no database's files share a name with another's.
ExportSettings ExportSettingsOfPart(ExportSettings settings, int number, const std::string& folder_name);

// "RecDel": a path inside the template folder, from the key when it opens, else from
// the settings file; empty when not set ("Invalid" is not set). key_without_value: the
// key opened but holds no such value.
std::string ReadTemplateSetting(const std::string& key, const std::string& settings_file,
                                bool& key_without_value);

// Name of a server version for the user ("MS SQL 2000"; "unknown").
const char* ServerVersionName(int version);

// A one-line description of a file for the log: "File %s, %s, %s byte(s)".
std::string FileInfo(const std::string& path);
// A number written in groups of three digits with the given separator.
std::string GroupThousands(uint64_t value, const std::string& separator);

// What opening a source met (Open); the library's result codes are made from these at
// the API (MapOpenResult).
enum OpenResult : int {
  OPEN_DONE = 0,
  OPEN_NO_MEMORY = -1,        // no memory for the reader
  OPEN_READ_FAILED = -2,      // the file could not be opened, sought or read
  OPEN_UNKNOWN_KIND = -3,     // smaller than one page, or of no known version
  OPEN_SERVER_RUNNING = -6,   // it cannot be opened while the server runs
};

// What a run met (Recover); mapped to the library's result codes at the API
// (MapRecoverResult). Data generation passes its own codes through (-8, -9, and -100
// below its code for the further files of a set).
enum RunResult : int {
  RUN_DONE = 0,
  RUN_NO_MEMORY = -1,
  RUN_CANNOT_CREATE_OUTPUT = -2,
  RUN_WRITE_FAILED = -3,
  RUN_NOTHING_RECOVERED = -4,                // the empty schema script was removed
  RUN_NOTHING_RECOVERED_SCHEMA_KEPT = -5,    // ... and could not be removed
  RUN_PREPARE_FAILED = -6,                   // no reader, or its preparation failed
  RUN_CATALOG_DAMAGED = -10,                 // recovered from a catalog with damage
  RUN_STOPPED = -1000,
};

class MDFRecover : public RunProgress {
 public:
  MDFRecover();
  ~MDFRecover() override;
  MDFRecover(const MDFRecover&) = delete;
  MDFRecover& operator=(const MDFRecover&) = delete;

  // An OpenResult.
  int Open(const std::string& path, bool create_reader);
  int Recover(const std::string& folder, const char* password, TextCallback text_cb,
              ProgressCallback progress_cb, int user_value);
  // True when the last Recover recovered something but could not write commit.bat,
  // commit_trust.bat or scripts.txt whole: the scripts stand, the way to load them does not.
  bool load_batch_failed = false;
  // One of several databases of the source (-1: the source is one database): its number
  // and folder name set its exports apart (ExportSettingsOfPart).
  int part_number = -1;
  std::string part_name;
  // The file the user gave when the run reads an image made from it (empty: the source).
  std::string given_source;
  // True when the last Recover could not complete a chosen export (SQLite database, CSV
  // files); nothing of it is left under its final name. export_problem says why.
  bool export_failed = false;
  std::string export_problem;
  // The tables of the opened file with their columns and the rows a recovery would
  // write, without writing anything: 0, or Recover's answers for a file that cannot be
  // read.
  int List(exportdb::Listing& listing);
  void Close();
  // Writes ini.ini and the schema scripts of the opened (healthy) file into the folder, in
  // the form the template substitution reads: 0, Recover's answers for a file that cannot
  // be read, or -2 when the folder cannot be written.
  int MakeTemplate(const std::string& folder);
  int CloseSQL(int number) { return out.CloseSQL(number); }

  // Stage announcement: "done" for the previous stage (unless it closed a group of
  // seven), then "Pass <n>: <stage text>...".
  void AnnounceStage(const char* stage_text) override;
  // Percent of the current stage group; a repeated value is not passed on, -1 always.
  void ReportProgress(int percent) override;
  // A line for the host's status display.
  void ReportText(const char* text) override;
  // Progress text of an id, from the host's text table when one is set.
  const char* Text(int id) const override;
  int StagesAnnounced() const override { return stage_counter; }
  int StageTotal() const override { return stage_total; }
  // What the script generators see of this run.
  GeneratorContext Generators();
  // Callbacks and user value (Recover sets them too).
  void SetCallbacks(TextCallback text_cb, ProgressCallback progress_cb, int user_value);

  // Settings key and settings file the run reads.
  std::string settings_key = kSettingsKey;
  std::string settings_file;           // empty: the host program's settings file

  // Forced version (0 = detect), or the version Open settled.
  int version = SV_UNKNOWN;
  int page_size = 0;
  int stage_counter = 0;               // stages announced in this run
  int stage_total = 0;                 // grows by seven at every Recover
  uint32_t MaxLines = 500;
  bool NoFields = false;
  int64_t file_size = 0;
  int32_t plus_size = 0;
  int hSrc = -1;                       // source descriptor, -1 when none
  std::string source_path;
  std::string folder_as_given;
  // Files of the set whose place the caller knows by file id (the images a backup's
  // files were written into): the run reads these instead of looking for the files
  // beside the primary file under their catalog names.
  FilePaths file_paths;

  // Texts of the host's text table (12 entries), or null for the English defaults.
  const char* const* texts = nullptr;

  MDFParser* reader = nullptr;
  SystemTables tables;
  ScriptOutput out;
  RecoveryCounters& counters;
  std::vector<uint32_t> creation_order;  // filled by the template substitution

  // Creates the reader for a version; replaceable so that a run can be driven with a
  // reader of one's own.
  std::function<MDFParser*(int)> reader_factory;

  TextCallback text_callback() const { return text_cb_; }
  ProgressCallback progress_callback() const { return progress_cb_; }
  int user_value() const { return user_value_; }

 private:
  int OpenSource(const std::string& path);
  int CreateReader();
  void ReadSettings();
  void ResetGeneratorState();
  int GenerateSchema(int base, int span);
  // Whether a template stood in for the catalog; the run goes on either way.
  enum class TemplateResult { kApplied, kNoDataPages, kNoTemplate };
  TemplateResult ApplyTemplateCatalog();
  int GenerateData(int base, int span);
  bool RunSecondaryFiles(const char* password);
  void ReleaseCatalog();
  // Opens the chosen exports; false (export_failed set) when one cannot be created.
  bool OpenExports(const ExportSettings& settings);
  // Ends the exports: kept when the run succeeded, removed otherwise.
  void FinishExports(bool run_succeeded);

  TextCallback text_cb_ = nullptr;
  ProgressCallback progress_cb_ = nullptr;
  int user_value_ = 0;
  int last_progress_ = 0;
  std::unique_ptr<exportdb::SinkSet> exports_;
  exportdb::RowSink* sink_ = nullptr;   // what the data generator feeds; null for none
  bool scripts_ = true;                 // false: only the exports are written
  int row_marker_ = 0;                  // the row walk's deleted marker, for the reader's life
};
